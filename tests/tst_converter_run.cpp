// The run object in the core, with the platform's child-process side scripted: what it
// reports on every path (one outcome each), the new text it hands out per chunk, and
// what it asks of the child processes.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "ChildProcesses.h"
#include "CommandBuilder.h"
#include "ConverterRun.h"
#include "DOSOutputs.h"
#include "RunClock.h"

Q_DECLARE_METATYPE(RunOutcome::Kind)
Q_DECLARE_METATYPE(ChildExit::Kind)

namespace {

// A child that prints the given chunks, one per read, then ends as `end` says. What
// the platform tells the watcher comes from the event loop, as the real one does.
class ScriptedChildren : public Platform::ChildProcesses {
public:
    QList<QByteArray> chunks;
    Platform::ChildEnd end;
    bool startFails = false;

    QStringList spawned;
    QStringList failures;
    int reads = 0;
    int terminated = 0;
    int ended = 0;     // EndRun calls
    int reaped = 0;    // RunOver told
    int unwatched = 0; // Watch(nullptr) calls
    QList<bool> pauses; // every SetPaused, in order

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
        Platform::SpawnResult result;
        if (startFails) {
            result.failure = Platform::SpawnResult::Failure::Start;
            result.error = ENOENT;
            return result;
        }
        result.pid = 4242;
        result.readFd = 7;
        m_next = 0;
        m_terminatedThisRun = false;
        m_over = false;
        m_wanted = true;
        return result;
    }
    void Watch(int, Platform::RunWatcher* watcher) override
    {
        m_watcher = watcher;
        if (!watcher)
            ++unwatched;
        m_tick.start();
    }
    void WantOutput(int, bool wanted) override { m_wanted = wanted; }
    qint64 ReadChunk(int, char* buffer, qint64 size) override
    {
        ++reads;
        if (m_next >= chunks.size())
            return 0;
        const QByteArray& chunk = chunks[m_next++];
        const qint64 n = qMin<qint64>(size, chunk.size());
        std::memcpy(buffer, chunk.constData(), size_t(n));
        return n;
    }
    void Terminate(int) override
    {
        ++terminated;
        m_terminatedThisRun = true;
        m_over = true;
    }
    void EndRun(int) override
    {
        ++ended;
        m_over = true;
    }
    void SetPaused(int, bool paused) override { pauses << paused; }
    void ShowRunnerFailure(QObject*, const QString& text) override { failures << text; }

private:
    void Tick()
    {
        if (!m_watcher) {
            m_tick.stop();
            return;
        }
        if (m_over) {
            m_tick.stop();
            Platform::ChildEnd result = end;
            result.terminated = m_terminatedThisRun;
            ++reaped;
            std::exchange(m_watcher, nullptr)->RunOver(result);
            return;
        }
        if (m_wanted)
            m_watcher->OutputReady();
    }

    QTimer m_tick;
    Platform::RunWatcher* m_watcher = nullptr;
    int m_next = 0;
    bool m_terminatedThisRun = false;
    bool m_over = false;
    bool m_wanted = true;
};

RunRequest Information()
{
    RunRequest request;
    request.operation = Operation::InputInformation;
    request.converterPath = QStringLiteral("ffmpeg");
    request.inputFile = QStringLiteral("/media/in.avi");
    return request;
}

// Everything one run object said, in order.
struct Recorder {
    QStringList events;          // "started 3", "output <text>", "finished <kind>"
    QList<RunOutcome> outcomes;   // the runner's side of each, Refused for a refused request
    QList<RunResult> results;
    // LastOutcome() as each Finished handler reads it.
    QList<RunOutcome::Kind> lastInHandlers;
    QList<qint16> typesInHandlers;
    QString appended;
    std::function<void(QStringView)> onOutput;
    std::function<void()> onStarted;

