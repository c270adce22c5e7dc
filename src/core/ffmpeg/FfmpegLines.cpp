#include "FfmpegLines.h"

namespace FfmpegLines {

namespace {

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Length of one "[name @ 0x1234] " at the front, or 0.
qsizetype TagLength(QStringView t)
{
    if (!t.startsWith(u'['))
        return 0;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return 0;
    const QStringView inside = t.first(close);
    const qsizetype at = inside.lastIndexOf(u" @ 0x");
    // The view starts with '[' and leaves out ']'. In "[mp4 @ 0x55] x" at is 4, the name is the 3
    // characters from 1, the hex digits start at 9, and the result is 13 with the blank. An empty
    // name or no digits makes it no tag.
    if (at <= 1 || at + 5 >= inside.size())
        return 0;
    for (QChar c : inside.sliced(at + 5))
        if (!IsHex(c))
            return 0;
    for (QChar c : inside.sliced(1, at - 1))
        if (c == u'[' || c == u'\n' || c == u'\r')
            return 0;
    return close + 1 < t.size() && t[close + 1] == u' ' ? close + 2 : close + 1;
}

} // namespace

QList<QStringView> Split(const QString& output)
{
    QList<QStringView> lines;
    qsizetype begin = 0;
    const qsizetype n = output.size();
    // Running to n inclusive appends the text after the last line end too. "a\r\nb" gives "a", ""
    // and "b", and an empty output gives one empty line.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && output[i] != u'\n' && output[i] != u'\r')
            continue;
        lines.append(QStringView(output).sliced(begin, i - begin));
        begin = i + 1;
    }
    return lines;
}

QStringView WithoutContext(QStringView line)
{
    qsizetype n = 0;
    // Each tag found has a length above 0, so the line shrinks every round and the loop ends.
    while ((n = TagLength(line)) > 0)
        line = line.sliced(n);
    return line;
}

bool IsFailure(QStringView line)
{
    // An indented line echoes the input (its metadata, its streams): the user's text,
    // never ffmpeg's word on the run.
    if (line.isEmpty() || line.front().isSpace())
        return false;
    // Without a tag in front only the last form can match: a run's end reads all of a
    // flood's progress lines, and most of them end here.
    static constexpr char16_t NotOverwriting[] = u"Not overwriting - exiting";
    const QChar first = line.front();
    // -n's refusal, which ffmpeg 7 ends with status 0.
    if (first == u'F' && line.startsWith(u"File '") && line.trimmed().endsWith(u"' already exists. Exiting."))
        return true;
    if (first != u'[' && first != u'C' && first != u'E')
        return line.trimmed().endsWith(NotOverwriting);
    const QStringView t = WithoutContext(line.trimmed()).trimmed();
    return t == u"Conversion failed!" || t.startsWith(u"Error writing trailer") || t.startsWith(u"Error closing file")
        || t.endsWith(NotOverwriting);
}

bool IsSummary(QStringView line)
{
    const QStringView t = WithoutContext(line.trimmed());
    return t.startsWith(u"video:") && t.contains(u"muxing overhead");
}

bool IsEncoderStatistics(QStringView line)
{
    const QStringView t = WithoutContext(line.trimmed());
    // Prefixes match case-sensitively at the start of the stripped line. IsReport uses this list,
    // so whatever matches here is also kept out of CauseLine's candidates.
    static constexpr const char16_t* Starts[] = {
        u"Qavg:", u"kb/s:", u"frame I:", u"frame P:", u"frame B:", u"mb I ", u"mb P ", u"mb B ",
        u"final ratefactor:", u"consecutive B-frames:", u"8x8 transform intra:", u"coded y,uvDC,uvAC",
        u"i16 v,h,dc,p:", u"i8 v,h,dc,", u"i4 v,h,dc,", u"i8c dc,h,v,p:", u"Weighted P-Frames:", u"ref P L0:",
        u"ref B L0:", u"ref B L1:", u"direct mvs", u"SSIM Mean", u"PSNR Mean", u"using cpu capabilities:",
        u"profile ", u"264 - core ",
    };
    for (const char16_t* start : Starts)
        if (t.startsWith(start))
            return true;
    return false;
}

bool IsReport(QStringView line)
{
    if (line.isEmpty() || line.front().isSpace())
        return true; // stream details, metadata, the banner's library versions
    const QStringView t = WithoutContext(line).trimmed();
    static constexpr const char16_t* Starts[] = {
        u"ffmpeg version", u"built with", u"configuration:", u"Input #", u"Output #", u"Stream mapping:",
        u"Press [q]", u"frame=", u"size=", u"Lsize=",
    };
    for (const char16_t* start : Starts)
        if (t.startsWith(start))
            return true;
    // A line that held nothing but tags is empty by now and counts as a report.
    return t.isEmpty() || IsSummary(t) || IsEncoderStatistics(t);
}

} // namespace FfmpegLines
