// "Fit into N MB" for queue jobs with the real ffmpeg: the two passes of one job on
// one run, each job with a pass log of its own, two such jobs at once; a size out of
// reach fails its job before anything starts, and the queue goes on.
#include <QDir>
#include <QSet>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "AppState.h"
#include "CommandBuilder.h"
#include "ConverterRun.h"
#include "JobCommand.h"
#include "Media.h"
#include "MediaProbe.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueStore.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "TwoPassRun.h"

namespace {

QueueJob Job(const QString& input, const QString& output, double megabytes, const QString& videoFormat = "libx264")
{
    QueueJob job({input, output, "-1", "-1", "", videoFormat, "", "", "", "128", "", "aac"});
    job.targetMegabytes = megabytes;
    return job;
}

QStringList States(const QueueModel& model)
{
    QStringList states;
    for (const QueueJob& job : model.List().Jobs())
        states << QueueStore::StateText(job);
    return states;
}

// The value of -passlogfile in a pass's arguments, or empty.
QString PassLogOf(const RunRequest& request)
{
    const qsizetype at = request.passArguments.indexOf(QStringLiteral("-passlogfile"));
    return at >= 0 ? request.passArguments.value(at + 1) : QString();
}

} // namespace

class TstQueueTarget : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;
    QTemporaryDir m_mediaDir;
    QTemporaryDir m_tempDir;   // the process's temporary folder, where pass logs go
    QString m_long;            // 60 s of 720p H.264 with AAC sound
    QString m_short;           // 10 s of 320x240
    QString m_converter;

    QStringList PassLogsLeft() const
    {
        return QDir(m_tempDir.path())
            .entryList({"trelvano-pass-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_mediaDir.isValid() && m_tempDir.isValid());
        m_long = Media::MakeKeyframedClip(m_mediaDir.path(), "long.mp4", 60, 10, "1280x720", "ultrafast");
        m_short = Media::MakeClip(m_mediaDir.path(), "short.mp4", 10);
        QVERIFY(!m_long.isEmpty() && !m_short.isEmpty());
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
    }

    // Two jobs of one input, each fitted to 5 MB, at once: both land in range, each
    // pass reads the log of its own job, and no log is left.
    void twoJobsAtOnce()
    {
        QTemporaryDir out;
        QueueModel model;
        model.AddJob(Job(m_long, out.filePath("one.mp4"), 5));
        model.AddJob(Job(m_long, out.filePath("two.mp4"), 5));
        MediaProbe probe;
        QueueRunner runner(&model);
        runner.SetProbe(&probe);
        runner.SetJobsAtOnce(2);
        QCOMPARE(runner.JobsAtOnceSetting(), 2);
        // Every pass each run started: its output and its pass log.
        QHash<ConverterRun*, QStringList> logs;
        QHash<ConverterRun*, QStringList> outputs;
        int mostRunning = 0;
        QStringList foldersSeen;
        for (ConverterRun* run : runner.Runs()) {
            connect(run, &ConverterRun::Started, this, [&, run](const RunRequest& request) {
                logs[run] << PassLogOf(request);
                outputs[run] << (request.analysisPass ? QStringLiteral("analysis") : request.outputFile.value_or(""));
                mostRunning = std::max(mostRunning, int(runner.RunningRows().size()));
                const QString folder = QFileInfo(PassLogOf(request)).absolutePath();
                QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
                foldersSeen << folder;
            });
        }
        // One bar over both passes: the first fills half of it, the second the rest.
        QSet<QString> secondPass;
        double mostInFirst = -1;
        double mostInSecond = -1;
        for (ConverterRun* run : runner.Runs()) {
            connect(run, &ConverterRun::Started, this, [&](const RunRequest& request) {
                if (!request.analysisPass)
                    secondPass.insert(request.outputFile.value_or(""));
            });
        }
        connect(&model, &QAbstractItemModel::dataChanged, this, [&] {
            for (const QueueJob& job : model.List().Jobs()) {
                if (job.state != QueueJob::State::Running || job.percent < 0)
                    continue;
                double& most = secondPass.contains(job.Output()) ? mostInSecond : mostInFirst;
                most = std::max(most, job.percent);
            }
        });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 600000);
        QCOMPARE(finished.at(0), (QVariantList{2, 0, 0}));
        QCOMPARE(mostRunning, 2);
        QVERIFY2(mostInFirst > 25 && mostInFirst <= 50, qPrintable(QString::number(mostInFirst)));
        QVERIFY2(mostInSecond > 75 && mostInSecond <= 100, qPrintable(QString::number(mostInSecond)));
        QList<ConverterRun*> used;
        for (auto it = logs.begin(); it != logs.end(); ++it) {
            if (!it.value().isEmpty())
                used << it.key();
        }
        QCOMPARE(used.size(), 2);
        QStringList prefixes;
        for (ConverterRun* run : used) {
            // Pass 1, then pass 2 on the same run (once more after a miss of the band),
            // all with that job's log.
            QVERIFY2(logs[run].size() == 2 || logs[run].size() == 3, qPrintable(logs[run].join(", ")));
            QVERIFY(!logs[run][0].isEmpty());
            QCOMPARE(logs[run].last(), logs[run][0]);
            QCOMPARE(outputs[run].mid(1), QStringList(logs[run].size() - 1, outputs[run][1]));
            QCOMPARE(outputs[run][0], QStringLiteral("analysis"));
            prefixes << logs[run][0];
        }
        QVERIFY2(prefixes[0] != prefixes[1], qPrintable(prefixes.join(", ")));
        QVERIFY(QFileInfo(prefixes[0]).absolutePath() != QFileInfo(prefixes[1]).absolutePath());
        for (const QueueJob& job : model.List().Jobs()) {
            const qint64 size = QFileInfo(job.Output()).size();
            qInfo("%s: %lld bytes", qPrintable(QFileInfo(job.Output()).fileName()), size);
            QVERIFY2(size >= 4500000 && size <= 5000000, qPrintable(job.Output() + ": " + QString::number(size)));
            QCOMPARE(job.outputSize, size);
        }
        for (const QString& folder : foldersSeen)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QCOMPARE(PassLogsLeft(), QStringList());
    }

    // Out of reach, or not for two passes: the job fails before any child starts, with
    // the reason in its row, and the job after it runs.
    void refusedBeforeStart_data()
    {
        QTest::addColumn<double>("megabytes");
        QTest::addColumn<QString>("videoFormat");
        QTest::addColumn<QString>("reason");
        // 10 s of 128 kbit/s sound take 0.16 MB.
        QTest::newRow("audio alone larger") << 0.1 << "libx264" << "failed|Cannot fit into 0.1 MB: the audio alone";
        QTest::newRow("under the floor") << 0.25 << "libx264" << "failed|Cannot fit into 0.25 MB: the video would get";
        QTest::newRow("video copied") << 5.0 << "copy" << "failed|Cannot fit into 5 MB: the video is copied";
    }

    void refusedBeforeStart()
    {
        QFETCH(double, megabytes);
        QFETCH(QString, videoFormat);
        QFETCH(QString, reason);
        QTemporaryDir out;
        QueueModel model;
        const QString refused = out.filePath("refused.mp4");
        model.AddJob(Job(m_short, refused, megabytes, videoFormat));
        model.AddJob(Job(m_short, out.filePath("plain.mp4"), 0));
        MediaProbe probe;
        QueueRunner runner(&model);
        runner.SetProbe(&probe);
        QStringList started;
        for (ConverterRun* run : runner.Runs())
            connect(run, &ConverterRun::Started, this,
                    [&](const RunRequest& request) { started << request.outputFile.value_or(""); });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QCOMPARE(finished.at(0), (QVariantList{1, 1, 0}));
        const QStringList states = States(model);
        QVERIFY2(states[0].startsWith(reason), qPrintable(states[0]));
        QVERIFY(states[1].startsWith("done|"));
        QCOMPARE(started, QStringList{out.filePath("plain.mp4")});
        QVERIFY(!QFileInfo::exists(refused));
        QCOMPARE(PassLogsLeft(), QStringList());
    }

    // Stop between the two passes: the second never starts, the job ends stopped,
    // and its log goes with it.
    void stopBetweenPasses()
    {
        QTemporaryDir out;
        ConverterRun run;
        TwoPassRun passes(&run);
        const QueueJob job = Job(m_short, out.filePath("stopped.mp4"), 1);
        const RunRequest request = JobCommand::Request(job, TestPaths::Ffmpeg());
        const QStringList words = BuildCommandWords(request);
        const TargetSize::Plan plan = TargetSize::PlanFor(TwoPassRun::TargetFor(request, words, 1, "128", "aac"));
        // The length from the probe is not there: the job says it.
        QVERIFY2(!plan.feasible, qPrintable(plan.reason));
        RunRequest timed = request;
        timed.clipDuration = "10";
        const TargetSize::Plan known = TargetSize::PlanFor(TwoPassRun::TargetFor(timed, words, 1, "128", "aac"));
        QVERIFY2(known.feasible, qPrintable(known.reason));

        QList<bool> analyses;
        connect(&run, &ConverterRun::Started, this, [&](const RunRequest& r) { analyses << r.analysisPass; });
        QString folder;
        connect(&run, &ConverterRun::Finished, this, [&](const RunResult& result) {
            // After the passes saw the first one's end, before the second starts.
            if (result.Succeeded() && passes.Pass() == 1) {
                folder = passes.PassLogFolder();
                passes.Stop();
            }
        });
        QSignalSpy ended(&passes, &TwoPassRun::Finished);
        QCOMPARE(passes.Start(timed, known, 1), QString());
        QVERIFY(passes.IsRunning());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QTest::qWait(200);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<RunResult>().verdict, RunResult::Verdict::Stopped);
        QCOMPARE(analyses, QList<bool>{true});
        QVERIFY(!run.IsRunning());
        QVERIFY(!passes.IsRunning());
        QVERIFY(!folder.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(out.filePath("stopped.mp4")));
    }

    // A first pass that fails ends the job with its failure; no second pass.
    void firstPassFails()
    {
        QTemporaryDir out;
        ConverterRun run;
        TwoPassRun passes(&run);
        QueueJob job = Job(m_short, out.filePath("failed.mp4"), 1, "nosuchencoder");
        job.values[ClipFields::Duration] = "10";
        const RunRequest request = JobCommand::Request(job, TestPaths::Ffmpeg());
        const TargetSize::Plan plan
            = TargetSize::PlanFor(TwoPassRun::TargetFor(request, BuildCommandWords(request), 1, "128", "aac"));
        QVERIFY(plan.feasible);
        int starts = 0;
        connect(&run, &ConverterRun::Started, this, [&] { ++starts; });
        QSignalSpy ended(&passes, &TwoPassRun::Finished);
        QCOMPARE(passes.Start(request, plan, 1), QString());
        const QString folder = passes.PassLogFolder();
        QVERIFY(QFileInfo(folder).isDir());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QTest::qWait(200);
        QCOMPARE(starts, 1);
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.at(0).at(0).value<RunResult>().Failed());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(passes.PassLogFolder(), QString());
    }
};

QTEST_GUILESS_MAIN(TstQueueTarget)
#include "tst_queue_target.moc"
