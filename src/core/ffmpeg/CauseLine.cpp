#include "CauseLine.h"

#include <QList>
#include <QStringView>

#include "FfmpegLines.h"

namespace {

// Lines of ffmpeg's own that follow a cause and only say that something failed.
bool IsWrapUp(QStringView t)
{
    static constexpr const char16_t* Starts[] = {
        u"Conversion failed!",
        u"Error opening output files:",
        u"Error opening input files:",
        u"Error initializing output stream",
        u"Could not write header",
        u"Error selecting an encoder",
        u"Error while opening encoder",
        u"Error splitting the argument list",
        u"Error parsing options for",
        u"Error parsing global options",
        u"FFmpeg cannot edit existing files in-place",
        u"av_interleaved_write_frame():",
        u"Error submitting a packet to the muxer",
        u"Error muxing a packet",
        u"Error sending frames to consumers",
        u"Task finished with error code",
        u"Terminating thread with return code",
        u"Nothing was written into output file",
        u"Could not open encoder before EOF",
        u"Error while filtering",
        u"Error while processing the decoded data",
    };
    for (const char16_t* start : Starts)
        if (t.startsWith(start))
            return true;
    // "Error opening output file out.mp4." (7.x), not "Error opening output out.mp4: No such file ..."
    return (t.startsWith(u"Error opening output file ") || t.startsWith(u"Error opening input file "))
        && t.endsWith(u'.');
}

bool ReadsAsError(QStringView t)
{
    static constexpr const char16_t* Words[] = {
        u"error", u"unknown", u"unrecognized", u"invalid", u"not ", u"no such", u"no space", u"cannot", u"can't",
        u"could not", u"couldn't", u"unable", u"failed", u"denied", u"exiting", u"unsupported", u"incorrect",
        u"must ", u"missing",
    };
    for (const char16_t* word : Words)
        if (t.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

// Every line that is not one of ffmpeg's reports, tags stripped.
QList<QStringView> Messages(const QString& output)
{
    QList<QStringView> lines;
    for (QStringView line : FfmpegLines::Split(output))
        if (!FfmpegLines::IsReport(line))
            lines.append(FfmpegLines::WithoutContext(line).trimmed());
    return lines;
}

} // namespace

QString CauseLine(const QString& output)
{
    const QList<QStringView> lines = Messages(output);
    qsizetype wrapUp = 0;
    while (wrapUp < lines.size() && !IsWrapUp(lines[wrapUp]))
        ++wrapUp;
    for (qsizetype i = wrapUp - 1; i >= 0; --i)
        if (ReadsAsError(lines[i]))
            return lines[i].toString();
    if (wrapUp < lines.size())
        return lines[wrapUp].toString();
    return lines.isEmpty() ? QString() : lines.last().toString();
}

bool OutputReportsFailure(const QString& output)
{
    // Line by line without a list of them, the ends found by the vectorised search:
    // the end of every run reads up to a million characters here, on the window's thread.
    const QStringView text(output);
    qsizetype begin = 0;
    for (;;) {
        qsizetype newline = text.indexOf(u'\n', begin);
        if (newline < 0)
            newline = text.size();
        const QStringView segment = text.sliced(begin, newline - begin);
        qsizetype from = 0;
        for (;;) {
            const qsizetype cr = segment.indexOf(u'\r', from);
            const qsizetype end = cr < 0 ? segment.size() : cr;
            if (FfmpegLines::IsFailure(segment.sliced(from, end - from)))
                return true;
            if (cr < 0)
                break;
            from = cr + 1;
        }
        if (newline == text.size())
            return false;
        begin = newline + 1;
    }
}

bool MediaInfoSucceeded(const QString& output)
{
    for (QStringView line : FfmpegLines::Split(output))
        if (line.startsWith(u"Input #0, ") && line.contains(u", from '"))
            return true;
    return false;
}
