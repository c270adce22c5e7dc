#include "ProgressParser.h"

#include "FfmpegLines.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads digits at pos; false when there are none.
bool ReadNumber(QStringView text, qsizetype& pos, qint64& value)
{
    const qsizetype begin = pos;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos]) && pos - begin < 12) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
    }
    return pos > begin;
}

bool EndsHeaderName(QStringView line)
{
    return line.trimmed().endsWith(u"':");
}

// The first '\r' or '\n' at or after pos, or -1; sawL tells whether an 'L' stands
// between pos and there. Eight characters are compared in one step where the
// processor has SSE2; otherwise four in one step of 64 bits (only a character below 14
// can be a line end), and sawL is then true when the step held a letter at all.
qsizetype FindLineEnd(QStringView text, qsizetype pos, bool& sawL)
{
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    sawL = false;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r'), lf = _mm_set1_epi16(u'\n'), ell = _mm_set1_epi16(u'L');
    for (; pos + 8 <= n; pos += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos));
        const unsigned ends = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(w, cr), _mm_cmpeq_epi16(w, lf))));
        const unsigned ells = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(w, ell)));
        if (ends != 0) {
            const int at = __builtin_ctz(ends);
            sawL = sawL || (ells & ((1u << at) - 1)) != 0;
            return pos + at / 2;
        }
        sawL = sawL || ells != 0;
    }
#endif
    constexpr quint64 Fourteens = 0x000E000E000E000EULL, HighBits = 0x8000800080008000ULL;
    while (pos < n) {
        if (pos + 4 <= n) {
            quint64 w;
            std::memcpy(&w, d + pos, sizeof w);
            if (((w - Fourteens) & ~w & HighBits) == 0) {
                sawL = sawL || d[pos] == u'L' || d[pos + 1] == u'L' || d[pos + 2] == u'L' || d[pos + 3] == u'L';
                pos += 4;
                continue;
            }
        }
        for (const qsizetype stop = std::min(pos + 4, n); pos < stop; ++pos) {
            if (d[pos] == u'\n' || d[pos] == u'\r')
                return pos;
            sawL = sawL || d[pos] == u'L';
        }
    }
    return -1;
}

// The first '=' at or after pos, or -1; eight characters at a time with SSE2.
qsizetype FindEquals(const char16_t* d, qsizetype n, qsizetype pos)
{
#if defined(__SSE2__)
    const __m128i equals = _mm_set1_epi16(u'=');
    for (; pos + 8 <= n; pos += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(w, equals));
        if (mask != 0)
            return pos + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; pos < n; ++pos) {
        if (d[pos] == u'=')
            return pos;
    }
    return -1;
}

// Whether the line begins with the word (ASCII, compared character by character).
template <qsizetype N>
bool BeginsWith(QStringView t, const char16_t (&word)[N])
{
    constexpr qsizetype length = N - 1;
    if (t.size() < length)
        return false;
    const char16_t* d = t.utf16();
    for (qsizetype i = 0; i < length; ++i) {
        if (d[i] != word[i])
            return false;
    }
    return true;
}

// Whether the four letters before position end are word.
bool KeyBefore(QStringView t, qsizetype end, const char16_t (&word)[5])
{
    if (end < 4)
        return false;
    const QChar* d = t.data() + end - 4;
    return d[0] == word[0] && d[1] == word[1] && d[2] == word[2] && d[3] == word[3];
}

} // namespace

qint64 ProgressParser::ExpectedDurationMs(qint64 inputMs, qint64 startSec, qint64 durationSec)
{
    const qint64 startMs = startSec > 0 ? startSec * 1000 : 0;
    const qint64 limitMs = durationSec > 0 ? durationSec * 1000 : Unknown;
    if (inputMs < 0)
        return limitMs;
    const qint64 rest = std::max<qint64>(0, inputMs - startMs);
    return limitMs >= 0 ? std::min(rest, limitMs) : rest;
}

qint64 ProgressParser::ParseClock(QStringView text, bool* ok)
{
    // ffmpeg's own form, "HH:MM:SS.cc" not followed by a further digit, read at once.
    if (text.size() >= 11 && (text.size() == 11 || !IsDigit(text[11]))) {
        const char16_t* d = text.utf16();
        const auto digit = [d](int i) { return unsigned(d[i] - u'0'); };
        if (digit(0) < 10 && digit(1) < 10 && d[2] == u':' && digit(3) < 10 && digit(4) < 10 && d[5] == u':'
            && digit(6) < 10 && digit(7) < 10 && d[8] == u'.' && digit(9) < 10 && digit(10) < 10) {
            *ok = true;
            const qint64 h = digit(0) * 10 + digit(1), m = digit(3) * 10 + digit(4), sec = digit(6) * 10 + digit(7);
            return ((h * 60 + m) * 60 + sec) * 1000 + digit(9) * 100 + digit(10) * 10;
        }
    }
    *ok = false;
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && text[pos] == u'-') {
        negative = true;
        ++pos;
    }
    qint64 h = 0, m = 0, s = 0;
    if (!ReadNumber(text, pos, h) || pos >= text.size() || text[pos] != u':')
        return 0;
    ++pos;
    if (!ReadNumber(text, pos, m) || pos >= text.size() || text[pos] != u':')
        return 0;
    ++pos;
    if (!ReadNumber(text, pos, s))
        return 0;
    qint64 ms = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        qint64 scale = 100;
        const qsizetype begin = pos;
        while (pos < text.size() && IsDigit(text[pos])) {
            ms += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == begin)
            return 0;
    }
    if (pos < text.size() && IsDigit(text[pos]))
        return 0;
    *ok = true;
    const qint64 total = ((h * 60 + m) * 60 + s) * 1000 + ms;
    return negative ? -total : total;
}

