// The command runner with real children: chunking, decoding, the three messages,
// stopping (from a handler, during a silent wait, by destruction) and refusal of
// a second run.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "ChildHelper.h"
#include "DOSOutputs.h"
#include "FileBytes.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"

namespace {

using ChildHelper::GroupKiller;
using ChildHelper::HelperCommand;
using ChildHelper::Quoted;

// The bytes child_helper's "write N" produces.
QString Pattern(int n)
{
    // The letters repeat with a period of 26, so index 25 is z, index 26 is a again, and
    // Pattern(600) ends in b (599 % 26 = 1). A lost, doubled or swapped piece therefore shifts the
    // text and fails the comparison.
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

// Callers compare two counts or add a wide margin to one, so only the difference between counts
// matters, not the exact number.
int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The process group a child_helper run reports through its "ids" action.
int GroupFrom(const QString& text)
{
    // Takes the first match in the text. The -1 for no match doubles as "not seen yet" in the
    // callers, which keep searching while their value is negative.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("pgid (\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Collects the chunks of a runner's events, and the child's group once a chunk
// reports it; `then` runs after each chunk was recorded.
struct Events {
    // Holds each chunk as it was raised, copied before `then` gets a chance to change it.
    QStringList chunks;
    int pgid = -1;
    // Gets the runner's own string by reference, so a test can also try out what happens when a
    // handler alters it.
    std::function<void(QString&)> then;
    // The connection captures this object's address and ends with the runner, not with this
    // object. Keep an Events in place, never copied, for as long as the runner can raise events.
    explicit Events(DOSOutputs& runner)
    {
        QObject::connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [this](QString& chunk) {
            chunks.append(chunk);
            // Only the first group found is kept. Later chunks are not searched, so output that
            // happens to contain a similar text cannot replace it.
            if (pgid < 0)
                pgid = GroupFrom(chunk);
            if (then)
                then(chunk);
        });
    }
};

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every test or
// data row. A slot ending in _data fills the table for the test of the same name.
class TstRunner : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyCommandLine();
    void programThatCannotStart_data();
    void programThatCannotStart();
    void pipeFailureReportsErrno();
    void messageIsModalToOwnersWindow();

    void silentChildGivesOneEmptyEvent_data();
    void silentChildGivesOneEmptyEvent();
    void sixHundredBytes();
    void joinedOutputInOrder();
    void loneCarriageReturnsUnchanged();
    void characterSplitAcrossReadsComesOutWhole();
    void incompleteCharacterAtEndIsReplaced();
    void commandLineProperty();

    void cleanUpInsideHandler_data();
    void cleanUpInsideHandler();
    void cleanUpIdleAndTwice();
    void stopDuringSilentWaitActsAtOnce();
    void longGraceLetsAChildFinishItsStop_data();
    void longGraceLetsAChildFinishItsStop();
    void destroyWhileRunningKillsGroup();
    void endOfOutputStillKillsLeftoverGrandchild();
    void secondExecuteCommandRefused();
    void nestedRunnersDoNotStopEachOther();
    void outputsKeepsBoundedTail();

    void lastExit_data();
    void lastExit();
    void batchesHandOutWholeCharacters_data();
    void batchesHandOutWholeCharacters();
    void characterSplitAcrossBatchesComesOutWhole();
    void slowHandlersLetEventsInWithinBatch();
    void handlersThatTurnSlowLetEventsIn();
    void collectorTakesEveryPieceFirst();

private:
    // Made anew for each test or row, so messages[0] is the first message of that test and sizes
    // count from zero.
    RecordingDesktop* m_desktop = nullptr;
};

void TstRunner::init()
{
    m_desktop = new RecordingDesktop;
}

void TstRunner::cleanup()
{
    // Deleted before the wait below, because that macro leaves the function when it fails and the
    // object would then leak into the next test.
    delete m_desktop;
    m_desktop = nullptr;
    // No test may leave a child, a watchdog or a zombie behind. A run let go of (its
    // runner destroyed) ends by itself once the event loop has seen its end.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(::getpid()), QList<int>{}, 7000);
}

void TstRunner::emptyCommandLine()
{
    // A successful run comes first, so that the refused one has something to spoil: Outputs() must
    // still say "before", while LastExit() must change to NeverStarted.
    DOSOutputs runner;
    Events events(runner);
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text before")), QStringLiteral("before"));
    events.chunks.clear();
    // An empty argument makes ExecuteCommand run the stored line. Without clearing it here, the
    // helper would simply run a second time instead of giving the message.
    runner.setCommandLine(QString());

    QCOMPARE(runner.ExecuteCommand(QString()), QString());
    QCOMPARE(m_desktop->messages.size(), 1);
    QCOMPARE(m_desktop->messages[0].text, QStringLiteral("Command Line empty"));
    QCOMPARE(m_desktop->messages[0].icon, Platform::MessageIcon::Error);
    QCOMPARE(events.chunks, QStringList{});
    QCOMPARE(runner.Outputs(), QStringLiteral("before"));
    QVERIFY(!runner.IsRunning());
    QCOMPARE(runner.LastExit().kind, ChildExit::Kind::NeverStarted);
}

void TstRunner::programThatCannotStart_data()
{
    // Rows starting with @ are placeholders. Their file has to lie in a temporary directory that
    // exists only once the test itself runs.
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("not on PATH") << "trelvano-no-such-converter-4711 -i \"in.mp4\"";
    QTest::newRow("missing path") << "/nonexistent/ffmpeg -i \"in.mp4\"";
    QTest::newRow("a directory") << "/tmp -i x";
    QTest::newRow("not executable") << "@noexec";
    QTest::newRow("exec refuses it") << "@garbage";
}

void TstRunner::programThatCannotStart()
{
    QFETCH(QString, commandLine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (commandLine.startsWith(u'@')) {
        // The text after the @ becomes the file name, and the last argument is false only for the
        // noexec row. The placeholder is then replaced by the quoted path, which is also what
        // CommandLine() is compared with later.
        const QString path = ChildHelper::NotAProgram(dir.path(), commandLine.mid(1), commandLine != "@noexec");
        QVERIFY(!path.isEmpty());
        commandLine = Quoted(path);
    }

    DOSOutputs runner;
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text kept")), QStringLiteral("kept"));
    // Connected after the first run, so the chunks recorded belong to the failing run alone and
    // must be none.
    Events events(runner);
    // Counted after one complete run, so that anything opened once on first use is already
    // included and the later comparison sees only what the failed start left open.
    const int fds = OpenDescriptors();

    QCOMPARE(runner.ExecuteCommand(commandLine), QString());
    QCOMPARE(m_desktop->messages.size(), 1);
    QCOMPARE(m_desktop->messages[0].text, QStringLiteral("File or command not found"));
    QCOMPARE(m_desktop->messages[0].icon, Platform::MessageIcon::Error);
    QCOMPARE(events.chunks, QStringList{});
    QCOMPARE(runner.Outputs(), QStringLiteral("kept"));
    // A line that could not be started is stored all the same; only the output of the earlier run
    // stays as it was.
    QCOMPARE(runner.CommandLine(), commandLine);
    QVERIFY(!runner.IsRunning());
    QCOMPARE(runner.LastExit().kind, ChildExit::Kind::NeverStarted);
    QCOMPARE(OpenDescriptors(), fds);
}

void TstRunner::pipeFailureReportsErrno()
{
    // Use up every descriptor under a lowered limit, so that creating the pipe fails.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit low = saved;
    // The margin of 64 keeps the loop below short and still leaves room under the limit, whatever
    // this process has open already.
    low.rlim_cur = rlim_t(OpenDescriptors() + 64);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    QList<int> hogs;
    // dup() hands out the lowest free descriptor and returns -1 once none is left under the limit,
    // which ends the loop with the table full.
    for (int fd; (fd = ::dup(0)) >= 0;)
        hogs.append(fd);

    DOSOutputs runner;
    Events events(runner);
    const QString result = runner.ExecuteCommand(HelperCommand("text x"));

    // Descriptors and limit are given back before the first check. A failing check returns from
    // the function at once, and every later test would then run without free descriptors.
    for (int fd : hogs)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    QCOMPARE(result, QString());
    QCOMPARE(m_desktop->messages.size(), 1);
    QCOMPARE(m_desktop->messages[0].text, QStringLiteral("CreatePipe failed. Error: %1").arg(EMFILE));
    QCOMPARE(m_desktop->messages[0].icon, Platform::MessageIcon::Error);
    QCOMPARE(events.chunks, QStringList{});
    QCOMPARE(runner.LastExit().kind, ChildExit::Kind::NeverStarted);
}

void TstRunner::messageIsModalToOwnersWindow()
{
    // The runner's parent is a widget inside the window, not the window itself, so the message
    // must find its way up to the top-level window. The window also owns both objects and deletes
    // them.
    QWidget window;
    auto* row = new QWidget(&window);
    auto* runner = new DOSOutputs(row);
    runner->ExecuteCommand(QString());
    QCOMPARE(m_desktop->messages.size(), 1);
    QCOMPARE(m_desktop->messages[0].owner, &window);

    // Without a parent there is no window to be modal to, and the message must still appear, with
    // a null owner.
    DOSOutputs orphan;
    orphan.ExecuteCommand(QString());
    QCOMPARE(m_desktop->messages.size(), 2);
    QCOMPARE(m_desktop->messages[1].owner, nullptr);
}

void TstRunner::silentChildGivesOneEmptyEvent_data()
{
    QTest::addColumn<QString>("actions");
    QTest::newRow("ends at once") << "";
    QTest::newRow("silent a moment") << "silent 0.3";
    QTest::newRow("fails with a code") << "exit 3";
}

void TstRunner::silentChildGivesOneEmptyEvent()
{
    QFETCH(QString, actions);
    DOSOutputs runner;
    Events events(runner);
    QCOMPARE(runner.ExecuteCommand(HelperCommand(actions)), QString());
    // One event with an empty string marks the end of output even when nothing was printed. The
    // exit code of the third row changes neither the events nor the messages.
    QCOMPARE(events.chunks, QStringList{QString()});
    QCOMPARE(runner.Outputs(), QString());
    QVERIFY(m_desktop->messages.isEmpty());
}

void TstRunner::sixHundredBytes()
{
    DOSOutputs runner;
    Events events(runner);
    const QString result = runner.ExecuteCommand(HelperCommand("write 600"));
    QCOMPARE(result, Pattern(600));
    QCOMPARE(runner.Outputs(), Pattern(600));
    // With at most 256 bytes each, 600 bytes need three chunks or more (256 + 256 + 88), and the
    // closing empty one makes four. It is a lower bound because a read from a pipe may return less
    // than was asked for.
    QVERIFY(events.chunks.size() >= 4);
    QCOMPARE(events.chunks.last(), QString());
    // Empty is reserved for the end of output, so no earlier chunk may be empty.
    QCOMPARE(events.chunks.count(QString()), 1);
    for (const QString& c : std::as_const(events.chunks))
        QVERIFY(c.size() <= 256);
    QCOMPARE(events.chunks.join(QString()), Pattern(600));
}

void TstRunner::joinedOutputInOrder()
{
    // The doubled backslashes leave \n as two characters in the command line; the helper turns
    // them into line ends.
    DOSOutputs runner;
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text one\\n err two\\n text three\\n")),
             QStringLiteral("one\ntwo\nthree\n"));
}

void TstRunner::loneCarriageReturnsUnchanged()
{
    DOSOutputs runner;
    Events events(runner);
    // Covers a single \r, two in a row, a \r\n pair and a \r as the very last byte. None may be
    // converted, merged or held back.
    const QString expected = QStringLiteral("frame=1\rframe=2\r\rend\r\n\r");
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text frame=1\\rframe=2\\r\\rend\\r\\n\\r")), expected);
    QCOMPARE(events.chunks.join(QString()), expected);
}

void TstRunner::characterSplitAcrossReadsComesOutWhole()
{
    DOSOutputs runner;
    Events events(runner);
    const QString expected = QString(255, u'a') + QStringLiteral("€|end\n");
    QCOMPARE(runner.ExecuteCommand(HelperCommand("split-utf8")), expected);
    // The first read holds 255 letters and two bytes of the euro sign; those wait.
    QCOMPARE(events.chunks.size(), 3);
    QCOMPARE(events.chunks[0], QString(255, u'a'));
    // The two waiting bytes E2 82 are put in front of the next read, which starts with AC, so the
    // sign comes out once and whole.
    QCOMPARE(events.chunks[1], QStringLiteral("€|end\n"));
    QCOMPARE(events.chunks[2], QString());
}

void TstRunner::incompleteCharacterAtEndIsReplaced()
{
    DOSOutputs runner;
    Events events(runner);
    // E2 82 lacks its third byte. At the end of output the pair becomes a single replacement
    // character rather than being dropped or giving one for each byte.
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text ok\\xE2\\x82")), QStringLiteral("ok\uFFFD"));
    QCOMPARE(events.chunks.join(QString()), QStringLiteral("ok\uFFFD"));
}

void TstRunner::commandLineProperty()
{
    DOSOutputs runner;
    // The quotes keep the spaces inside one argument, hence argc 2 and not 4. The emoji lies
    // outside the basic plane and takes two UTF-16 units, so it also tests surrogate pairs.
    const QString stored = HelperCommand("args \"中 文 😀\" é");
    runner.setCommandLine(stored);
    QCOMPARE(runner.ExecuteCommand(QString()), QStringLiteral("argc 2\n[中 文 😀]\n[é]\n"));
    // UTF-8 holds every character, so the line comes back unchanged.
    QCOMPARE(runner.CommandLine(), stored);

    const QString replaced = HelperCommand("text second");
    QCOMPARE(runner.ExecuteCommand(replaced), QStringLiteral("second"));
    QCOMPARE(runner.CommandLine(), replaced);
    // A line passed to ExecuteCommand replaces the stored one, so the empty call repeats "second"
    // and not the line set at the start.
    QCOMPARE(runner.ExecuteCommand(QString()), QStringLiteral("second"));
}

void TstRunner::cleanUpInsideHandler_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("stopAtEvent");
    // The number counts events from 1. The rows stop a child that has gone quiet, one that never
    // stops writing, and one whose single write of 65536 bytes makes 256 chunks or more, nearly
    // all still undelivered at the third.
    QTest::newRow("first chunk, then silence") << "ids grandchild 30 silent 30" << 1;
    QTest::newRow("third chunk of a flood") << "ids flood 100000000000" << 3;
    QTest::newRow("third chunk of one 64 KiB write") << "ids write 65536 silent 30" << 3;
}

