/*
 * Runs real ffmpeg conversions with the arguments that the stream mapping produces, then probes
 * the results. The fixtures are made once in a temporary folder before the tests, and the
 * conversions write their output beside them. Most tests go through Convert, which probes the
 * input, builds the mapping and assembles the command in a fixed order; one goes through the job
 * command instead. Burn-in is judged by comparing a frame with the same frame of a conversion
 * without it. Measured rows gather in a shared table that is printed at the end.
 */
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CommandBuilder.h"
#include "JobCommand.h"
#include "Media.h"
#include "MediaStreams.h"
#include "RunProgram.h"
#include "StreamFixtures.h"
#include "StreamMapping.h"
#include "TestPaths.h"

using StreamFixtures::Probe;
using StreamFixtures::Stream;

namespace {

// The codec options that the twelve values would add, by container.
QStringList Codecs(const QString& output)
{
    // WebM takes VP8, VP9 or AV1 video with Vorbis or Opus audio, so the H.264 and AAC pair used
    // for the other containers would be refused. The speed options only keep the tests short.
    if (output.endsWith(".webm"))
        return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
    return {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
}

// The outcome of one conversion, with the mapping kept so that a test can compare what was left
// out with what the output really lacks.
struct Run {
    // Stays -1 when the input could not be read and ffmpeg was not started, so a check for 0 fails
    // in that case too.
    int code = -1;
    QString log;
    StreamMapping mapping;
};

// ffmpeg as the program runs it: the seek, the input, the mapping's inputs, the clip
// length, the options, the mapping's outputs, the output.
Run Convert(const QString& input, const QString& output, const StreamChoices& choices, const QStringList& options,
            bool copy = false, double clipStart = -1, double length = -1)
{
    Run run;
    QString json;
    // The exit code is not looked at: a failed probe shows up below as JSON that yields no media.
    RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(input), &json);
    StreamMappingRequest request;
    request.inputFile = input;
    request.outputFile = output;
    request.media = MediaStreams::FromJson(json.toUtf8());
    request.choices = choices;
    request.streamCopy = copy;
    request.clipStart = clipStart;
    if (!request.media)
        return run;
    run.mapping = StreamMapping::Build(request);
    QStringList args{"-hide_banner", "-nostdin", "-loglevel", "error"};
    // Placed before -i, the seek applies to this input only. Extra subtitle inputs need a seek of
    // their own, which the mapping puts into its input arguments.
    if (clipStart >= 0)
        args << "-ss" << QString::number(clipStart);
    args << "-i" << input << run.mapping.inputArguments;
    // After the last input, -t limits the output. Placed before an -i it would limit only how much
    // of that input is read.
    if (length > 0)
        args << "-t" << QString::number(length);
    args << options << run.mapping.outputArguments << "-y" << output;
    // Options and mapping may both carry a -vf, and ffmpeg uses only the last one given for a
    // stream. Folding joins them, so a scale in the options is not lost when a subtitle is burned
    // in.
    run.code = RunProgram(TestPaths::Program("ffmpeg"), FoldVideoFilters(args), &run.log);
    return run;
}

// Lists only default and forced, joined as "default+forced", with "-" for neither; other
// dispositions do not appear in the table.
QString Flags(const Stream& s)
{
    QStringList f;
    if (s.isDefault)
        f << "default";
    if (s.forced)
        f << "forced";
    return f.isEmpty() ? "-" : f.join('+');
}

QString Cell(const QString& text)
{
    return text.isEmpty() ? "-" : text;
}

// Filled by Record while the tests run and printed by cleanupTestCase, so it must outlive the
// single test slots.
QStringList g_table;

// Adds one row per output stream and one for the file. The numbers are passed in separate arg
// calls because the overload taking several values accepts only strings: the first call fills %1
// to %3, the index %4, and the last call %5 to %9.
void Record(const QString& input, const QString& output, const Probe& probe)
{
    const QString container = QFileInfo(output).suffix();
    for (const Stream& s : probe.streams)
        g_table << QStringLiteral("%1 -> %2 | %3 %4 (%5) | language %6 | title %7 | handler %8 | flags %9")
                       .arg(QFileInfo(input).suffix(), container, s.type)
                       .arg(s.index)
                       .arg(s.codec, Cell(s.language), Cell(s.title), Cell(s.handler), Flags(s));
    g_table << QStringLiteral("%1 -> %2 | chapters %3 | title %4")
                   .arg(QFileInfo(input).suffix(), container)
                   .arg(probe.chapters)
                   .arg(Cell(probe.title));
}

// The bottom 90 rows of the 320x240 fixture picture: 150 + 90 = 240. Subtitles are drawn there,
// and the upper half must stay untouched.
QRect SubtitleArea()
{
    return QRect(0, 150, 320, 90);
}

} // namespace

