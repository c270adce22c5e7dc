/*
 * Works out what a run should have put into its output, measures the probed output against that,
 * and words the difference. ExpectationOf derives stream counts and lengths from the request and
 * the input's streams, Compare turns them and the output's streams into an OutputShortfall, and
 * StatusText and RowText phrase it. A negative number means unknown throughout, so a value that
 * could not be worked out switches its own check off instead of failing it.
 */
#include "OutputShortfall.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "ConverterTiming.h"
#include "OutputContainer.h"
#include "RunRequest.h"

namespace {

using Kind = MediaStream::Kind;

// An attached picture has Kind::Video too, but it is a still whose length must not stand for a
// film's.
bool Moving(const MediaStream& s)
{
    return s.kind == Kind::Video && !s.attachedPicture;
}

// The longest stream of a kind, else (a stream that tells no length) the file's.
double LengthOf(const MediaStreams& media, bool video)
{
    // Stays -1 when the media has no stream of the kind, which callers read as nothing to compare.
    double longest = -1;
    bool any = false;
    for (const MediaStream& s : media.streams) {
        if (video ? !Moving(s) : s.kind != Kind::Audio)
            continue;
        any = true;
        // The file's length stands in for each stream without one: audio streams of 88 s and of
        // unknown length in a 90 s file give 90.
        longest = std::max(longest, s.duration >= 0 ? s.duration : media.duration);
    }
    return any ? longest : -1;
}

int CountOf(const MediaStreams& media, Kind kind)
{
    return media.Count(kind);
}

// Options that make an output of a length of their own: a limit, a frame count, a
// size limit, the shortest stream, or a filter that cuts, pads or retimes.
bool AsksOwnLength(const QStringList& words)
{
    static const QStringList limits = {"-t", "-to", "-fs", "-shortest", "-ss", "-sseof", "-vframes", "-aframes",
                                       "-dframes", "-frames"};
    static const QStringList filters = {"-vf", "-af", "-filter", "-filter_complex", "-lavfi", "-filter_script"};
    static const QStringList cutting = {"trim", "setpts", "atempo", "select", "loop", "tpad", "apad", "reverse",
                                        "concat", "framestep", "rubberband", "asetrate"};
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Drops a stream specifier, so "-filter:v" is found as "-filter" and "-frames:v" as
        // "-frames".
        const QString option = words[i].section(u':', 0, 0);
        if (limits.contains(option))
            return true;
        if (filters.contains(option) && i + 1 < words.size()) {
            for (const QString& name : cutting) {
                // Matched anywhere in the filter text, so "trim" finds "atrim" and "setpts" finds
                // "asetpts". A chance match, in a file name for instance, only leaves the length
                // unchecked.
                if (words[i + 1].contains(name))
                    return true;
            }
        }
    }
    return false;
}

// Outputs that hold one picture, whatever the input's length.
bool IsPicture(const QString& output)
{
    // Judged by the suffix alone, in lower case: "COVER.JPG" is a picture, while "gif" is not
    // listed and keeps its length check.
    static const QStringList pictures = {"jpg", "jpeg", "png", "bmp", "tif", "tiff", "ppm", "pgm", "pbm",
                                         "pnm", "webp", "jxl", "jp2", "tga", "dpx", "exr"};
    return pictures.contains(QFileInfo(output).suffix().toLower());
}

double Asked(double window, double start, double inputLength)
{
    // A window of 0 or less means no limit. With 100 s of input, a start at 90 and a window of 30,
    // only min(30, 10) = 10 s can be asked; a start at or past the end gives -1, unchecked.
    if (inputLength < 0)
        return -1;
    const double left = inputLength - start;
    const double asked = window > 0 ? std::min(window, left) : left;
    return asked > 0 ? asked : -1;
}

// For 90 s asked the tolerance is 1.8 s, so an output under 88.2 s is short and one of 89 s is
// not.
bool Short(double asked, double lasts)
{
    return asked > 0 && lasts >= 0 && lasts < asked - OutputLength::Tolerance(asked);
}

