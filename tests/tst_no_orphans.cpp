// No process outlives the program: a converter that ignores SIGTERM and has a
// grandchild in its process group is gone, grandchild included, within a second of
// Stop, of closing the window during the run, and of the program itself being ended
// by its close box or killed with SIGKILL: the one SIGINT that ends a run ends both.
// Converters that live on after the SIGINT, and daemons, are tst_run_end's.

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <csignal>

#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// The converter's ids as it wrote them once running: pid, process group, grandchild.
struct Ids {
    // Zero means not known yet. ReadIds reports success only when all three ids are above zero.
    int pid = 0;
    int pgid = 0;
    int grandchild = 0;
};

// Fails while the file is missing, empty or short, so callers can poll it during the converter's
// start. The ids may be partly filled on failure: use them only after a true return.
bool ReadIds(const QString& path, Ids* ids)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // simplified() trims the ends and turns line breaks and runs of blanks into single blanks, so
    // "41 41\n57\n" gives three fields. An empty file gives one empty field and fails the count.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return false;
    // toInt() gives 0 for text that is no number, which the last check turns into a failure.
    ids->pid = fields[0].toInt();
    ids->pgid = fields[1].toInt();
    ids->grandchild = fields[2].toInt();
    return ids->pid > 0 && ids->pgid > 0 && ids->grandchild > 0;
}

// Sleeps between reads and runs no event loop, so it suits a converter started by another process.
// inProcess must keep its own events going and polls with a timer instead. The file is read at
// least once, even with ms at 0.
bool WaitForIds(const QString& path, Ids* ids, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!ReadIds(path, ids)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

QByteArray Settings(const QString& converter, const QString& in, const QString& out)
{
    return Line("Converter_Form_Input", in) + Line("Converter_Form_Output", out) + Line("Converter_Form_Start", "-1")
        + Line("Converter_Form_Duration", "-1") + OptionLines(converter);
}

// The converter lingers for a minute unless it is stopped.
void Linger(const QString& idsPath, bool chatty)
{
    // These change the test's own environment, which child processes inherit, so Linger has to be
    // called before the run starts. cleanup() takes them out again.
    qputenv("TRELVANO_LINGER", "60");
    qputenv("TRELVANO_LINGER_IDS", idsPath.toLocal8Bit());
    if (chatty)
        qputenv("TRELVANO_LINGER_CHATTY", "1");
    else
        qunsetenv("TRELVANO_LINGER_CHATTY");
}

// Lists the group by its id, so a process that the ids file never named shows up as well.
QString Describe(const Ids& ids)
{
    QStringList alive;
    for (int pid : ProcessChecks::GroupMembers(ids.pgid))
        alive << QString::number(pid);
    return QStringLiteral("still alive in group %1: %2").arg(ids.pgid).arg(alive.join(u' '));
}

} // namespace

// inProcess runs the window inside the test, where Stop and closing can be triggered and timed
// directly. programEnded starts app_driver as a separate process, because killing the program
// would otherwise kill the test too. Both learn the ids from the converter's file, then wait for
// its process group to empty.
class NoOrphans : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void inProcess_data();
    void inProcess();
    void programEnded_data();
    void programEnded();
    void cleanup();

private:
    QString m_recorder;
};

void NoOrphans::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so a missing helper shows at once and
    // not as a converter that never came up.
    m_recorder = TestPaths::Helper("argv_recorder");
    QVERIFY(QFileInfo(m_recorder).isExecutable());
    QVERIFY(QFileInfo(TestPaths::Helper("app_driver")).isExecutable());
}

void NoOrphans::cleanup()
{
    ResetProcess();
    // Runs after every row, failed ones included, so one row's variables don't reach the converter
    // of the next.
    for (const char* name : {"TRELVANO_LINGER", "TRELVANO_LINGER_IDS", "TRELVANO_LINGER_CHATTY", "TRELVANO_ARGV_OUT"})
        qunsetenv(name);
}

