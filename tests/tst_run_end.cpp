// How a run ends, whatever ends it: Stop, closing the window, SIGTERM, SIGHUP or
// SIGINT to the program, or SIGKILL of it. The converter's group gets exactly one
// signal, SIGINT, and SIGKILL only once the grace of 5 s has passed; a setsid
// daemon it started is gone too; the program waits for the end before it exits and
// saves as on any close; the window keeps answering meanwhile. What the real ffmpeg
// leaves then is tst_stopped_output's.

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <map>
#include <memory>

#include "ChildHelper.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;
using ChildHelper::GroupKiller;

namespace {

// Ends a running conversion in different ways and checks what its converter saw. One test starts a
// separate driver program per source of the end; all of them run once, on the first row, and the
// later rows read the stored results until cleanupTestCase drops them. The other test opens the
// window in this process and acts from a timer, so that it can count event loop turns during the
// grace. In both, the evidence for the signals and their timing is the log the converter itself
// keeps, not what the program says about it.
constexpr int GraceMs = 5000;

// Gives 0 for a file that cannot be opened or holds no number, since toInt returns 0 on failure.
// Callers poll with it and take anything not above 0 as "not there yet".
int ReadPid(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace

class TstRunEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void oneSignalFromEverySource_data();
    void oneSignalFromEverySource();
    void windowAnswersUntilTheEnd_data();
    void windowAnswersUntilTheEnd();
};

void TstRunEnd::initTestCase()
{
    // A check that fails here keeps Qt Test from running any of the test functions, so a missing
    // helper is told once and not as a timeout in each row.
    QVERIFY(QFileInfo(TestPaths::Helper("app_driver")).isExecutable());
    QVERIFY(QFileInfo(TestPaths::Helper("child_helper")).isExecutable());
}

void TstRunEnd::cleanup()
{
    ResetProcess();
}


namespace {

// These names are also the keys of SourceRuns and the "source" values of the first test's rows. A
// row with a name not listed here would make SourceRuns().at() throw.
const QStringList& Sources()
{
    static const QStringList sources{"stop", "close", "SIGTERM", "SIGHUP", "SIGINT", "SIGKILL"};
    return sources;
}

// One program run per source, all side by side so that their graces pass together:
// the program with a converter that notes its signals and lives on after them, and
// a setsid daemon that converter started.
struct SourceRun {
    // Declared before the process, so it is destroyed after it: the program does not lose its
    // working folder while its QProcess still exists.
    Folder program;
    QProcess process;
    QString log;
    QString daemonFile;
    int pgid = -1;
    int daemon = -1;
    // Empty means all went well so far. Once set, the later phases of RunAllSources pass this run
    // over, and its row fails with this text.
    QString problem;   // what went wrong on the way, if anything
};

// Holds pointers because a SourceRun contains a QProcess, which can be neither copied nor moved.
std::map<QString, std::unique_ptr<SourceRun>>& SourceRuns()
{
    static std::map<QString, std::unique_ptr<SourceRun>> runs;
    return runs;
}

// Works in four phases over all runs: start, wait until up, act, wait for the end. Handling one
// source after the other would add up six graces of 5 s to at least 30 s; this way they overlap. A
// run that goes wrong keeps its problem text and does not hold up the others.
void RunAllSources()
{
    auto& runs = SourceRuns();
    if (!runs.empty())
        return;
    for (const QString& source : Sources()) {
        auto run = std::make_unique<SourceRun>();
        Folder& program = run->program;
        run->log = program.File("signals");
        run->daemonFile = program.File("daemon");
        const QString driver = program.File("app_driver");
        const QString converter = AppFixture::HelperConverter(
            program, "converter", {"log-signals", run->log, "daemon", run->daemonFile, "silent", "60"});
        if (!program.CopyChoices() || !QFile::copy(TestPaths::Helper("app_driver"), driver) || converter.isEmpty()
            || !program.Write("ConverterSettings.ini",
                              ConversionSettings(converter, program.File("in.mp4"), program.File("out.mp4")))) {
            run->problem = "the program folder could not be made";
        } else {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            // The path of the file that releases the "stop" and "close" runs. It is written
            // further down, once every converter is up; the signal runs get no such file.
            env.insert("TRELVANO_DRIVER_GO", program.File("go"));
            run->process.setProcessEnvironment(env);
            run->process.setWorkingDirectory(program.Path());
            run->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString mode = source == "stop"    ? "convert-then-stop"
                                 : source == "close" ? "convert-then-close"
                                                     : "convert";
            run->process.start(driver, {mode});
        }
        // Stored even when its setup failed, so that the row finds its entry and can report the
        // problem.
        runs[source] = std::move(run);
    }
    // Everything up, then every source acts at once.
    QDeadlineTimer upBy(30000);
    for (auto& [source, run] : runs) {
        // Up means that both the converter and its daemon have left a pid. The deadline of 30 s is
        // one for all runs together, not one for each. Setting the problem also ends this loop, as
        // the condition tests it first.
        while (run->problem.isEmpty()
               && (ChildHelper::ReadSignalLog(run->log).pid <= 0 || ReadPid(run->daemonFile) <= 0)) {
            if (upBy.hasExpired() || run->process.state() == QProcess::NotRunning)
                run->problem = "the converter never came up";
            QThread::msleep(20);
        }
        run->pgid = ChildHelper::ReadSignalLog(run->log).pgid;
        run->daemon = ReadPid(run->daemonFile);
    }
    const std::map<QString, int> signalOf{{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT},
                                          {"SIGKILL", SIGKILL}};
    for (auto& [source, run] : runs) {
        if (!run->problem.isEmpty())
            continue;
        // The signal goes to the program's own pid and not to a process group, so whatever the
        // converter logs was not sent to it from here.
        if (signalOf.count(source))
            ::kill(pid_t(run->process.processId()), signalOf.at(source));
        else
            run->program.Write("go", "now\n");
    }
    for (auto& [source, run] : runs) {
        // Each wait has 5000 + 15000 ms, so 20 s. The waits come one after the other but the runs
        // end side by side, so the first wait usually covers most of the time for the rest.
        if (run->problem.isEmpty() && !run->process.waitForFinished(GraceMs + 15000))
            run->problem = "the program did not end";
    }
}

} // namespace

void TstRunEnd::oneSignalFromEverySource_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("Stop") << "stop";
    QTest::newRow("window closed") << "close";
    QTest::newRow("SIGTERM to the program") << "SIGTERM";
    QTest::newRow("SIGHUP to the program") << "SIGHUP";
    QTest::newRow("SIGINT to the program") << "SIGINT";
    QTest::newRow("SIGKILL of the program") << "SIGKILL";
}