    explicit Recorder(ConverterRun* run)
    {
        QObject::connect(run, &ConverterRun::Started, run, [this, run](const RunRequest& request) {
            events << QStringLiteral("started %1").arg(Code(request.operation));
            typesInHandlers << run->ExecutionType();
            if (onStarted)
                onStarted();
        });
        QObject::connect(run, &ConverterRun::OutputAppended, run, [this, run](QStringView text) {
            events << QStringLiteral("output ") + text.toString();
            appended += text;
            typesInHandlers << run->ExecutionType();
            if (onOutput)
                onOutput(text);
        });
        QObject::connect(run, &ConverterRun::Finished, run, [this, run](const RunResult& result) {
            RunOutcome outcome = run->LastOutcome();
            if (result.verdict == RunResult::Verdict::Refused) {
                outcome = RunOutcome{};
                outcome.kind = RunOutcome::Kind::Refused;
                outcome.operation = result.operation;
            }
            events << QStringLiteral("finished %1").arg(int(outcome.kind));
            outcomes << outcome;
            results << result;
            lastInHandlers << run->LastOutcome().kind;
        });
    }
    int Finished() const { return int(outcomes.size()); }
};

QString FinishedAs(RunOutcome::Kind kind)
{
    return QStringLiteral("finished %1").arg(int(kind));
}