void TstRunner::cleanUpInsideHandler()
{
    QFETCH(QString, actions);
    QFETCH(int, stopAtEvent);

    DOSOutputs runner;
    Events events(runner);
    // The current chunk is recorded before this runs, so the size equals its number: the stop
    // falls inside exactly that event.
    events.then = [&](QString& chunk) {
        if (events.chunks.size() == stopAtEvent)
            runner.CleanUp();
        chunk = QStringLiteral("changed by the handler");
    };
    QElapsedTimer timer;
    timer.start();
    const QString result = runner.ExecuteCommand(HelperCommand(actions));
    // Stands before the first check, since a failing check leaves the function and only objects
    // that exist by then are destroyed on the way out.
    GroupKiller killer{events.pgid};
    QVERIFY2(timer.elapsed() < 5000, "the run went on after CleanUp");
    QVERIFY(events.pgid > 0);
    // The loop ends when the handler returns: no further read, no further event.
    QCOMPARE(events.chunks.size(), stopAtEvent);
    // The recorded chunks are the originals, so this also shows that the handler's overwriting of
    // its argument does not reach the result.
    QCOMPARE(result, events.chunks.join(QString()));
    QCOMPARE(runner.Outputs(), result);
    QVERIFY(!runner.IsRunning());
    QVERIFY(ProcessChecks::WaitGroupGone(events.pgid, 1000));
}