// Judges one finished run from SourceRuns; the first row to get here also pays for running them
// all.
void TstRunEnd::oneSignalFromEverySource()
{
    QFETCH(QString, source);
    RunAllSources();
    SourceRun& run = *SourceRuns().at(source);
    GroupKiller killer{run.pgid};
    // ReadPid gives 0 for a missing file, and getpgid(0) would name the test's own group, so only
    // a positive pid is looked up.
    GroupKiller daemonKiller{run.daemon > 0 ? int(::getpgid(run.daemon)) : -1};
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    // The daemon had left the converter's session.
    QVERIFY(::getsid(run.daemon) != ::getsid(run.pgid) || !ProcessChecks::ProcessAlive(run.daemon));

    // SIGKILL cannot be caught, so here the program can neither wait nor save. Its converter may
    // outlive it for a while: the group has 5 + 5 = 10 s to be gone.
    if (source == "SIGKILL") {
        QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
        QVERIFY2(ProcessChecks::WaitGroupGone(run.pgid, GraceMs + 5000), "the converter outlived the program");
    } else {
        // QProcess reports a death by signal as CrashExit, so NormalExit with code 0 shows that
        // the program handled the signal and left by itself.
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        // It waited for the converter's end before it ended.
        QVERIFY(!ProcessChecks::ProcessGroupAlive(run.pgid));
        // Saved as on any close: the geometry keys only the shutdown writes are there.
        const QByteArray settings = run.program.Read("ConverterSettings.ini");
        QCOMPARE(StoreFileProblem(settings), QString());
        QVERIFY(settings.contains("Converter_Form_Top"));
        QVERIFY(run.program.Exists("MyCliplist.ini"));
    }
    const ChildHelper::SignalLog seen = ChildHelper::ReadSignalLog(run.log);
    QCOMPARE(seen.names, QStringList{"INT"});
    // A process cannot log its own SIGKILL, so the kill shows only in the last time it was known
    // alive. One second of slack is allowed: a first signal at 2000 and a last sign of life at
    // 6900 give 4900 ms and pass, while 5500 would give 3500 and fail.
    QVERIFY2(seen.lastAlive - seen.times.first() >= GraceMs - 1000,
             qPrintable(QStringLiteral("killed %1 ms after the signal").arg(seen.lastAlive - seen.times.first())));
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessChecks::ProcessAlive(run.daemon), 2000);
}

