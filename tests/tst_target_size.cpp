/*
 * Tests the arithmetic and the command building that fit a video encode into a given number of
 * megabytes, then runs ffmpeg to see that real files land near that size. The table-driven cases
 * follow the path of a job: TwoPassRun::TargetFor reads a request from a command, PlanFor turns it
 * into a video rate or a reason for refusal, and PassArguments writes the two command lines.
 * Further cases cover the corrections made from measured sizes, and the progress figures. The
 * encodes at the end share one clip that initTestCase makes in a temporary folder, and their first
 * pass must end before the second starts, because the second reads the log the first leaves.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include "Media.h"
#include "MediaStreams.h"
#include "RunRequest.h"
#include "RunProgram.h"
#include "TargetSize.h"
#include "TestPaths.h"
#include "TwoPassRun.h"

using Rates = QList<double>;

namespace {

// The helper has the same name as the type it fills, so the type has to be written
// TargetSize::Request wherever it is meant. The tracks list holds one entry for each kept audio
// track, its probed bit rate or 0 when unknown; an empty list means no audio is kept. The video
// encoder is left unset, so a test that depends on the encoder's own margin must set it
// afterwards.
TargetSize::Request Request(double megabytes, double seconds, const QString& audioQuality, const Rates& tracks,
                            const QString& audioFormat = QStringLiteral("aac"))
{
    TargetSize::Request request;
    request.megabytes = megabytes;
    request.durationSeconds = seconds;
    request.audioQuality = audioQuality;
    request.audioFormat = audioFormat;
    request.keptAudioTrackRates = tracks;
    return request;
}

// Stands in for the result of PlanFor where a test looks at the command words alone, so the rate
// can be picked freely without a size and length that lead to it. The frame-rate mode stays unset
// unless the test fills it in.
TargetSize::Plan Feasible(qint64 videoBitsPerSecond)
{
    TargetSize::Plan plan;
    plan.feasible = true;
    plan.videoBitsPerSecond = videoBitsPerSecond;
    return plan;
}

// A job as the converter row makes it: no clip window, the audio row's fragment, then
// the video row's with the format box's own options.
QStringList Job(const QString& input, const QString& output, const QStringList& videoFormat)
{
    // The order matters: -vcodec comes last before videoFormat, so the first word of that list
    // must be the encoder's name. The output stands at the very end, where PassArguments looks for
    // it.
    return QStringList{"-i", input, "-y", "-ab", "128k", "-acodec", "aac", "-vcodec"} + videoFormat
        + QStringList{output};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row. A column name
// must match the variable name given to QFETCH, and the types must agree as well. Inside the
// class, Plan and Passes are slots, so the types of those names need their TargetSize:: prefix.
class TestTargetSize : public QObject {
    Q_OBJECT

private:
    // Holds the clip and the encoded outputs and is deleted with everything in it when the test
    // object goes. It is also the working folder of the ffmpeg runs, so a file written to a
    // relative path would turn up here.
    QTemporaryDir m_dir;
    QString m_clip;   // 60 s of 720p moving pictures and a tone

    // Both passes of a job fitted to 5 MB, started on the given processes.
    TargetSize::Passes FiveMegabytes(const QString& output, const QString& passLogPrefix)
    {
        // The request names no encoder, so the general 2.5% margin applies although the job
        // encodes with libx264: (39 Mbit - 7.68 Mbit) / 60 s = 522000 bit/s. The note checked in
        // FitsFiveMegabytes says 522k for this reason, not the 528667 that libx264's own margin
        // gives in MarginPerEncoder.
        const TargetSize::Plan plan = TargetSize::PlanFor(Request(5, 60, "128", {0}));
        return TargetSize::PassArguments(
            Job(m_clip, output, {"libx264", "-preset", "veryfast", "-crf", "23"}), plan, 5, passLogPrefix);
    }

    // Returns as soon as the process is launched, which lets TwoJobsAtOnce have two of them
    // running side by side. Each call has to be followed by Ended on the same process.
    static void Start(QProcess& process, const QStringList& arguments, const QString& folder)
    {
        // ffmpeg writes its messages to standard error; merging the channels lets the single
        // readAll in Ended pick them up.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // With the null device as its input, ffmpeg cannot sit waiting for a key or an answer,
        // which would otherwise hold the test until the timeout.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setWorkingDirectory(folder);
        process.start(TestPaths::Ffmpeg(), QStringList{"-hide_banner", "-nostats", "-loglevel", "error"} + arguments);
    }

    static bool Ended(QProcess& process)
    {
        // Waits up to five minutes (300000 ms). The exit status is looked at before the exit code
        // because a crashed process has no meaningful code, and the code is needed too, since
        // ffmpeg can end normally after a failed encode.
        const bool finished = process.waitForFinished(300000);
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("ffmpeg: %s", process.readAll().constData());
            return false;
        }
        return true;
    }

    // The passes as planned, run bare, land near the target: libx264's rate control
    // depends on its thread count (3 threads on 2 cores overshot by 1.2%), so the hard
    // limit is the two-pass run's, which measures the output and runs the second pass
    // again when it is over (tst_two_passes).
    static void VerifySize(const QString& output)
    {
        // The range is 10% under to 3% over the 5000000 bytes asked. A failed QVERIFY in this
        // helper by default leaves the helper alone, so the calling test goes on to its next line
        // with the failure already recorded.
        const qint64 size = QFileInfo(output).size();
        qInfo("%s: %lld bytes", qPrintable(QFileInfo(output).fileName()), size);
        QVERIFY2(size >= 4500000 && size <= 5150000, qPrintable(QString::number(size)));
        // A file cut short could meet a size limit by holding less picture, so the length has to
        // be within half a second of the clip's 60 s as well.
        QVERIFY(qAbs(Media::Duration(output) - 60) < 0.5);
    }

private slots:
    // Runs once before the other slots. A skip or a failure here keeps all of them from running,
    // including the ones that do nothing but arithmetic and need no ffmpeg.
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_dir.isValid());
        // The path is set here and read by FiveMegabytes, so the encoding tests depend on this
        // slot having made the file.
        m_clip = m_dir.filePath("in.mkv");
        // Nearly lossless, so the fitted encode has real work to do.
        const int code = RunProgram(TestPaths::Ffmpeg(),
                                    {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=1280x720:rate=25:duration=60", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=44100:duration=60", "-pix_fmt", "yuv420p",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10", "-c:a", "flac", m_clip});
        QCOMPARE(code, 0);
    }

    // The rate is settled in steps. A copied track counts at its probed rate whatever the box
    // says; otherwise a -b:a in the format box wins over the quality box, which wins over the
    // probed rate. An unknown rate counts as 128 kbit/s, and the result is the sum over the kept
    // tracks.
    void AudioRate_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("format");
        QTest::addColumn<Rates>("probed");
        QTest::addColumn<double>("expected");
        QTest::newRow("the box, one track") << "160" << "aac" << Rates{0} << 160e3;
        // The box sets the rate for each track, so the probed 96k plays no part: 2 x 128k = 256k.
        QTest::newRow("the box, each of two tracks") << "128" << "aac" << Rates{96e3, 0} << 256e3;
        QTest::newRow("empty box: as probed") << "" << "aac" << Rates{96e3} << 96e3;
        QTest::newRow("empty box: unknown is 128k") << "" << "aac" << Rates{0} << 128e3;
        // Known and unknown rates mix: 96k as probed plus 128k assumed for the track given as 0
        // makes 224k.
        QTest::newRow("empty box, two tracks") << "" << "aac" << Rates{96e3, 0} << 224e3;
        QTest::newRow("a rate in the format box") << "" << "aac -b:a 64k" << Rates{0} << 64e3;
        // The format box gives its rate in plain bits (96000) where the row above writes 64k, so
        // both spellings have to be read.
        QTest::newRow("the format box over the box") << "192" << "libopus -b:a 96000" << Rates{0} << 96e3;
        QTest::newRow("copied: as probed") << "192" << "copy" << Rates{320e3} << 320e3;
        // The unknown track is counted at 128k even though it is copied, and the second at its own
        // 64k: 192k in all.
        QTest::newRow("copied, unknown") << "" << "copy" << Rates{0, 64e3} << 192e3;
        QTest::newRow("no audio kept") << "128" << "aac" << Rates{} << 0.0;
        // Text that is not a number is treated like an empty box, so the probed 48k stands.
        QTest::newRow("letters in the box") << "abc" << "aac" << Rates{48e3} << 48e3;
    }

    void AudioRate()
    {
        QFETCH(QString, box);
        QFETCH(QString, format);
        QFETCH(Rates, probed);
        QFETCH(double, expected);
        QCOMPARE(TargetSize::AudioBitsPerSecond(Request(5, 60, box, probed, format)), expected);
    }

    // Which tracks a job keeps, read off its command's maps, and what each brings:
    // an empty box counts each kept track at the input's rate.
    void KeptTracks_data()
    {
        QTest::addColumn<QStringList>("maps");     // between the input and the output
        QTest::addColumn<bool>("probed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("expected");
        // A capital V in a map takes video streams but not attached pictures, and the question
        // mark lets ffmpeg go on when nothing matches.
        const QStringList both{"-map", "0:V?", "-map", "0:a?"};
        // The input's three audio tracks bring 64k, 160k and, for the one of unknown rate, 128k:
        // 352k together.
        QTest::newRow("every track, empty box") << both << true << "" << "aac" << 352e3;
        // A plain number in a map is the stream's index in the whole file, so 0:2 is the second
        // audio track, with 160k. The next row's 0:a:0 counts among the audio tracks alone and
        // gives the first, with 64k.
        QTest::newRow("one track by index") << QStringList{"-map", "0:0", "-map", "0:2"} << true << "" << "aac" << 160e3;
        QTest::newRow("one track by position") << QStringList{"-map", "0:a:0"} << true << "" << "aac" << 64e3;
        QTest::newRow("a track of unknown rate") << QStringList{"-map", "0:3"} << true << "" << "aac" << 128e3;
        QTest::newRow("every track, the box each") << both << true << "96" << "aac" << 3 * 96e3;
        QTest::newRow("copied keeps the input's") << both << true << "96" << "copy" << 352e3;
        QTest::newRow("no audio") << QStringList{"-map", "0:V?", "-an"} << true << "" << "aac" << 0.0;
        // Without maps ffmpeg picks one audio stream by itself, so one track is counted, not all
        // three.
        QTest::newRow("no maps: ffmpeg's one track") << QStringList{} << true << "" << "aac" << 64e3;
        // With nothing known of the streams, one track at the assumed 128k is counted rather than
        // none, so that room is still left for sound.
        QTest::newRow("streams unknown") << QStringList{} << false << "" << "aac" << 128e3;
    }

    void KeptTracks()
    {
        QFETCH(QStringList, maps);
        QFETCH(bool, probed);
        QFETCH(QString, box);
        QFETCH(QString, format);
        QFETCH(double, expected);
        // The three audio tracks cover the three ways a rate is found: in the stream's bit_rate,
        // in a BPS tag as Matroska files carry it, and not at all. The total length of 35 s is
        // what shortens the clip in the duration check below.
        const QByteArray json = R"({"streams": [
            {"index": 0, "codec_type": "video", "codec_name": "h264", "bit_rate": "900000"},
            {"index": 1, "codec_type": "audio", "codec_name": "aac", "bit_rate": "64000"},
            {"index": 2, "codec_type": "audio", "codec_name": "aac", "tags": {"BPS": "160000"}},
            {"index": 3, "codec_type": "audio", "codec_name": "opus"}],
            "format": {"duration": "35.0"}})";
        RunRequest request;
        if (probed)
            request.inputStreams = MediaStreams::FromJson(json);
        // Makes sure the JSON was really read; without this check a parsing failure would look
        // like the "streams unknown" case and be compared with the wrong numbers.
        QVERIFY(!probed || request.inputStreams);
        // The start and length repeat the -ss 10 and -t 30 in the words below; change them
        // together.
        request.clipStart = "10";
        request.clipDuration = "30";
        // TargetFor is given the whole command with the program's name in front, unlike the jobs
        // given to PassArguments and VideoEncoder, which begin with the first argument.
        const QStringList words = QStringList{"ffmpeg", "-y", "-ss", "10", "-i", "/in.mkv", "-t", "30"} + maps
                                  + QStringList{"/out.mp4"};
        const TargetSize::Request target = TwoPassRun::TargetFor(request, words, 5, box, format);
        QCOMPARE(target.megabytes, 5.0);
        // The clip runs out with the input: 25 s from 10 s on, not the 30 asked.
        QCOMPARE(target.durationSeconds, probed ? 25.0 : 30.0);
        QCOMPARE(TargetSize::AudioBitsPerSecond(target), expected);
    }

    // Fit into sets the picture's rate: an output without one is refused in a sentence
    // about its sound, with the rate that would fit, never a video rate.
    void AudioOnlyOutput_data()
    {
        QTest::addColumn<QStringList>("maps");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("streams");
        QTest::addColumn<bool>("audioOnly");
        const QString both = R"([{"index": 0, "codec_type": "video", "codec_name": "h264"},
                                 {"index": 1, "codec_type": "audio", "codec_name": "aac", "bit_rate": "128000"}])";
        // The picture here is marked attached_pic, as album covers are. It is listed as a video
        // stream, yet an output holding it and the sound counts as audio alone.
        const QString cover = R"([{"index": 0, "codec_type": "audio", "codec_name": "mp3", "bit_rate": "128000"},
                                  {"index": 1, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}}])";
        const QString sound = R"([{"index": 0, "codec_type": "audio", "codec_name": "flac"}])";
        QTest::newRow("video and audio") << QStringList{"-map", "0:V?", "-map", "0:a?"} << "/out.mp4" << both << false;
        QTest::newRow("-vn") << QStringList{"-map", "0:a?", "-vn"} << "/out.mp4" << both << true;
        // Nothing in the maps forbids video here and the input has some; the row has only an audio
        // stream mapped and an output whose extension names an audio format.
        QTest::newRow("an audio container") << QStringList{"-map", "0:a?"} << "/out.mp3" << both << true;
        QTest::newRow("an input of sound alone") << QStringList{"-map", "0:V?", "-map", "0:a?"} << "/out.mp4" << sound << true;
        QTest::newRow("no maps, sound alone") << QStringList{} << "/out.mp4" << sound << true;
        QTest::newRow("a cover picture is no video") << QStringList{"-map", "0:V?", "-map", "0:a?"} << "/out.mkv" << cover << true;
        // The map names stream 1 by index, which is the audio; this can be told only by looking
        // the index up in the probed streams.
        QTest::newRow("the video unticked") << QStringList{"-map", "0:1"} << "/out.mp4" << both << true;
        QTest::newRow("streams unread: the maps tell nothing") << QStringList{"-map", "0:V?", "-map", "0:a?"} << "/out.mp4"
                                                                << QString() << false;
        // An explicit -vn settles the matter without knowing the streams, whereas in the row
        // before it the maps alone leave it open and the job is let through.
        QTest::newRow("streams unread, -vn") << QStringList{"-map", "0:a?", "-vn"} << "/out.mp4" << QString() << true;
        // A label in brackets is the output of a filter graph, not an input stream, and has to
        // count as video though no video stream is mapped directly.
        QTest::newRow("a burnt-in overlay") << QStringList{"-map", "[burned]", "-map", "0:1"} << "/out.mp4" << both << false;
    }

    void AudioOnlyOutput()
    {
        QFETCH(QStringList, maps);
        QFETCH(QString, output);
        QFETCH(QString, streams);
        QFETCH(bool, audioOnly);
        RunRequest request;
        request.clipDuration = "120";
        // An empty string means the input was not probed, and the request's streams are then left
        // unset rather than set to an empty list.
        if (!streams.isEmpty()) {
            request.inputStreams = MediaStreams::FromJson(
                QStringLiteral(R"({"streams": %1, "format": {"duration": "120.0"}})").arg(streams).toUtf8());
            QVERIFY(request.inputStreams);
        }
        const QStringList words = QStringList{"ffmpeg", "-y", "-i", "/in.mkv"} + maps + QStringList{output};
        const TargetSize::Request target = TwoPassRun::TargetFor(request, words, 5, "128", "aac");
        QCOMPARE(target.audioOnly, audioOnly);
        const TargetSize::Plan plan = TargetSize::PlanFor(target);
        QCOMPARE(plan.feasible, !audioOnly);
        if (audioOnly) {
            QVERIFY2(plan.reason.startsWith("Cannot fit into 5 MB: the output holds audio alone"), qPrintable(plan.reason));
            // 5 MB over 120 s, less the margin, is 327 kbit/s: the rate that fits is named.
            QVERIFY2(plan.reason.contains(" kbit/s or less"), qPrintable(plan.reason));
            // The reason must not be the one used for a video rate under the floor, which would
            // speak of a picture the output does not have.
            QVERIFY2(!plan.reason.contains("video would get"), qPrintable(plan.reason));
        }
    }

    // The size comes from a box of 0.1 to 100000 MB; anything else is no size at all.
    void UnreadableSize_data()
    {
        QTest::addColumn<double>("megabytes");
        QTest::newRow("1e308") << 1e308;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        // Every comparison with a NaN is false except "not equal", so a plain test for "too small"
        // or "too large" lets it through; the row makes sure it is caught.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("just beyond the box") << 100000.5;
    }

    void UnreadableSize()
    {
        QFETCH(double, megabytes);
        const TargetSize::Plan plan = TargetSize::PlanFor(Request(megabytes, 60, "128", {0}));
        QVERIFY(!plan.feasible);
        QVERIFY2(plan.reason.startsWith("Cannot fit: the size ") && plan.reason.contains(" is unreadable"),
                 qPrintable(plan.reason));
        QVERIFY(!plan.reason.contains("kbit/s"));
        // The upper end of the box is itself allowed. The length is chosen to give a sensible
        // rate: 8e11 bits, less 2.5%, over 600000 s is 1.3 Mbit/s, of which the sound takes 128k.
        QVERIFY(TargetSize::PlanFor(Request(100000, 600000, "128", {0})).feasible);
    }

    // The margin is the encoder's own; an encoder without a rule keeps the old one.
    void MarginPerEncoder_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<qint64>("video");
        // 5 MB over 60 s with 128k of sound: (40 Mbit x (1 - margin) - 7.68 Mbit) / 60.
        QTest::newRow("libx264") << "libx264" << qint64(528667);
        QTest::newRow("libx265") << "libx265" << qint64(528667);
        QTest::newRow("libvpx-vp9") << "libvpx-vp9" << qint64(525333);
        QTest::newRow("libsvtav1") << "libsvtav1" << qint64(525333);
        QTest::newRow("mpeg4") << "mpeg4" << qint64(522000);
    }

    void MarginPerEncoder()
    {
        QFETCH(QString, encoder);
        QFETCH(qint64, video);
        TargetSize::Request request = Request(5, 60, "128", {0});
        request.videoEncoder = encoder;
        const TargetSize::Plan plan = TargetSize::PlanFor(request);
        QVERIFY(plan.feasible);
        QCOMPARE(plan.videoBitsPerSecond, video);
        QCOMPARE(plan.targetBytes, 5e6);
        // The aim is the size the rate is worked out for. It has to stay under the target, to
        // leave room for a miss, but not below the lowest share that still counts as a good fit.
        QVERIFY(plan.aimBytes < plan.targetBytes && plan.aimBytes >= plan.targetBytes * TargetSize::LowestShare);
    }

    void EncoderOfTheJob_data()
    {
        QTest::addColumn<QStringList>("job");
        QTest::addColumn<QString>("encoder");
        QTest::newRow("-vcodec") << QStringList{"-i", "in.mkv", "-vcodec", "libx265", "-crf", "26", "o.mp4"} << "libx265";
        QTest::newRow("the last one counts") << QStringList{"-i", "in.mkv", "-c:v", "libx264", "-c:v", "libsvtav1", "o.mkv"}
                                             << "libsvtav1";
        // Options before -i belong to the input, so h264 is skipped as the name of a decoder and
        // the encoder follows from the .webm extension.
        QTest::newRow("before the input: the input's decoder")
            << QStringList{"-c:v", "h264", "-i", "in.mkv", "o.webm"} << "libvpx-vp9";
        QTest::newRow("MP4's own") << QStringList{"-i", "in.mkv", "o.mp4"} << "libx264";
        // An empty name stands for "not known", and a request without an encoder name gets the
        // general 2.5% margin.
        QTest::newRow("unknown") << QStringList{"-i", "in.mkv", "o.avi"} << "";
    }

    void EncoderOfTheJob()
    {
        QFETCH(QStringList, job);
        QFETCH(QString, encoder);
        QCOMPARE(TargetSize::VideoEncoder(job), encoder);
    }

    // ffmpeg's own frame-rate mode for the output, which the analysis takes.
    void FrameRateMode_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("streams");
        QTest::addColumn<QString>("mode");
        QTest::newRow("MP4 of video and audio") << "/o/a.mp4" << 2 << "cfr";
        // The extension is matched whatever its case, and -1 stands for an unknown number of
        // streams, which is treated like several. A count of exactly one gives vfr in the row
        // below.
        QTest::newRow("MOV, streams unknown") << "/o/a.MOV" << -1 << "cfr";
        QTest::newRow("MP4 of a lone stream") << "/o/a.mp4" << 1 << "vfr";
        QTest::newRow("MKV") << "/o/a.mkv" << 2 << "vfr";
        QTest::newRow("WebM") << "/o/a.webm" << 2 << "vfr";
        // An empty mode means no fixed answer is given for this kind of output.
        QTest::newRow("raw H.264") << "/o/a.h264" << 2 << "";
    }

    void FrameRateMode()
    {
        QFETCH(QString, output);
        QFETCH(int, streams);
        QFETCH(QString, mode);
        QCOMPARE(TargetSize::FrameRateMode(output, streams), mode);
    }

    void ClosingLine_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<double>("video");
        QTest::addColumn<double>("audio");
        // Older ffmpeg writes kB and newer KiB, and both mean 1024 bytes: 188kB is 192512 bytes.
        // The rows also put other text in front of the figures, which has to be passed over.
        QTest::newRow("5.1") << "frame= 360 fps=0.0\nvideo:0kB audio:188kB subtitle:0kB other streams:0kB global headers:0kB "
                                "muxing overhead: unknown\n"
                             << 0.0 << 188.0 * 1024;
        QTest::newRow("7.1") << "[out#0/null @ 0x55] video:1200KiB audio:94KiB subtitle:0KiB other streams:0KiB global "
                                "headers:0KiB muxing overhead: unknown\n"
                             << 1200.0 * 1024 << 94.0 * 1024;
        QTest::newRow("the last counts") << "video:1kB audio:2kB\nvideo:3kB audio:4kB\n" << 3.0 * 1024 << 4.0 * 1024;
        // The result is -1 and not 0 when there is no closing line, because 0 is a real
        // measurement, as in the video:0kB of the first row.
        QTest::newRow("none") << "Conversion failed!\n" << -1.0 << -1.0;
    }

    void ClosingLine()
    {
        QFETCH(QString, output);
        QFETCH(double, video);
        QFETCH(double, audio);
        const TargetSize::StreamBytes bytes = TargetSize::BytesFromClosingLine(output);
        QCOMPARE(bytes.video, video);
        QCOMPARE(bytes.audio, audio);
    }

    // The second pass's rate from the analysis: the sound as encoded; for a trial, the
    // picture scaled onto its share; a whole output's miss comes off the picture.
    void SecondPassRates()
    {
        // With 100 s the numbers are easy to follow: the aim is 5 MB less libx264's 1.5%, 4925000
        // bytes, and the sound is allowed 128k x 100 s / 8 = 1.6 MB. That leaves the picture
        // 266000 bit/s in the plan.
        TargetSize::Request request = Request(5, 100, "128", {0});
        request.videoEncoder = "libx264";
        const TargetSize::Plan plan = TargetSize::PlanFor(request);
        QVERIFY(plan.feasible);
        QCOMPARE(plan.aimBytes, 4925000.0);
        TargetSize::Passes passes;
        passes.rule = TargetSize::RuleFor("libx264");
        // An analysis without the sound tells nothing of it.
        QCOMPARE(TargetSize::SecondPassRate(passes, plan, plan.videoBitsPerSecond, {0, 0}), plan.videoBitsPerSecond);
        passes.measuresAudio = true;
        // A simple sound took 1 MB of the 1.6 its box allowed: the picture gets the rest.
        QCOMPARE(TargetSize::SecondPassRate(passes, plan, plan.videoBitsPerSecond, {0, 1e6}), qint64(314000));
        // Nothing told: the plan's rate.
        QCOMPARE(TargetSize::SecondPassRate(passes, plan, 250000, {}), qint64(250000));
        // Switching the rule makes the first pass a trial, whose picture size counts as well as
        // its sound.
        passes.rule = TargetSize::RuleFor("libsvtav1");
        // The trial's picture took 4 MB at 300k where 3.925 MB were its share.
        QCOMPARE(TargetSize::SecondPassRate(passes, plan, 300000, {4e6, 1e6}), qint64(294375));
        // 100 kB over the aim over 100 s: 8 kbit/s off the picture; as much under: on.
        QCOMPARE(TargetSize::CorrectedRate(plan, 300000, 5025000, false), qint64(292000));
        QCOMPARE(TargetSize::CorrectedRate(plan, 300000, 4825000, false), qint64(308000));
        // The band's upper edge is the target itself, inclusive, so one byte more is already
        // outside. Its lower edge lies above 4.84 MB and no higher than 4.85 MB.
        QVERIFY(TargetSize::WithinBand(plan, 5e6));
        QVERIFY(TargetSize::WithinBand(plan, 4.85e6));
        QVERIFY(!TargetSize::WithinBand(plan, 5e6 + 1));
        QVERIFY(!TargetSize::WithinBand(plan, 4.84e6));
        QCOMPARE(TargetSize::OverText(plan, 5.1e6), QStringLiteral("5.1 MB, 2.0% over the target of 5 MB"));
    }

    void Plan_data()
    {
        QTest::addColumn<double>("megabytes");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("box");
        QTest::addColumn<Rates>("probed");
        QTest::addColumn<qint64>("video");   // bit/s; 0 when refused
        QTest::addColumn<QString>("reason");
        // 5 MB is 40 Mbit; 2.5% of it is kept for the container and the encoder's miss.
        QTest::newRow("5 MB, 60 s, 128k") << 5.0 << 60.0 << "128" << Rates{0} << qint64(522000) << "";
        // 200 Mbit less 2.5% is 195 Mbit, and over 600 s this is 325000 bit/s, all of it for the
        // picture.
        QTest::newRow("25 MB, 10 min, no audio") << 25.0 << 600.0 << "" << Rates{} << qint64(325000) << "";
        QTest::newRow("two tracks count twice") << 5.0 << 60.0 << "128" << Rates{0, 0} << qint64(394000) << "";
        // 256k x 60 s / 8 is 1.92 MB, more than the whole file may hold. This has to be reported
        // before any video rate is worked out, since that rate would be negative.
        QTest::newRow("audio alone larger")
            << 1.0 << 60.0 << "256" << Rates{0} << qint64(0)
            << "Cannot fit into 1 MB: the audio alone (256 kbit/s for 60 s) takes 1.92 MB";
        // 7.8 Mbit over 60 s is 130 kbit/s in all; less 32k for the sound, 98k is left. With the
        // 30k of the next row exactly 100k is left, and that is accepted, so the floor itself is
        // allowed.
        QTest::newRow("under the floor")
            << 1.0 << 60.0 << "32" << Rates{0} << qint64(0)
            << "Cannot fit into 1 MB: the video would get 98 kbit/s, under the floor of 100 kbit/s";
        QTest::newRow("just above the floor") << 1.0 << 60.0 << "30" << Rates{0} << qint64(100000) << "";
        QTest::newRow("no size") << 0.0 << 60.0 << "128" << Rates{0} << qint64(0)
                                 << "Cannot fit: the size must be more than 0 MB";
        // A length of -1 means unknown. It gets a reason of its own, because no rate can be worked
        // out without a length.
        QTest::newRow("unknown length") << 5.0 << -1.0 << "128" << Rates{0} << qint64(0)
                                        << "Cannot fit into 5 MB: the clip's length is unknown";
    }

    void Plan()
    {
        QFETCH(double, megabytes);
        QFETCH(double, seconds);
        QFETCH(QString, box);
        QFETCH(Rates, probed);
        QFETCH(qint64, video);
        QFETCH(QString, reason);
        const TargetSize::Plan plan = TargetSize::PlanFor(Request(megabytes, seconds, box, probed));
        QCOMPARE(plan.reason, reason);
        // A plan is feasible exactly when it gives no reason, so a refusal without an explanation
        // fails here.
        QCOMPARE(plan.feasible, reason.isEmpty());
        QCOMPARE(plan.videoBitsPerSecond, video);
    }

    void Passes_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("first");    // the analysis's own words, after the kept ones
        QTest::addColumn<QStringList>("second");   // the output's, before its name
        QTest::addColumn<QString>("note");
        // The prefix /tmp/job/x and the 512k must agree with the plan and the prefix used in
        // Passes(). The planned 512345 bit/s is written in whole kilobits.
        const QStringList ffmpegPass1{"-b:v", "512k", "-passlogfile", "/tmp/job/x", "-pass", "1"};
        const QStringList ffmpegPass2{"-b:v", "512k", "-passlogfile", "/tmp/job/x", "-pass", "2"};
        // The list ends with -pass but without its number; each row that uses it adds the 1 or 2.
        // The buffer is twice the rate, two seconds of video at 512k.
        const QStringList capped{"-b:v", "512k", "-maxrate", "512k", "-bufsize", "1024k", "-passlogfile", "/tmp/job/x", "-pass"};
        QTest::newRow("crf") << QStringList{"libx264", "-crf", "23", "-preset", "medium"}
                             << QStringList{"libx264", "-preset", "medium"} << ffmpegPass1 << ffmpegPass2
                             << "Fit into 5 MB: -b:v 512k in place of -crf 23";
        // The -b:v 0 that goes with -crf for this encoder has to be removed too, or the command
        // would carry two rates. The note lists everything taken out, in the order of the job.
        QTest::newRow("crf and a zero rate") << QStringList{"libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1"}
                                             << QStringList{"libvpx-vp9", "-row-mt", "1"} << ffmpegPass1 << ffmpegPass2
                                             << "Fit into 5 MB: -b:v 512k in place of -crf 32 -b:v 0";
        // An encoder of no rule of its own keeps the rate buffer that holds it to the size.
        QTest::newRow("q:v") << QStringList{"mpeg4", "-q:v", "3"} << QStringList{"mpeg4"} << capped + QStringList{"1"}
                             << capped + QStringList{"2"} << "Fit into 5 MB: -b:v 512k in place of -q:v 3";
        QTest::newRow("other spellings") << QStringList{"mpeg4", "-qscale:v", "4", "-vb", "2M"} << QStringList{"mpeg4"}
                                         << capped + QStringList{"1"} << capped + QStringList{"2"}
                                         << "Fit into 5 MB: -b:v 512k in place of -qscale:v 4 -vb 2M";
        QTest::newRow("nothing to replace") << QStringList{"libx264"} << QStringList{"libx264"} << ffmpegPass1
                                            << ffmpegPass2 << "Fit into 5 MB: -b:v 512k";
        // The job's own -pass and log file are dropped without a word in the note, since they are
        // not quality settings that the rate replaces.
        QTest::newRow("a pass of its own") << QStringList{"libx264", "-pass", "1", "-passlogfile", "/tmp/shared"}
                                           << QStringList{"libx264"} << ffmpegPass1 << ffmpegPass2
                                           << "Fit into 5 MB: -b:v 512k";
        // libx265 ignores ffmpeg's -pass: its own parameters, with the job's kept.
        QTest::newRow("x265") << QStringList{"libx265", "-crf", "26", "-tag:v", "hvc1"}
                              << QStringList{"libx265", "-tag:v", "hvc1"}
                              << QStringList{"-b:v", "512k", "-x265-params", "pass=1:stats=/tmp/job/x-x265.log"}
                              << QStringList{"-b:v", "512k", "-x265-params", "pass=2:stats=/tmp/job/x-x265.log"}
                              << "Fit into 5 MB: -b:v 512k in place of -crf 26";
        // The pass settings are joined to the job's own parameter list, at its place among the
        // kept words, so the columns for the added words hold the rate alone. The kept words say
        // pass=1, which Passes() changes to pass=2 for the second command.
        QTest::newRow("x265 with parameters of its own")
            << QStringList{"libx265", "-x265-params", "aq-mode=3"} << QStringList{"libx265", "-x265-params", "aq-mode=3:pass=1:stats=/tmp/job/x-x265.log"}
            << QStringList{"-b:v", "512k"} << QStringList{"-b:v", "512k"} << "Fit into 5 MB: -b:v 512k";
        // SVT-AV1 refuses a -maxrate with a target rate (SVT 1.4 and 2.3 alike) and
        // keeps no statistics under ffmpeg: a trial at the rate, no -pass.
        QTest::newRow("svt-av1") << QStringList{"libsvtav1", "-crf", "35", "-preset", "8"}
                                 << QStringList{"libsvtav1", "-preset", "8"} << QStringList{"-b:v", "512k"}
                                 << QStringList{"-b:v", "512k"} << "Fit into 5 MB: -b:v 512k in place of -crf 35";
    }

    void Passes()
    {
        QFETCH(QStringList, format);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, note);
        // The job has options on both sides of the video format, so a word lost or moved in either
        // place shows up. It already has -y, which must not be added a second time, and it sets an
        // audio rate but names no audio encoder, which is why -an is expected below.
        const QStringList job = QStringList{"-ss", "95", "-i", "in.mp4", "-t", "60", "-y", "-ab", "128k", "-vcodec"}
            + format + QStringList{"-r", "25", "out.mp4"};
        TargetSize::Plan plan = Feasible(512345);
        plan.firstPassFrameRateMode = "cfr";
        const TargetSize::Passes passes = TargetSize::PassArguments(job, plan, 5, "/tmp/job/x");
        QVERIFY(passes.ok);
        QCOMPARE(passes.note, note);
        const QStringList options = QStringList{"-ss", "95", "-i", "in.mp4", "-t", "60", "-y", "-ab", "128k",
                                                "-vcodec"} + kept + QStringList{"-r", "25"};
        // The trial is written to a real file of the output's kind beside the log, since there its
        // size can be measured; the null output keeps nothing.
        const bool trial = format.first() == "libsvtav1";
        // Both passes see the same frames: the analysis takes the output's frame-rate
        // mode, and encodes the sound for its size, never subtitles or data.
        // Without an audio encoder named, the null output would pick raw PCM: no sound.
        const QStringList analysisTail = QStringList{"-fps_mode", "cfr", "-an", "-sn", "-dn"}
            + (trial ? QStringList{"/tmp/job/x-analysis.mp4"} : QStringList{"-f", "null", "/dev/null"});
        if (format.contains("-x265-params")) {
            // The job's parameters carry the pass: the second's says pass 2.
            QCOMPARE(passes.first, options + first + analysisTail);
            QStringList secondOptions = options;
            secondOptions.replaceInStrings("pass=1:", "pass=2:");
            QCOMPARE(passes.second, secondOptions + second + QStringList{"out.mp4"});
            return;
        }
        QCOMPARE(passes.first, options + first + analysisTail);
        QCOMPARE(passes.second, options + second + QStringList{"out.mp4"});
    }

    // No encoder named: the analysis goes into a file of the output's kind beside the
    // log, so that ffmpeg picks the encoder the output gets (the null muxer would pick
    // one that writes no statistics); with one named, nowhere.
    void AnalysisOutput_data()
    {
        // The job's last word is the output, and its extension decides the name of the analysis
        // file: out.mkv leads to x-analysis.mkv. A name without an extension gives nothing to
        // copy, so that job falls back to the null output in spite of its -f mp4.
        QTest::addColumn<QStringList>("job");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("encoder named") << QStringList{"-i", "in.mp4", "-c:v", "libx264", "out.mp4"}
                                       << QStringList{"-dn", "-f", "null", "/dev/null"};
        QTest::newRow("container's encoder") << QStringList{"-i", "in.mp4", "-ab", "128k", "out.mkv"}
                                             << QStringList{"-dn", "/tmp/job/x-analysis.mkv"};
        QTest::newRow("no extension") << QStringList{"-i", "in.mp4", "-f", "mp4", "out"}
                                      << QStringList{"-dn", "-f", "null", "/dev/null"};
    }

    void AnalysisOutput()
    {
        QFETCH(QStringList, job);
        QFETCH(QStringList, tail);
        const TargetSize::Passes passes = TargetSize::PassArguments(job, Feasible(300000), 5, "/tmp/job/x");
        QVERIFY(passes.ok);
        // Compares just the last words, as many as the row gives, so the cases do not depend on
        // the rate and pass options in front of them.
        QCOMPARE(passes.first.mid(passes.first.size() - tail.size()), tail);
        QCOMPARE(passes.second.last(), job.last());
    }

    // The analysis pass never waits on a question about replacing /dev/null.
    void FirstPassNeverAsks()
    {
        const QStringList job{"-i", "in.mp4", "-vcodec", "libx264", "out.mp4"};
        const TargetSize::Passes passes = TargetSize::PassArguments(job, Feasible(300000), 5, "/tmp/job/x");
        QVERIFY(passes.ok);
        QVERIFY(passes.first.contains("-y"));
        // The added -y belongs to the analysis alone; putting it on the second pass as well would
        // overwrite an existing output without asking.
        QVERIFY(!passes.second.contains("-y"));
    }

    // A job that never overwrites keeps -n for its output; the analysis, which ffmpeg
    // refuses to run with both, drops it.
    void NeverOverwriteIsForTheOutput()
    {
        const QStringList job{"-n", "-i", "in.mp4", "-vcodec", "libx264", "out.mp4"};
        const TargetSize::Passes passes = TargetSize::PassArguments(job, Feasible(300000), 5, "/tmp/job/x");
        QVERIFY(passes.ok);
        QVERIFY(passes.first.contains("-y"));
        QVERIFY(!passes.first.contains("-n"));
        QVERIFY(passes.second.contains("-n"));
        QVERIFY(!passes.second.contains("-y"));
    }

    void Refused_data()
    {
        QTest::addColumn<QStringList>("job");
        QTest::addColumn<QString>("reason");
        QTest::newRow("video copied") << QStringList{"-i", "in.mp4", "-vcodec", "copy", "out.mkv"}
                                      << "Cannot fit into 5 MB: the video is copied, not encoded";
        QTest::newRow("c:v copy") << QStringList{"-i", "in.mp4", "-c:v", "copy", "out.mkv"}
                                  << "Cannot fit into 5 MB: the video is copied, not encoded";
        // -vn is checked along with the encoder: without a picture there is no rate that could be
        // fitted.
        QTest::newRow("no video") << QStringList{"-i", "in.mp4", "-acodec", "aac", "-vn", "out.m4a"}
                                  << "Cannot fit into 5 MB: the job writes no video";
        QTest::newRow("nothing") << QStringList{} << "Cannot fit into 5 MB: the job has no output";
    }

    void Refused()
    {
        QFETCH(QStringList, job);
        QFETCH(QString, reason);
        const TargetSize::Passes passes = TargetSize::PassArguments(job, Feasible(300000), 5, "/tmp/job/x");
        QVERIFY(!passes.ok);
        QCOMPARE(passes.reason, reason);
        // Both lists are empty after a refusal, so a caller has no half-built command to run by
        // mistake.
        QVERIFY(passes.first.isEmpty() && passes.second.isEmpty());
        // A plan that cannot be reached is refused with its own reason.
        TargetSize::Plan refused;
        refused.reason = "Cannot fit into 1 MB: the clip's length is unknown";
        const QStringList good{"-i", "in.mp4", "-vcodec", "libx264", "out.mp4"};
        QCOMPARE(TargetSize::PassArguments(good, refused, 1, "/tmp/job/x").reason, refused.reason);
    }

    void Progress_data()
    {
        QTest::addColumn<int>("pass");
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("overall");
        // Each pass fills half of the bar: 50 for each pass already done, plus half of the current
        // percentage. Half way through the second this is 50 + 25 = 75.
        QTest::newRow("first begins") << 1 << 0.0 << 0.0;
        QTest::newRow("first half way") << 1 << 50.0 << 25.0;
        QTest::newRow("first done") << 1 << 100.0 << 50.0;
        QTest::newRow("second half way") << 2 << 50.0 << 75.0;
        QTest::newRow("second done") << 2 << 100.0 << 100.0;
        // A percentage above 100 is cut to 100 first, so the first pass cannot push the bar into
        // the second one's half.
        QTest::newRow("above 100") << 1 << 140.0 << 50.0;
    }

    void Progress()
    {
        QFETCH(int, pass);
        QFETCH(double, percent);
        QFETCH(double, overall);
        QCOMPARE(TargetSize::OverallPercent(pass, percent), overall);
        QCOMPARE(TargetSize::PassStatus(pass), QStringLiteral("pass %1 of 2").arg(pass));
    }

    void PassLogsOfTheirOwn()
    {
        // Declared outside the block so that the path outlives the PassLog it came from and can be
        // looked up after that object is gone.
        QString folder;
        {
            TargetSize::PassLog one;
            TargetSize::PassLog two;
            QVERIFY(one.IsValid() && two.IsValid());
            QVERIFY(one.Folder() != two.Folder());
            QCOMPARE(QFileInfo(one.Prefix()).absolutePath(), one.Folder());
            folder = one.Folder();
            QVERIFY(QDir().mkpath(folder));
            // The file makes the folder non-empty, so its removal has to take the contents as
            // well. It is declared after the logs and therefore closed before they are destroyed.
            QFile log(one.Prefix() + "-0.log");
            QVERIFY(log.open(QIODevice::WriteOnly));
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    void FitsFiveMegabytes()
    {
        const QString output = m_dir.filePath("fitted.mp4");
        QString folder;
        {
            // The log must outlive both passes, as its folder goes when it is destroyed. The
            // processes are declared after it in the same block and so are destroyed first.
            TargetSize::PassLog log;
            QVERIFY(log.IsValid());
            folder = log.Folder();
            const TargetSize::Passes passes = FiveMegabytes(output, log.Prefix());
            QVERIFY(passes.ok);
            QCOMPARE(passes.note, QStringLiteral("Fit into 5 MB: -b:v 522k in place of -crf 23"));
            QProcess first;
            Start(first, passes.first, m_dir.path());
            QVERIFY(Ended(first));
            QVERIFY(!QDir(folder).entryList(QDir::Files).isEmpty());   // the log is where it was asked
            QProcess second;
            Start(second, passes.second, m_dir.path());
            QVERIFY(Ended(second));
        }
        VerifySize(output);
        QVERIFY(!QFileInfo::exists(folder));
        // Nothing of a pass log anywhere else: not beside the job either.
        QCOMPARE(QDir(m_dir.path()).entryList({"*.log", "*.mbtree", "*.temp"}, QDir::Files), QStringList());
    }

    void TwoJobsAtOnce()
    {
        const QString outputs[2] = {m_dir.filePath("one.mp4"), m_dir.filePath("two.mp4")};
        // Two logs with different prefixes are what keeps the jobs apart. With a shared prefix,
        // each analysis would overwrite the other's statistics.
        TargetSize::PassLog logs[2];
        QVERIFY(logs[0].IsValid() && logs[1].IsValid());
        TargetSize::Passes passes[2];
        for (int i = 0; i < 2; ++i) {
            passes[i] = FiveMegabytes(outputs[i], logs[i].Prefix());
            QVERIFY(passes[i].ok);
        }
        // Both analyses run together, then both encodes, each reading its own log.
        QProcess first[2];
        // Start does not wait, so both processes are running before the first call of Ended. The
        // second passes may be started only after both waits are over, because each reads the log
        // that its first pass finishes writing at its end.
        for (int i = 0; i < 2; ++i)
            Start(first[i], passes[i].first, m_dir.path());
        for (QProcess& p : first)
            QVERIFY(Ended(p));
        QProcess second[2];
        for (int i = 0; i < 2; ++i)
            Start(second[i], passes[i].second, m_dir.path());
        for (QProcess& p : second)
            QVERIFY(Ended(p));
        for (const QString& output : outputs)
            VerifySize(output);
        // The paths are copied before the removal, to be looked up afterwards. Remove is called
        // explicitly here because the logs live until the end of the test, and its result tells
        // whether the deletion worked.
        const QString folders[2] = {logs[0].Folder(), logs[1].Folder()};
        for (TargetSize::PassLog& log : logs)
            QVERIFY(log.Remove());
        for (const QString& folder : folders)
            QVERIFY(!QFileInfo::exists(folder));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display while QProcess
// still has the application object. The moc file has to be included below because the class with
// Q_OBJECT is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestTargetSize)
#include "tst_target_size.moc"