void TstRunner::cleanUpIdleAndTwice()
{
    DOSOutputs runner;
    // With no run going on, CleanUp must do nothing and leave the runner fit for the runs below.
    runner.CleanUp();
    QVERIFY(!runner.IsRunning());

    int events = 0;
    // The second call finds a run that is already being stopped and must be harmless. The count of
    // 1 shows that a stopped run raises no closing empty event.
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString&) {
        ++events;
        runner.CleanUp();
        runner.CleanUp();
    });
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text x silent 30")), QStringLiteral("x"));
    QCOMPARE(events, 1);
    runner.CleanUp();
    QVERIFY(m_desktop->messages.isEmpty());

    // Still usable afterwards.
    disconnect(&runner, &DOSOutputs::ReceiveOutputs, nullptr, nullptr);
    // The handler had to be disconnected first, or it would stop this run as well.
    QCOMPARE(runner.ExecuteCommand(HelperCommand("text again")), QStringLiteral("again"));
}

void TstRunner::stopDuringSilentWaitActsAtOnce()
{
    DOSOutputs runner;
    // ExecuteCommand blocks this function, so the timer can fire only because the runner handles
    // events while it waits.
    Events events(runner);
    // Fires while the runner waits on a child that prints nothing for 30 s.
    QTimer::singleShot(300, &runner, [&] { runner.CleanUp(); });
    QElapsedTimer timer;
    timer.start();
    const QString result = runner.ExecuteCommand(HelperCommand("ids silent 30"));
    // Read at once, so that the time spent on the checks is not counted as part of the stop.
    const qint64 elapsed = timer.elapsed();
    GroupKiller killer{events.pgid};
    QVERIFY(events.pgid > 0);
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("stop took %1 ms").arg(elapsed)));
    QCOMPARE(result, events.chunks.join(QString()));
    QVERIFY(result.startsWith("pid "));
    QVERIFY(!events.chunks.contains(QString()));   // stopped, not ended: no final empty event
    QVERIFY(ProcessChecks::WaitGroupGone(events.pgid, 1000));
}

