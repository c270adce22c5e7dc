// The queue's runner in the core, on job values, with the platform's child-process
// side scripted: Start returns at once, each job starts from the end of the one before,
// the command of each is Convert's for its values, and Stop current, Stop all and the
// program's end act on the run that goes.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "AppState.h"
#include "ChildProcesses.h"
#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "ConverterRun.h"
#include "ExistingOutputs.h"
#include "FileBytes.h"
#include "JobCommand.h"
#include "MediaProbe.h"
#include "QueueJobs.h"
#include "QueueModel.h"
#include "QueueRunner.h"

namespace {

// Children that print one progress line, write their output (the last argument) and
// exit 0; an input whose name holds "fail" makes one that writes nothing and exits 1.
// With `hold`, a child runs until it is terminated.
class ScriptedChildren : public Platform::ChildProcesses {
public:
    QStringList spawned;
    bool hold = false;
    bool startFails = false;
    int terminated = 0;
    QList<bool> pauses;   // every SetPaused, in order

    ScriptedChildren()
    {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { Tick(); });
    }

    void Yield() override {}
    void YieldWaiting() override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }
    QTime TimeOfDay() override { return QTime(10, 0, 0); }
    Platform::SpawnResult Spawn(const QString& commandLine) override
    {
        spawned << commandLine;
        if (startFails) {
            Platform::SpawnResult failed;
            failed.failure = Platform::SpawnResult::Failure::Start;
            failed.error = ENOENT;
            return failed;
        }
        const QStringList words = Platform::SplitCommandLine(commandLine);
        const int input = int(words.indexOf("-i")) + 1;
        m_fails = words.value(input).contains("fail");
        if (!m_fails)
            FileBytes::WriteAll(words.last(), "converted");
        m_chunk = "frame=   10 fps=0.0 q=-1.0 size=       1kB time=00:00:00.40 bitrate=  20.0kbits/s speed=   1x\r";
        m_over = false;
        m_terminatedThisRun = false;
        Platform::SpawnResult result;
        result.pid = 4242;
        result.readFd = 7;
        return result;
    }
    void Watch(int, Platform::RunWatcher* watcher) override
    {
        m_watcher = watcher;
        m_tick.start();
    }
    void WantOutput(int, bool) override {}
    qint64 ReadChunk(int, char* buffer, qint64 size) override
    {
        if (m_chunk.isEmpty())
            return hold && !m_over ? Platform::NothingYet : 0;
        const qint64 n = qMin<qint64>(size, m_chunk.size());
        std::memcpy(buffer, m_chunk.constData(), size_t(n));
        m_chunk.remove(0, n);
        return n;
    }
    void Terminate(int) override
    {
        ++terminated;
        m_terminatedThisRun = true;
        m_over = true;
    }
    void EndRun(int) override { m_over = true; }
    void SetPaused(int, bool paused) override { pauses << paused; }
    // More output of the running child, read from the event loop.
    void Print(const QByteArray& bytes) { m_chunk += bytes; }
    void ShowRunnerFailure(QObject*, const QString&) override {}

private:
    void Tick()
    {
        if (!m_watcher) {
            m_tick.stop();
            return;
        }
        if (m_over) {
            m_tick.stop();
            Platform::ChildEnd end;
            end.code = m_fails && !m_terminatedThisRun ? 1 : (m_terminatedThisRun ? 255 : 0);
            end.terminated = m_terminatedThisRun;
            std::exchange(m_watcher, nullptr)->RunOver(end);
            return;
        }
        m_watcher->OutputReady();
    }

    QTimer m_tick;
    Platform::RunWatcher* m_watcher = nullptr;
    QByteArray m_chunk;
    bool m_fails = false;
    bool m_over = false;
    bool m_terminatedThisRun = false;
};