QString Missing(int found, int wanted, const QString& kind, const QString& streams)
{
    // Leaves out both an unknown count (-1) and a kind that was not wanted (0); more streams than
    // wanted are no shortfall.
    if (found >= wanted || wanted <= 0)
        return QString();
    if (found == 0)
        return QStringLiteral("no ") + kind;
    return QStringLiteral("%1 of %2 %3").arg(found).arg(wanted).arg(streams);
}

} // namespace

namespace OutputLength {

double Tolerance(double askedSeconds)
{
    // The two limits meet at 50 s: 30 s asked allows 1 s, an hour allows 72 s.
    return std::max(0.02 * askedSeconds, 1.0);
}

QString Clock(double seconds)
{
    // Rounded before it is split, so 59.6 s reads "1:00" and never "0:60"; a negative length reads
    // "0:00".
    const qint64 whole = std::llround(std::max(0.0, seconds));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const QString secs = QStringLiteral("%1").arg(whole % 60, 2, 10, QChar(u'0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(secs);
    return QStringLiteral("%1:%2").arg(minutes).arg(secs);
}

OutputExpectation ExpectationOf(const RunRequest& request, const std::optional<MediaStreams>& probed)
{
    // Starts with every field unknown, so each early return below leaves unchecked whatever is not
    // yet set.
    OutputExpectation expected;
    if (!request.WritesOutput() || !request.outputFile || !request.inputFile)
        return expected;
    const std::optional<MediaStreams>& input = request.inputStreams ? request.inputStreams : probed;
    QStringList typed;
    // Only a conversion has typed options; for a copy the list stays empty and the option tests
    // below find nothing.
    if (request.operation == Operation::Convert)
        typed = Platform::SplitCommandLine(request.audioFragment.value_or(QString()) + u' '
                                           + request.videoFragment.value_or(QString()));
    const QString output = *request.outputFile;
    const bool noVideo = typed.contains(QStringLiteral("-vn")) || OutputContainer::ForFile(output).audioOnly;

    StreamMapping mapping;
    try {
        // A mapping that cannot be built gives no counts to compare with, so the error ends in an
        // empty expectation rather than reaching the caller.
        mapping = BuildStreamMapping(request);
    } catch (const AppError&) {
        return expected;
    }
    // A negative video count means the mapping counted no streams. The input's streams are then
    // counted instead, and subtitles stay unknown.
    if (mapping.videoStreams >= 0) {
        expected.video = mapping.videoStreams;
        expected.audio = mapping.audioStreams;
        expected.subtitles = mapping.subtitleStreams;
    } else if (input) {
        // The command was built unprobed: every moving video and every audio stream.
        int moving = 0;
        for (const MediaStream& s : input->streams)
            moving += Moving(s) ? 1 : 0;
        expected.video = noVideo ? 0 : moving;
        expected.audio = CountOf(*input, Kind::Audio);
    }
    // Typed options overrule the counts taken from the mapping.
    if (typed.contains(QStringLiteral("-an")))
        expected.audio = 0;
    if (typed.contains(QStringLiteral("-sn")))
        expected.subtitles = 0;
    if (noVideo && expected.video > 0 && input) {
        // Only cover pictures can be left.
        int covers = 0;
        for (const MediaStream& s : input->streams)
            covers += s.attachedPicture ? 1 : 0;
        expected.video = std::min(expected.video, covers);
    }

    // Only the lengths are given up here; the stream counts set above are still checked.
    if (!input || IsPicture(output) || AsksOwnLength(typed))
        return expected;
    // A start of -1 becomes 0, the beginning of the input, while a duration of -1 is passed on as
    // it is and Asked takes it as no limit.
    const double start = std::max(0.0, ConverterTiming::LeadingNumber(request.clipStart));
    const double window = ConverterTiming::LeadingNumber(request.clipDuration);
    // With one film and one cover in the input, a mapping that keeps both gives 2 > 1 and the
    // film's length is checked; one that keeps a single video stream gives 1 > 1 and it is not.
    int covers = 0;
    for (const MediaStream& s : input->streams)
        covers += s.attachedPicture ? 1 : 0;
    // Moving pictures are kept when the mapping keeps more video than the covers.
    if (!noVideo && expected.video > covers)
        expected.videoSeconds = Asked(window, start, LengthOf(*input, true));
    if (expected.audio > 0)
        expected.audioSeconds = Asked(window, start, LengthOf(*input, false));
    return expected;
}

OutputShortfall Compare(const OutputExpectation& expected, const MediaStreams& output)
{
    OutputShortfall shortfall;
    const double video = LengthOf(output, true);
    const double audio = LengthOf(output, false);
    // Both sides must be known. A kind the output lacks altogether has length -1 and is reported
    // by the counts below, not as short.
    const bool videoChecked = expected.videoSeconds > 0 && video >= 0;
    const bool audioChecked = expected.audioSeconds > 0 && audio >= 0;
    const bool videoShort = videoChecked && Short(expected.videoSeconds, video);
    const bool audioShort = audioChecked && Short(expected.audioSeconds, audio);
    if (videoShort || audioShort) {
        if (videoShort && audioShort) {
            // The longest of each side speaks for the whole file: 90 s of video and 88 s of audio
            // asked, lasting 40 and 42, read as 42 of 90.
            shortfall.asked = std::max(expected.videoSeconds, expected.audioSeconds);
            shortfall.lasts = std::max(video, audio);
        } else if (videoShort) {
            shortfall.asked = expected.videoSeconds;
            shortfall.lasts = video;
            // The kind is named only when the other one was checked too and was long enough;
            // otherwise the text speaks of the output as a whole.
            if (audioChecked)
                shortfall.kind = QStringLiteral("video");
        } else {
            shortfall.asked = expected.audioSeconds;
            shortfall.lasts = audio;
            if (videoChecked)
                shortfall.kind = QStringLiteral("audio");
        }
    }
    const QString v = Missing(output.Count(Kind::Video), expected.video, "video", "video streams");
    const QString a = Missing(output.Count(Kind::Audio), expected.audio, "audio", "audio streams");
    const QString s = Missing(output.Count(Kind::Subtitle), expected.subtitles, "subtitles", "subtitle streams");
    for (const QString& m : {v, a, s}) {
        if (!m.isEmpty())
            shortfall.missing << m;
    }
    return shortfall;
}

} // namespace OutputLength

QString OutputShortfall::StatusText() const
{
    // Both parts together read "but the output's video lasts 0:40 of the 1:30 asked and holds no
    // audio"; without a length the second part brings its own subject, "but the output holds no
    // audio".
    QStringList parts;
    if (lasts >= 0) {
        const QString whose = kind.isEmpty() ? QStringLiteral("the output") : QStringLiteral("the output's ") + kind;
        parts << QStringLiteral("%1 lasts %2 of the %3 asked")
                     .arg(whose, OutputLength::Clock(lasts), OutputLength::Clock(asked));
    }
    if (!missing.isEmpty())
        parts << (parts.isEmpty() ? QStringLiteral("the output holds ") : QStringLiteral("holds "))
                     + missing.join(QStringLiteral(", "));
    return parts.isEmpty() ? QString() : QStringLiteral("but ") + parts.join(QStringLiteral(" and "));
}

QString OutputShortfall::RowText() const
{
    // The same case in short form: "short: video 0:40 of 1:30, no audio".
    QStringList parts;
    if (lasts >= 0)
        parts << (kind.isEmpty() ? QString() : kind + u' ') + OutputLength::Clock(lasts) + QStringLiteral(" of ")
                     + OutputLength::Clock(asked);
    parts += missing;
    return parts.isEmpty() ? QString() : QStringLiteral("short: ") + parts.join(QStringLiteral(", "));
}
