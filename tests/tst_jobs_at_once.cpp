// Several queue jobs at once: the rule of "Auto", the number that runs counted from
// /proc during real ffmpeg runs, outputs that two running jobs would share, and Stop
// current and Stop all among running jobs. Real children, real ffmpeg, the real platform.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "AppState.h"
#include "ConverterRun.h"
#include "JobsAtOnce.h"
#include "MachineCores.h"
#include "Media.h"
#include "MediaProbe.h"
#include "Presets.h"
#include "ProcessChecks.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueStore.h"
#include "QueueTimeLeft.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "TestPaths.h"

namespace {

QueueJob AudioJob(const QString& input, const QString& output, const QString& encoder)
{
    return QueueJob({input, output, "-1", "-1", "", "", "", "", "", "128", "", encoder});
}

QueueJob VideoJob(const QString& output, const QString& videoEncoder)
{
    return QueueJob({"/media/in.mkv", output, "-1", "-1", "", videoEncoder, "", "", "", "128", "", "aac"});
}

// The converters that run now: each is the child of one of this program's watchdogs.
int ConvertersRunning()
{
    int n = 0;
    for (int watchdog : ProcessChecks::ChildrenOf(::getpid())) {
        for (int child : ProcessChecks::ChildrenOf(watchdog))
            n += ProcessChecks::ProcessAlive(child);
    }
    return n;
}

// The converters that run now, by pid.
QList<int> Converters()
{
    QList<int> pids;
    for (int watchdog : ProcessChecks::ChildrenOf(::getpid())) {
        for (int child : ProcessChecks::ChildrenOf(watchdog)) {
            if (ProcessChecks::ProcessAlive(child))
                pids << child;
        }
    }
    return pids;
}

bool AllStopped(const QList<int>& pids)
{
    return std::all_of(pids.begin(), pids.end(), [](int pid) { return ProcessChecks::State(pid) == 'T'; });
}

QString MakeSine(const QString& folder, const QString& name, int seconds)
{
    const QString path = QDir(folder).filePath(name);
    QString out;
    const int code = RunProgram(TestPaths::Ffmpeg(),
                                {"-v", "error", "-y", "-f", "lavfi", "-i",
                                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                                 "-ac", "2", path},
                                &out);
    return code == 0 ? path : QString();
}

bool Decodes(const QString& path, QString* why)
{
    const int code = RunProgram(TestPaths::Ffmpeg(), {"-v", "error", "-i", path, "-f", "null", "-"}, why);
    return code == 0 && why->trimmed().isEmpty();
}

QStringList States(const QueueModel& model)
{
    QStringList states;
    for (const QueueJob& job : model.List().Jobs())
        states << QueueStore::StateText(job).section(u'|', 0, 0);
    return states;
}

} // namespace

class TstJobsAtOnce : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;
    QString m_converter;