void NoOrphans::inProcess_data()
{
    QTest::addColumn<QString>("action"); // "stop" or "close"
    QTest::addColumn<bool>("chatty");
    QTest::newRow("Stop, silent child") << "stop" << false;
    QTest::newRow("Stop, chatty child") << "stop" << true;
    QTest::newRow("window closed, silent child") << "close" << false;
    QTest::newRow("window closed, chatty child") << "close" << true;
}

void NoOrphans::inProcess()
{
    QFETCH(QString, action);
    QFETCH(bool, chatty);

    Folder program;
    QVERIFY(program.CopyChoices());
    QVERIFY(program.Write("ConverterSettings.ini",
                          Settings(m_recorder, program.File("in.mp4"), program.File("out.mkv"))));
    const QString idsPath = program.File("ids");
    Linger(idsPath, chatty);
    qputenv("TRELVANO_ARGV_OUT", program.File("argv.bin").toLocal8Bit());

    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);

    // Acts from inside the run, once the converter and its grandchild are up.
    Ids ids;
    // Noted in the callback and verified after the run: a failing QVERIFY in the lambda would
    // return from the lambda alone.
    bool seenAlive = false;
    // Stays invalid until the action is taken, and so also tells whether the converter came up.
    QElapsedTimer sinceAction;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!ReadIds(idsPath, &ids))
            return;
        // Stopped before acting, so that a further tick can't repeat the action and restart the
        // clock.
        poll.stop();
        // Has to be looked up before the action, which ends these processes. Without it, a
        // grandchild that never ran or sat in another group would pass the later checks.
        seenAlive = ProcessChecks::ProcessAlive(ids.pid) && ProcessChecks::ProcessAlive(ids.grandchild)
                    && ProcessChecks::GroupMembers(ids.pgid).contains(ids.grandchild);
        // Started ahead of the click or close, so time spent inside that call counts towards the
        // second.
        sinceAction.start();
        if (action == "stop")
            window->findChild<QPushButton*>("CmdStopConvert")->click();
        else
            window->close();
    });
    // The run would last a minute; a program that ignores the action fails here.
    QTimer giveUp;
    // The window is looked up when the timer fires, as it may be closed by then. Stopping this
    // late still fails the test, through the time limit or the missing action.
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [&] {
        if (frmVideoConvert* shown = MainWindow())
            shown->findChild<QPushButton*>("CmdStopConvert")->click();
    });
    // Both timers start before the click because they fire from the events handled during the run.
    poll.start();
    giveUp.start(20000);
    const int endsBefore = desktop.endProcessCalls;
    window->findChild<QPushButton*>("CmdConvert")->click();
    AppFixture::AwaitRuns();
    poll.stop();
    giveUp.stop();

    QVERIFY2(sinceAction.isValid(), "the converter never came up");
    QVERIFY(seenAlive);
    const qint64 returnedAfter = sinceAction.elapsed();
    QVERIFY2(returnedAfter < 1000, qPrintable(QStringLiteral("the run went on for %1 ms").arg(returnedAfter)));
    // The group gets what is left of the same second: a run that returned after 300 ms leaves it
    // 700 ms. qMax keeps the wait from going negative.
    QVERIFY2(ProcessChecks::WaitGroupGone(ids.pgid, int(qMax<qint64>(0, 1000 - sinceAction.elapsed()))),
             qPrintable(Describe(ids)));
    // Checked by pid too, since a process that had changed its group would not show in the group's
    // list.
    QVERIFY(!ProcessChecks::ProcessAlive(ids.grandchild));
    // Nothing left unreaped either: the program has no children any more.
    QDeadlineTimer reaped(1000);
    while (!ProcessChecks::ChildrenOf(int(QCoreApplication::applicationPid())).isEmpty() && !reaped.hasExpired())
        QThread::msleep(10);
    QCOMPARE(ProcessChecks::ChildrenOf(int(QCoreApplication::applicationPid())), QList<int>());

    if (action == "close") {
        // Compared with the count before the run, so that just this close is counted.
        QCOMPARE(desktop.endProcessCalls - endsBefore, 1);
        QCOMPARE(StoreFileProblem(program.Read("ConverterSettings.ini")), QString());
        QVERIFY(QFileInfo::exists(program.File("MyCliplist.ini")));
        QCOMPARE(app.Close(), 0);
    } else {
        QVERIFY2(window->StatusText().startsWith("Clip conversion stopped after  :"), qPrintable(window->StatusText()));
        QCOMPARE(app.Close(), 1);
    }
}