Q_DECLARE_METATYPE(StreamChoices)

class TestStreamConversions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by initTestCase and only read afterwards; tests that need another name work on a copy.
    QString m_mkv;
    QString m_mp4;

    QString Out(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests themselves need not ask
        // whether the programs exist.
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        qInfo("ffmpeg %d", Media::MajorVersionUnderTest());
        m_mkv = StreamFixtures::MakeMkv(m_dir.path());
        m_mp4 = StreamFixtures::MakeMp4(m_dir.path());
        QVERIFY(!m_mkv.isEmpty());
        QVERIFY(!m_mp4.isEmpty());
    }

    void cleanupTestCase()
    {
        if (!g_table.isEmpty())
            qInfo("measured with ffmpeg %d:\n%s", Media::MajorVersionUnderTest(), qPrintable(g_table.join('\n')));
    }

    void defaultRule_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("container");
        for (const char* input : {"mkv", "mp4"}) {
            // Two inputs times four containers give eight rows. Input and container are also in
            // the output name, so no row overwrites another's file.
            for (const char* container : {"mkv", "mp4", "webm", "avi"})
                QTest::newRow(qPrintable(QStringLiteral("%1 to %2").arg(input, container))) << input << container;
        }
    }

    // Every stream the container can hold is there, with what that container keeps.
    void defaultRule()
    {
        QFETCH(QString, input);
        QFETCH(QString, container);
        const QString source = input == "mkv" ? m_mkv : m_mp4;
        const QString output = Out(QStringLiteral("default-%1.%2").arg(input, container));
        const Run run = Convert(source, output, {}, Codecs(output));
        QVERIFY2(run.code == 0, qPrintable(run.log));
        const Probe in = StreamFixtures::ProbeFile(source);
        const Probe out = StreamFixtures::ProbeFile(output);
        QVERIFY(out.ok);
        Record(source, output, out);

        QCOMPARE(out.OfType("video").size(), 1);
        const QList<Stream> inAudio = in.OfType("audio");
        const QList<Stream> outAudio = out.OfType("audio");
        // The pairing below indexes both lists by the same position, so the counts have to agree
        // first.
        QCOMPARE(outAudio.size(), inAudio.size());
        const QList<Stream> inSubs = in.OfType("subtitle");
        const QList<Stream> outSubs = out.OfType("subtitle");
        const bool holdsSubtitles = container != "avi";
        QCOMPARE(outSubs.size(), holdsSubtitles ? inSubs.size() : 0);
        // Empty for MKV, which has no single text codec: there the expected codec depends on the
        // input's, and only mov_text has to become subrip.
        const QString textCodec = container == "mkv" ? "" : container == "mp4" ? "mov_text" : "webvtt";
        for (qsizetype i = 0; i < outSubs.size(); ++i) {
            if (!textCodec.isEmpty())
                QCOMPARE(outSubs[i].codec, textCodec);
            else
                QCOMPARE(outSubs[i].codec, inSubs[i].codec == "mov_text" ? QString("subrip") : inSubs[i].codec);
        }

        // Pairs input and output streams by their position within a kind. The absolute indexes
        // cannot be used, as a left-out stream shifts the ones after it.
        QList<QPair<Stream, Stream>> pairs;
        for (qsizetype i = 0; i < outAudio.size(); ++i)
            pairs << qMakePair(inAudio[i], outAudio[i]);
        for (qsizetype i = 0; i < outSubs.size(); ++i)
            pairs << qMakePair(inSubs[i], outSubs[i]);
        for (const auto& [from, to] : pairs) {
            // The AVI output is expected to keep titles but no languages, and its flags are not
            // compared.
            if (container == "avi") {
                QCOMPARE(to.language, QString());
                QCOMPARE(to.title, from.title);
                continue;
            }
            QCOMPARE(to.language, from.language);
            // Flags as the input has them: no default added to a subtitle that had none.
            // MP4 alone marks the first track of a kind default when none of them is.
            const QList<Stream> inKind = in.OfType(from.type);
            // With no default subtitle in the input, for example, the MP4 output must mark the
            // first one default and the second not. If one track of the kind is default already,
            // each keeps the flag it had.
            const bool noneDefault = std::none_of(inKind.begin(), inKind.end(), [](const Stream& s) { return s.isDefault; });
            const bool first = from.index == inKind.first().index;
            QCOMPARE(to.isDefault, container == "mp4" && noneDefault ? first : from.isDefault);
            QCOMPARE(to.forced, from.forced);
            if (container == "mkv")
                QCOMPARE(to.title, from.title);
            // MP4 keeps a track's title as its handler name. An untitled track is not compared,
            // since ffmpeg may write a handler name of its own there.
            if (container == "mp4" && !from.title.isEmpty())
                QCOMPARE(to.handler, from.title);
        }
        if (input == "mkv") {
            // The chapters, the file title and the attachment are checked for the MKV source only.
            QCOMPARE(out.chapters, container == "avi" ? 0 : 2);
            QCOMPARE(out.title, QStringLiteral("Stream fixture"));
            const QList<Stream> attachments = out.OfType("attachment");
            QCOMPARE(attachments.size(), container == "mkv" ? 1 : 0);
        }
        // What the output goes without is told.
        QStringList told;
        // Both lists are compared with their order: streams by input index, then the chapters. The
        // index -1 marks an entry that is not a single stream.
        for (const LeftOutStream& l : run.mapping.leftOut)
            told << QStringLiteral("%1 %2").arg(l.index).arg(l.why);
        QStringList expected;
        for (const Stream& s : in.streams) {
            if (s.type == "subtitle" && !holdsSubtitles)
                expected << QStringLiteral("%1 AVI holds no subtitles").arg(s.index);
            if (s.type == "attachment" && container != "mkv")
                expected << QStringLiteral("%1 %2 holds no attachments").arg(s.index).arg(container == "webm" ? "WebM" : container.toUpper());
        }
        if (input == "mkv" && container == "avi")
            expected << "-1 AVI holds no chapters";
        QCOMPARE(told, expected);
    }

    // Only the French track and the forced subtitle, with the flags asked for.
    void chosenStreams_data()
    {
        QTest::addColumn<QString>("container");
        QTest::newRow("mkv") << "mkv";
        QTest::newRow("mp4") << "mp4";
        QTest::newRow("webm") << "webm";
    }

    void chosenStreams()
    {
        QFETCH(QString, container);
        StreamChoices choices;
        // Streams 1 to 4 each get a choice, while the video at index 0 gets none and is still
        // expected in the output. Streams 1 and 3 are dropped, 2 becomes default and 4 forced.
        choices.streams.insert(1, StreamChoice{false, false, false});
        choices.streams.insert(2, StreamChoice{true, true, false});
        choices.streams.insert(3, StreamChoice{false, false, false});
        choices.streams.insert(4, StreamChoice{true, false, true});
        const QString output = Out("chosen." + container);
        const Run run = Convert(m_mkv, output, choices, Codecs(output));
        QVERIFY2(run.code == 0, qPrintable(run.log));
        const Probe out = StreamFixtures::ProbeFile(output);
        Record(m_mkv, output, out);
        QCOMPARE(out.OfType("video").size(), 1);
        const QList<Stream> audio = out.OfType("audio");
        QCOMPARE(audio.size(), 1);
        // The language shows that the right track was kept; the count alone would also pass with
        // the English one.
        QCOMPARE(audio[0].language, QStringLiteral("fra"));
        QVERIFY(audio[0].isDefault);
        QVERIFY(!audio[0].forced);
        const QList<Stream> subs = out.OfType("subtitle");
        QCOMPARE(subs.size(), 1);
        QCOMPARE(subs[0].language, QStringLiteral("fra"));
        QVERIFY(subs[0].forced);
        // MP4 marks the first track of a kind default when none of them is.
        QCOMPARE(subs[0].isDefault, container == "mp4");
        if (container == "mkv")
            QCOMPARE(subs[0].title, QStringLiteral("Forced signs"));
    }

    // Copy (Sub Clip): video and audio copied, a text subtitle the container cannot
    // take as it is converted.
    void streamCopy_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("subtitleCodec");
        QTest::newRow("srt and ass into mp4") << "mkv" << "mp4" << "mov_text";
        QTest::newRow("mov_text into mkv") << "mp4" << "mkv" << "subrip";
        QTest::newRow("mov_text into mp4") << "mp4" << "mp4" << "mov_text";
    }

    void streamCopy()
    {
        QFETCH(QString, input);
        QFETCH(QString, container);
        QFETCH(QString, subtitleCodec);
        const QString source = input == "mkv" ? m_mkv : m_mp4;
        const QString output = Out(QStringLiteral("copy-%1.%2").arg(input, container));
        // Takes two seconds from second 1. The options name codecs for video and audio only, so
        // the subtitle codec has to come from the mapping.
        const Run run = Convert(source, output, {}, {"-vcodec", "copy", "-acodec", "copy"}, true, 1, 2);
        QVERIFY2(run.code == 0, qPrintable(run.log));
        const Probe in = StreamFixtures::ProbeFile(source);
        const Probe out = StreamFixtures::ProbeFile(output);
        // value(0) gives an empty stream when the list has none, so a missing video fails the
        // comparison instead of reading past the end.
        QCOMPARE(out.OfType("video").value(0).codec, QStringLiteral("h264"));
        QCOMPARE(out.OfType("audio").size(), 2);
        QCOMPARE(out.OfType("audio").value(1).codec, QStringLiteral("aac"));
        const QList<Stream> subs = out.OfType("subtitle");
        QCOMPARE(subs.size(), in.OfType("subtitle").size());
        for (const Stream& s : subs)
            QCOMPARE(s.codec, subtitleCodec);
    }

    void burnIn_data()
    {
        QTest::addColumn<QString>("name");          // the input's name, in a folder of that name
        QTest::addColumn<StreamChoices>("choices");
        QTest::addColumn<double>("clipStart");
        QTest::addColumn<int>("cueFrame");          // of the output: a subtitle shows
        QTest::addColumn<int>("clearFrame");        // none shows
        StreamChoices srt;
        // The number is the stream's index in the whole input, counting video and audio: 3 is the
        // SRT stream and 4 the ASS one.
        srt.burnIn = BurnInSubtitle{false, 3};
        StreamChoices ass;
        ass.burnIn = BurnInSubtitle{false, 4};
        // Turns seconds into a frame number at 25 frames a second. In the row with a seek the time
        // counts from the clip's start: 1.5 s gives frame 37 and 0.75 s gives frame 18.
        const int cue = int(StreamFixtures::CueShows * 25);
        const int clear = int(StreamFixtures::NoCue * 25);
        QTest::newRow("srt stream") << "in.mkv" << srt << -1.0 << cue << clear;
        QTest::newRow("ass stream") << "in.mkv" << ass << -1.0 << cue << clear;
        const QString hostile = "it's: a, [b]; c\\d \"e\"  f.mkv";
        QTest::newRow("hostile name") << hostile << srt << -1.0 << cue << clear;
        // From 2 s on: 0.75 s into the clip is 2.75 s of the input, between the cues;
        // 1.5 s into it is 3.5 s, in the second cue.
        QTest::newRow("after a seek") << "in.mkv" << srt << 2.0 << int(1.5 * 25) << int(0.75 * 25);
        StreamChoices file;
        // A placeholder path: the subtitle file is written only when the test runs, and burnIn()
        // then puts in the real one.
        file.externals << ExternalSubtitle{"EXTERNAL", "deu", false, false};
        file.burnIn = BurnInSubtitle{true, 0};
        QTest::newRow("subtitle file, hostile name") << hostile << file << -1.0 << cue << clear;
    }

    // A frame where a subtitle shows differs in the subtitle's area from the same
    // frame without burn-in; where none shows, they are equal.
    void burnIn()
    {
        QFETCH(QString, name);
        QFETCH(StreamChoices, choices);
        QFETCH(double, clipStart);
        QFETCH(int, cueFrame);
        QFETCH(int, clearFrame);
        // The folder takes the input's name without its ending, so the difficult characters occur
        // in the directory part of the path as well.
        const QString folder = m_dir.filePath(QString(name).replace(".mkv", ""));
        QVERIFY(QDir().mkpath(folder));
        const QString input = QDir(folder).filePath(name);
        // QFile::copy does not overwrite, and several rows use the name in.mkv in the same folder.
        QFile::remove(input);
        QVERIFY(QFile::copy(m_mkv, input));
        if (!choices.externals.isEmpty()) {
            const QString srt = QDir(folder).filePath(QString(name).replace(".mkv", ".srt"));
            QVERIFY(!StreamFixtures::WriteSrt(srt, "Extra words").isEmpty());
            choices.externals[0].path = srt;
        }
        // ffv1 is lossless, so pixels that the filter leaves alone come out identical. A lossy
        // codec would make the two files differ even where no text is drawn, and the checks for
        // equality would fail.
        const QStringList lossless{"-c:v", "ffv1", "-an"};
        const double length = clipStart >= 0 ? 2.0 : -1;
        const QString burned = Out("burned.mkv");
        const QString plain = Out("plain.mkv");
        Run run = Convert(input, burned, choices, lossless, false, clipStart, length);
        QVERIFY2(run.code == 0, qPrintable(run.log));
        // The reference differs in the burn-in alone. A subtitle file then goes in as a stream,
        // which does not matter here because only pictures are compared.
        StreamChoices none = choices;
        none.burnIn.reset();
        run = Convert(input, plain, none, lossless, false, clipStart, length);
        QVERIFY2(run.code == 0, qPrintable(run.log));

        const double shown = StreamFixtures::AreaPsnr(burned, plain, cueFrame, SubtitleArea());
        const double clear = StreamFixtures::AreaPsnr(burned, plain, clearFrame, SubtitleArea());
        // Rows 0 to 119, above the subtitle's area, in the frame where the text shows: the burn-in
        // must change nothing there.
        const double above = StreamFixtures::AreaPsnr(burned, plain, cueFrame, QRect(0, 0, 320, 120));
        qInfo("PSNR in the subtitle's area: %.2f dB where it shows, %.2f where none shows; %.2f above it", shown,
              clear, above);
        QVERIFY(shown > 0);
        // A lower PSNR means a larger difference. Drawn text has to bring it under 40 dB, while
        // 1e9 is the value expected for identical areas.
        QVERIFY2(shown < 40, qPrintable(QString::number(shown)));
        QCOMPARE(clear, 1e9);
        QCOMPARE(above, 1e9);
    }

    // A scale from the options and the burn-in both run, folded into one filter chain.
    void burnInWithScale()
    {
        StreamChoices choices;
        choices.burnIn = BurnInSubtitle{false, 3};
        // -2 derives the width from the aspect ratio and keeps it even: 320x240 at a height of 120
        // becomes 160x120.
        const QStringList options{"-c:v", "ffv1", "-vf", "scale=-2:120", "-an"};
        const QString burned = Out("scaled-burned.mkv");
        const QString plain = Out("scaled-plain.mkv");
        Run run = Convert(m_mkv, burned, choices, options);
        QVERIFY2(run.code == 0, qPrintable(run.log));
        run = Convert(m_mkv, plain, {}, options);
        QVERIFY2(run.code == 0, qPrintable(run.log));
        QCOMPARE(Media::FrameSize(burned), QSize(160, 120));
        // The subtitle area at half size: 150 / 2 = 75, 320 / 2 = 160 and 90 / 2 = 45.
        const QRect area(0, 75, 160, 45);
        const int cue = int(StreamFixtures::CueShows * 25);
        QVERIFY(StreamFixtures::AreaPsnr(burned, plain, cue, area) < 40);
        QCOMPARE(StreamFixtures::AreaPsnr(burned, plain, int(StreamFixtures::NoCue * 25), area), 1e9);
    }

    // The same through the command a job makes (Convert, the queue, "Copy command" and
    // job.sh all run it): the video box's -vf and the burn-in in one chain, so the
    // output is both scaled and burnt.
    void burnInWithScaleInTheCommand()
    {
        // Runs one job and returns the exit code with the command line and log as one text, so a
        // failure shows what was run. The job has the twelve values in their fixed order; the
        // sixth carries the video codec together with its own -vf.
        auto run = [&](const QString& output, bool burn) {
            QueueJob job({m_mkv, output, "-1", "-1", "", "ffv1 -vf scale=-2:120", "", "", "", "", "", "aac"});
            if (burn)
                job.streams.burnIn = BurnInSubtitle{false, 3};
            QString json;
            RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(m_mkv), &json);
            const QStringList words = JobCommand::Words(job, TestPaths::Program("ffmpeg"), JobCommand::Overwrite::Replace,
                                                        MediaStreams::FromJson(json.toUtf8()));
            QString log;
            // The first word is the program and the rest are its arguments. -nostdin keeps ffmpeg
            // from waiting for keyboard input.
            const int code = RunProgram(words.first(), QStringList{"-nostdin"} + words.mid(1), &log);
            return qMakePair(code, words.join(' ') + "\n" + log);
        };
        const QString burned = Out("command-burned.mkv");
        const QString plain = Out("command-plain.mkv");
        auto [code, log] = run(burned, true);
        QVERIFY2(code == 0, qPrintable(log));
        // The returned text begins with the command, so this counts the filter options in it. With
        // two of them ffmpeg would apply only the last, and the scale would be lost.
        QVERIFY2(log.count(" -vf ") == 1, qPrintable(log));
        std::tie(code, log) = run(plain, false);
        QVERIFY2(code == 0, qPrintable(log));
        QCOMPARE(Media::FrameSize(burned), QSize(160, 120));
        // Both files need the same size before their frames can be compared pixel by pixel.
        QCOMPARE(Media::FrameSize(plain), QSize(160, 120));
        const QRect area(0, 75, 160, 45);
        const double shown = StreamFixtures::AreaPsnr(burned, plain, int(StreamFixtures::CueShows * 25), area);
        qInfo("PSNR in the subtitle's area where it shows: %.2f dB", shown);
        QVERIFY(shown > 0);
        QVERIFY2(shown < 40, qPrintable(QString::number(shown)));
        QCOMPARE(StreamFixtures::AreaPsnr(burned, plain, int(StreamFixtures::NoCue * 25), area), 1e9);
    }

    // A subtitle file keeps its language and flags, and the input's clock after a seek.
    void externalFile()
    {
        // The blank, comma and apostrophe would need escaping inside a filter, but here the file
        // is an input of its own and its name a plain argument.
        const QString srt = m_dir.filePath("extra, one's.srt");
        QVERIFY(!StreamFixtures::WriteSrt(srt, "Zusatz").isEmpty());
        StreamChoices choices;
        choices.externals << ExternalSubtitle{srt, "deu", false, true};
        for (const char* container : {"mkv", "mp4"}) {
            const QString output = Out(QStringLiteral("external.%1").arg(container));
            const Run run = Convert(m_mkv, output, choices, Codecs(output), false, 2.0);
            QVERIFY2(run.code == 0, qPrintable(run.log));
            const QList<Stream> subs = StreamFixtures::ProbeFile(output).OfType("subtitle");
            // The input's two subtitles come first and the file's last, so the added one is at
            // position 2.
            QCOMPARE(subs.size(), 3);
            QCOMPARE(subs[2].language, QStringLiteral("deu"));
            QVERIFY(subs[2].forced);
            QVERIFY(!subs[2].isDefault);
            // The picture starts at 0 (a cue begun before the seek does not delay it),
            // and the cue at 3 s of the input, and of the file, is 1 s into the clip.
            QString start;
            QCOMPARE(RunProgram(TestPaths::Program("ffprobe"),
                                {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=start_time", "-of",
                                 "csv=p=0", output},
                                &start),
                     0);
            QVERIFY2(start.trimmed().toDouble() < 0.1, qPrintable(start));
            // s:0 comes from the input and s:2 from the file. Both have a cue at 3 s, so after the
            // seek to 2 s each must have a packet at 1 s; a file input without its own seek would
            // still have it at 3 s.
            for (const char* stream : {"s:0", "s:2"}) {
                QString times;
                QCOMPARE(RunProgram(TestPaths::Program("ffprobe"),
                                    {"-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                                     "-of", "csv=p=0", output},
                                    &times),
                         0);
                bool found = false;
                // ffprobe prints one time per line. One packet within 0.05 s is enough, since
                // other cues may be in the stream and containers round times differently.
                for (const QString& t : times.split('\n', Qt::SkipEmptyParts))
                    found = found || qAbs(t.toDouble() - 1.0) < 0.05;
                QVERIFY2(found, qPrintable(QStringLiteral("%1 %2: %3").arg(container, stream, times)));
            }
        }
    }

    // Bitmap subtitles: ffmpeg encodes a bitmap subtitle only from a bitmap one, so a
    // fixture cannot be made from text here; where one can, it is laid over the picture.
    void bitmapOverlay()
    {
        const QString bitmap = Out("bitmap.mkv");
        QStringList failures;
        // Tries the encoders in turn and stops at the first that works, leaving its file for the
        // overlay below.
        for (const char* encoder : {"dvdsub", "dvbsub"}) {
            QString log;
            const int code = RunProgram(TestPaths::Program("ffmpeg"),
                                        {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", m_mkv, "-map", "0:v",
                                         "-map", "0:3", "-c:v", "copy", "-c:s", encoder, "-y", bitmap},
                                        &log);
            if (code == 0)
                break;
            failures << QStringLiteral("%1: %2").arg(encoder, log.trimmed());
        }
        // Two failures mean that both encoders in the list were refused; the number has to follow
        // the length of that list.
        if (failures.size() == 2)
            QSKIP(qPrintable("no bitmap subtitle can be made with this ffmpeg; " + failures.join("; ")));
        StreamChoices choices;
        // The file was made from one video and one subtitle stream, so the subtitle has index 1
        // here and not the 3 it had in the source.
        choices.burnIn = BurnInSubtitle{false, 1};
        const Run run = Convert(bitmap, Out("overlaid.mkv"), choices, {"-c:v", "ffv1"});
        QVERIFY2(run.code == 0, qPrintable(run.log));
    }
};

QTEST_GUILESS_MAIN(TestStreamConversions)
#include "tst_stream_conversions.moc"