private slots:
    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        m_desktop->AdoptRunOrphans();
        m_converter = AppState::ConverterPath();
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(::getpid()), QList<int>{}, 7000);
        AppState::ConverterPath() = m_converter;
        m_desktop.reset();
    }

    void initTestCase()
    {
        // Four cores on any machine: the real runs below are light (audio, real time).
        qputenv(MachineCores::Variable, "4");
    }

    void limitOfAJob_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("videoEncoder");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("limit");
        QTest::newRow("auto, libx264") << JobsAtOnce::Auto << "libx264" << "/o/a.mp4" << 16 << 1;
        QTest::newRow("auto, libx265") << JobsAtOnce::Auto << "libx265" << "/o/a.mkv" << 16 << 1;
        QTest::newRow("auto, libvpx-vp9") << JobsAtOnce::Auto << "libvpx-vp9" << "/o/a.webm" << 16 << 1;
        QTest::newRow("auto, libsvtav1, blanks") << JobsAtOnce::Auto << " libsvtav1 " << "/o/a.mkv" << 16 << 1;
        QTest::newRow("auto, ffmpeg's own pick") << JobsAtOnce::Auto << "" << "/o/a.mp4" << 16 << 1;
        QTest::newRow("auto, libx264 with its options")
            << JobsAtOnce::Auto << "libx264 -crf 23 -preset medium -pix_fmt yuv420p" << "/o/a.mp4" << 16 << 1;
        QTest::newRow("auto, mpeg4") << JobsAtOnce::Auto << "mpeg4" << "/o/a.avi" << 16 << 16;
        QTest::newRow("auto, mpeg4 with its options") << JobsAtOnce::Auto << "mpeg4 -q:v 3" << "/o/a.avi" << 3 << 3;
        QTest::newRow("auto, a later -c:v wins") << JobsAtOnce::Auto << "mpeg4 -c:v libx265" << "/o/a.mkv" << 4 << 1;
        QTest::newRow("auto, a later -c:v:0 wins")
            << JobsAtOnce::Auto << "libx264 -c:v:0 copy" << "/o/a.mkv" << 4 << 4;
        QTest::newRow("auto, copy") << JobsAtOnce::Auto << "copy" << "/o/a.mkv" << 15 << 15;
        QTest::newRow("auto, audio file") << JobsAtOnce::Auto << "libx264" << "/o/a.mp3" << 16 << 16;
        QTest::newRow("auto, audio, 3 cores") << JobsAtOnce::Auto << "" << "/o/a.opus" << 3 << 3;
        QTest::newRow("auto, audio, one core") << JobsAtOnce::Auto << "" << "/o/a.opus" << 1 << 1;
        QTest::newRow("3, libx264") << 3 << "libx264" << "/o/a.mp4" << 16 << 3;
        QTest::newRow("1, audio") << 1 << "" << "/o/a.mp3" << 16 << 1;
    }

    void limitOfAJob()
    {
        QFETCH(int, setting);
        QFETCH(QString, videoEncoder);
        QFETCH(QString, output);
        QFETCH(int, cores);
        QFETCH(int, limit);
        QCOMPARE(JobsAtOnce::LimitFor(setting, VideoJob(output, videoEncoder), cores), limit);
    }

    // Options typed into the other boxes count as they do in the command, whose audio
    // options come before the video's: the last word that names the video encoder wins.
    void typedOptions_data()
    {
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<QString>("audioFormat");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<int>("limit");
        QTest::newRow("-c:v in the audio box") << "" << "aac -c:v libx265" << "/o/a.mkv" << "libx265" << 1;
        QTest::newRow("-vcodec in the audio box") << "" << "aac -vcodec copy" << "/o/a.mkv" << "copy" << 6;
        QTest::newRow("the video box after the audio box")
            << "libx264 -crf 20" << "aac -c:v copy" << "/o/a.mkv" << "libx264" << 1;
        QTest::newRow("-codec:v") << "" << "aac -codec:v libvpx-vp9" << "/o/a.webm" << "libvpx-vp9" << 1;
        QTest::newRow("-c for every stream") << "" << "-c copy" << "/o/a.mkv" << "copy" << 6;
        QTest::newRow("-vn drops the video") << "" << "libmp3lame -vn" << "/o/a.mkv" << "none" << 6;
        QTest::newRow("-c:a is no video") << "" << "-c:a libopus" << "/o/a.mkv" << "" << 1;
        QTest::newRow("quoted") << "\"libx264\" -crf 20" << "aac" << "/o/a.mp4" << "libx264" << 1;
    }

    void typedOptions()
    {
        QFETCH(QString, videoFormat);
        QFETCH(QString, audioFormat);
        QFETCH(QString, output);
        QFETCH(QString, encoder);
        QFETCH(int, limit);
        const QueueJob job({"/media/in.mkv", output, "-1", "-1", "", videoFormat, "", "", "", "128", "", audioFormat});
        QCOMPARE(JobsAtOnce::VideoEncoder(job), encoder);
        QCOMPARE(JobsAtOnce::LimitFor(JobsAtOnce::Auto, job, 6), limit);
    }

    // Every preset the program ships, as the preset menu applies it to a job: the video
    // presets run alone, the audio and copy presets as many as there are cores. A new
    // preset fails here until it is given its row.
    void shippedPresets_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("limit");
        const QHash<QString, int> expected = {
            {"H.264 MP4, CRF 20", 1},     {"H.264 MP4, CRF 23", 1},
            {"H.264 MP4, CRF 28", 1},     {"H.265 MP4, CRF 26", 1},
            {"VP9 WebM, CRF 32", 1},      {"AV1 (SVT) MKV", 1},
            {"Copy streams into MKV", 5}, {"MP3 192k", 5},
            {"AAC 160k", 5},              {"Opus 128k", 5},
            {"FLAC", 5},                  {"720p web MP4 with faststart", 1}};
        const QList<Presets::Preset> presets = Presets::Load(TestPaths::SourceDir() + "/data/Presets.ini");
        QCOMPARE(presets.size(), expected.size());
        const QStringList clip = {"/media/in.mkv", "/o/out.avi", "-1", "-1", "", "", "", "", "", "", "", ""};
        for (const Presets::Preset& preset : presets)
            QTest::newRow(qPrintable(preset.name)) << Presets::Apply(clip, preset) << expected.value(preset.name, -1);
    }

    void shippedPresets()
    {
        QFETCH(QStringList, values);
        QFETCH(int, limit);
        QVERIFY2(limit > 0, "a shipped preset without a row here");
        QCOMPARE(JobsAtOnce::LimitFor(JobsAtOnce::Auto, QueueJob(values), 5), limit);
    }

    // The cores come from TRELVANO_CORES when it holds a whole number, else from the
    // machine; a number of jobs at once is held to twice the cores.
    void coresAndTheMostAtOnce_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("setting");
        const int machine = std::max(1, QThread::idealThreadCount());
        QTest::newRow("2 cores, 3 asked") << QByteArray("2") << 2 << 3 << 3;
        QTest::newRow("2 cores, 9 asked") << QByteArray("2") << 2 << 9 << 4;
        QTest::newRow("1 core, 2 asked") << QByteArray("1") << 1 << 2 << 2;
        QTest::newRow("1 core, 3 asked") << QByteArray("1") << 1 << 3 << 2;
        QTest::newRow("1 core, Auto") << QByteArray("1") << 1 << JobsAtOnce::Auto << JobsAtOnce::Auto;
        QTest::newRow("0 is no count") << QByteArray("0") << machine << 1 << 1;
        QTest::newRow("words are no count") << QByteArray("many") << machine << 1 << 1;
        QTest::newRow("empty") << QByteArray() << machine << 1 << 1;
    }

    void coresAndTheMostAtOnce()
    {
        QFETCH(QByteArray, given);
        QFETCH(int, cores);
        QFETCH(int, asked);
        QFETCH(int, setting);
        const QByteArray before = qgetenv(MachineCores::Variable);
        qputenv(MachineCores::Variable, given);
        QCOMPARE(MachineCores::Count(), cores);
        QueueModel model;
        QueueRunner runner(&model);
        qputenv(MachineCores::Variable, before);
        QCOMPARE(runner.Cores(), cores);
        QCOMPARE(runner.MostJobsAtOnce(), 2 * cores);
        QCOMPARE(runner.Runs().size(), qsizetype(2 * cores));
        runner.SetJobsAtOnce(asked);
        QCOMPARE(runner.JobsAtOnceSetting(), setting);
    }

    // A heavy job waits for the light ones to end, and nothing joins a heavy one.
    void mixedJobs_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<bool>("mayStart");
        QTest::newRow("light beside seven light")
            << "mpeg4" << QStringList{"copy", "mpeg4", "copy", "copy", "copy", "mpeg4", "copy"} << true;
        QTest::newRow("light beside eight light")
            << "mpeg4" << QStringList{"copy", "mpeg4", "copy", "copy", "copy", "mpeg4", "copy", "copy"} << false;
        QTest::newRow("heavy beside one light") << "libx264" << QStringList{"copy"} << false;
        QTest::newRow("light beside one heavy") << "copy" << QStringList{"libx265"} << false;
    }

    void mixedJobs()
    {
        QFETCH(QString, next);
        QFETCH(QStringList, running);
        QFETCH(bool, mayStart);
        QList<QueueJob> jobs;
        for (const QString& encoder : running)
            jobs << VideoJob("/o/r.mkv", encoder);
        QCOMPARE(JobsAtOnce::MayStart(JobsAtOnce::Auto, VideoJob("/o/n.mkv", next), jobs, 8), mayStart);
    }

    // The whole queue's time left, on a clock of the test's: unknown until a job of the
    // same options has run a second, then each waiting job's length over that speed, shared
    // among the places that run at once, never below the running job that ends last.
    void queueTimeLeft_data()
    {
        QTest::addColumn<qint64>("observedMedia");
        QTest::addColumn<qint64>("observedWall");
        QTest::addColumn<QList<qint64>>("running");
        QTest::addColumn<QList<qint64>>("waitingMedia");
        QTest::addColumn<bool>("sameOptions");
        QTest::addColumn<int>("atOnce");
        QTest::addColumn<qint64>("left");
        using L = QList<qint64>;
        QTest::newRow("nothing left") << qint64(50000) << qint64(10000) << L{} << L{} << true << 2 << qint64(0);
        QTest::newRow("running alone") << qint64(0) << qint64(0) << L{3000, 8000} << L{} << true << 2 << qint64(8000);
        QTest::newRow("0.999 s seen: unknown") << qint64(4995) << qint64(999) << L{3000} << L{60000} << true << 2
                                               << qint64(-1);
        QTest::newRow("2 s seen at 5x: a first guess") << qint64(10000) << qint64(2000) << L{3000} << L{60000}
                                                       << true << 2 << qint64(7500);
        QTest::newRow("10 s seen at 5x") << qint64(50000) << qint64(10000) << L{3000} << L{60000} << true << 2
                                         << qint64(7500);
        QTest::newRow("one at once") << qint64(50000) << qint64(10000) << L{3000} << L{60000, 40000} << true << 1
                                     << qint64(23000);
        QTest::newRow("other options: unknown") << qint64(50000) << qint64(10000) << L{3000} << L{60000} << false << 2
                                                << qint64(-1);
        QTest::newRow("length not known") << qint64(50000) << qint64(10000) << L{3000} << L{-1} << true << 2
                                          << qint64(-1);
        QTest::newRow("a running job without time left") << qint64(50000) << qint64(10000) << L{-1} << L{} << true
                                                         << 2 << qint64(-1);
        QTest::newRow("more places than jobs") << qint64(20000) << qint64(10000) << L{} << L{10000, 10000} << true
                                               << 8 << qint64(5000);
    }

    void queueTimeLeft()
    {
        QFETCH(qint64, observedMedia);
        QFETCH(qint64, observedWall);
        QFETCH(QList<qint64>, running);
        QFETCH(QList<qint64>, waitingMedia);
        QFETCH(bool, sameOptions);
        QFETCH(int, atOnce);
        QFETCH(qint64, left);
        const QStringList seen{"-1", "-1", "", "", "", "", "", "128", "", "libmp3lame"};
        const QStringList other{"-1", "-1", "", "", "", "", "", "128", "", "libopus"};
        QueueTimeLeft estimate;
        estimate.Observe(seen, observedMedia, observedWall);
        QList<QueueTimeLeft::Waiting> waiting;
        for (qint64 media : waitingMedia)
            waiting << QueueTimeLeft::Waiting{sameOptions ? seen : other, media};
        QCOMPARE(estimate.RemainingMs(running, waiting, atOnce), left);
    }

    void twoPassTimeLeft_data()
    {
        QTest::addColumn<int>("observedPasses");   // 0: nothing seen
        QTest::addColumn<int>("waitingPasses");
        QTest::addColumn<qint64>("left");
        // 50 s of media in 10 s of one pass, 30 s of media over two passes in 10 s;
        // the job that waits converts 10 s of media.
        QTest::newRow("one pass, one-pass speed") << 1 << 1 << qint64(2000);
        QTest::newRow("two passes, one-pass speed: twice the media") << 1 << 2 << qint64(4000);
        QTest::newRow("two passes, two-pass speed") << 2 << 2 << qint64(6667);
        QTest::newRow("one pass, only a two-pass speed seen") << 2 << 1 << qint64(-1);
        QTest::newRow("two passes, nothing seen") << 0 << 2 << qint64(-1);
    }

    // A waiting job with a target size runs over its media twice.
    void twoPassTimeLeft()
    {
        QFETCH(int, observedPasses);
        QFETCH(int, waitingPasses);
        QFETCH(qint64, left);
        const QStringList options{"-1", "-1", "libx264", "", "", "", "", "128", "", "aac"};
        QueueTimeLeft estimate;
        if (observedPasses == 1)
            estimate.Observe(options, 50000, 10000);
        else if (observedPasses == 2)
            estimate.Observe(options, 30000, 10000, 2);
        QueueTimeLeft::Waiting job{options, 10000};
        job.passes = waitingPasses;
        QCOMPARE(estimate.RemainingMs({}, {job}, 1), left);
    }

    // Eight audio jobs at four at once: never more than four converters, four at a
    // time while enough wait, every job done and every output whole.
    void eightAudioJobsFourAtOnce()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        QueueModel model;
        for (int i = 0; i < 8; ++i) {
            const QString input = MakeSine(dir.path(), QStringLiteral("in%1.wav").arg(i), 10);
            QVERIFY(!input.isEmpty());
            const bool mp3 = i % 2 == 0;
            model.AddJob(AudioJob(input, dir.filePath(QStringLiteral("out%1.%2").arg(i).arg(mp3 ? "mp3" : "opus")),
                                  mp3 ? "libmp3lame" : "libopus"));
        }
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(4);
        QCOMPARE(runner.JobsAtOnceSetting(), 4);
        int mostConverters = 0;
        int mostRows = 0;
        QTimer sampler;
        sampler.setInterval(1);
        connect(&sampler, &QTimer::timeout, this, [&] {
            mostConverters = std::max(mostConverters, ConvertersRunning());
            mostRows = std::max(mostRows, int(runner.RunningRows().size()));
        });
        connect(&runner, &QueueRunner::JobStarted, this, [&] {
            mostRows = std::max(mostRows, int(runner.RunningRows().size()));
        });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        sampler.start();
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        sampler.stop();

        QVERIFY2(mostConverters <= 4, qPrintable(QString::number(mostConverters)));
        QVERIFY(mostConverters >= 1);
        QCOMPARE(mostRows, 4);
        QCOMPARE(finished.at(0), (QVariantList{8, 0, 0}));
        QCOMPARE(States(model), QStringList(8, "done"));
        // The lengths the runs told are known for the whole queue's time left.
        QVERIFY(std::abs(runner.TimeLeft().DurationOf(model.List().At(0).Input()) - 10000) < 100);
        for (const QueueJob& job : model.List().Jobs()) {
            QString why;
            QVERIFY2(Decodes(job.Output(), &why), qPrintable(job.Output() + ": " + why));
            QVERIFY2(std::abs(Media::Duration(job.Output()) - 10.0) < 0.2, qPrintable(job.Output()));
        }
    }

    // The shipped "H.264 MP4, CRF 23" preset at Auto: libx264 fills the machine, so
    // of four such jobs never two run at once, though four cores are counted.
    void autoRunsAnH264PresetAlone()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        // Read in real time, so that a second job would have started beside the first.
        AppState::ConverterPath() = TestPaths::Ffmpeg() + " -re";
        const QString input = Media::MakeClip(dir.path(), "in.mkv", 2, "160x120");
        QVERIFY(!input.isEmpty());
        const QList<Presets::Preset> presets = Presets::Load(TestPaths::SourceDir() + "/data/Presets.ini");
        const auto preset = std::find_if(presets.begin(), presets.end(),
                                         [](const Presets::Preset& p) { return p.name == "H.264 MP4, CRF 23"; });
        QVERIFY(preset != presets.end());
        QueueModel model;
        for (int i = 0; i < 4; ++i) {
            const QStringList clip = {input, dir.filePath(QStringLiteral("out%1.avi").arg(i)), "-1", "-1", "", "", "",
                                      "", "", "", "", ""};
            model.AddJob(QueueJob(Presets::Apply(clip, *preset)));
        }
        QueueRunner runner(&model);
        QCOMPARE(runner.Cores(), 4);
        runner.SetJobsAtOnce(JobsAtOnce::Auto);
        int mostConverters = 0;
        int mostRows = 0;
        QTimer sampler;
        sampler.setInterval(1);
        connect(&sampler, &QTimer::timeout, this, [&] {
            mostConverters = std::max(mostConverters, ConvertersRunning());
            mostRows = std::max(mostRows, int(runner.RunningRows().size()));
        });
        connect(&runner, &QueueRunner::JobStarted, this,
                [&] { mostRows = std::max(mostRows, int(runner.RunningRows().size())); });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        sampler.start();
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        sampler.stop();
        QCOMPARE(mostRows, 1);
        QCOMPARE(mostConverters, 1);
        QCOMPARE(finished.at(0), (QVariantList{4, 0, 0}));
        for (const QueueJob& job : model.List().Jobs()) {
            QVERIFY2(job.Output().endsWith(".mp4"), qPrintable(job.Output()));
            QCOMPARE(Media::CodecName(job.Output()), QStringLiteral("h264"));
        }
    }

    // Two jobs that name one output never run at the same time: the later waits for
    // the earlier to end, and a job after it runs meanwhile. Then it does not replace
    // what the earlier one wrote: it fails, saying why.
    void sharedOutputWaits()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        const QString input = MakeSine(dir.path(), "in.wav", 3);
        QVERIFY(!input.isEmpty());
        const QString shared = dir.filePath("same.mp3");
        QueueModel model;
        model.AddJob(AudioJob(input, shared, "libmp3lame"));
        model.AddJob(AudioJob(input, dir.filePath("sub/../same.mp3"), "libmp3lame"));
        model.AddJob(AudioJob(input, dir.filePath("other.mp3"), "libmp3lame"));
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(3);
        QStringList clashes;
        QList<QList<int>> starts;
        connect(&runner, &QueueRunner::JobStarted, this, [&] {
            const QList<int> rows = runner.RunningRows();
            starts << rows;
            for (int row : rows) {
                const QString name = QDir::cleanPath(model.List().At(row).Output());
                if (std::count_if(rows.begin(), rows.end(), [&](int other) {
                        return QDir::cleanPath(model.List().At(other).Output()) == name;
                    }) > 1)
                    clashes << name;
            }
        });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(", ")));
        // The first and the third start together; the second is looked at only once
        // the first ended, and never starts.
        QCOMPARE(starts.value(0), QList<int>{0});
        QCOMPARE(starts.value(1), (QList<int>{0, 2}));
        QCOMPARE(starts.size(), 2);
        QCOMPARE(States(model), (QStringList{"done", "failed", "done"}));
        QCOMPARE(model.List().At(1).cause, QStringLiteral("another job of this queue wrote this output, which was left "
                                                          "as it is"));
        QVERIFY(std::abs(Media::Duration(shared) - 3.0) < 0.2);
    }

    // Stop current stops the followed job alone; Stop all stops every running one,
    // and what waits keeps waiting.
    void stopCurrentAndStopAll()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        // Read in real time, so that each job lasts its ten seconds.
        AppState::ConverterPath() = TestPaths::Ffmpeg() + " -re";
        const QString input = MakeSine(dir.path(), "in.wav", 10);
        QVERIFY(!input.isEmpty());
        QueueModel model;
        for (int i = 0; i < 5; ++i)
            model.AddJob(AudioJob(input, dir.filePath(QStringLiteral("out%1.mp3").arg(i)), "libmp3lame"));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(3);
        qRegisterMetaType<ConverterRun*>();
        QSignalSpy followed(&runner, &QueueRunner::FollowedChanged);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(ConvertersRunning(), 3, 10000);
        QCOMPARE(runner.RunningRows(), (QList<int>{0, 1, 2}));
        // The first running job is followed until the user picks another.
        QCOMPARE(runner.CurrentRow(), 0);
        QVERIFY(!runner.Follow(3));
        QVERIFY(runner.Follow(1));
        QCOMPARE(runner.CurrentRow(), 1);
        QCOMPARE(followed.last().at(0).value<ConverterRun*>(), runner.Run());

        // Far enough into each file that its stopped output holds frames.
        for (int row : {0, 1, 2})
            QTRY_VERIFY_WITH_TIMEOUT(model.List().At(row).percent >= 15, 10000);
        runner.StopCurrent();
        QTRY_COMPARE_WITH_TIMEOUT(model.List().At(1).state, QueueJob::State::Stopped, 10000);
        // The fourth takes the free place; the other two go on.
        QTRY_COMPARE_WITH_TIMEOUT(model.List().At(3).state, QueueJob::State::Running, 5000);
        QCOMPARE(model.List().At(0).state, QueueJob::State::Running);
        QCOMPARE(model.List().At(2).state, QueueJob::State::Running);
        QCOMPARE(runner.CurrentRow(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(model.List().At(3).percent >= 15, 10000);
        runner.StopAll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(States(model), (QStringList{"stopped", "stopped", "stopped", "stopped", "waiting"}));
        QCOMPARE(finished.at(0), (QVariantList{0, 0, 4}));
        QCOMPARE(runner.CurrentRow(), -1);
        QVERIFY(!QFile::exists(model.List().At(4).Output()));
        // The clean stop lets ffmpeg finish each file.
        for (const QueueJob& job : model.List().Jobs().mid(0, 4)) {
            QString why;
            QVERIFY2(Decodes(job.Output(), &why), qPrintable(job.Output() + ": " + why));
        }
    }

    // The waiting jobs' lengths in the whole queue's time left come from the media
    // probe, read when the queue starts and when a job is added while it runs, before
    // any of those jobs has run.
    void waitingLengthsComeFromTheProbe()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        AppState::ConverterPath() = TestPaths::Ffmpeg() + " -re";
        QueueModel model;
        QStringList inputs;
        for (int seconds : {6, 7, 13, 5}) {
            inputs << MakeSine(dir.path(), QStringLiteral("in%1.wav").arg(seconds), seconds);
            QVERIFY(!inputs.last().isEmpty());
        }
        for (int i = 0; i < 3; ++i)
            model.AddJob(AudioJob(inputs[i], dir.filePath(QStringLiteral("out%1.mp3").arg(i)), "libmp3lame"));
        MediaProbe probe;
        QueueRunner runner(&model);
        runner.SetProbe(&probe);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QVERIFY(runner.TimeLeft().DurationOf(inputs[1]) < 0);
        QTRY_COMPARE_WITH_TIMEOUT(model.List().At(0).state, QueueJob::State::Running, 20000);
        QCOMPARE(probe.RunsStarted(), 3);
        QVERIFY(std::abs(runner.TimeLeft().DurationOf(inputs[1]) - 7000) < 50);
        QVERIFY(std::abs(runner.TimeLeft().DurationOf(inputs[2]) - 13000) < 50);
        QCOMPARE(States(model), (QStringList{"running", "waiting", "waiting"}));

        model.AddJob(AudioJob(inputs[3], dir.filePath("out3.mp3"), "libmp3lame"));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(runner.TimeLeft().DurationOf(inputs[3]) - 5000) < 50, 20000);
        QCOMPARE(probe.RunsStarted(), 4);
        QCOMPARE(model.List().At(3).state, QueueJob::State::Waiting);
        runner.StopAll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    }

    // Pause during three running jobs: each converter stops (no CPU time is used for
    // 2 s), the rows say "paused" and keep their time left, the fourth job does not
    // start; Resume finishes all four and every output decodes.
    void pauseHoldsThreeRunningJobs()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        // Read in real time, so that the three are still running when paused.
        AppState::ConverterPath() = TestPaths::Ffmpeg() + " -re";
        const QString input = MakeSine(dir.path(), "in.wav", 6);
        QVERIFY(!input.isEmpty());
        QueueModel model;
        for (int i = 0; i < 4; ++i)
            model.AddJob(AudioJob(input, dir.filePath(QStringLiteral("out%1.mp3").arg(i)), "libmp3lame"));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(3);
        QSignalSpy paused(&runner, &QueueRunner::PausedChanged);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(Converters().size(), qsizetype(3), 10000);
        for (int row : {0, 1, 2})
            QTRY_VERIFY_WITH_TIMEOUT(model.List().At(row).percent >= 10 && model.List().At(row).remainingMs >= 0,
                                     10000);
        const QList<int> pids = Converters();
        QCOMPARE(pids.size(), qsizetype(3));

        runner.Pause();
        QVERIFY(runner.IsPaused());
        QCOMPARE(paused.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(AllStopped(pids), 5000);
        QList<qint64> before;
        for (int pid : pids)
            before << ProcessChecks::CpuTicks(pid);
        const auto left = [&] {
            QList<qint64> rows;
            for (int row : {0, 1, 2})
                rows << model.List().At(row).remainingMs;
            return rows;
        };
        // A line a converter wrote just before it stopped may still be in its pipe on a
        // loaded machine: the rows settle first, then must stay as they are.
        QList<qint64> leftBefore = left();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QTest::qWait(500);
                                     const QList<qint64> now = left();
                                     const bool settled = now == leftBefore;
                                     leftBefore = now;
                                     return settled;
                                 }()),
                                 20000);
        const qint64 queueLeft = runner.QueueRemainingMs();
        QTest::qWait(2000);
        QList<qint64> after;
        for (int pid : pids)
            after << ProcessChecks::CpuTicks(pid);
        QCOMPARE(after, before);
        QVERIFY(AllStopped(pids));
        for (int row : {0, 1, 2}) {
            const QString shown = model.data(model.index(row, QueueModel::StateColumn)).toString();
            QVERIFY2(shown.startsWith("paused"), qPrintable(shown));
            QCOMPARE(model.List().At(row).remainingMs, leftBefore[row]);
        }
        QCOMPARE(runner.QueueRemainingMs(), queueLeft);
        QCOMPARE(model.List().At(3).state, QueueJob::State::Waiting);
        QCOMPARE(Converters(), pids);

        runner.Resume();
        QVERIFY(!runner.IsPaused());
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(pids.begin(), pids.end(),
                                              [](int pid) { return ProcessChecks::State(pid) == 'T'; }),
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.at(0), (QVariantList{4, 0, 0}));
        QCOMPARE(paused.size(), 2);
        QCOMPARE(States(model), QStringList(4, "done"));
        for (const QueueJob& job : model.List().Jobs()) {
            QString why;
            QVERIFY2(Decodes(job.Output(), &why), qPrintable(job.Output() + ": " + why));
            QVERIFY2(std::abs(Media::Duration(job.Output()) - 6.0) < 0.2, qPrintable(job.Output()));
        }
    }

    // Stop current and Stop all while paused: the watchdog lets the converter go on
    // before its SIGINT, so the H.264 MP4 gets its trailer and plays; nothing starts
    // after it while the queue is paused.
    void stopWhilePausedGivesAPlayableMp4_data()
    {
        QTest::addColumn<bool>("stopAll");
        QTest::newRow("Stop current") << false;
        QTest::newRow("Stop all") << true;
    }

    void stopWhilePausedGivesAPlayableMp4()
    {
        QFETCH(bool, stopAll);
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        const QString input = Media::MakeClip(dir.path(), "in.mp4", 8.0);
        QVERIFY(!input.isEmpty());
        AppState::ConverterPath() = TestPaths::Ffmpeg() + " -re";
        QueueModel model;
        for (const char* name : {"out.mp4", "next.mp4"})
            model.AddJob(QueueJob({input, dir.filePath(name), "-1", "-1", "320*240", "libx264 -preset ultrafast",
                                   "25", "4:3", "2", "64", "44100", "aac"}));
        QueueRunner runner(&model);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_VERIFY_WITH_TIMEOUT(model.List().At(0).percent >= 25, 15000);
        const QList<int> pids = Converters();
        QCOMPARE(pids.size(), qsizetype(1));
        runner.Pause();
        QTRY_VERIFY_WITH_TIMEOUT(AllStopped(pids), 5000);
        if (stopAll)
            runner.StopAll();
        else
            runner.StopCurrent();
        QTRY_COMPARE_WITH_TIMEOUT(model.List().At(0).state, QueueJob::State::Stopped, 15000);
        if (!stopAll) {
            // Still paused: the next job waits for Resume.
            QVERIFY(runner.IsRunning());
            QVERIFY(runner.IsPaused());
            QTest::qWait(300);
            QCOMPARE(model.List().At(1).state, QueueJob::State::Waiting);
            QCOMPARE(Converters(), QList<int>());
            runner.StopAll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(finished.at(0), (QVariantList{0, 0, 1}));
        QVERIFY(!runner.IsPaused());
        QCOMPARE(States(model), (QStringList{"stopped", "waiting"}));
        QVERIFY(!ProcessChecks::ProcessAlive(pids[0]));
        const QString out = dir.filePath("out.mp4");
        QString why;
        QVERIFY2(Decodes(out, &why), qPrintable(why));
        QCOMPARE(Media::CodecName(out), QStringLiteral("h264"));
        QVERIFY2(Media::Duration(out) >= 1.0, qPrintable(QString::number(Media::Duration(out))));
        QVERIFY(!QFile::exists(dir.filePath("next.mp4")));
    }
};

QTEST_GUILESS_MAIN(TstJobsAtOnce)
#include "tst_jobs_at_once.moc"