void TstRunEnd::windowAnswersUntilTheEnd_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("stubborn");   // the converter lives on after the SIGINT
    QTest::newRow("Stop") << "stop" << true;
    QTest::newRow("window closed") << "close" << true;
    QTest::newRow("termination signal") << "signal" << false;
}

// Starts a conversion in this process and lets a timer bring about its end as soon as the
// converter's pid is in the log.
void TstRunEnd::windowAnswersUntilTheEnd()
{
    QFETCH(QString, source);
    QFETCH(bool, stubborn);

    Folder program;
    QVERIFY(program.CopyChoices());
    const QString log = program.File("signals");
    QStringList actions{"log-signals", log, "silent", "60"};
    if (!stubborn)
        actions = QStringList{"log-signals", log, "exit-on-int", "255", "silent", "60"};
    const QString converter = AppFixture::HelperConverter(program, "converter", actions);
    QVERIFY(program.Write("ConverterSettings.ini",
                          ConversionSettings(converter, program.File("in.mp4"), program.File("out.mp4"))));
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);
    QVERIFY(desktop.terminationHandler);

    int pgid = -1;
    // Counts timer events, which arrive only while the event loop runs. At 20 ms each, a grace of
    // 5 s has room for about 250; more than 20 are asked for, so a slow machine still passes but a
    // blocked window does not.
    int ticks = 0;
    bool actedInRun = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        const ChildHelper::SignalLog now = ChildHelper::ReadSignalLog(log);
        if (now.pid <= 0)
            return;
        // Stopped before acting, or the source would act again at each 10 ms tick.
        poll.stop();
        pgid = now.pgid;
        actedInRun = true;
        ticker.start(20);
        if (source == "stop")
            window->findChild<QPushButton*>("CmdStopConvert")->click();
        else if (source == "close")
            window->close();
        else
            desktop.terminationHandler();
    });
    // Starts as true so that the check below fails, too, when the end of the process was never
    // asked for.
    bool groupAliveAtEnd = true;
    desktop.onEndProcess = [&] { groupAliveAtEnd = ProcessChecks::ProcessGroupAlive(pgid); };
    poll.start();
    window->findChild<QPushButton*>("CmdConvert")->click();
    AppFixture::AwaitRuns();
    ticker.stop();
    GroupKiller killer{pgid};

    QVERIFY(actedInRun);
    // The grace went by with the event loop running.
    if (stubborn)
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
    QVERIFY(!ProcessChecks::ProcessGroupAlive(pgid));
    const ChildHelper::SignalLog seen = ChildHelper::ReadSignalLog(log);
    QCOMPARE(seen.names, QStringList{"INT"});
    QVERIFY(desktop.messages.isEmpty());
    // Stop leaves the program open, so it is closed only here. With the other two sources the end
    // of the process has been asked for already, and Close must then give 0.
    if (source == "stop") {
        QCOMPARE(app.Close(), 1);
    } else {
        QCOMPARE(desktop.endProcessCalls, 1);
        QVERIFY2(!groupAliveAtEnd, "the program ended before its converter");
        QCOMPARE(StoreFileProblem(program.Read("ConverterSettings.ini")), QString());
        QVERIFY(program.Read("ConverterSettings.ini").contains("Converter_Form_Top"));
        QCOMPARE(app.Close(), 0);
    }
}

// Kills any program still running, then empties the map. The map is static and would otherwise
// outlive main, destroying its QProcess objects after the application object is gone.
void TstRunEnd::cleanupTestCase()
{
    for (auto& [source, run] : SourceRuns()) {
        if (run->process.state() != QProcess::NotRunning) {
            run->process.kill();
            run->process.waitForFinished(5000);
        }
    }
    SourceRuns().clear();
}

QTEST_MAIN(TstRunEnd)
#include "tst_run_end.moc"
