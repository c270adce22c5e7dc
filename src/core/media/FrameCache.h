#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which file a frame came from: a file replaced or rewritten under the same name is
// another input.
struct FrameInput {
    QString path;
    qint64 size = -1;
    qint64 modifiedMs = -1;   // since the epoch

    // The file as it is on disk now; size and time -1 when it cannot be read.
    static FrameInput Of(const QString& path);
    bool operator==(const FrameInput&) const = default;
};

// Frames already extracted (encoded image bytes, a PNG), per input and time, so that
// going back to a time shows its frame without running ffmpeg again. Bounded: past
// the frame count or the byte total, the least recently used frames go first.
class FrameCache {
public:
    static constexpr int DefaultFrames = 64;
    static constexpr qint64 DefaultBytes = 256ll * 1024 * 1024;

    explicit FrameCache(int maxFrames = DefaultFrames, qint64 maxBytes = DefaultBytes);

    // The frame at timeMs of that input, which then counts as used most recently.
    std::optional<QByteArray> Find(const FrameInput& input, qint64 timeMs);
    // Keeps a frame (an empty one is not kept); replaces one of the same input and time.
    void Insert(const FrameInput& input, qint64 timeMs, const QByteArray& frame);
    void Clear();

    int Count() const { return int(m_order.size()); }
    qint64 Bytes() const { return m_bytes; }

private:
    struct Key {
        FrameInput input;
        qint64 timeMs = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed);

    void Touch(const Key& key);
    void Trim();

    int m_maxFrames;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    QHash<Key, QByteArray> m_frames;
    QList<Key> m_order;   // least recently used first
};

namespace Frames {

// ffmpeg's arguments (the program not included) for the one frame at `seconds`: the
// input seeked before it is read, the frame encoded as a PNG and written to
// destination, "-" for standard output. Nothing else is printed, not even errors
// (the exit status tells a failure), so that no message can break into the picture on
// a pipe that also carries the messages.
QStringList ExtractArguments(const QString& input, double seconds, const QString& destination = QStringLiteral("-"));
// The same for the input's last frame, where a full clip ends (a time at the very end
// gives no frame): the last second read, turned round, its first frame taken.
QStringList LastFrameArguments(const QString& input, const QString& destination = QStringLiteral("-"));
// The first whole PNG in what a run printed (messages before it are skipped); empty
// when there is none or it is cut short or broken up.
QByteArray FirstPng(const QByteArray& output);

} // namespace Frames