void TstRunner::longGraceLetsAChildFinishItsStop_data()
{
    // The two flags give four rows: who ends the child (the runner, or this program after the
    // watchdog's death) and how long it may take.
    QTest::addColumn<bool>("longGrace");
    QTest::addColumn<bool>("watchdogKilled");   // else the runner stops the run
    QTest::newRow("the grace of a run") << false << false;
    QTest::newRow("the long grace of a machine run") << true << false;
    QTest::newRow("the grace of a run, its watchdog killed") << false << true;
    QTest::newRow("the long grace of a machine run, its watchdog killed") << true << true;
}

void TstRunner::longGraceLetsAChildFinishItsStop()
{
    // A child that takes 8 s to end after its stop, as GNU parallel does while its
    // termination sequence reaches the other machines: the run's grace of 5 s kills
    // it, the long one of 15 s lets it end by itself. A machine run's stop is SIGTERM,
    // which GNU parallel also takes while its --limit check runs; any other's SIGINT.
    // With the watchdog killed, this program ends what is left the same way.
    QFETCH(bool, longGrace);
    QFETCH(bool, watchdogKilled);
    // As the program does at its start: what a dead watchdog leaves comes back here.
    m_desktop->AdoptRunOrphans();
    QTemporaryDir dir;
    const QString log = dir.filePath("signals");
    DOSOutputs runner;
    runner.setLongGrace(longGrace);
    Events events(runner);
    bool ended = false;
    // Connected after Events, so the chunk and the group are recorded first. The child prints
    // "ready" after its log-signals action, so the stop cannot come before its signals are logged,
    // and the flag makes it happen once.
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        if (ended || !chunk.contains("ready"))
            return;
        ended = true;
        if (!watchdogKilled) {
            runner.CleanUp();
            return;
        }
        // The only direct child of this process is the watchdog; the helper runs below it. That is
        // why the list must have exactly one entry before the kill.
        const QList<int> watchdogs = ProcessChecks::ChildrenOf(::getpid());
        QCOMPARE(watchdogs.size(), qsizetype(1));
        QCOMPARE(::kill(watchdogs.first(), SIGKILL), 0);
    });
    runner.ExecuteCommand(HelperCommand("ids log-signals " + Quoted(log) + " text ready\n sleep 8 exit 3"));
    GroupKiller killer{events.pgid};
    QVERIFY(ended);
    const ChildExit exit = runner.LastExit();
    // After the watchdog's death only its loss is checked, not the kind of end. The signal and
    // code below are checked in all four rows.
    if (watchdogKilled)
        QVERIFY(runner.SupervisorLost());
    else
        QCOMPARE(exit.kind, ChildExit::Kind::Stopped);
    QStringList received;
    // The first word of a log line is the signal's name; lines starting with pid or ALIVE are not
    // signals. A list of one name proves that the stop was sent once. SIGKILL cannot be caught, so
    // it never shows up here.
    for (const QString& line : QString::fromUtf8(FileBytes::ReadAll(log)).split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u' ', 0, 0);
        if (name != u"pid" && name != u"ALIVE")
            received << name;
    }
    // 8 s is under the long grace of 15 s, so the child reaches its own exit 3. It is over the
    // short one of 5 s, so there the child dies from signal 9.
    if (longGrace) {
        QCOMPARE(received, QStringList{"TERM"});
        QCOMPARE(exit.signal, 0);
        QCOMPARE(exit.code, 3);
    } else {
        QCOMPARE(received, QStringList{"INT"});
        QCOMPARE(exit.signal, 9);
    }
}

