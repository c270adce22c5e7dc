/*
 * Holds extracted pictures in memory and, apart from that, builds the ffmpeg arguments that
 * extract one and cuts the finished PNG out of a run's output. In the cache a hash holds the
 * frames and a list holds the same keys in order of use; the byte total must change along with
 * both. A lookup that finds its frame, or an insertion, moves the key to the list's end, and
 * trimming takes keys from the front.
 */
#include "FrameCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>

#include <array>

FrameInput FrameInput::Of(const QString& path)
{
    FrameInput input;
    input.path = path;
    const QFileInfo info(path);
    if (info.exists()) {
        input.size = info.size();
        input.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    }
    return input;
}

size_t qHash(const FrameCache::Key& key, size_t seed)
{
    // Covers the same four values that the key's equality compares, so equal keys hash alike.
    return qHashMulti(seed, key.input.path, key.input.size, key.input.modifiedMs, key.timeMs);
}

FrameCache::FrameCache(int maxFrames, qint64 maxBytes)
    : m_maxFrames(std::max(1, maxFrames))
    , m_maxBytes(std::max<qint64>(1, maxBytes))
{
}

std::optional<QByteArray> FrameCache::Find(const FrameInput& input, qint64 timeMs)
{
    const Key key{input, timeMs};
    const auto found = m_frames.constFind(key);
    if (found == m_frames.cend())
        return std::nullopt;
    const QByteArray frame = *found;
    Touch(key);
    return frame;
}

void FrameCache::Insert(const FrameInput& input, qint64 timeMs, const QByteArray& frame)
{
    if (frame.isEmpty())
        return;
    const Key key{input, timeMs};
    const auto found = m_frames.find(key);
    if (found != m_frames.end()) {
        // The old size goes out before the frame is overwritten, as the sum below adds the new
        // size in both cases: a total of 1000 bytes with a 300-byte frame replaced by one of 200
        // goes to 700, then 900.
        m_bytes -= found->size();
        *found = frame;
    } else {
        m_frames.insert(key, frame);
    }
    m_bytes += frame.size();
    Touch(key);
    Trim();
}

void FrameCache::Clear()
{
    m_frames.clear();
    m_order.clear();
    m_bytes = 0;
}

void FrameCache::Touch(const Key& key)
{
    // Removes nothing for a new key, which is then just appended. The key must not be a reference
    // into this list, as the removal would destroy it before the append.
    m_order.removeOne(key);
    m_order.append(key);
}

void FrameCache::Trim()
{
    // The newest frame stays even when it alone is over the byte bound.
    while (m_order.size() > 1 && (m_order.size() > m_maxFrames || m_bytes > m_maxBytes)) {
        const Key oldest = m_order.takeFirst();
        m_bytes -= m_frames.take(oldest).size();
    }
}

namespace Frames {

namespace {

// PNG's chunk checksum (the CRC-32 of zlib), so that a chunk damaged by what was
// written into it is told apart from a whole one.
quint32 Crc32(const char* data, qsizetype size)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

} // namespace

QStringList ExtractArguments(const QString& input, double seconds, const QString& destination)
{
    // Three decimals keep the milliseconds, 1.5 s being "1.500"; a negative time becomes 0.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("quiet"),
            QStringLiteral("-ss"), QString::number(std::max(0.0, seconds), 'f', 3),
            QStringLiteral("-i"), input, QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"),
            QStringLiteral("-y"), destination};
}

QStringList LastFrameArguments(const QString& input, const QString& destination)
{
    // The reverse filter holds the frames it turns round in memory, which is why one second is
    // read and not the whole input.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("quiet"),
            QStringLiteral("-sseof"), QStringLiteral("-1"), QStringLiteral("-i"), input,
            QStringLiteral("-vf"), QStringLiteral("reverse"), QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"),
            QStringLiteral("-y"), destination};
}

QByteArray FirstPng(const QByteArray& output)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const qsizetype start = output.indexOf(signature);
    if (start < 0)
        return {};
    // Walk the chunks (length, type, data, CRC) to IEND: a message written into the
    // middle of the picture breaks the walk instead of yielding a damaged image.
    qsizetype at = start + signature.size();
    bool first = true;
    // 12 bytes are a chunk without data: length, type and checksum, 4 bytes each.
    while (at + 12 <= output.size()) {
        const quint32 length = qFromBigEndian<quint32>(output.constData() + at);
        const QByteArray type = output.mid(at + 4, 4);
        if (first && type != "IHDR")
            return {};
        first = false;
        // Summed in 64 bits, so that a garbage length cannot wrap round. With the signature at 0,
        // a first chunk of 13 data bytes ends at 8 + 12 + 13 = 33, its checksum starting at 29.
        const qint64 end = qint64(at) + 12 + length;
        if (length > 0x7fffffffu || end > output.size())
            return {};
        const quint32 stored = qFromBigEndian<quint32>(output.constData() + end - 4);
        // The checksum covers the type and the data but not the length field, hence both 4s.
        if (Crc32(output.constData() + at + 4, qsizetype(length) + 4) != stored)
            return {};
        at = qsizetype(end);
        if (type == "IEND")
            return output.mid(start, at - start);
    }
    return {};
}

} // namespace Frames