QString ProgressParser::FormatRemaining(qint64 ms)
{
    const qint64 seconds = (std::max<qint64>(0, ms) + 999) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ss = QString::number(s).rightJustified(2, u'0');
    if (h > 0)
        return QStringLiteral("%1:%2:%3 left").arg(h).arg(QString::number(m).rightJustified(2, u'0'), ss);
    return QStringLiteral("%1:%2 left").arg(m).arg(ss);
}

void ProgressParser::Reset()
{
    const qint64 start = m_startSec, duration = m_durationSec;
    const QString input = m_inputName, output = m_outputName;
    *this = ProgressParser();
    // The clip window and names belong to the run being set up, not to the last one.
    m_startSec = start;
    m_durationSec = duration;
    m_inputName = input;
    m_outputName = output;
}

void ProgressParser::SetClipWindow(qint64 startSec, qint64 durationSec)
{
    m_startSec = startSec;
    m_durationSec = durationSec;
}

void ProgressParser::SetFileNames(const QString& input, const QString& output)
{
    m_inputName = input;
    m_outputName = output;
}

void ProgressParser::AppendTail(QStringView piece)
{
    if (m_tailOverlong)
        return;
    if (m_tail.size() + piece.size() > MaxLine) {
        // No line worth reading is this long; drop it rather than grow without bound.
        m_tail.resize(0);
        m_tailOverlong = true;
        return;
    }
    // One buffer for the whole run: a line split between chunks costs no allocation.
    if (m_tail.capacity() < MaxLine)
        m_tail.reserve(MaxLine);
    m_tail += piece;
}

void ProgressParser::Feed(QStringView chunk)
{
    const qsizetype n = chunk.size();
    if (n == 0)
        return;
    const QChar* d = chunk.data();
    qsizetype pos = 0;
    if (m_pendingCR && d[0] == u'\n')
        pos = 1; // the second half of a "\r\n" that was split
    m_pendingCR = false;
    while (pos < n) {
        bool sawL = false;
        qsizetype end = FindLineEnd(chunk, pos, sawL);
        if (end < 0) {
            AppendTail(chunk.sliced(pos));
            break;
        }
        const QStringView piece = chunk.sliced(pos, end - pos);
        if (m_tail.isEmpty() && !m_tailOverlong) {
            // A line of this chunk stays readable until the chunk is done.
            ProcessLine(piece, false, !sawL);
        } else {
            AppendTail(piece);
            const bool overlong = m_tailOverlong;
            ProcessLine(overlong ? QStringView() : QStringView(m_tail), overlong, false);
            m_tail.resize(0);
            m_tailOverlong = false;
        }
        if (d[end] == u'\r') {
            if (end + 1 < n) {
                if (d[end + 1] == u'\n')
                    ++end;
            } else {
                m_pendingCR = true;
            }
        }
        pos = end + 1;
    }
    ReadDeferredTimes();
}

void ProgressParser::ReadDeferredTimes()
{
    // Only the last of them that holds a time counts.
    while (!m_deferred.empty()) {
        const QStringView line = m_deferred.back();
        m_deferred.pop_back();
        bool last = false;
        qint64 ms = 0;
        if (ReadProgress(line, ms, last)) {
            m_timeMs = ms;
            m_hasTime = true;
            break;
        }
    }
    m_deferred.clear();
}

void ProgressParser::End(bool stopped, bool failed)
{
    if (!m_tail.isEmpty() || m_tailOverlong) {
        const bool overlong = m_tailOverlong;
        ProcessLine(m_tail, overlong, false);
        m_tail.resize(0);
        m_tailOverlong = false;
    }
    m_pendingCR = false;
    m_stopped = m_stopped || stopped;
    m_failure = m_failure || failed;
    m_ended = true;
}