void TstRunner::destroyWhileRunningKillsGroup()
{
    QObject owner;
    // The pointer turns null when the runner is deleted, which lets the test prove that
    // ExecuteCommand returned from an object that no longer exists.
    QPointer<DOSOutputs> runner = new DOSOutputs(&owner);
    int pgid = -1;
    connect(runner, &DOSOutputs::ReceiveOutputs, runner, [&](QString& chunk) {
        if (pgid < 0)
            pgid = GroupFrom(chunk);
    });
    // The timer belongs to the owner, so the deletion happens inside the runner's own wait, with
    // ExecuteCommand still on the stack. Nothing after that call may use the runner.
    QTimer::singleShot(300, &owner, [&] { delete runner.data(); });
    QElapsedTimer timer;
    timer.start();
    const QString result = runner->ExecuteCommand(HelperCommand("ids grandchild 30 orphan 30 silent 30"));
    GroupKiller killer{pgid};
    QVERIFY(runner.isNull());
    // Although the ids output had arrived, a destroyed runner returns an empty string, as its
    // collected text went with it.
    QCOMPARE(result, QString());
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(pgid > 0);
    QVERIFY2(ProcessChecks::WaitGroupGone(pgid, 1000), "child or grandchildren outlived the runner");
}

void TstRunner::endOfOutputStillKillsLeftoverGrandchild()
{
    DOSOutputs runner;
    // The helper ends by itself here, without any stop, and leaves a process in its group. That
    // process must be gone within a second, long before its 30 are over.
    const QString result = runner.ExecuteCommand(HelperCommand("ids orphan 30"));
    const int pgid = GroupFrom(result);
    GroupKiller killer{pgid};
    QVERIFY(pgid > 0);
    QVERIFY(ProcessChecks::WaitGroupGone(pgid, 1000));
}

