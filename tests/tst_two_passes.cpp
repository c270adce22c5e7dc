// Two passes to a target size on one real run: with every encoder of the shipped
// video presets and the real ffmpeg, on an input shaped as ordinary files are (AAC
// audio, so its video starts at 0.021 s), the output lands within the band and plays to
// its end; with a converter that misbehaves on cue, what a failed or stopped second
// pass created goes, a file that was there stays, and a miss runs the second pass
// once more, then fails saying by how much.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppState.h"
#include "ConverterRun.h"
#include "JobCommand.h"
#include "Media.h"
#include "MediaCorpus.h"
#include "MediaStreams.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "TargetSize.h"
#include "TestPaths.h"
#include "TwoPassRun.h"

namespace {

QueueJob Job(const QString& input, const QString& output, const QString& videoFormat, const QString& audioQuality,
             const QString& audioFormat, double megabytes)
{
    QueueJob job({input, output, "-1", "-1", "", videoFormat, "", "", "", audioQuality, "", audioFormat});
    job.targetMegabytes = megabytes;
    return job;
}

std::optional<MediaStreams> Probe(const QString& path)
{
    QProcess probe;
    probe.start(TestPaths::Ffprobe(), MediaStreams::ProbeArguments(path));
    if (!probe.waitForFinished(60000))
        return std::nullopt;
    return MediaStreams::FromJson(probe.readAllStandardOutput());
}

// Decodes the whole file, stopping at the first error.
bool DecodesToTheEnd(const QString& path)
{
    return RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"}) == 0;
}

} // namespace