void ProgressParser::ProcessLine(QStringView line, bool overlong, bool mayDefer)
{
    // Lines that belong to a file name printed in a header are not ffmpeg's own.
    if (m_skipLines > 0) {
        --m_skipLines;
        return;
    }
    if (m_skipUntilNameEnd > 0) {
        if (EndsHeaderName(line) || --m_skipUntilNameEnd == 0)
            m_skipUntilNameEnd = 0;
        return;
    }
    if (overlong)
        return;
    // Most lines are progress lines as ffmpeg writes them; what trimming would take off
    // their end changes nothing of what is read from them.
    if (BeginsWith(line, u"frame=")) {
        ProcessProgress(line, mayDefer);
        return;
    }
    const QStringView t = line.trimmed();
    if (t.isEmpty())
        return;

    // Every line that matters is known by its first letters; most are progress lines.
    const char16_t first = t.front().unicode();
    if (first == u'f' || first == u's' || first == u'L') {
        if (t.startsWith(u"frame=") || t.startsWith(u"size=") || t.startsWith(u"Lsize="))
            ProcessProgress(t, mayDefer);
        return;
    }
    const bool input = first == u'I' && t.startsWith(u"Input #");
    if (input || (first == u'O' && t.startsWith(u"Output #"))) {
        const QString& name = input ? m_inputName : m_outputName;
        if (!name.isEmpty())
            m_skipLines = int(std::min<qsizetype>(name.count(u'\r') + name.count(u'\n'), 1 << 20));
        else if (!EndsHeaderName(t))
            m_skipUntilNameEnd = MaxHeaderLines;
        return;
    }
    if (!m_durationSeen && first == u'D' && t.startsWith(u"Duration: ")) {
        // Only the first input's counts; "N/A" leaves it unknown.
        m_durationSeen = true;
        bool ok = false;
        const qint64 ms = ParseClock(t.sliced(10), &ok);
        m_inputMs = ok && ms >= 0 ? ms : Unknown;
        return;
    }
    // A writer that failed may still print its report; the failure wins.
    if (FfmpegLines::IsFailure(line))
        m_failure = true;
    else if (FfmpegLines::IsSummary(t))
        m_finalReport = true;
}

void ProgressParser::ProcessProgress(QStringView t, bool mayDefer)
{
    // A line without an 'L' cannot be the last ("Lsize="): all that it may bring is a
    // time, which a later line of the same chunk replaces. Such lines are read once the
    // chunk is over, from its last one back, until one holds a time.
    if (mayDefer) {
        m_deferred.push_back(t);
        return;
    }
    // Read now, in order: what was put off before this line is older.
    ReadDeferredTimes();
    bool last = false;
    qint64 ms = 0;
    const bool timed = ReadProgress(t, ms, last);
    if (last)
        m_finalReport = true;
    if (timed) {
        m_timeMs = ms;
        m_hasTime = true;
    }
}

bool ProgressParser::ReadProgress(QStringView t, qint64& ms, bool& last)
{
    // "size=" comes before "time=" in the known forms of the line; "Lsize=" marks the
    // last. Both are found in one pass over the '=' signs: the first "size=", then the
    // first "time=" after it that starts a word (any such "time=" if there is no "size=").
    qsizetype size = -1, time = -1, timeBeforeSize = -1;
    // From one '=' to the next, eight characters at a time where the processor can.
    const char16_t* chars = t.utf16();
    for (qsizetype eq = FindEquals(chars, t.size(), 4); eq >= 0; eq = FindEquals(chars, t.size(), eq + 1)) {
        const qsizetype key = eq - 4;
        if (size < 0 && KeyBefore(t, eq, u"size")) {
            size = key;
        } else if (KeyBefore(t, eq, u"time") && (key == 0 || t[key - 1] == u' ')) {
            if (size >= 0) {
                time = key;
                break;
            }
            if (timeBeforeSize < 0)
                timeBeforeSize = key;
        }
    }
    last = size > 0 && t[size - 1] == u'L';
    if (size < 0)
        time = timeBeforeSize;
    if (time < 0)
        return false;
    QStringView value = t.sliced(time + 5);
    // Up to the next blank.
    qsizetype blank = 0;
    while (blank < value.size() && value[blank] != u' ')
        ++blank;
    value = value.first(blank);
    bool ok = false;
    ms = ParseClock(value, &ok);
    return ok; // not for "N/A": nothing new about the position
}

bool ProgressParser::Determinate() const
{
    return Finished() || ExpectedMs() > 0;
}

double ProgressParser::Percent() const
{
    if (Finished())
        return 100.0;
    const qint64 expected = ExpectedMs();
    if (!m_hasTime || expected <= 0)
        return 0.0;
    return std::clamp(100.0 * double(m_timeMs) / double(expected), 0.0, 99.0);
}

qint64 ProgressParser::RemainingMs(qint64 wallElapsedMs) const
{
    const qint64 expected = ExpectedMs();
    if (m_ended || !m_hasTime || expected <= 0 || m_timeMs <= 0 || wallElapsedMs < 1000)
        return Unknown;
    if (m_timeMs * 100 < expected)
        return Unknown;
    const qint64 left = std::max<qint64>(0, expected - m_timeMs);
    return qint64(double(left) * double(wallElapsedMs) / double(m_timeMs));
}