void TstRunner::secondExecuteCommandRefused()
{
    DOSOutputs runner;
    const QString first = HelperCommand("text one silent 0.3 text two");
    // This and the next values start out as something the checks below reject, so the test cannot
    // pass if the handler never ran.
    QString secondResult = QStringLiteral("not called");
    int childrenDuringRun = -1;
    ChildExit refused;
    refused.kind = ChildExit::Kind::Exited;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        // The pause of 0.3 s after "one" keeps it in a chunk of its own, so the second call falls
        // in the middle of the first run.
        if (chunk == QLatin1String("one")) {
            secondResult = runner.ExecuteCommand(HelperCommand("text intruder"));
            refused = runner.LastExit();
            childrenDuringRun = int(ProcessChecks::DescendantsOf(::getpid()).size());
        }
    });
    QCOMPARE(runner.ExecuteCommand(first), QStringLiteral("onetwo"));
    QCOMPARE(secondResult, QString());
    QCOMPARE(refused.kind, ChildExit::Kind::NeverStarted);
    QVERIFY(runner.LastExit().Succeeded());   // the first run's own end
    QCOMPARE(childrenDuringRun, 2);   // the running child's watchdog and the child only
    // The refused call must not store its command line either, or a later empty call would run the
    // intruder.
    QCOMPARE(runner.CommandLine(), first);
    QVERIFY(m_desktop->messages.isEmpty());
}

void TstRunner::nestedRunnersDoNotStopEachOther()
{
    // Runner B runs to its end inside an event of A's wait; B's end must not end A.
    DOSOutputs a, b;
    QString bResult;
    // B starts 100 ms into A's wait and needs a little over 100 ms, so it is finished well before
    // A's child speaks at 600 ms.
    QTimer::singleShot(100, &b, [&] { bResult = b.ExecuteCommand(HelperCommand("text b1 silent 0.1 text b2")); });
    QCOMPARE(a.ExecuteCommand(HelperCommand("silent 0.6 text late")), QStringLiteral("late"));
    QCOMPARE(bResult, QStringLiteral("b1b2"));
}

void TstRunner::outputsKeepsBoundedTail()
{
    const qint64 total = 10 * 1024 * 1024;
    DOSOutputs runner;
    qint64 delivered = 0;
    qsizetype largest = 0;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        delivered += chunk.size();
        largest = qMax(largest, chunk.size());
    });
    const QString result = runner.ExecuteCommand(HelperCommand("flood-noline " + QString::number(total)));
    // Handlers must get every byte even though the runner keeps only the tail. The text is ASCII,
    // so characters and bytes count the same.
    QCOMPARE(delivered, total);
    QVERIFY(largest <= 256);
    // The unit is 64 characters long (10 + 26 + 26 + 2) and 10 MiB is a multiple of 64. The kept
    // tail thus starts at the beginning of a unit as long as OutputsLimit is a multiple of 64 too;
    // changing the limit to anything else breaks the comparison below.
    const QString unit = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+");
    QCOMPARE(result.size(), DOSOutputs::OutputsLimit);
    QCOMPARE(result, unit.repeated(DOSOutputs::OutputsLimit / unit.size()));
    QCOMPARE(runner.Outputs(), result);
}

