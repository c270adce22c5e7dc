#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "FrameCache.h"
#include "MediaStreams.h"

class DOSOutputs;

// What is asked of ffprobe about one file: its streams (with its length), or the
// keyframe times of its first video stream, of the whole file or of a window.
struct ProbeRequest {
    enum class Kind { Streams, Keyframes };
    Kind kind = Kind::Streams;
    QString path;
    double from = -1;   // keyframes of a window: from `from` to `to` seconds;
    double to = -1;     // both below 0: the whole file

    static ProbeRequest StreamsOf(const QString& path) { return {Kind::Streams, path}; }
    static ProbeRequest KeyframesOf(const QString& path) { return {Kind::Keyframes, path}; }
    static ProbeRequest KeyframesOf(const QString& path, double from, double to)
    {
        return {Kind::Keyframes, path, from, to};
    }
    bool IsWindow() const { return kind == Kind::Keyframes && (from >= 0 || to >= 0); }
    bool operator==(const ProbeRequest&) const = default;
};
size_t qHash(const ProbeRequest& request, size_t seed = 0);

// The one media probe of the program: runs ffprobe for what is asked, each request a
// run of its own through the core's runner, several at once, never waiting in a loop
// of its own. Results are kept per file as it is on disk (path, size, modification
// time), so asking again for an unchanged file runs no child, and a file written since
// is probed again. A request for what is already being probed joins that run.
//
// ffprobe is the one beside the chosen ffmpeg (AppState::ConverterPath()'s folder),
// else the one found on PATH.
class MediaProbe : public QObject {
    Q_OBJECT
public:
    // Children running at once; further requests wait for one of them to end.
    static constexpr int MaxRunning = 4;
    // What a probe may print; a child that prints more has failed.
    static constexpr qsizetype OutputLimit = 32 * 1024 * 1024;

    explicit MediaProbe(QObject* parent = nullptr);
    ~MediaProbe() override;

    // The ffprobe that goes with that ffmpeg: the one in its folder when there is
    // one, else "ffprobe" (looked up on PATH).
    static QString ProgramFor(const QString& converterPath);

    // Why an entry that is not a regular file (a FIFO, a device) is neither probed nor
    // read for frames: "in.fifo is not a regular file".
    static QString NotRegularFile(const QString& path);

    // Asks for a result. An entry that is not a regular file is failed at once. Always answered later from the event loop, by StreamsReady or
    // KeyframesReady, or Failed, also when the result was kept already.
    void Request(const ProbeRequest& request);

    // What is kept for the file as it is on disk now; nothing when it was never
    // probed or has changed since.
    std::optional<MediaStreams> CachedStreams(const QString& path) const;
    std::optional<QList<double>> CachedKeyframes(const ProbeRequest& request) const;

    // Children started since this probe was made.
    int RunsStarted() const { return m_runsStarted; }
    // Children running now, and requests waiting for one.
    int Running() const { return int(m_running.size()); }
    int Waiting() const { return int(m_waiting.size()); }
    // The request is being probed, or waits for its turn.
    bool Busy(const ProbeRequest& request) const;

    // Forgets every kept result.
    void Clear();

signals:
    void StreamsReady(const QString& path, const MediaStreams& streams);
    // from and to as asked (below 0: the whole file); the times ascending.
    void KeyframesReady(const QString& path, double from, double to, const QList<double>& times);
    // Why the probe gave nothing: ffprobe's own line naming the cause, or what else
    // is known ("ffprobe not found: ...").
    void Failed(const ProbeRequest& request, const QString& why);

private:
    struct Run;
    struct Kept {
        FrameInput file;
        std::optional<MediaStreams> streams;
        QList<double> keyframes;
    };

    void StartWaiting();
    void Start(const ProbeRequest& request);
    void RunEnded(Run* run);
    void Answer(const ProbeRequest& request, const Kept& kept);
    const Kept* Find(const ProbeRequest& request) const;

    QHash<ProbeRequest, Kept> m_kept;
    QList<std::shared_ptr<Run>> m_running;
    QList<ProbeRequest> m_waiting;
    int m_runsStarted = 0;
};