// Each job's state, without what follows it in the file (size, cause).
// The children that ran ffmpeg, and the files the others (ffprobe) read, in order.
QStringList Converters(const QStringList& spawned)
{
    QStringList converters;
    for (const QString& line : spawned) {
        if (!line.contains(QStringLiteral("ffprobe")))
            converters << line;
    }
    return converters;
}

QStringList Probed(const QStringList& spawned)
{
    QStringList files;
    for (const QString& line : spawned) {
        if (line.contains(QStringLiteral("ffprobe")))
            files << Platform::SplitCommandLine(line).constLast();
    }
    return files;
}

QStringList States(const QueueModel& model)
{
    QStringList states;
    for (const QString& state : QueueJobs::States(model.List().Jobs()))
        states << state.section(u'|', 0, 0);
    return states;
}

} // namespace

class TestQueueRunner : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedChildren> m_children;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString File(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_children = std::make_unique<ScriptedChildren>();
        Platform::SetProcesses(m_children.get());
        m_dir = std::make_unique<QTemporaryDir>();
        AppState::ConverterPath() = "/usr/bin/ffmpeg";
    }

    void cleanup()
    {
        Platform::SetProcesses(nullptr);
        m_children.reset();
    }

    // Start returns before any job has run; the jobs follow one another from the event
    // loop, each with the command Convert gives for its values (but never overwriting:
    // no output was there to be let go at Start), and the queue goes on past a failure.
    void runsJobsFromTheirValues()
    {
        QueueModel model;
        QList<QueueJob> jobs{QueueJobs::Job(File("a.avi"), File("a.mkv")),
                             QueueJobs::Job(File("fail.avi"), File("fail.mkv")),
                             QueueJobs::Job(File("c.avi"), File("c.mkv"))};
        jobs[2].values[2] = "5";
        jobs[2].values[3] = "2.4";
        for (const QueueJob& job : jobs)
            model.AddJob(job);
        QueueRunner runner(&model);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        QStringList events;
        connect(&runner, &QueueRunner::JobStarted, this,
                [&](int ordinal, int total) { events << QString("start %1/%2").arg(ordinal).arg(total); });
        connect(&runner, &QueueRunner::JobEnded, this,
                [&](int row) { events << QString("end %1 %2").arg(row).arg(States(model)[row]); });

        runner.Start();
        QVERIFY(runner.IsRunning());
        QVERIFY(m_children->spawned.isEmpty());
        QCOMPARE(finished.count(), 0);
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(events, QStringList({"start 1/3", "end 0 done", "start 2/3", "end 1 failed", "start 3/3",
                                      "end 2 done"}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0], QVariantList({2, 1, 0}));
        QStringList expected;
        for (const QueueJob& job : jobs)
            expected << BuildCommandLine(JobCommand::Request(job, AppState::ConverterPath(), JobCommand::Overwrite::Never));
        QCOMPARE(Converters(m_children->spawned), expected);
        // Each job ffmpeg finished well is looked at: its input (whose streams the job
        // did not know) and its output, by ffprobe.
        QCOMPARE(Probed(m_children->spawned),
                 QStringList({File("a.avi"), File("a.mkv"), File("c.avi"), File("c.mkv")}));
        QVERIFY(expected[2].contains(" -ss 5 ") && expected[2].contains(" -t 2 "));
        QCOMPARE(model.List().At(0).outputSize, qint64(9));
    }

    // Jobs that cannot run fail without a child: a clip time that is no number, an
    // output that is the input.
    void jobsThatCannotRun()
    {
        FileBytes::WriteAll(File("in.avi"), "input");
        QueueModel model;
        QueueJob badTime = QueueJobs::Job(File("x.avi"), File("x.mkv"));
        badTime.values[3] = "ten";
        model.AddJob(badTime);
        model.AddJob(QueueJobs::Job(File("in.avi"), m_dir->path() + "/./in.avi"));
        model.AddJob(QueueJobs::Job(File("y.avi"), File("y.mkv")));
        QueueRunner runner(&model);
        runner.askAboutExisting = [](const QString&) { return int(ExistingOutputs::ReplaceAll); };
        runner.Start();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), QStringList({"failed", "failed", "done"}));
        QCOMPARE(model.List().At(0).cause, QStringLiteral("A clip time of this job is not a number"));
        QVERIFY(model.List().At(1).cause.startsWith("The output file is the input file"));
        QCOMPARE(Converters(m_children->spawned).size(), 1);
        QCOMPARE(FileBytes::ReadAll(File("in.avi")), QByteArray("input"));
    }

    // A converter that cannot be started fails each job with the runner's reason, in
    // its row (no window is there to show a box), and the queue goes on to the end.
    void converterNotFound()
    {
        m_children->startFails = true;
        QueueModel model;
        model.AddJob(QueueJobs::Job(File("a.avi"), File("a.mkv")));
        model.AddJob(QueueJobs::Job(File("b.avi"), File("b.mkv")));
        QueueRunner runner(&model);
        runner.Start();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), QStringList({"failed", "failed"}));
        QCOMPARE(model.List().At(0).cause, QStringLiteral("File or command not found"));
        QCOMPARE(m_children->spawned.size(), 2);
    }

    // Without anyone to ask, jobs whose outputs exist are skipped; the answer given
    // decides otherwise.
    void existingOutputs_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("started");
        QTest::newRow("nobody to ask") << false << 0 << QStringList({"waiting", "done"}) << true;
        QTest::newRow("replace all") << true << int(ExistingOutputs::ReplaceAll) << QStringList({"done", "done"}) << true;
        QTest::newRow("skip those") << true << int(ExistingOutputs::SkipThose) << QStringList({"waiting", "done"}) << true;
        QTest::newRow("cancel") << true << int(ExistingOutputs::Cancel) << QStringList({"waiting", "waiting"}) << false;
    }

    void existingOutputs()
    {
        QFETCH(bool, ask);
        QFETCH(int, answer);
        QFETCH(QStringList, states);
        QFETCH(bool, started);
        FileBytes::WriteAll(File("a.mkv"), "mine");
        QueueModel model;
        model.AddJob(QueueJobs::Job(File("a.avi"), File("a.mkv")));
        model.AddJob(QueueJobs::Job(File("b.avi"), File("b.mkv")));
        QueueRunner runner(&model);
        QStringList asked;
        if (ask)
            runner.askAboutExisting = [&](const QString& question) {
                asked << question;
                return answer;
            };
        runner.Start();
        QCOMPARE(runner.IsRunning(), started);
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), states);
        QCOMPARE(asked.size(), ask ? 1 : 0);
        if (ask)
            QVERIFY(asked[0].contains(File("a.mkv")));
        QCOMPARE(FileBytes::ReadAll(File("a.mkv")) == "mine", answer != ExistingOutputs::ReplaceAll || !ask);
    }

    void stopCurrentAndStopAll_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QVariantList>("counts");
        QTest::newRow("stop current") << false << QStringList({"stopped", "stopped"}) << QVariantList({0, 0, 2});
        QTest::newRow("stop all") << true << QStringList({"stopped", "waiting"}) << QVariantList({0, 0, 1});
    }

    void stopCurrentAndStopAll()
    {
        QFETCH(bool, all);
        QFETCH(QStringList, states);
        QFETCH(QVariantList, counts);
        m_children->hold = true;
        QueueModel model;
        model.AddJob(QueueJobs::Job(File("a.avi"), File("a.mkv")));
        model.AddJob(QueueJobs::Job(File("b.avi"), File("b.mkv")));
        QueueRunner runner(&model);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        connect(runner.Run(), &ConverterRun::OutputAppended, this, [&] {
            if (all)
                runner.StopAll();
            else
                runner.StopCurrent();
        });
        runner.Start();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), states);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0], counts);
        QCOMPARE(m_children->terminated, all ? 1 : 2);
    }

    // The program's end: the running job comes back waiting and nothing more starts.
    void shutdown()
    {
        m_children->hold = true;
        QueueModel model;
        model.AddJob(QueueJobs::Job(File("a.avi"), File("a.mkv")));
        model.AddJob(QueueJobs::Job(File("b.avi"), File("b.mkv")));
        QueueRunner runner(&model);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        QSignalSpy running(&runner, &QueueRunner::RunningChanged);
        connect(runner.Run(), &ConverterRun::OutputAppended, this, [&] { runner.Shutdown(); });
        runner.Start();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), QStringList({"interrupted", "waiting"}));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(running.count(), 2);
        QCOMPARE(m_children->spawned.size(), 1);
    }

    // Pause suspends the running job's child and starts no other, not even when the
    // running one is stopped meanwhile; Resume starts the next, and Stop all ends the
    // paused queue.
    void pauseStartsNoOtherJob()
    {
        m_children->hold = true;
        QueueModel model;
        for (const char* name : {"a", "b", "c"})
            model.AddJob(QueueJobs::Job(File(QString(name) + ".avi"), File(QString(name) + ".mkv")));
        QueueRunner runner(&model);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        QSignalSpy paused(&runner, &QueueRunner::PausedChanged);
        runner.Start();
        QTRY_COMPARE(m_children->spawned.size(), qsizetype(1));
        QTRY_VERIFY(model.List().At(0).percent < 0 && runner.Run()->CollectedOutput().contains("frame="));

        runner.Pause();
        QCOMPARE(m_children->pauses, QList<bool>{true});
        QVERIFY(runner.Run()->IsPaused());
        QCOMPARE(model.data(model.index(0, QueueModel::StateColumn)).toString(), QStringLiteral("paused"));
        QCOMPARE(model.List().At(0).state, QueueJob::State::Running);
        runner.Pause();
        QCOMPARE(paused.count(), 1);

        runner.StopCurrent();
        QTRY_COMPARE(model.List().At(0).state, QueueJob::State::Stopped);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(m_children->spawned.size(), qsizetype(1));
        QVERIFY(runner.IsRunning());
        QCOMPARE(States(model), QStringList({"stopped", "waiting", "waiting"}));

        runner.Resume();
        QCOMPARE(paused.count(), 2);
        QTRY_COMPARE(m_children->spawned.size(), qsizetype(2));
        QCOMPARE(model.data(model.index(1, QueueModel::StateColumn)).toString().left(7), QStringLiteral("running"));
        // The stopped child was never resumed: its end let it go on.
        QCOMPARE(m_children->pauses, QList<bool>{true});

        runner.Pause();
        runner.StopAll();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0], QVariantList({0, 0, 2}));
        QCOMPARE(States(model), QStringList({"stopped", "stopped", "waiting"}));
        QVERIFY(!runner.IsPaused());
        QCOMPARE(paused.count(), 4);
        QCOMPARE(m_children->spawned.size(), qsizetype(2));
    }

    // Paused in the turn of the event loop before its child starts: the child is
    // suspended as soon as it is there, and goes on with Resume.
    void pausedBeforeTheChildStarts()
    {
        m_children->hold = true;
        QueueModel model;
        model.AddJob(QueueJobs::Job(File("a.avi"), File("a.mkv")));
        QueueRunner runner(&model);
        runner.Start();
        QVERIFY(m_children->spawned.isEmpty());
        runner.Pause();
        QVERIFY(m_children->pauses.isEmpty());
        QTRY_COMPARE(m_children->spawned.size(), qsizetype(1));
        QCOMPARE(m_children->pauses, QList<bool>{true});
        QCOMPARE(model.data(model.index(0, QueueModel::StateColumn)).toString(), QStringLiteral("paused"));
        runner.Resume();
        QCOMPARE(m_children->pauses, (QList<bool>{true, false}));
        QCOMPARE(model.data(model.index(0, QueueModel::StateColumn)).toString().left(7), QStringLiteral("running"));
        runner.StopAll();
        QTRY_VERIFY(!runner.IsRunning());
        QCOMPARE(States(model), QStringList({"stopped"}));
    }

    // The whole queue's time left on the test's clock: the waiting jobs' lengths are
    // the probe's, over the speed of the running job of the same options (settled once it
    // has run 10 s); a pause counts neither as working time nor in the time left.
    void queueTimeLeftFromTheProbe()
    {
        m_children->hold = true;
        QueueModel model;
        for (const char* name : {"a", "b", "c"})
            model.AddJob(QueueJobs::Job(File(QString(name) + ".avi"), File(QString(name) + ".mkv")));
        QueueRunner runner(&model);
        MediaProbe probe;
        runner.SetProbe(&probe);
        qint64 now = 0;
        runner.steadyClock = [&now] { return now; };
        const auto print = [&](const QByteArray& line) {
            m_children->Print(line);
            QTRY_VERIFY(runner.Run()->CollectedOutput().contains(QString::fromLatin1(line.trimmed())));
        };
        const auto progress = [](const char* time) {
            return QByteArray("frame=  100 fps=0.0 q=-1.0 size=  100kB time=") + time
                   + " bitrate=  20.0kbits/s speed=5x\r";
        };
        runner.Start();
        QTRY_COMPARE(m_children->spawned.size(), qsizetype(1));
        print("  Duration: 00:01:40.00, start: 0.000000, bitrate: 1 kb/s\n");

        // 4 s in: a first guess of the speed, the waiting jobs' lengths not known yet.
        now = 4000;
        print(progress("00:00:20.00"));
        QCOMPARE(runner.TimeLeft().Speed(model.List().At(1).Options()), 5.0);
        QVERIFY(!runner.TimeLeft().Settled(model.List().At(1).Options()));
        QCOMPARE(runner.QueueRemainingMs(), qint64(-1));
        // 10 s in at five times real time: the speed is known, the waiting jobs' lengths not.
        now = 10000;
        print(progress("00:00:50.00"));
        QCOMPARE(runner.TimeLeft().Speed(model.List().At(1).Options()), 5.0);
        const qint64 running = model.List().At(0).remainingMs;
        QCOMPARE(running, qint64(50000 * 10000 / 50000));
        QCOMPARE(runner.QueueRemainingMs(), qint64(-1));
        MediaStreams b, c;
        b.duration = 60.0;
        c.duration = 30.0;
        emit probe.StreamsReady(File("b.avi"), b);
        QCOMPARE(runner.QueueRemainingMs(), qint64(-1));
        emit probe.StreamsReady(File("c.avi"), c);
        QCOMPARE(runner.TimeLeft().DurationOf(File("c.avi")), qint64(30000));
        // One job at a time: the running one's time left, then 60 s and 30 s at 5x.
        QCOMPARE(runner.QueueRemainingMs(), running + (60000 + 30000) / 5);

        // 100 s paused: nothing of it counts.
        runner.Pause();
        now = 110000;
        QCOMPARE(runner.QueueRemainingMs(), running + (60000 + 30000) / 5);
        runner.Resume();
        now = 112000;
        print(progress("00:01:00.00"));
        // 12 s of work for 60 s of media: still 5x, and 40 s of media left.
        QCOMPARE(runner.TimeLeft().Speed(model.List().At(1).Options()), 5.0);
        QCOMPARE(model.List().At(0).remainingMs, qint64(40000 / 5));
        QCOMPARE(runner.QueueRemainingMs(), qint64(40000 / 5 + (60000 + 30000) / 5));
        runner.StopAll();
        QTRY_VERIFY(!runner.IsRunning());
    }
};

QTEST_GUILESS_MAIN(TestQueueRunner)
#include "tst_queue_runner.moc"