void TstRunner::lastExit_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("cleanUp");   // from the handler of the "first" or the "last" event
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");   // code or signal

    const int exited = int(ChildExit::Kind::Exited);
    const int stopped = int(ChildExit::Kind::Stopped);
    QTest::newRow("exit 0") << "text x" << "" << exited << 0;
    QTest::newRow("exit 3") << "text x exit 3" << "" << exited << 3;
    QTest::newRow("exit 255 by itself") << "text x exit 255" << "" << exited << 255;
    QTest::newRow("its own SIGKILL") << "text x raise 9" << "" << int(ChildExit::Kind::Signalled) << 9;
    QTest::newRow("its own SIGTERM") << "text x raise 15" << "" << int(ChildExit::Kind::Signalled) << 15;
    QTest::newRow("stopped, ended by the SIGINT") << "text x silent 60" << "first" << stopped << SIGINT;
    // ffmpeg after a clean stop: 255 is no failure here.
    QTest::newRow("stopped, exits 255") << "exit-on-int 255 text x silent 60" << "first" << stopped << 255;
    // No CleanUp is called in this row. The child closes its output and lives on, so the runner
    // ends it and reports Stopped.
    QTest::newRow("lives on after its output, ended by the runner") << "text x close-output silent 60" << ""
                                                                    << stopped << SIGINT;
    // The output is over by the last event: a CleanUp there stops nothing.
    QTest::newRow("CleanUp in the last event") << "text x exit 4" << "last" << exited << 4;
}

void TstRunner::lastExit()
{
    QFETCH(QString, actions);
    QFETCH(QString, cleanUp);
    QFETCH(int, kind);
    QFETCH(int, value);

    DOSOutputs runner;
    QList<ChildExit::Kind> during;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        // Noted before any CleanUp, so the first entry shows what LastExit() says while the child
        // is still running.
        during << runner.LastExit().kind;
        if ((cleanUp == "first" && during.size() == 1) || (cleanUp == "last" && chunk.isEmpty()))
            runner.CleanUp();
    });
    runner.ExecuteCommand(HelperCommand(actions));
    // Not known while the run goes on.
    QVERIFY(!during.isEmpty());
    QCOMPARE(during.first(), ChildExit::Kind::NeverStarted);
    const ChildExit exit = runner.LastExit();
    QCOMPARE(int(exit.kind), kind);
    // An end by signal is compared with the signal field, any other with the code. The row that
    // stops and then exits 255 is Stopped, yet takes the second branch because its value is not
    // SIGINT.
    if (exit.kind == ChildExit::Kind::Signalled || (exit.kind == ChildExit::Kind::Stopped && value == SIGINT))
        QCOMPARE(exit.signal, value);
    else
        QCOMPARE(exit.code, value);
    // Only an exit of its own with code 0 is a success; a stopped run is not, whatever its code.
    QCOMPARE(exit.Succeeded(), kind == int(ChildExit::Kind::Exited) && value == 0);
    QVERIFY(!runner.IsRunning());
}

// The bytes child_helper's "utf8 N" writes.
QByteArray Utf8Text(int bytes)
{
    const QList<QByteArray> characters = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    QByteArray out;
    // The four characters take 1, 2, 3 and 4 bytes, so a cycle is 10 bytes, and the loop stops
    // before the first one that does not fit. 60000 is filled exactly; 3 MiB ends 2 bytes short,
    // after 314572 cycles and 6 of the last 8 bytes.
    for (int i = 0; out.size() + characters[i].size() <= bytes; i = (i + 1) % 4)
        out += characters[i];
    return out;
}

void TstRunner::batchesHandOutWholeCharacters_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("one batch") << 60000;
    QTest::newRow("many batches") << 3 * 1024 * 1024;
}

void TstRunner::batchesHandOutWholeCharacters()
{
    QFETCH(int, bytes);
    DOSOutputs runner;
    Events events(runner);
    const QString result = runner.ExecuteCommand(HelperCommand("utf8 " + QString::number(bytes)));
    const QString expected = QString::fromUtf8(Utf8Text(bytes));
    // Comparing the sizes first gives two plain numbers when text is missing, before the megabytes
    // themselves are compared.
    QCOMPARE(events.chunks.join(QString()).size(), expected.size());
    QVERIFY(events.chunks.join(QString()) == expected);
    QCOMPARE(events.chunks.last(), QString());
    qsizetype largest = 0;
    for (const QString& chunk : std::as_const(events.chunks)) {
        // The limit of 256 counts UTF-8 bytes, not QChars: the emoji is two QChars but four bytes.
        largest = qMax(largest, chunk.toUtf8().size());
        QVERIFY(!chunk.contains(QChar::ReplacementCharacter));
        // A chunk ending in a high surrogate would have cut the emoji in half, which the joined
        // text could not show.
        QVERIFY(chunk.isEmpty() || !chunk.back().isHighSurrogate());
    }
    QVERIFY2(largest <= 256, qPrintable(QString::number(largest)));
    // right() returns the whole string when it is shorter than the limit, so one line serves both
    // rows.
    QVERIFY(result == expected.right(DOSOutputs::OutputsLimit));
}