// Starts the request and runs the event loop until it has finished (or `until` holds).
void Execute(ConverterRun& run, const RunRequest& request, const Recorder& rec,
             const std::function<bool()>& until = nullptr)
{
    const int before = rec.Finished();
    run.Start(request);
    QElapsedTimer timer;
    timer.start();
    while (rec.Finished() == before && !(until && until()) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

class TestConverterRun : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedChildren> m_children;

private slots:
    void init()
    {
        m_children = std::make_unique<ScriptedChildren>();
        Platform::SetProcesses(m_children.get());
    }

    void cleanup() { Platform::SetProcesses(nullptr); }

    // A child that ends by itself: its chunks widened, handed out as new text only,
    // then one outcome with the status the child ended with.
    void childThatEnds_data()
    {
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<int>("number");
        QTest::addColumn<RunOutcome::Kind>("kind");
        QTest::addColumn<ChildExit::Kind>("exitKind");
        QTest::newRow("exit 0") << false << 0 << RunOutcome::Kind::Done << ChildExit::Kind::Exited;
        QTest::newRow("exit 1") << false << 1 << RunOutcome::Kind::Failed << ChildExit::Kind::Exited;
        QTest::newRow("exit 255") << false << 255 << RunOutcome::Kind::Failed << ChildExit::Kind::Exited;
        QTest::newRow("killed by a signal") << true << 9 << RunOutcome::Kind::Failed << ChildExit::Kind::Signalled;
    }

    void childThatEnds()
    {
        QFETCH(bool, signalled);
        QFETCH(int, number);
        QFETCH(RunOutcome::Kind, kind);
        QFETCH(ChildExit::Kind, exitKind);
        m_children->chunks = {"one\r", "\ntwo"};
        m_children->end.how = signalled ? Platform::ChildEnd::How::Signalled : Platform::ChildEnd::How::Exited;
        (signalled ? m_children->end.signal : m_children->end.code) = number;
        ConverterRun run;
        Recorder rec(&run);
        Execute(run, Information(), rec);
        QCOMPARE(m_children->spawned, QStringList{BuildCommandLine(Information())});
        QCOMPARE(rec.events,
                 (QStringList{"started 3", "output one\r\n", "output \ntwo", "output ", FinishedAs(kind)}));
        QCOMPARE(run.CollectedOutput(), QString("one\r\n\ntwo"));
        QCOMPARE(rec.appended, run.CollectedOutput());
        const RunOutcome& outcome = rec.outcomes.first();
        QCOMPARE(outcome.operation, Operation::InputInformation);
        QCOMPARE(outcome.exit.kind, exitKind);
        QCOMPARE(signalled ? outcome.exit.signal : outcome.exit.code, number);
        QVERIFY(!outcome.error);
        // Kept for the handlers of what follows from Finished, and after.
        QCOMPARE(rec.lastInHandlers, QList<RunOutcome::Kind>{kind});
        QCOMPARE(run.LastOutcome().exit.kind, exitKind);
        QCOMPARE(signalled ? run.LastOutcome().exit.signal : run.LastOutcome().exit.code, number);
        QCOMPARE(rec.typesInHandlers, (QList<qint16>{3, 3, 3, 3}));
        QCOMPARE(run.ExecutionType(), qint16(-1));
        QVERIFY(!run.IsRunning());
        QCOMPARE(m_children->ended, 1);
        QCOMPARE(m_children->reaped, 1);
    }

    // The second run hands out only its own text; the collection holds both.
    void secondRunAppendsOnlyItsOwn()
    {
        ConverterRun run;
        Recorder first(&run);
        m_children->chunks = {"first"};
        Execute(run, Information(), first);
        Recorder rec(&run);
        m_children->chunks = {"second"};
        Execute(run, Information(), rec);
        QCOMPARE(rec.appended, QString("second"));
        QCOMPARE(run.CollectedOutput(), QString("firstsecond"));
        QCOMPARE(run.RunStart(), qsizetype(5));
    }

    void stoppedDuringItsOutput()
    {
        m_children->chunks = {"a", "b", "c"};
        ConverterRun run;
        Recorder rec(&run);
        rec.onOutput = [&](QStringView) { run.Stop(); };
        Execute(run, Information(), rec);
        QCOMPARE(rec.events, (QStringList{"started 3", "output a", FinishedAs(RunOutcome::Kind::Stopped)}));
        QCOMPARE(rec.outcomes.first().exit.kind, ChildExit::Kind::Stopped);
        QCOMPARE(m_children->terminated, 1);
        QCOMPARE(m_children->reads, 1);
        QCOMPARE(run.ExecutionType(), qint16(-1));
        // Stop dropped the runner; the next run makes a new one.
        QVERIFY(run.findChildren<DOSOutputs*>().isEmpty());
        rec.onOutput = nullptr;
        m_children->chunks = {"again"};
        Execute(run, Information(), rec);
        QCOMPARE(rec.outcomes.last().kind, RunOutcome::Kind::Done);
    }

    void stoppedBeforeTheChildStarts_data()
    {
        QTest::addColumn<bool>("inTheYield");
        QTest::newRow("before the yield that precedes it") << true;
        QTest::newRow("by a Started handler") << false;
    }

    void stoppedBeforeTheChildStarts()
    {
        QFETCH(bool, inTheYield);
        ConverterRun run;
        Recorder rec(&run);
        if (!inTheYield)
            rec.onStarted = [&] { run.Stop(); };
        const int before = rec.Finished();
        run.Start(Information());
        if (inTheYield)
            run.Stop();
        QTRY_VERIFY(rec.Finished() > before);
        QVERIFY(m_children->spawned.isEmpty());
        QCOMPARE(rec.events, (QStringList{"started 3", FinishedAs(RunOutcome::Kind::Stopped)}));
        QCOMPARE(rec.results.first().verdict, RunResult::Verdict::Stopped);
        QCOMPARE(rec.outcomes.first().exit.kind, ChildExit::Kind::Stopped);
    }

    // A request while a run goes is refused at once, with an outcome of its own, and
    // the run goes on undisturbed.
    void secondRequestRefused()
    {
        m_children->chunks = {"a", "b"};
        ConverterRun run;
        Recorder rec(&run);
        bool asked = false;
        rec.onOutput = [&](QStringView) {
            if (asked)
                return;
            asked = true;
            RunRequest copy = Information();
            copy.operation = Operation::OutputInformation;
            copy.outputFile = QStringLiteral("/media/out.avi");
            run.Start(copy);
        };
        Execute(run, Information(), rec, [&] { return rec.Finished() >= 2; });
        QCOMPARE(rec.events, (QStringList{"started 3", "output a", FinishedAs(RunOutcome::Kind::Refused), "output b",
                                          "output ", FinishedAs(RunOutcome::Kind::Done)}));
        QCOMPARE(rec.outcomes.first().operation, Operation::OutputInformation);
        QCOMPARE(m_children->spawned.size(), 1);
        // The refused request is not the run that ended.
        QCOMPARE(rec.lastInHandlers, (QList<RunOutcome::Kind>{RunOutcome::Kind::NeverStarted, RunOutcome::Kind::Done}));
        QCOMPARE(run.LastOutcome().operation, Operation::InputInformation);
    }

    // A request that cannot be built starts nothing, raises no Started and leaves
    // ExecutionType as it was.
    void requestThatFails()
    {
        ConverterRun run;
        Recorder rec(&run);
        RunRequest request = Information();
        request.inputFile.reset();
        run.Start(request);
        QCOMPARE(rec.events, QStringList{FinishedAs(RunOutcome::Kind::NeverStarted)});
        QVERIFY(rec.outcomes.first().error);
        QCOMPARE(rec.outcomes.first().error->Message(),
                 QString("Object variable or With block variable not set - Converter - 91"));
        QCOMPARE(rec.outcomes.first().exit.kind, ChildExit::Kind::NeverStarted);
        QCOMPARE(run.ExecutionType(), qint16(0));
        QVERIFY(m_children->spawned.isEmpty());
        QVERIFY(!run.IsRunning());
    }

    // The runner's failure comes back in the result, for the rows above to show; the
    // core shows nothing. The run still ends with its one outcome.
    void childThatCannotStart()
    {
        m_children->startFails = true;
        ConverterRun run;
        Recorder rec(&run);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot start ffmpeg -i "));
        Execute(run, Information(), rec);
        QCOMPARE(rec.results.first().runnerFailure, QString("File or command not found"));
        QCOMPARE(rec.results.first().verdict, RunResult::Verdict::NotStarted);
        QVERIFY(m_children->failures.isEmpty());
        QCOMPARE(rec.events, (QStringList{"started 3", FinishedAs(RunOutcome::Kind::NeverStarted)}));
        QVERIFY(!rec.outcomes.first().error);
        QCOMPARE(rec.outcomes.first().exit.kind, ChildExit::Kind::NeverStarted);
        QCOMPARE(run.ExecutionType(), qint16(-1));
    }

    void unknownCodeRunsAnEmptyLine()
    {
        ConverterRun run;
        Recorder rec(&run);
        RunRequest request;
        request.operation = Operation(5);
        Execute(run, request, rec);
        QCOMPARE(rec.results.first().runnerFailure, QString("Command Line empty"));
        QVERIFY(m_children->failures.isEmpty());
        QCOMPARE(rec.events, (QStringList{"started 5", FinishedAs(RunOutcome::Kind::NeverStarted)}));
    }

    // Destroyed from one of its handlers (its window closed): the child is stopped,
    // nothing more is said, and the runner goes with it.
    // The parts that follow every chunk are called directly, in the order they came,
    // before the signal, and only while their context lives.
    void followersOfTheOutput()
    {
        m_children->chunks = {"one\r", "two"};
        ConverterRun run;
        Recorder rec(&run);
        QStringList calls;
        QObject first, second;
        auto* gone = new QObject;
        run.FollowOutput(&first, [&](QStringView text) { calls << "first " + text.toString(); });
        run.FollowOutput(gone, [&](QStringView text) { calls << "gone " + text.toString(); });
        run.FollowOutput(&second, [&](QStringView text) {
            calls << "second " + text.toString();
            // The signal's receivers have not seen this chunk yet.
            calls << QString("recorded %1").arg(rec.events.size());
        });
        delete gone;
        Execute(run, Information(), rec);
        QCOMPARE(calls, (QStringList{"first one\r\n", "second one\r\n", "recorded 1", "first two", "second two",
                                     "recorded 2", "first ", "second ", "recorded 3"}));
        QCOMPARE(rec.appended, QString("one\r\ntwo"));
    }

    // A follower that destroys the run ends the round: nothing of it is touched again.
    void destroyedByAFollower()
    {
        m_children->chunks = {"a", "b"};
        auto* run = new ConverterRun;
        Recorder rec(run);
        QObject context;
        int after = 0;
        run->FollowOutput(&context, [&](QStringView) { delete run; });
        run->FollowOutput(&context, [&](QStringView) { ++after; });
        run->Start(Information());
        QTRY_VERIFY(rec.events.size() >= 1);
        QTest::qWait(50);
        QCOMPARE(rec.events, QStringList{"started 3"});
        QCOMPARE(after, 0);
        QCOMPARE(m_children->terminated, 1);
        QCOMPARE(m_children->unwatched, 1);
    }

    void destroyedDuringItsOutput()
    {
        m_children->chunks = {"a", "b"};
        auto* run = new ConverterRun;
        Recorder rec(run);
        QPointer<DOSOutputs> runner;
        rec.onOutput = [&](QStringView) {
            runner = run->findChild<DOSOutputs*>();
            delete run;
        };
        run->Start(Information());
        QTRY_VERIFY(rec.events.size() >= 2);
        QTest::qWait(50);
        QCOMPARE(rec.events, (QStringList{"started 3", "output a"}));
        QCOMPARE(m_children->terminated, 1);
        // Let go: the platform ends the run without it.
        QCOMPARE(m_children->unwatched, 1);
        QVERIFY(!runner);
    }

    // A run's working time on a clock of the test's: paused spans are left out, a
    // second Pause or a Resume without one changes nothing, Start begins again.
    void runClockLeavesPausesOut_data()
    {
        QTest::addColumn<QStringList>("events");   // "start@t", "pause@t", "resume@t"
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<qint64>("paused");
        QTest::newRow("never started") << QStringList{} << qint64(5000) << qint64(0) << qint64(0);
        QTest::newRow("no pause") << QStringList{"start@1000"} << qint64(4000) << qint64(3000) << qint64(0);
        QTest::newRow("one pause over") << QStringList{"start@0", "pause@2000", "resume@7000"} << qint64(10000)
                                        << qint64(5000) << qint64(5000);
        QTest::newRow("a pause that goes on") << QStringList{"start@0", "pause@2000"} << qint64(60000)
                                              << qint64(2000) << qint64(58000);
        QTest::newRow("two pauses") << QStringList{"start@0", "pause@1000", "resume@2000", "pause@3000",
                                                   "resume@6000"}
                                    << qint64(7000) << qint64(3000) << qint64(4000);
        QTest::newRow("pause twice") << QStringList{"start@0", "pause@1000", "pause@5000", "resume@6000"}
                                     << qint64(8000) << qint64(3000) << qint64(5000);
        QTest::newRow("resume without pause") << QStringList{"start@0", "resume@3000"} << qint64(4000)
                                              << qint64(4000) << qint64(0);
        QTest::newRow("pause before start") << QStringList{"pause@0", "start@1000"} << qint64(3000) << qint64(2000)
                                            << qint64(0);
        QTest::newRow("start again") << QStringList{"start@0", "pause@1000", "start@5000"} << qint64(6000)
                                     << qint64(1000) << qint64(0);
    }

    void runClockLeavesPausesOut()
    {
        QFETCH(QStringList, events);
        QFETCH(qint64, now);
        QFETCH(qint64, elapsed);
        QFETCH(qint64, paused);
        RunClock clock;
        for (const QString& event : events) {
            const QString what = event.section(u'@', 0, 0);
            const qint64 at = event.section(u'@', 1).toLongLong();
            if (what == "start")
                clock.Start(at);
            else if (what == "pause")
                clock.Pause(at);
            else if (what == "resume")
                clock.Resume(at);
            else
                QFAIL(qPrintable(event));
        }
        QCOMPARE(clock.ElapsedMs(now), elapsed);
        QCOMPARE(clock.PausedMs(now), paused);
    }
};

QTEST_GUILESS_MAIN(TestConverterRun)
#include "tst_converter_run.moc"