class TstTwoPasses : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;
    QTemporaryDir m_mediaDir;
    QTemporaryDir m_tempDir;   // the process's temporary folder, where pass logs go
    QString m_clip;            // 12 s of 320x180 H.264 with AAC at 48 kHz, in MKV
    QString m_converter;

    // Two passes of a job, to their end; the pass log folder's files as pass 1 ended.
    RunResult RunPasses(const QueueJob& job, const std::optional<MediaStreams>& streams, QStringList* firstPassLog = nullptr,
                        QList<QStringList>* passes = nullptr, TwoPassRun** stopInFirst = nullptr)
    {
        ConverterRun run;
        TwoPassRun twoPasses(&run);
        connect(&run, &ConverterRun::Started, this, [&](const RunRequest& request) {
            if (passes)
                *passes << request.passArguments;
        });
        connect(&run, &ConverterRun::Finished, this, [&](const RunResult&) {
            if (firstPassLog && twoPasses.Pass() == 1) {
                const QDir folder(twoPasses.PassLogFolder());
                for (const QFileInfo& file : folder.entryInfoList(QDir::Files))
                    *firstPassLog << QStringLiteral("%1 %2").arg(file.fileName()).arg(file.size());
            }
        });
        const RunRequest request = JobCommand::Request(job, AppState::ConverterPath(), JobCommand::Overwrite::Replace, streams);
        const TargetSize::Plan plan = TwoPassRun::Check(request, job.targetMegabytes, job.values.value(9), job.values.value(11));
        RunResult ended;
        bool done = false;
        connect(&twoPasses, &TwoPassRun::Finished, this, [&](const RunResult& result) {
            ended = result;
            done = true;
        });
        if (stopInFirst)
            *stopInFirst = &twoPasses;
        const QString refused = twoPasses.Start(request, plan, job.targetMegabytes);
        if (!refused.isEmpty()) {
            ended.cause = refused;
            return ended;
        }
        if (!QTest::qWaitFor([&] { return done; }, 600000))
            ended.cause = QStringLiteral("the passes never ended");
        return ended;
    }

    // A converter that plays ffmpeg: the analysis pass prints ffmpeg's closing line and
    // succeeds; each second pass writes the next size of sizes (bytes) to its output and
    // exits with the next code of codes, sleeping seconds first; each pass's words go
    // into calls.txt beside it.
    QString FakeConverter(const QString& folder, const QStringList& sizes, const QStringList& codes, double seconds = 0)
    {
        const QString path = QDir(folder).filePath("ffmpeg");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        const QString calls = QDir(folder).filePath("calls.txt");
        script.write(QStringLiteral(
                         "#!/bin/sh\n"
                         "for a; do out=$a; done\n"
                         "echo \"$*\" >> '%1'\n"
                         "sleep %4\n"
                         "case \" $* \" in *' -pass 1 '*) echo 'video:10kB audio:50kB subtitle:0kB other streams:0kB' >&2; exit 0;; esac\n"
                         "n=$(grep -c -- ' -pass 2 ' '%1')\n"
                         "set -- %2\nshift $((n - 1)); size=$1\n"
                         "set -- %3\nshift $((n - 1)); code=$1\n"
                         "head -c \"$size\" /dev/zero > \"$out\"\n"
                         "exit \"$code\"\n")
                         .arg(calls, sizes.join(u' '), codes.join(u' '), QString::number(seconds))
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // A job of 10 s (as the probe would read it) fitted to 1 MB, run by the fake.
    static std::optional<MediaStreams> TenSeconds()
    {
        return MediaStreams::FromJson(R"({"streams": [
            {"index": 0, "codec_type": "video", "codec_name": "h264"},
            {"index": 1, "codec_type": "audio", "codec_name": "aac", "bit_rate": "128000"}],
            "format": {"duration": "10.0"}})");
    }

    static QString RateOf(const QStringList& words)
    {
        const qsizetype at = words.indexOf(QStringLiteral("-b:v"));
        return at >= 0 ? words.value(at + 1) : QString();
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_mediaDir.isValid() && m_tempDir.isValid());
        m_clip = m_mediaDir.filePath("aac-offset.mkv");
        QStringList make{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=320x180:rate=30:duration=12", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset",
                         "veryfast", "-crf", "20", "-c:a", "aac", "-b:a", "96k", "-shortest"};
        // 7.1 writes the priming as an audio start before 0 instead; shifted, the file
        // is the one 5.1 writes.
        if (Media::MajorVersionUnderTest() >= 7)
            make << "-output_ts_offset" << "0.021";
        const int code = RunProgram(TestPaths::Ffmpeg(), make << m_clip);
        QCOMPARE(code, 0);
        // The shape that broke the passes: AAC's priming puts the video's start after 0.
        const double start = Media::StreamEntry(m_clip, "v", "start_time").toDouble();
        QVERIFY2(start > 0.015 && start < 0.03, qPrintable(QString::number(start)));
        qputenv("TMPDIR", QFile::encodeName(m_tempDir.path()));
    }

    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        m_desktop->AdoptRunOrphans();
        m_converter = AppState::ConverterPath();
        AppState::ConverterPath() = TestPaths::Ffmpeg();
    }

    void cleanup()
    {
        AppState::ConverterPath() = m_converter;
        m_desktop.reset();
        QCOMPARE(QDir(m_tempDir.path()).entryList({"trelvano-pass-*"}, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Every encoder of the shipped video presets, as the presets write them.
    void EachEncoderLandsInTheBand_data()
    {
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<QString>("audioQuality");
        QTest::addColumn<QString>("audioFormat");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("firstPassLog");   // the file the analysis must fill
        QTest::newRow("libx264") << "libx264 -crf 23 -preset medium -pix_fmt yuv420p" << "160" << "aac" << "mp4" << "x-0.log";
        QTest::newRow("libx265") << "libx265 -crf 26 -preset medium -pix_fmt yuv420p -tag:v hvc1" << "160" << "aac"
                                 << "mp4" << "x-x265.log";
        QTest::newRow("libvpx-vp9") << "libvpx-vp9 -crf 32 -b:v 0 -row-mt 1" << "128" << "libopus" << "webm" << "x-0.log";
        QTest::newRow("libsvtav1") << "libsvtav1 -crf 35 -preset 8 -pix_fmt yuv420p" << "128" << "libopus" << "mkv"
                                   << "x-analysis.mkv";
    }

    void EachEncoderLandsInTheBand()
    {
        QFETCH(QString, videoFormat);
        QFETCH(QString, audioQuality);
        QFETCH(QString, audioFormat);
        QFETCH(QString, extension);
        QFETCH(QString, firstPassLog);
        QTemporaryDir out;
        const QString output = out.filePath("fitted." + extension);
        const double megabytes = 0.6;
        QStringList logged;
        const RunResult result = RunPasses(Job(m_clip, output, videoFormat, audioQuality, audioFormat, megabytes),
                                           Probe(m_clip), &logged);
        QVERIFY2(result.Succeeded(), qPrintable(result.cause));
        const qint64 size = QFileInfo(output).size();
        qInfo("%s: %lld bytes, %.2f%% of the target", qPrintable(QFileInfo(output).fileName()), size,
              100.0 * double(size) / (megabytes * 1e6));
        QVERIFY2(size <= megabytes * 1e6 && size >= megabytes * 1e6 * 0.97, qPrintable(QString::number(size)));
        QVERIFY(DecodesToTheEnd(output));
        QVERIFY2(qAbs(Media::Duration(output) - 12) < 0.2, qPrintable(QString::number(Media::Duration(output))));
        // The analysis wrote what the second pass reads (libx265's own statistics, not
        // ffmpeg's empty log; SVT-AV1's trial).
        const QStringList named = logged.filter(QRegularExpression("^" + QRegularExpression::escape(firstPassLog) + " [1-9]"));
        QVERIFY2(named.size() == 1, qPrintable(logged.join(", ")));
    }

    // The shapes users bring, each fitted with the most used preset's encoder (faster): in the
    // band and whole to the end; sound alone with a cover picture is refused about sound.
    void CorpusShapes_data()
    {
        QTest::addColumn<int>("shape");
        for (const MediaCorpus::Shape shape : MediaCorpus::AllShapes())
            QTest::newRow(qPrintable(MediaCorpus::Name(shape))) << int(shape);
    }

    void CorpusShapes()
    {
        QFETCH(int, shape);
        const auto kind = MediaCorpus::Shape(shape);
        const QString input = MediaCorpus::File(kind);
        QVERIFY(!input.isEmpty());
        QTemporaryDir out;
        const QString output = out.filePath("fitted.mp4");
        const double megabytes = 2;
        const RunResult result
            = RunPasses(Job(input, output, "libx264 -crf 23 -preset veryfast -pix_fmt yuv420p", "160", "aac", megabytes),
                        Probe(input));
        if (!MediaCorpus::HasVideo(kind)) {
            QCOMPARE(result.verdict, RunResult::Verdict::NotStarted);
            QVERIFY2(result.cause.startsWith("Cannot fit into 2 MB: the output holds audio alone"), qPrintable(result.cause));
            QVERIFY(!QFileInfo::exists(output));
            return;
        }
        QVERIFY2(result.Succeeded(), qPrintable(result.cause));
        const qint64 size = QFileInfo(output).size();
        qInfo("%s: %lld bytes, %.2f%% of the target", qPrintable(MediaCorpus::Name(kind)), size,
              100.0 * double(size) / (megabytes * 1e6));
        QVERIFY2(size <= megabytes * 1e6 && size >= megabytes * 1e6 * 0.97, qPrintable(QString::number(size)));
        QVERIFY(DecodesToTheEnd(output));
        QVERIFY2(qAbs(Media::Duration(output) - MediaCorpus::Seconds) < 0.2, qPrintable(QString::number(Media::Duration(output))));
    }

    // A second pass that fails after it began writing leaves no file of its own; one
    // that was there before stays.
    void FailedSecondPassLeavesNothingItMade_data()
    {
        QTest::addColumn<bool>("there");
        QTest::newRow("a new output goes") << false;
        QTest::newRow("the user's file stays") << true;
    }

    void FailedSecondPassLeavesNothingItMade()
    {
        QFETCH(bool, there);
        QTemporaryDir out;
        AppState::ConverterPath() = FakeConverter(out.path(), {"400000"}, {"1"});
        const QString output = out.filePath("failed.mp4");
        if (there) {
            QFile file(output);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }
        const RunResult result = RunPasses(Job(m_clip, output, "libx264", "128", "aac", 1), TenSeconds());
        QCOMPARE(result.verdict, RunResult::Verdict::Failed);
        QCOMPARE(QFileInfo::exists(output), there);
    }

    // A miss runs the second pass once more at the rate it tells; still over, the job
    // fails, says by how much, and its file goes.
    void OverTheTarget_data()
    {
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<bool>("fits");
        QTest::newRow("over, then within") << QStringList{"1100000", "990000"} << true;
        QTest::newRow("under the band, then within") << QStringList{"900000", "980000"} << true;
        QTest::newRow("over twice") << QStringList{"1100000", "1050000"} << false;
    }

    void OverTheTarget()
    {
        QFETCH(QStringList, sizes);
        QFETCH(bool, fits);
        QTemporaryDir out;
        AppState::ConverterPath() = FakeConverter(out.path(), sizes, {"0", "0"});
        const QString output = out.filePath("fitted.mp4");
        QList<QStringList> passes;
        const RunResult result = RunPasses(Job(m_clip, output, "libx264", "128", "aac", 1), TenSeconds(), nullptr, &passes);
        QCOMPARE(passes.size(), 3);
        // 1 MB over 10 s: the analysis's 50 KiB of sound leave the picture 747 kbit/s of
        // the aim; the miss of the first try comes off it or onto it.
        QCOMPARE(RateOf(passes[1]), QStringLiteral("747k"));
        const qint64 first = sizes[0].toLongLong();
        const qint64 expected = 747040 - (first - 985000) * 8 / 10;
        QCOMPARE(RateOf(passes[2]), QString::number(expected / 1000) + u'k');
        // The file of the first try is the job's own: replaced without a question.
        QVERIFY(passes[2].contains("-y"));
        if (fits) {
            QVERIFY2(result.Succeeded(), qPrintable(result.cause));
            QCOMPARE(QFileInfo(output).size(), sizes[1].toLongLong());
            return;
        }
        QCOMPARE(result.verdict, RunResult::Verdict::Failed);
        QCOMPARE(result.cause, QStringLiteral("the output came to 1.05 MB, 5.0% over the target of 1 MB, also at a lower rate"));
        QVERIFY(!QFileInfo::exists(output));
    }

    // The time told is both passes' (and a second try's), not the last pass's alone.
    void TimeCoversBothPasses()
    {
        QTemporaryDir out;
        AppState::ConverterPath() = FakeConverter(out.path(), {"990000"}, {"0"}, 1.2);
        const RunResult result = RunPasses(Job(m_clip, out.filePath("timed.mp4"), "libx264", "128", "aac", 1), TenSeconds());
        QVERIFY2(result.Succeeded(), qPrintable(result.cause));
        // Each pass slept 1.2 s: the second alone would tell 1.
        QVERIFY2(result.elapsedSeconds >= 2, qPrintable(QString::number(result.elapsedSeconds)));
    }

    // Stopped in the analysis: nothing under the output's name, no pass log.
    void StoppedInTheFirstPass()
    {
        QTemporaryDir out;
        AppState::ConverterPath() = FakeConverter(out.path(), {"990000"}, {"0"}, 30);
        const QString output = out.filePath("stopped.mp4");
        TwoPassRun* passes = nullptr;
        QTimer::singleShot(500, this, [&] {
            if (passes)
                passes->Stop();
        });
        const RunResult result = RunPasses(Job(m_clip, output, "libx264", "128", "aac", 1), TenSeconds(), nullptr,
                                           nullptr, &passes);
        QCOMPARE(result.verdict, RunResult::Verdict::Stopped);
        QVERIFY(!QFileInfo::exists(output));
    }
};

QTEST_GUILESS_MAIN(TstTwoPasses)
#include "tst_two_passes.moc"