void TstRunner::characterSplitAcrossBatchesComesOutWhole()
{
    // The first read ends inside the euro sign; the rest is written only once the
    // first chunk was handled, so it comes in a batch of its own.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString go = dir.filePath("go");
    DOSOutputs runner;
    Events events(runner);
    // Creating the file releases the helper from its wait-file action. Later chunks open it again,
    // which does no harm.
    events.then = [&](QString&) {
        QFile file(go);
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    const QString result =
        runner.ExecuteCommand(HelperCommand("text a\\xE2\\x82 wait-file " + Quoted(go) + " text \\xAC|end"));
    QCOMPARE(result, QStringLiteral("a€|end"));
    // The list stands in parentheses because the macro would otherwise take its commas for
    // argument separators.
    QCOMPARE(events.chunks, (QStringList{"a", "€|end", ""}));
}

void TstRunner::slowHandlersLetEventsInWithinBatch()
{
    // 16 chunks in one batch, 3 ms of handler each: posted events run before its end.
    DOSOutputs runner;
    int chunks = 0;
    int ranAt = -1;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        if (chunk.isEmpty())
            return;
        // The zero timer is posted from the first chunk, and its callback notes how many chunks
        // had been handled when it ran.
        if (++chunks == 1)
            QTimer::singleShot(0, &runner, [&] { ranAt = chunks; });
        QThread::msleep(3);
    });
    QCOMPARE(runner.ExecuteCommand(HelperCommand("write 4096")), Pattern(4096));
    QCOMPARE(chunks, 16);
    // 4096 bytes make 16 chunks of 256. If events waited for the end of the batch, the value would
    // be 16, or -1 if the callback never ran.
    QVERIFY2(ranAt > 0 && ranAt < 16, qPrintable(QString::number(ranAt)));
}

void TstRunner::handlersThatTurnSlowLetEventsIn()
{
    // Fast handlers first, so that the clock is read seldom; then slow ones in the same
    // run: posted events still come in soon.
    DOSOutputs runner;
    int chunks = 0;
    int postedAt = -1, ranAt = -1;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        if (chunk.isEmpty())
            return;
        // The first 200 of the 256 chunks return at once; the remaining 56 take 3 ms each.
        if (++chunks <= 200)
            return;
        if (postedAt < 0) {
            postedAt = chunks;
            QTimer::singleShot(0, &runner, [&] { ranAt = chunks; });
        }
        QThread::msleep(3);
    });
    QCOMPARE(runner.ExecuteCommand(HelperCommand("write 65536")), Pattern(65536));
    QCOMPARE(chunks, 256);
    QVERIFY(ranAt > 0);
    // At most a few dozen slow pieces before the window had its turn.
    QVERIFY2(ranAt - postedAt <= 40, qPrintable(QString("%1 %2").arg(postedAt).arg(ranAt)));
}

void TstRunner::collectorTakesEveryPieceFirst()
{
    // Declared before the runner, which holds its address, so that it is destroyed after it.
    struct Collector : OutputCollector {
        QStringList pieces;
        void Collect(QString& piece) override { pieces << piece; }
    } collector;
    DOSOutputs runner;
    runner.SetCollector(&collector);
    QStringList raised;
    bool collectedFirst = true;
    connect(&runner, &DOSOutputs::ReceiveOutputs, &runner, [&](QString& chunk) {
        // In each event the collector must already hold this very piece and be exactly one ahead
        // of the list of raised chunks, which is appended to only afterwards.
        collectedFirst = collectedFirst && !collector.pieces.isEmpty() && collector.pieces.last() == chunk
                         && collector.pieces.size() == raised.size() + 1;
        raised << chunk;
    });
    // The collector keeps the output: the runner does not keep it a second time.
    QCOMPARE(runner.ExecuteCommand(HelperCommand("write 600")), QString());
    QCOMPARE(runner.Outputs(), QString());
    QCOMPARE(collector.pieces.join(QString()), Pattern(600));
    QCOMPARE(raised, collector.pieces);
    QVERIFY(collectedFirst);
    for (const QString& piece : collector.pieces)
        QVERIFY(piece.size() <= 256);
    QCOMPARE(collector.pieces.last(), QString()); // the last, empty read
    // With the collector removed, the same runner keeps its output again and returns it.
    runner.SetCollector(nullptr);
    QCOMPARE(runner.ExecuteCommand(HelperCommand("write 600")), Pattern(600));
}

// Including QWidget makes this macro create a full QApplication, which the window test needs. The
// class has Q_OBJECT inside a source file, so its generated code must be included after it.
QTEST_MAIN(TstRunner)
#include "tst_runner.moc"