void NoOrphans::programEnded_data()
{
    QTest::addColumn<QString>("mode"); // how the program ends
    QTest::addColumn<bool>("chatty");
    QTest::newRow("SIGKILL, silent child") << "kill" << false;
    QTest::newRow("SIGKILL, chatty child") << "kill" << true;
    QTest::newRow("close box, silent child") << "close" << false;
    QTest::newRow("close box, chatty child") << "close" << true;
}

void NoOrphans::programEnded()
{
    QFETCH(QString, mode);
    QFETCH(bool, chatty);

    // The program in a folder of its own, its converter named in its settings.
    Folder program;
    QVERIFY(program.CopyChoices());
    const QString driver = program.File("app_driver");
    // The copy puts the driver next to the settings written for this row.
    QVERIFY(QFile::copy(TestPaths::Helper("app_driver"), driver));
    QVERIFY(QFileInfo(driver).isExecutable());
    QVERIFY(program.Write("ConverterSettings.ini",
                          Settings(m_recorder, program.File("in.mp4"), program.File("out.mkv"))));
    const QString idsPath = program.File("ids");

    QProcess process;
    // Goes to the driver alone, so cleanup() has nothing to undo here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TRELVANO_LINGER", "60");
    env.insert("TRELVANO_LINGER_IDS", idsPath);
    env.insert("TRELVANO_ARGV_OUT", program.File("argv.bin"));
    env.insert("TRELVANO_DRIVER_GO", program.File("go"));
    if (chatty)
        env.insert("TRELVANO_LINGER_CHATTY", "1");
    else
        env.remove("TRELVANO_LINGER_CHATTY");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(program.Path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(driver, {mode == "kill" ? "convert" : "convert-then-close"});
    QVERIFY(process.waitForStarted(10000));
    // A failed check returns early, and this then ends a driver that still runs. It is declared
    // after process, so it runs before process is destroyed.
    auto stopDriver = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    });

    Ids ids;
    QVERIFY2(WaitForIds(idsPath, &ids, 20000), "the converter never came up");
    QVERIFY(ProcessChecks::ProcessAlive(ids.grandchild));
    // With the converter itself in the group, the wait for an empty group covers it as well.
    QVERIFY(ProcessChecks::GroupMembers(ids.pgid).contains(ids.pid));

    QElapsedTimer sinceEnd;
    if (mode == "kill") {
        // SIGKILL can't be caught, so the driver gets no chance to stop its converter itself.
        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        sinceEnd.start();
        QVERIFY(process.waitForFinished(5000));
        // QProcess reports an end by signal as CrashExit, which tells the kill from an ordinary
        // exit.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    } else {
        // Written once the ids are in, so the close falls in the middle of a run.
        QVERIFY(program.Write("go", "close the window now\n"));
        QVERIFY2(process.waitForFinished(10000), "closing the window did not end the program");
        sinceEnd.start();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Its shutdown saved as usual.
        QCOMPARE(StoreFileProblem(program.Read("ConverterSettings.ini")), QString());
        QVERIFY(QFileInfo::exists(program.File("MyCliplist.ini")));
    }
    // The second counts from the program's end, which waitForFinished has already seen in both
    // modes.
    QVERIFY2(ProcessChecks::WaitGroupGone(ids.pgid, 1000), qPrintable(Describe(ids)));
    QVERIFY(!ProcessChecks::ProcessAlive(ids.grandchild));
    QVERIFY(!ProcessChecks::ProcessAlive(ids.pid));
}

QTEST_MAIN(NoOrphans)
#include "tst_no_orphans.moc"
