// The platform layer against the real system: command line splitting, child
// processes (pipes, groups, watchdog), the desktop services and the recording
// stand-in.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "ChildHelper.h"
#include "ModalDriver.h"
#include "ProcessChecks.h"
#include "QtDesktop.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"

using Platform::SpawnResult;

namespace {

using ChildHelper::GroupKiller;
using ChildHelper::HelperCommand;
using ChildHelper::Quoted;

// Waits, without events, until fd has something to read or is at its end.
void WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // The wait has no time limit. A signal can interrupt poll with EINTR, and the wait then starts
    // again. A closed write end wakes poll too, as a hang-up is reported without being asked for.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// What a watched run told, in order.
struct Watcher : Platform::RunWatcher {
    // Repeated output notices in a row are kept as one entry, since how often a pipe becomes
    // readable depends on timing. Output, output, child ended, output, over is stored as four
    // entries.
    QStringList told;
    Platform::ChildEnd end;
    bool over = false;
    // Called on every output notice, also on those that add no entry to `told`, so a test can read
    // from the pipe here.
    std::function<void()> onOutput;
    void OutputReady() override
    {
        if (told.isEmpty() || told.last() != "output")
            told << "output";
        if (onOutput)
            onOutput();
    }
    void ChildEnded() override { told << "child ended"; }
    // Keeps a copy of the end, because the reference belongs to the caller, and sets `over` last
    // as the sign that `end` is filled in.
    void RunOver(const Platform::ChildEnd& e) override
    {
        told << "over";
        end = e;
        over = true;
    }
};

// Ends a run whose output was read (as the runner does) and waits, handling events,
// until everything of it is gone.
Platform::ChildEnd Reap(Platform::ChildProcesses& desktop, int pid)
{
    // The watcher is in place before the end is asked for, so that the notice of it has someone to
    // go to. EndRun only starts the ending; the result arrives through the event loop that is
    // turned below. After 20 s the wait gives up and returns the end as constructed, which the
    // caller's checks then judge.
    Watcher watcher;
    desktop.Watch(pid, &watcher);
    desktop.EndRun(pid);
    QElapsedTimer timer;
    timer.start();
    // Handling events here also lets timers of the calling test fire, which the test of the grace
    // period counts on.
    while (!watcher.over && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return watcher.end;
}

// Reads the child's pipe to its end; the read end never blocks, so wait when it is empty.
QByteArray ReadAll(QtDesktop& desktop, int fd)
{
    // Collects chunks until ReadChunk reports zero or a failure. This returns only when the last
    // holder of the write end has closed it, so a descendant that keeps the pipe open would keep
    // the test waiting here.
    QByteArray all;
    char buffer[256];
    for (;;) {
        const qint64 n = desktop.ReadChunk(fd, buffer, sizeof buffer);
        // Tested before the check for the end, so that a pipe that is merely empty for now is not
        // taken for a closed one.
        if (n == Platform::NothingYet) {
            WaitReadable(fd);
            continue;
        }
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

// Reads until the text holds `needle` (or the pipe ends).
QByteArray ReadUntil(QtDesktop& desktop, int fd, const QByteArray& needle)
{
    // The search runs over all the text collected so far, so a needle split between two chunks
    // ("pg" and "id 5") is found. The result may hold more than the needle, and lacks it when the
    // pipe ended first. Tests wait this way for the helper's own words, which show that the
    // actions listed before them have been carried out.
    QByteArray all;
    char buffer[256];
    while (!all.contains(needle)) {
        const qint64 n = desktop.ReadChunk(fd, buffer, sizeof buffer);
        if (n == Platform::NothingYet) {
            WaitReadable(fd);
            continue;
        }
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

// This test program's environment, set to start it again in one of its roles.
QProcessEnvironment RoleEnvironment(const QString& role)
{
    // Starts from the real environment, so the role keeps whatever the test does not override.
    // main reads the role's name before it creates an application.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TST_PLATFORM_ROLE", role);
    return env;
}

// Starts this same executable without arguments; the role and its settings travel in the
// environment alone. The call does not wait for the process, so callers follow it with a wait of
// their own.
void StartRole(QProcess& process, const QProcessEnvironment& env)
{
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), {});
}

// A folder for PATH holding an xdg-open that notes its argument in "opened" beside
// itself, says what a desktop without a method says, and exits with code; with code
// below 0 the folder holds no xdg-open at all.
bool WriteFakeXdgOpen(const QTemporaryDir& dir, int code)
{
    if (code < 0)
        return true;
    QFile script(dir.filePath("xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // The first arg call fills %1 with the path of "opened" and %2 with the complaint or nothing,
    // and the second fills %3 with the exit code. With code 3 the script notes its argument,
    // complains on stderr and ends with "exit 3"; with 0 the complaint is left out. The script
    // appends, so a second run would show as a second line.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n%2exit %3\n")
                     .arg(dir.filePath("opened"),
                          code != 0 ? QStringLiteral("echo 'xdg-open: no method available for opening' >&2\n")
                                    : QString())
                     .arg(code)
                     .toUtf8());
    // Closing writes the buffered text out, and it must come before the script is run: Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// PATH set to one folder for as long as it lives.
class PathOnly {
public:
    // Replaces PATH for the whole process, since the environment is shared, and puts the old value
    // back at the end of the scope, also when a failed check leaves the test early.
    explicit PathOnly(const QString& folder) : m_saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(folder)); }
    ~PathOnly() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

// A private session bus for the file manager tests, started before QApplication
// so that Qt's session connection goes to it.
struct PrivateBus {
    // Stays empty when no bus could be started. The D-Bus tests look at this and skip themselves.
    QByteArray address;
    int pid = -1;
    QString configPath;
} bus;

// Starts a dbus-daemon with a configuration of its own and points this process at it. A return on
// the way leaves the address empty and the environment as it was. It has to run before the first
// use of the session bus, because Qt reads the address when it connects.
void StartPrivateBus()
{
    // mkstemp replaces the X's in place with the name it has chosen, so this must be a writable
    // array, and the uses further down see the real file name.
    char configTemplate[] = "/tmp/tst_platform_bus_XXXXXX";
    const int fd = ::mkstemp(configTemplate);
    if (fd < 0)
        return;
    const char config[] =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
        "<auth>EXTERNAL</auth><policy context=\"default\">"
        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n";
    // The size less one leaves out the string's closing zero byte, which has no place in an XML
    // file.
    if (::write(fd, config, sizeof config - 1) < 0) {
        ::close(fd);
        return;
    }
    ::close(fd);
    // Noted before the daemon is started, so that StopPrivateBus removes the file even when the
    // start fails.
    bus.configPath = QString::fromLocal8Bit(configTemplate);
    // With --fork the daemon goes to the background and the command returns. Address and pid go to
    // descriptor 1, the pipe read below; errors are dropped, so a machine without dbus-daemon just
    // leaves the pipe empty.
    const QByteArray command = "dbus-daemon --config-file=" + QByteArray(configTemplate) +
                               " --fork --print-address=1 --print-pid=1 2>/dev/null";
    FILE* out = ::popen(command.constData(), "r");
    if (!out)
        return;
    // The address is read as the first line and the pid as the second. With no output both fields
    // keep their initial values.
    char line[512];
    if (std::fgets(line, sizeof line, out))
        bus.address = QByteArray(line).trimmed();
    if (std::fgets(line, sizeof line, out))
        bus.pid = QByteArray(line).trimmed().toInt();
    ::pclose(out);
    if (!bus.address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address);
}

// Registered with atexit, so it must cope with a bus that never came up. The test for a positive
// pid matters: kill with -1 would signal every process this user may signal, and with 0 this
// program's own group, and toInt yields 0 for text that is no number.
void StopPrivateBus()
{
    if (bus.pid > 0)
        ::kill(bus.pid, SIGTERM);
    if (!bus.configPath.isEmpty())
        ::unlink(QFile::encodeName(bus.configPath).constData());
}

// Second role of this program: a parent that starts a child through the platform
// layer and then dies, so that the test can watch what happens to the child.
//   TST_PLATFORM_ROLE=parent  TST_COMMAND=<command line>  TST_END=kill|killgroup|endprocess
//   TST_WATCHDOG=fork: the watchdog is a fork of this program, as without its file
// Prints "child <pid>\n", then waits: for SIGKILL, or for a line on stdin, after
// which it calls EndProcess.
int RunParentRole(int argc, char** argv)
{
    // Done before anything is spawned and before the test is told of the child, so the group
    // exists by the time the test sends a signal to it.
    if (qEnvironmentVariable("TST_END") == QLatin1String("killgroup"))
        ::setpgid(0, 0);   // so that the test can kill this program's whole group
    QCoreApplication app(argc, argv);
    QtDesktop desktop;
    // An empty program name makes Spawn fall back to the fork.
    if (qEnvironmentVariable("TST_WATCHDOG") == QLatin1String("fork"))
        QtDesktop::SetWatchdogProgram(QString());
    const SpawnResult r = desktop.Spawn(qEnvironmentVariable("TST_COMMAND"));
    if (!r.Started()) {
        std::printf("failed %d\n", r.error);
        return 1;
    }
    std::printf("child %d\n", r.pid);
    // stdout is a pipe here and therefore fully buffered. Without the flush the line would stay in
    // this process while the test waits for it.
    std::fflush(stdout);
    char line[16];
    // Blocks until the test sends a line, which gives it time to look at the processes first. At
    // the end of stdin fgets gives null and EndProcess is left out. The exit code 3 tells the test
    // that EndProcess did not end the program, as it expects 0.
    if (qEnvironmentVariable("TST_END") == QLatin1String("endprocess")) {
        if (std::fgets(line, sizeof line, stdin))
            desktop.EndProcess();
        return 3;   // only reached if EndProcess returned
    }
    // pause returns after a handled signal, hence the loop. No event loop runs here, so this
    // process does nothing more for its child before it is killed.
    for (;;)
        ::pause();
}

// Fifth role: the program's handler of termination signals.
//   TST_PLATFORM_ROLE=signals
// Prints "ready" once the handler is in place; for every signal the handler prints
// "handled", tries a message box and an input box (which must not show: they would
// hold up the shutdown) and prints "no box"; the second signal ends the role.
int RunSignalsRole(int argc, char** argv)
{
    // A full QApplication, since the handler tries boxes that are widgets.
    QApplication app(argc, argv);
    QtDesktop desktop;
    int handled = 0;
    // The handler captures local variables by reference. That holds because they live until exec
    // has returned.
    desktop.OnTerminationSignal([&] {
        std::printf("handled\n");
        std::fflush(stdout);
        desktop.ShowMessage(nullptr, "File or command not found", Platform::MessageIcon::Error);
        // The proposed answer "x" makes a difference: a box that was shown and accepted would
        // return it, while a suppressed one gives an empty string.
        const QString answer = desktop.InputBox(nullptr, "Enter name", "Clip Name", "x");
        std::printf(answer.isEmpty() && QtDesktop::TerminationRequested() ? "no box\n" : "box\n");
        std::fflush(stdout);
        // The first signal leaves the event loop running, which lets the test show that a second
        // one is heard as well.
        if (++handled == 2)
            app.quit();
    });
    // Told only after the handler is installed, because a termination signal that came earlier
    // would end the process by default.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Third role: SelectInFileManager with no session bus at all.
//   TST_PLATFORM_ROLE=select  TST_PATH=<path>
// Prints every URL handed to the desktop services, one a line.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Filled through QDesktopServices::setUrlHandler, which calls the slot by its name "open" with
    // the URL. While the handler is set for "file", such URLs land here instead of starting a
    // program on the desktop. It has to be unset before the object goes away.
    QList<QUrl> urls;
    std::function<void(const QUrl&)> onUrl;
public slots:
    void open(const QUrl& url)
    {
        urls.append(url);
        if (onUrl)
            onUrl(url);
    }
};

// Fourth role: a watched run when the application is told to quit.
//   TST_PLATFORM_ROLE=quitwait  TST_COMMAND=<command line>
// Quits 100 ms into the run; then prints "ended <code>" once EndProcess has seen the
// run to its end, which it must do without the event loop.
int RunQuitWaitRole(int argc, char** argv)
{
    // The exit codes tell the outcomes apart: 1 when the command did not start, 3 when EndProcess
    // returned, and 0 when it ended the program.
    QCoreApplication app(argc, argv);
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(qEnvironmentVariable("TST_COMMAND"));
    if (!r.Started())
        return 1;
    Watcher watcher;
    desktop.Watch(r.pid, &watcher);
    // The command has to last longer than this, or "over early" is printed. The test uses one that
    // stays silent for half a second.
    QTimer::singleShot(100, &app, &QCoreApplication::quit);
    app.exec();
    std::printf(watcher.over ? "over early\n" : "quit during the run\n");
    // Flushed beforehand, as the call that follows is not expected to come back.
    std::fflush(stdout);
    desktop.EndProcess();
    return 3;
}

// Asks for a file to be shown when no file manager can be reached over D-Bus. What is opened is
// printed by the catcher, and the callback prints a line when nobody took the folder.
int RunSelectRole(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    UrlCatcher catcher;
    catcher.onUrl = [](const QUrl& url) {
        // The encoded form turns blanks into %20, so that the test can compare plain ASCII text.
        std::printf("%s\n", url.toString(QUrl::FullyEncoded).toUtf8().constData());
        std::fflush(stdout);
    };
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QtDesktop desktop;
    desktop.SelectInFileManager(nullptr, qEnvironmentVariable("TST_PATH"), [] {
        std::printf("nobody answered\n");
        std::fflush(stdout);
    });
    // Both answers can arrive later through the event loop, so it runs for half a second. An
    // answer given twice would show as an extra line.
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    app.exec();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    return 0;
}

// A stand-in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, with the URIs passed in it, so a test can check the number of calls as
    // well as the names.
    QList<QStringList> calls;
public slots:
    // D-Bus finds the slot by name and argument types under the interface named in the class info.
    // The unused start-up id must therefore stay in the signature.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

// A stand-in for the desktop's notification service on the private bus.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The three texts of a notification that the test compares; the other arguments are dropped.
    struct Call {
        QString app, summary, body;
    };
    QList<Call> calls;
public slots:
    // The eight arguments and their order are those of the desktop notification interface. Leaving
    // one out would change the signature, and the call would no longer find this slot.
    uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        calls.append(Call{app, summary, body});
        // Taken after the append, so the first id is 1. Notification ids are greater than zero.
        return uint(calls.size());
    }
};

} // namespace

// Runs the real platform layer against real processes and the private bus. The slots run in the
// order declared here, each with the rows of its _data slot if it has one. They share one process,
// so whatever a test changes for the whole process (PATH, stdin, the watchdog program, the
// adopting of orphans) has to be put back. Many end by checking that this program has no child
// left, which the next test builds on when it counts children.
class TstPlatform : public QObject {
    Q_OBJECT

private slots:
    void findProgram_data();
    void findProgram();
    void splitCommandLine_data();
    void splitCommandLine();
    void quotedNameIsOneArgument_data();
    void quotedNameIsOneArgument();

    void spawnFailures_data();
    void spawnFailures();
    void spawnJoinsStdoutAndStderr();
    void spawnGivesDevNullAsStdin();
    void spawnPutsChildInOwnGroup();
    void spawnPassesArgumentsUnchanged();
    void reapLeavesNoZombieNorWatchdog();
    void reapEndsLeftoverGrandchildren();
    void terminateKillsWholeGroup();
    void noChildOutlivesParent_data();
    void noChildOutlivesParent();
    void terminateSendsOneSignalThenKillsAfterGrace_data();
    void terminateSendsOneSignalThenKillsAfterGrace();
    void reapSaysHowChildEnded_data();
    void reapSaysHowChildEnded();
    void setsidDaemonEndsWithRun_data();
    void setsidDaemonEndsWithRun();
    void forkedWatchdogWhenProgramMissing_data();
    void forkedWatchdogWhenProgramMissing();

    void watcherHearsOutputThenTheEnd();
    void unwantedOutputIsNotTold();
    void childEndIsToldWhileADescendantHoldsTheOutput();
    void quitDuringARunStillEndsIt();

    void terminationSignalsReachTheEventLoop_data();
    void terminationSignalsReachTheEventLoop();

    void startDetachedFailures_data();
    void startDetachedFailures();
    void startDetachedRunsProgramFromPath();
    void detachedProgramIsNotAdopted();
    void detachedProgramGetsNoDescriptorOfOurs();

    void fileSize_data();
    void fileSize();
    void executableFolderEndsWithSlash();
    void timeOfDayIsWholeSeconds();

    void messageBoxCaptionTextAndIcon_data();
    void messageBoxCaptionTextAndIcon();
    void inputBoxAnswersAndCancel();
    void openFolderAndEditorUseFileUrls();
    void selectInFileManagerOverDBus();
    void selectInFileManagerWithoutBusOpensFolder();
    void fileManagerThatDoesNotAnswer_data();
    void fileManagerThatDoesNotAnswer();
    void notifyOverDBus();
    void askChoice_data();
    void askChoice();

    void recordingDesktopInstallsAndRecords();
};

void TstPlatform::splitCommandLine_data()
{
    // The rules the rows pin down: blanks and tabs separate words outside quotes, a quoted run
    // keeps them, and inside a run a doubled quote stands for one quote character.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("tokens");

    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "   \t " << QStringList{};
    QTest::newRow("words") << "ffmpeg -i in.mp4 out.avi" << QStringList{"ffmpeg", "-i", "in.mp4", "out.avi"};
    QTest::newRow("runs of blanks and tabs") << "  a \t b   c  " << QStringList{"a", "b", "c"};
    QTest::newRow("quoted blanks") << "prog \"my file.mp4\" x" << QStringList{"prog", "my file.mp4", "x"};
    // The first quote opens the run, the doubled one in the middle gives a literal quote, and the
    // last closes it: a"b.
    QTest::newRow("doubled quote inside run") << "\"a\"\"b\"" << QStringList{"a\"b"};
    // A quoted run makes a word even when it holds nothing. An empty argument can be passed this
    // way, whereas blanks alone give none.
    QTest::newRow("empty quoted run alone") << "\"\"" << QStringList{""};
    QTest::newRow("empty run between words") << "a \"\" b" << QStringList{"a", "", "b"};
    // The outer two open and close the run, and the pair between them is one literal quote.
    QTest::newRow("four quotes") << "\"\"\"\"" << QStringList{"\""};
    QTest::newRow("name ending in quote") << "\"x\"\"\"" << QStringList{"x\""};
    QTest::newRow("name starting with quote") << "\"\"\"x\"" << QStringList{"\"x"};
    QTest::newRow("runs glue to words") << "ab\"c d\"e" << QStringList{"abc de"};
    // The backslash does not escape the quote after it: the run "c\" ends there with the backslash
    // as its last character, and d is a word of its own.
    QTest::newRow("backslash is ordinary") << "C:\\dir\\f \"c\\\" d" << QStringList{"C:\\dir\\f", "c\\", "d"};
    // A run without its closing quote reaches to the end of the line and is no error.
    QTest::newRow("unterminated run") << "prog \"a b" << QStringList{"prog", "a b"};
    // No shell takes part, so these characters arrive as words and have no effect.
    QTest::newRow("shell characters are text") << "p $(rm -rf x) `id` ; & | > <"
                                               << QStringList{"p", "$(rm", "-rf", "x)", "`id`", ";", "&", "|", ">", "<"};
    QTest::newRow("newline is no separator") << "a\nb \"c\nd\"" << QStringList{"a\nb", "c\nd"};
    QTest::newRow("other scripts") << "ffplay \"Фильм 中文 😀.mp4\"" << QStringList{"ffplay", "Фильм 中文 😀.mp4"};
    // Outside a run the two quotes open and close an empty one and add nothing. Only inside a run
    // does the pair mean a quote character.
    QTest::newRow("quote in the middle of a word") << "ab\"\"cd" << QStringList{"abcd"};
}

void TstPlatform::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, tokens);
    QCOMPARE(Platform::SplitCommandLine(line), tokens);
}

void TstPlatform::quotedNameIsOneArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "clip.mp4";
    // Blanks at both ends and in a row must survive, though outside quotes the splitter would drop
    // them.
    QTest::newRow("blanks") << "  my  clip .mp4 ";
    QTest::newRow("one quote") << "\"";
    QTest::newRow("quotes everywhere") << "\"a\"\"b\" c\"";
    QTest::newRow("shell") << "$(touch x); `id` & | \\";
    QTest::newRow("empty") << "";
    QTest::newRow("emoji and tab") << "😀\t中.mkv";
}

void TstPlatform::quotedNameIsOneArgument()
{
    QFETCH(QString, name);
    // Splitting must undo the quoting exactly. The arguments before and after the name are
    // compared too, so a name that breaks out of its quotes would show in its neighbours.
    QCOMPARE(Platform::SplitCommandLine("ffmpeg -i " + Quoted(name) + " -y"),
             (QStringList{"ffmpeg", "-i", name, "-y"}));
}

void TstPlatform::spawnFailures_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("error");

    // A line without a word has no program to look for and is reported like one that is not found.
    QTest::newRow("empty") << "" << ENOENT;
    QTest::newRow("blanks") << "   " << ENOENT;
    QTest::newRow("not on PATH") << "trelvano-no-such-program-4711 -i x" << ENOENT;
    QTest::newRow("missing path") << "/nonexistent/dir/prog" << ENOENT;
    QTest::newRow("a directory") << "/tmp" << EACCES;
    // Filled in by the test: a file without execute permission, and an executable
    // file that is no program (the kernel refuses it at exec).
    QTest::newRow("not executable") << "@noexec" << EACCES;
    // This error arises at exec, after the file was found and its permission accepted. It has to
    // come back through the watchdog, which is the child's parent.
    QTest::newRow("exec refuses it") << "@garbage" << ENOEXEC;
}

void TstPlatform::spawnFailures()
{
    QFETCH(QString, commandLine);
    QFETCH(int, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The mark "@" stands for a file that can be made only once the folder exists. "@noexec"
    // becomes a file named noexec without execute permission, "@garbage" an executable one named
    // garbage. The path is quoted, so the folder's name does not matter.
    if (commandLine.startsWith(u'@')) {
        const QString path = ChildHelper::NotAProgram(dir.path(), commandLine.mid(1), commandLine != "@noexec");
        QVERIFY(!path.isEmpty());
        commandLine = Quoted(path) + " arg";
    }
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(commandLine);
    // The failure is known when Spawn returns, so no run has to be watched or ended. With -1 as
    // descriptor and pid the caller has nothing to close or to reap.
    QCOMPARE(r.failure, SpawnResult::Failure::Start);
    QCOMPARE(r.error, error);
    QCOMPARE(r.pid, -1);
    QCOMPARE(r.readFd, -1);
    // Nothing left of the attempt: no child, no watchdog, no zombie.
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::spawnJoinsStdoutAndStderr()
{
    QtDesktop desktop;
    // The doubled backslash is C++ notation. The helper receives a backslash and an n, which the
    // splitter leaves alone, and turns them into a line break.
    const SpawnResult r = desktop.Spawn(HelperCommand("text out1\\n err err1\\n text out2\\n err err2"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // The lines must come in the order written. With a pipe for each of the two outputs that order
    // would be lost.
    QCOMPARE(ReadAll(desktop, r.readFd), QByteArray("out1\nerr1\nout2\nerr2"));
    Reap(desktop, r.pid);
}

void TstPlatform::spawnGivesDevNullAsStdin()
{
    // Give this program a pipe as stdin, so that an inherited stdin would show.
    int in[2];
    QVERIFY(::pipe(in) == 0);
    // Keeps the real stdin, since the dup2 below closes descriptor 0 before it puts the pipe
    // there.
    const int savedStdin = ::dup(0);
    QVERIFY(::dup2(in[0], 0) == 0);

    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand("stdin"));

    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    ::close(in[0]);
    ::close(in[1]);

    // Checked only after stdin has been put back, because a failing QVERIFY leaves the function at
    // once and would let the later tests run with the pipe as stdin.
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    QCOMPARE(ReadAll(desktop, r.readFd), QByteArray("stdin /dev/null\n"));
    Reap(desktop, r.pid);
}

void TstPlatform::spawnPutsChildInOwnGroup()
{
    QtDesktop desktop;
    // The short silence keeps the child running while its parent is looked up below.
    const SpawnResult r = desktop.Spawn(HelperCommand("ids silent 0.2"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // The child's parent is its watchdog, this program's only child.
    const QList<int> children = ProcessChecks::ChildrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    // %1 is used twice, because the leader of a group has the group's id as its pid. For child 500
    // under watchdog 499 the line reads "pid 500 ppid 499 pgid 500".
    const QByteArray expected = QStringLiteral("pid %1 ppid %2 pgid %1\n").arg(r.pid).arg(children.first()).toUtf8();
    QCOMPARE(ReadAll(desktop, r.readFd), expected);
    QVERIFY(r.pid != ::getpgrp());
    // The watchdog is outside this program's group as well, so a signal sent to that whole group
    // does not take it down before it can end the child.
    QVERIFY(::getpgid(children.first()) != ::getpgrp());
    Reap(desktop, r.pid);
}

void TstPlatform::spawnPassesArgumentsUnchanged()
{
    QtDesktop desktop;
    // Quotes, shell characters, a line break, text beyond ASCII and a backslash at the end, in one
    // argument.
    const QString hostile = "a \"b\" $(c) `d`; e & f | g\nh 中😀 \\";
    const SpawnResult r = desktop.Spawn(HelperCommand("args " + Quoted(hostile) + " \"\" plain"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // The count covers the words after "args": the difficult one, the empty one and "plain". The
    // brackets show where an argument starts and ends, which matters for the one that holds a line
    // break.
    QCOMPARE(QString::fromUtf8(ReadAll(desktop, r.readFd)), "argc 3\n[" + hostile + "]\n[]\n[plain]\n");
    Reap(desktop, r.pid);
}

void TstPlatform::reapLeavesNoZombieNorWatchdog()
{
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand("write 10"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    QCOMPARE(ReadAll(desktop, r.readFd), QByteArray("abcdefghij"));
    // The watchdog, which holds the child, waits for Reap.
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()).size(), 1);
    // Up to here the watchdog stays, though the child has closed its output. Reading to the end
    // does not finish a run; EndRun, called in Reap, does.
    Reap(desktop, r.pid);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::reapEndsLeftoverGrandchildren()
{
    // The child ends by itself, but leaves a grandchild that does not hold the pipe.
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand("orphan 30"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // Comes back although the grandchild is still alive, because that one does not have the pipe
    // open.
    const QByteArray out = ReadAll(desktop, r.readFd);
    QVERIFY2(out.startsWith("orphan "), out.constData());
    // "orphan " is 7 characters long, and the pid follows.
    const int grandchild = out.mid(7).trimmed().toInt();
    QVERIFY(ProcessChecks::ProcessAlive(grandchild));
    Reap(desktop, r.pid);
    // The group keeps the first child's pid as its id as long as a member lives, so the grandchild
    // can still be found under it.
    QVERIFY(ProcessChecks::WaitGroupGone(r.pid, 1000));
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::terminateKillsWholeGroup()
{
    QtDesktop desktop;
    // The child ignores SIGTERM and must still end quickly, because the stop is made with SIGINT,
    // to which it reacts.
    const SpawnResult r = desktop.Spawn(HelperCommand("ignore-term grandchild 30 orphan 30 silent 30"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // The helper announces the orphan after the grandchild, so by then the group is complete: the
    // child and two descendants.
    ReadUntil(desktop, r.readFd, "orphan");
    QCOMPARE(ProcessChecks::GroupMembers(r.pid).size(), 3);
    QElapsedTimer timer;
    timer.start();
    desktop.Terminate(r.pid);
    Reap(desktop, r.pid);
    QVERIFY(ProcessChecks::WaitGroupGone(r.pid, 1000));
    // Nobody in this group resists SIGINT, so the grace period must not be waited out.
    QVERIFY2(timer.elapsed() < 1000, "stopping a group must not hang");
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::noChildOutlivesParent_data()
{
    // @LOG: a signal log; @DAEMON: where a setsid daemon's pid goes.
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("members");   // of the child's group once all is up
    QTest::addColumn<bool>("forked");   // the watchdog is a fork of the program

    // Three members: the child itself, the grandchild and the orphan.
    QTest::newRow("SIGKILL, grandchildren") << "grandchild 30 orphan 30 silent 30" << "kill" << 3 << false;
    QTest::newRow("SIGKILL, child ignores SIGTERM") << "ignore-term grandchild 30 orphan 30 silent 30" << "kill" << 3
                                                    << false;
    QTest::newRow("SIGKILL, child lives on after SIGINT") << "log-signals @LOG silent 60" << "kill" << 1 << false;
    // The daemon has a session and a group of its own, so it is not counted: the child and the
    // grandchild make 2. Ending the group would miss it, and the test follows it by its pid.
    QTest::newRow("SIGKILL, setsid daemon") << "daemon @DAEMON grandchild 30 silent 30" << "kill" << 2 << false;
    // Here the signal goes to the program's whole group, so the watchdog survives to do its work
    // only because it belongs to another one.
    QTest::newRow("SIGKILL to the program's whole group") << "grandchild 30 orphan 30 silent 30" << "killgroup" << 3
                                                          << false;
    QTest::newRow("EndProcess") << "grandchild 30 orphan 30 silent 30" << "endprocess" << 3 << false;
    QTest::newRow("EndProcess, child lives on after SIGINT") << "log-signals @LOG silent 60" << "endprocess" << 1
                                                             << false;
    QTest::newRow("SIGKILL, forked watchdog, setsid daemon") << "daemon @DAEMON grandchild 30 orphan 30 silent 30"
                                                             << "kill" << 3 << true;
    QTest::newRow("SIGKILL, forked watchdog, child lives on after SIGINT") << "log-signals @LOG silent 60" << "kill"
                                                                           << 1 << true;
}

// Starts a second copy of this program as the parent, waits until its child and all descendants
// are up, ends the parent in the row's way and then watches the processes disappear from outside.
void TstPlatform::noChildOutlivesParent()
{
    QFETCH(QString, actions);
    QFETCH(QString, end);
    QFETCH(int, members);
    QFETCH(bool, forked);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath("signals");
    const QString daemonPath = dir.filePath("daemon");
    // Both flags are read before the marks are replaced by real paths, as the marks are gone
    // afterwards.
    const bool stubborn = actions.contains("@LOG");
    const bool daemon = actions.contains("@DAEMON");
    actions.replace("@LOG", Quoted(logPath)).replace("@DAEMON", Quoted(daemonPath));

    QProcess parent;
    QProcessEnvironment env = RoleEnvironment("parent");
    env.insert("TST_COMMAND", HelperCommand(actions));
    env.insert("TST_END", end);
    env.insert("TST_WATCHDOG", forked ? "fork" : "");
    StartRole(parent, env);
    QVERIFY(parent.waitForStarted());
    QVERIFY(parent.waitForReadyRead(5000));
    const QByteArray line = parent.readLine().trimmed();
    QVERIFY2(line.startsWith("child "), line.constData());
    // "child " is 6 characters long. The number is the child's pid and at the same time the id of
    // its group.
    const int pgid = line.mid(6).toInt();
    GroupKiller killer{pgid};

    // Everything running: the program's only child is the watchdog, the child's parent.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::GroupMembers(pgid).size(), members, 5000);
    const QList<int> watchdogs = ProcessChecks::ChildrenOf(int(parent.processId()));
    QCOMPARE(watchdogs.size(), 1);
    QVERIFY(ProcessChecks::ChildrenOf(watchdogs.first()).contains(pgid));
    int daemonPid = 0;
    GroupKiller daemonKiller;
    if (daemon) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(daemonPath), 5000);
        QFile file(daemonPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        daemonPid = file.readAll().trimmed().toInt();
        QVERIFY(ProcessChecks::ProcessAlive(daemonPid));
        // Another session shows that the daemon really got away from the child's group, so its end
        // has to come from the watchdog.
        QVERIFY(::getsid(daemonPid) != ::getsid(pgid));
        // Known only now that the daemon has reported its pid; for the other rows the guard keeps
        // its default.
        daemonKiller.pgid = int(::getpgid(daemonPid));
        // Its own parent gone, it came back to the subreaper.
        QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(watchdogs.first()).contains(daemonPid), true, 5000);
    }
    // The log names the child once its signal handling is in place. A parent killed earlier could
    // bring a SIGINT that is not logged.
    if (stubborn)
        QTRY_VERIFY_WITH_TIMEOUT(ChildHelper::ReadSignalLog(logPath).pid == pgid, 5000);

    if (end == "kill") {
        ::kill(pid_t(parent.processId()), SIGKILL);
    } else if (end == "killgroup") {
        // The parent must lead its own group, as the negative pid in the kill below addresses the
        // group with that id.
        QCOMPARE(::getpgid(pid_t(parent.processId())), pid_t(parent.processId()));
        ::kill(-pid_t(parent.processId()), SIGKILL);
    } else {
        parent.write("go\n");
    }
    // The time in ms between SIGINT and SIGKILL that this test reckons with. The waits below add 5
    // s to it for slow machines.
    const int grace = 5000;
    QVERIFY(parent.waitForFinished(grace + 5000));
    if (end == "endprocess") {
        // EndProcess leaves with 0. The role returns 3 if that call comes back.
        QCOMPARE(parent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(parent.exitCode(), 0);
        // The end waited for the child's.
        QVERIFY(!ProcessChecks::ProcessGroupAlive(pgid));
    }
    // A child that ends on SIGINT has one second to go; one that lives on gets the grace and 5 s
    // more, 10 s in all.
    QVERIFY2(ProcessChecks::WaitGroupGone(pgid, stubborn ? grace + 5000 : 1000), "the child's group outlived the program");
    if (stubborn) {
        // One SIGINT, and SIGKILL only once the grace was over.
        const ChildHelper::SignalLog log = ChildHelper::ReadSignalLog(logPath);
        QCOMPARE(log.names, QStringList{"INT"});
        // One second less than the grace is accepted for delays in the logging. Signalled at 2000
        // and last seen alive at 6900 makes 4900 ms, which passes; 3500 ms would mean it was
        // killed too soon.
        QVERIFY2(log.lastAlive - log.times.first() >= grace - 1000,
                 qPrintable(QStringLiteral("killed %1 ms after the signal").arg(log.lastAlive - log.times.first())));
    }
    if (daemon)
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessChecks::ProcessAlive(daemonPid), 1000);
    // The watchdog ends by itself after the processes it held, though its parent is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessChecks::ProcessAlive(watchdogs.first()), 1000);
}

void TstPlatform::terminateSendsOneSignalThenKillsAfterGrace_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("silent") << "silent 60";
    // This child writes without pause while nobody reads after the first lines, so the pipe fills
    // up. The stop must keep to the same timing.
    QTest::newRow("flooding") << "flood 1000000000000";
}

void TstPlatform::terminateSendsOneSignalThenKillsAfterGrace()
{
    QFETCH(QString, then);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath("signals");
    QtDesktop desktop;
    // "ids" comes after "log-signals", so once "pgid" can be read the logging of signals is on.
    const SpawnResult r = desktop.Spawn(HelperCommand("log-signals " + Quoted(logPath) + " ids " + then));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    ReadUntil(desktop, r.readFd, "pgid");
    // Stop asked three times over (the End of Reap too): the group still gets one signal.
    desktop.Terminate(r.pid);
    desktop.Terminate(r.pid);
    // Counts timer events during the wait. At one every 20 ms a grace of 5 s leaves room for about
    // 250, so more than 10 is a cautious proof that the wait did not block the event loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    const Platform::ChildEnd end = Reap(desktop, r.pid);
    // Reap returns once everything is gone, so no earlier than the SIGKILL.
    const qint64 reapedAt = ChildHelper::MonotonicMs();
    ticker.stop();

    const ChildHelper::SignalLog log = ChildHelper::ReadSignalLog(logPath);
    QCOMPARE(log.pid, r.pid);
    QCOMPARE(log.names, QStringList{"INT"});
    // At least 4 s of the 5 s grace must have passed, which allows for delays between the signal
    // and its entry in the log.
    QVERIFY2(reapedAt - log.times.first() >= 4000,
             qPrintable(QStringLiteral("gone %1 ms after the signal").arg(reapedAt - log.times.first())));
    // The end names the signal that finally worked, SIGKILL, and not the SIGINT that was tried
    // first. `terminated` says that the end was asked for by the program.
    QCOMPARE(end.how, Platform::ChildEnd::How::Signalled);
    QCOMPARE(end.signal, SIGKILL);
    QVERIFY(end.terminated);
    // Events ran all through the grace.
    QVERIFY(ticks > 10);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(r.pid));
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::reapSaysHowChildEnded_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("value");   // code or signal
    QTest::addColumn<bool>("terminated");

    // The kinds of end travel through the table as plain ints, which Qt Test can store without a
    // registration of the enum.
    const int exited = int(Platform::ChildEnd::How::Exited);
    const int signalled = int(Platform::ChildEnd::How::Signalled);
    QTest::newRow("exit 0") << "text x" << false << exited << 0 << false;
    QTest::newRow("exit 3") << "text x exit 3" << false << exited << 3 << false;
    // A child that dies of its own signal, here SIGSEGV (11), is told apart from a stopped one by
    // `terminated` staying false.
    QTest::newRow("its own SIGSEGV") << "text x raise 11" << false << signalled << 11 << false;
    QTest::newRow("its own SIGTERM") << "text x raise 15" << false << signalled << 15 << false;
    QTest::newRow("ended by our SIGINT") << "ids silent 60" << true << signalled << SIGINT << true;
    // The exit code is kept even though the child ended because of the stop, so both facts have to
    // be looked at together.
    QTest::newRow("exits 255 on our SIGINT") << "exit-on-int 255 ids silent 60" << true << exited << 255 << true;
    // Closing the output ends the reading while the child still sleeps. Nobody calls Terminate in
    // this row, but EndRun finds the child alive and ends it with SIGINT, so it counts as
    // terminated.
    QTest::newRow("output closed, lives on") << "text x close-output silent 60" << false << signalled << SIGINT << true;
}

void TstPlatform::reapSaysHowChildEnded()
{
    QFETCH(QString, actions);
    QFETCH(bool, terminate);
    QFETCH(int, how);
    QFETCH(int, value);
    QFETCH(bool, terminated);

    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand(actions));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // A row that is to be stopped waits for "pgid" first, so that its handling of SIGINT is set
    // up. The others are read to the end of their output.
    if (terminate) {
        ReadUntil(desktop, r.readFd, "pgid");
        desktop.Terminate(r.pid);
    } else {
        ReadAll(desktop, r.readFd);
    }
    const Platform::ChildEnd end = Reap(desktop, r.pid);
    QCOMPARE(int(end.how), how);
    // One column serves for two fields: the exit code when the child exited, the signal's number
    // when it was signalled.
    QCOMPARE(how == int(Platform::ChildEnd::How::Exited) ? end.code : end.signal, value);
    QCOMPARE(end.terminated, terminated);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::setsidDaemonEndsWithRun_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("terminate");
    QTest::newRow("stopped") << "daemon @DAEMON silent 60" << true;
    // Nothing follows the daemon, so the child ends at once and leaves only the daemon behind.
    QTest::newRow("child ended by itself") << "daemon @DAEMON" << false;
}

void TstPlatform::setsidDaemonEndsWithRun()
{
    QFETCH(QString, actions);
    QFETCH(bool, terminate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString daemonPath = dir.filePath("daemon");
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand(actions.replace("@DAEMON", Quoted(daemonPath))));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    const QByteArray out = ReadUntil(desktop, r.readFd, "\n");
    QVERIFY2(out.startsWith("daemon "), out.constData());
    // "daemon " is 7 characters long, and the pid follows.
    const int daemon = out.mid(7).trimmed().toInt();
    GroupKiller daemonKiller{int(::getpgid(daemon))};
    QVERIFY(ProcessChecks::ProcessAlive(daemon));
    QVERIFY(::getsid(daemon) != ::getsid(r.pid));
    // When the child ends by itself its output is read to the end. That works because the daemon
    // does not hold the pipe.
    if (terminate)
        desktop.Terminate(r.pid);
    else
        ReadAll(desktop, r.readFd);
    Reap(desktop, r.pid);
    // Gone by the time the run is over, though it ignores SIGINT, SIGTERM and SIGHUP.
    QVERIFY(!ProcessChecks::ProcessAlive(daemon));
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::forkedWatchdogWhenProgramMissing_data()
{
    QTest::addColumn<QString>("watchdog");
    // Without a program name no start is attempted. The next row names a file that may be executed
    // but that the kernel refuses, so the fallback has to follow a failed start.
    QTest::newRow("no watchdog program found") << "";
    QTest::newRow("watchdog program cannot start") << "@garbage";
}

void TstPlatform::forkedWatchdogWhenProgramMissing()
{
    QFETCH(QString, watchdog);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (watchdog == "@garbage")
        watchdog = ChildHelper::NotAProgram(dir.path(), "trelvano-watchdog", true);
    const QString program = QtDesktop::WatchdogProgram();
    // Makes sure that the real watchdog program is there. Otherwise the other tests too would run
    // with the fork and nobody would notice.
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QtDesktop::SetWatchdogProgram(watchdog);
    // The setting is static and outlives this desktop object, so it is put back on every way out
    // of the function.
    auto restore = qScopeGuard([&] { QtDesktop::SetWatchdogProgram(program); });

    QtDesktop desktop;
    SpawnResult r = desktop.Spawn(HelperCommand("ids text out err err exit 3"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    // The watchdog is a copy of this program.
    const QList<int> children = ProcessChecks::ChildrenOf(::getpid());
    QCOMPARE(children.size(), 1);
    // A fork keeps the executable of its parent, so the link in /proc leads to this test program
    // and not to the watchdog's file.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(children.first())).symLinkTarget(),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The "ids" line comes first in the output, so only its end is compared.
    QVERIFY(ReadAll(desktop, r.readFd).endsWith("outerr"));
    Platform::ChildEnd end = Reap(desktop, r.pid);
    QCOMPARE(end.how, Platform::ChildEnd::How::Exited);
    QCOMPARE(end.code, 3);

    // A second run on the same desktop object shows that a forked watchdog passes on a stop as
    // well as a plain exit.
    r = desktop.Spawn(HelperCommand("exit-on-int 255 ids silent 60"));
    QVERIFY(r.Started());
    killer.pgid = r.pid;
    ReadUntil(desktop, r.readFd, "pgid");
    desktop.Terminate(r.pid);
    end = Reap(desktop, r.pid);
    QCOMPARE(end.how, Platform::ChildEnd::How::Exited);
    QCOMPARE(end.code, 255);
    QVERIFY(end.terminated);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});

    // Changing the helper's name in the command gives a path that does not exist. The forked
    // watchdog must report the reason for the failure and must not stay behind.
    const SpawnResult failed = desktop.Spawn(HelperCommand("x").replace("child_helper", "no_such_helper"));
    QCOMPARE(failed.failure, SpawnResult::Failure::Start);
    QCOMPARE(failed.error, ENOENT);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

// Plays the part of the program that owns a run: it reads on each notice, asks for the end once
// the pipe is at its end, and waits for the notice that all is over.
void TstPlatform::watcherHearsOutputThenTheEnd()
{
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand("text ready silent 0.3 exit 3"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    Watcher watcher;
    QByteArray read;
    bool atEnd = false;
    // Reads one chunk per notice. A result of NothingYet does nothing, and the next notice brings
    // the rest.
    watcher.onOutput = [&] {
        char buffer[256];
        const qint64 n = desktop.ReadChunk(r.readFd, buffer, sizeof buffer);
        if (n > 0)
            read.append(buffer, n);
        else if (n == 0 && !atEnd) {
            // A pipe at its end may be reported as readable again and again, so the flag keeps
            // EndRun to a single call.
            atEnd = true;
            desktop.EndRun(r.pid);
        }
    };
    desktop.Watch(r.pid, &watcher);
    // Nothing is told from inside a call: only the event loop brings it.
    QVERIFY(watcher.told.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.over, 10000);
    QCOMPARE(read, QByteArray("ready"));
    // The end of the child may be told before or after the last output, so only the first and the
    // last entry are fixed, and "over" must come once.
    QCOMPARE(watcher.told.first(), QString("output"));
    QCOMPARE(watcher.told.last(), QString("over"));
    QCOMPARE(watcher.told.count("over"), 1);
    QCOMPARE(watcher.end.how, Platform::ChildEnd::How::Exited);
    QCOMPARE(watcher.end.code, 3);
    QVERIFY(!watcher.end.terminated);
    // The end was reported by the watchdog itself and not concluded from its loss.
    QVERIFY(!watcher.end.supervisorLost);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::unwantedOutputIsNotTold()
{
    // While the runner hands out what it read, the platform keeps quiet about more.
    QtDesktop desktop;
    const SpawnResult r = desktop.Spawn(HelperCommand("text early silent 30"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    Watcher watcher;
    desktop.Watch(r.pid, &watcher);
    // Switched off before the event loop has run since Watch, so even text that is already in the
    // pipe must not be told.
    desktop.WantOutput(r.pid, false);
    QTest::qWait(300);
    QVERIFY(!watcher.told.contains("output"));
    desktop.WantOutput(r.pid, true);
    // The text written in the meantime is still in the pipe and is told as soon as output is
    // wanted again.
    QTRY_VERIFY(watcher.told.contains("output"));
    desktop.Terminate(r.pid);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.over, 10000);
    QVERIFY(watcher.end.terminated);
}

void TstPlatform::childEndIsToldWhileADescendantHoldsTheOutput()
{
    // The child exits; a setsid daemon it started keeps the pipe open. The watchdog
    // says the child has ended, and the run's end then ends the daemon too.
    QtDesktop desktop;
    // The helper leaves a daemon that holds the pipe for 600 s. The pipe's end therefore does not
    // come in time, and the notice that the child has ended is what lets the program go on.
    const SpawnResult r = desktop.Spawn(HelperCommand("holder 600 exit 0"));
    QVERIFY(r.Started());
    GroupKiller killer{r.pid};
    Watcher watcher;
    desktop.Watch(r.pid, &watcher);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.told.contains("child ended"), 5000);
    // The end of the child alone does not finish the run: it stays open until EndRun is called.
    QVERIFY(!watcher.over);
    desktop.EndRun(r.pid);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.over, 5000);
    // The code is the child's own, though a descendant had to be ended after it.
    QCOMPARE(watcher.end.code, 0);
    QVERIFY(!watcher.end.terminated);
    QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
}

void TstPlatform::quitDuringARunStillEndsIt()
{
    // Told to quit while a run goes: the program's end still waits for the run's.
    QProcess role;
    QProcessEnvironment env = RoleEnvironment("quitwait");
    // The command takes half a second and the role quits after 100 ms, so the quit falls into the
    // run.
    env.insert("TST_COMMAND", HelperCommand("silent 0.5 text late"));
    StartRole(role, env);
    QVERIFY(role.waitForFinished(10000));
    QCOMPARE(role.exitCode(), 0);
    // The word "late" goes into the child's own pipe and must not appear here. A line "over early"
    // would mean that the run was finished before the quit.
    QCOMPARE(role.readAllStandardOutput(), QByteArray("quit during the run\n"));
}

void TstPlatform::terminationSignalsReachTheEventLoop_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstPlatform::terminationSignalsReachTheEventLoop()
{
    QFETCH(int, sig);
    QProcess role;
    QProcessEnvironment env = RoleEnvironment("signals");
    // The role creates a QApplication; with this platform plugin it needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    StartRole(role, env);
    QVERIFY(role.waitForStarted());
    QByteArray ready;
    // Each try adds what has arrived since the last one, because reading takes the text out of the
    // process and a line may come in parts.
    QTRY_VERIFY_WITH_TIMEOUT((ready += role.readAllStandardOutput()).contains("ready\n"), 10000);
    // The program lives on after each: what it does is its handler's business.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(::kill(pid_t(role.processId()), sig), 0);
        QByteArray out;
        // Two lines answer one signal. The next is sent only after both have come, as a second
        // signal of the same kind that is still pending would merge with the first.
        QTRY_VERIFY_WITH_TIMEOUT((out += role.readAllStandardOutput()).count('\n') == 2, 10000);
        QCOMPARE(out, QByteArray("handled\nno box\n"));
    }
    // The role may have ended already, and waitForFinished returns false for a process that is no
    // longer running.
    QVERIFY(role.state() == QProcess::NotRunning || role.waitForFinished(10000));
    QCOMPARE(role.exitStatus(), QProcess::NormalExit);
    QCOMPARE(role.exitCode(), 0);
}

void TstPlatform::startDetachedFailures_data()
{
    // The detached start reports a failure by its return value only, also for a directory, which
    // exists but cannot be run.
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("empty") << "";
    QTest::newRow("not on PATH") << "trelvano-no-such-player-4711 \"x.mp4\"";
    QTest::newRow("missing path") << "/nonexistent/ffplay \"x.mp4\"";
    QTest::newRow("a directory") << "/tmp \"x.mp4\"";
}

void TstPlatform::startDetachedFailures()
{
    QFETCH(QString, commandLine);
    QtDesktop desktop;
    QVERIFY(!desktop.StartDetached(commandLine));
}

void TstPlatform::startDetachedRunsProgramFromPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name that a shell would change: quotes, a blank and a dollar sign.
    const QString target = dir.filePath("a \"b\" $c.txt");
    QtDesktop desktop;
    // "touch" is found on PATH; the quoted name is one argument.
    QVERIFY(desktop.StartDetached("touch " + Quoted(target)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 5000);
    // The exact listing shows that touch received one argument. A split name would leave several
    // files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a \"b\" $c.txt"});
}

void TstPlatform::detachedProgramIsNotAdopted()
{
    // A program that adopts what a killed watchdog leaves still lets the player it
    // starts detached go to init: never a zombie of this program once it ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath("log");
    QtDesktop desktop;
    // Makes this process a subreaper: descendants whose parent has died become its children
    // instead of going to init.
    desktop.AdoptRunOrphans();
    // The setting holds for the whole process and would show up in later tests that count
    // children.
    auto notAdopting = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
    QVERIFY(desktop.StartDetached(HelperCommand("log-signals " + Quoted(log) + " silent 3")));
    QTRY_VERIFY_WITH_TIMEOUT(ChildHelper::ReadSignalLog(log).pid > 0, 5000);
    const int pid = ChildHelper::ReadSignalLog(log).pid;
    GroupKiller killer{ChildHelper::ReadSignalLog(log).pgid};
    // Checked while the program still runs. Were it adopted it would be listed here, and would
    // stay as a zombie after its end until somebody waited for it.
    QVERIFY(!ProcessChecks::ChildrenOf(::getpid()).contains(pid));
    int adopting = 0;
    QCOMPARE(::prctl(PR_GET_CHILD_SUBREAPER, &adopting), 0);
    QCOMPARE(adopting, 1);   // and the program adopts run orphans again
    ::kill(pid, SIGKILL);
}

void TstPlatform::detachedProgramGetsNoDescriptorOfOurs()
{
    // A command started detached (the queue's "When done") prints into nothing and
    // holds none of this program's descriptors: here a pipe made without close-on-exec,
    // whose write end in the command would keep the pipe open.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Plain pipe sets no close-on-exec flag, so both ends would pass to any program started
    // without further care.
    int leaky[2];
    QCOMPARE(::pipe(leaky), 0);
    auto closePipe = qScopeGuard([&] {
        ::close(leaky[0]);
        ::close(leaky[1]);
    });
    const QString list = dir.filePath("fds");
    QtDesktop desktop;
    QVERIFY(desktop.StartDetached(HelperCommand("fds " + Quoted(list))));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 10000);
    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    // Exactly three entries: nothing beyond the standard descriptors, and those lead to /dev/null.
    // They are sorted before, since the order of the listing does not matter.
    QCOMPARE(lines, (QStringList{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

void TstPlatform::fileSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");   // bytes to write, -1: none created
    QTest::addColumn<qint64>("size");
    QTest::newRow("missing") << "missing.bin" << -1 << qint64(-1);
    QTest::newRow("empty file") << "empty.bin" << 0 << qint64(0);
    QTest::newRow("1234 bytes") << "some file.bin" << 1234 << qint64(1234);
    // "." leads to the temporary folder itself. A directory exists but counts as no file, so the
    // answer is -1, while an empty file gives 0.
    QTest::newRow("directory") << "." << -1 << qint64(-1);
    QTest::newRow("empty path") << "" << -1 << qint64(-1);
}

void TstPlatform::fileSize()
{
    QFETCH(QString, name);
    QFETCH(int, bytes);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty name has to stay an empty path; filePath would turn it into the folder's.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (bytes >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file object closes at the end of this block, so the bytes are on disk before the
        // size is asked for.
        f.write(QByteArray(bytes, 'x'));
    }
    QtDesktop desktop;
    QCOMPARE(desktop.FileSize(path), size);
}

void TstPlatform::executableFolderEndsWithSlash()
{
    QtDesktop desktop;
    // With the slash at the end a file name can be appended directly.
    QCOMPARE(desktop.ExecutableFolder(), QCoreApplication::applicationDirPath() + "/");
}

void TstPlatform::timeOfDayIsWholeSeconds()
{
    QtDesktop desktop;
    const QTime before = QTime::currentTime();
    const QTime t = desktop.TimeOfDay();
    QCOMPARE(t.msec(), 0);
    // The same second as the real clock (or the next one, at a boundary; or midnight).
    const int diff = before.secsTo(t);
    // The clock may pass into the next second between the two readings, which gives 1. Across
    // midnight, 23:59:59 to 00:00:00 is -86399, hence the bound of -86000.
    QVERIFY2(diff == 0 || diff == 1 || diff < -86000, qPrintable(t.toString()));
}

void TstPlatform::messageBoxCaptionTextAndIcon_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("withOwner");
    QTest::newRow("error icon, no owner") << int(Platform::MessageIcon::Error) << false;
    QTest::newRow("no icon, owner's window") << int(Platform::MessageIcon::None) << true;
}

void TstPlatform::messageBoxCaptionTextAndIcon()
{
    QFETCH(int, icon);
    QFETCH(bool, withOwner);
    QWidget window;
    // A widget inside the window is passed as the owner, yet the box must belong to the window
    // around it.
    auto* child = new QWidget(&window);
    window.show();

    QString caption, text;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // Starts with a value that is wrong for the row without an owner, so the comparison with null
    // proves that the box was looked at.
    QWidget* shownParent = &window;
    int buttons = 0;
    // Arranged before the message is shown, because ShowMessage returns only after the box has
    // been closed.
    ModalDriver::WhenModal(QString(), [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Another kind of window is closed all the same, so that the call does not wait for ever;
        // the checks below then fail.
        if (!box)
            return w->close();
        caption = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        shownParent = box->parentWidget();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    QtDesktop desktop;
    desktop.ShowMessage(withOwner ? child : nullptr, "File or command not found", Platform::MessageIcon(icon));
    QCOMPARE(caption, QStringLiteral("Trelvano"));
    QCOMPARE(text, QStringLiteral("File or command not found"));
    QCOMPARE(shownIcon, icon == int(Platform::MessageIcon::Error) ? QMessageBox::Critical : QMessageBox::NoIcon);
    QCOMPARE(buttons, 1);
    QCOMPARE(shownParent, withOwner ? &window : nullptr);
}

void TstPlatform::inputBoxAnswersAndCancel()
{
    QtDesktop desktop;
    QString caption, label, prefilled;
    // The texts are copied while the dialog is open, then an answer is typed and accepted.
    // InputBox blocks in the meantime, so this is set up first.
    ModalDriver::WhenModal(QString(), [&](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        label = dialog->labelText();
        prefilled = dialog->textValue();
        dialog->setTextValue("typed name");
        dialog->accept();
    });
    QCOMPARE(desktop.InputBox(nullptr, "Enter name", "Clip Name", "2024_1_2:: in.mp4"), QStringLiteral("typed name"));
    QCOMPARE(caption, QStringLiteral("Clip Name"));
    QCOMPARE(label, QStringLiteral("Enter name"));
    QCOMPARE(prefilled, QStringLiteral("2024_1_2:: in.mp4"));

    // Cancelling gives an empty string and not the text that was proposed.
    ModalDriver::WhenModal(QString(), [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QCOMPARE(desktop.InputBox(nullptr, "Enter name", "Clip Name", "prefilled"), QString());
}

void TstPlatform::openFolderAndEditorUseFileUrls()
{
    // No xdg-open: the folder goes through the desktop services too.
    QTemporaryDir empty;
    // A PATH that leads to an empty folder keeps a real xdg-open from being found.
    PathOnly path(empty.path());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QtDesktop desktop;
    // In a URL "#" would begin the fragment and "?" the query. The paths come back whole below, so
    // they were turned into URLs as files and not pasted in as text.
    desktop.OpenFolder("/tmp/a #1 ?x/");
    desktop.OpenInTextEditor(nullptr, "/tmp/My Clips #2/MyCliplist.ini");
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[0].toLocalFile(), QStringLiteral("/tmp/a #1 ?x/"));
    QCOMPARE(catcher.urls[1].toLocalFile(), QStringLiteral("/tmp/My Clips #2/MyCliplist.ini"));
}

void TstPlatform::selectInFileManagerOverDBus()
{
    if (bus.address.isEmpty())
        QSKIP("dbus-daemon is not available");
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    QDBusConnection fm = QDBusConnection::connectToBus(QString::fromUtf8(bus.address), "fake-file-manager");
    QVERIFY(fm.isConnected());
    FakeFileManager manager;
    // The object is there before the name is taken, so a call that reaches the service finds it.
    QVERIFY(fm.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    QVERIFY(fm.registerService("org.freedesktop.FileManager1"));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QtDesktop desktop;
    desktop.SelectInFileManager(nullptr, "/tmp/dir with blank/ä #1.mp4");
    QTRY_COMPARE(manager.calls.size(), 1);
    // The path is percent-encoded as UTF-8: the blank as %20, ä as its two bytes %C3%A4 and # as
    // %23.
    QCOMPARE(manager.calls[0], QStringList{"file:///tmp/dir%20with%20blank/%C3%A4%20%231.mp4"});
    // Leaves time for a fallback that should not happen: with the file manager answering, the
    // folder must not be opened as well.
    QTest::qWait(100);
    QCOMPARE(catcher.urls.size(), 0);

    // Nobody answers: the folder opens instead (through the desktop services, there
    // being no xdg-open on PATH).
    QVERIFY(fm.unregisterService("org.freedesktop.FileManager1"));
    fm.unregisterObject("/org/freedesktop/FileManager1");
    QTemporaryDir empty;
    PathOnly path(empty.path());
    desktop.SelectInFileManager(nullptr, "/tmp/dir with blank/ä #1.mp4");
    QTRY_COMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toLocalFile(), QStringLiteral("/tmp/dir with blank"));
    QCOMPARE(manager.calls.size(), 1);
    QDesktopServices::unsetUrlHandler("file");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

void TstPlatform::notifyOverDBus()
{
    if (bus.address.isEmpty())
        QSKIP("dbus-daemon is not available");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QtDesktop desktop;

    // Nobody answers: nothing happens, and nothing is left pending for later.
    desktop.Notify("Queue finished", "nobody listens");

    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(bus.address), "fake-notifications");
    QVERIFY(service.isConnected());
    FakeNotifications notifications;
    QVERIFY(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService("org.freedesktop.Notifications"));
    desktop.Notify("Queue finished", "3 jobs done, 1 failed");
    // Exactly one call: the notification sent before the service existed was dropped and not
    // delivered late.
    QTRY_COMPARE(notifications.calls.size(), 1);
    QCOMPARE(notifications.calls[0].app, QStringLiteral("Trelvano"));
    QCOMPARE(notifications.calls[0].summary, QStringLiteral("Queue finished"));
    QCOMPARE(notifications.calls[0].body, QStringLiteral("3 jobs done, 1 failed"));
    QVERIFY(service.unregisterService("org.freedesktop.Notifications"));
    service.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
}

void TstPlatform::askChoice_data()
{
    // The answer is the button's position in the list given, counted from 0, so "Skip those" is 1.
    // The last two arguments of AskChoice name the buttons for Enter (2, "Rename") and Esc (3,
    // "Cancel").
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("a button") << "Skip those" << 1;
    QTest::newRow("Enter takes the default") << "Enter" << 2;
    QTest::newRow("Esc takes the escape button") << "Esc" << 3;
}

void TstPlatform::askChoice()
{
    QFETCH(QString, press);
    QFETCH(int, answer);
    QtDesktop desktop;
    QString shownText;
    // Set up before the call, which blocks until the box is answered. The box is picked by the
    // name "AskChoice".
    ModalDriver::WhenModal(QStringLiteral("AskChoice"), [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        shownText = box->windowTitle() + "|" + box->text();
        // The keys go to the box itself, so the row checks which buttons it treats as default and
        // escape.
        if (press == "Enter" || press == "Esc") {
            QTest::keyClick(box, press == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == press)
                button->click();
        }
    });
    QCOMPARE(desktop.AskChoice(nullptr, "2 outputs exist.", {"Replace all", "Skip those", "Rename", "Cancel"}, 2, 3),
             answer);
    QCOMPARE(shownText, QStringLiteral("Trelvano|2 outputs exist."));
}

// Runs as a separate process, because this one is already connected to the private bus and a new
// address in the environment would not change that.
void TstPlatform::selectInFileManagerWithoutBusOpensFolder()
{
    QProcess role;
    QProcessEnvironment env = RoleEnvironment("select");
    env.insert("TST_PATH", "/tmp/no bus/clip.mp4");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trelvano-test-bus");
    env.remove("DISPLAY");
    // The folder is only for the PATH below and is removed at the end of the test, so it must
    // outlive the role.
    QTemporaryDir empty; // no xdg-open: the desktop services take the folder
    env.insert("PATH", empty.path());
    StartRole(role, env);
    QVERIFY(role.waitForFinished(10000));
    QCOMPARE(role.exitCode(), 0);
    QCOMPARE(role.readAllStandardOutput(), QByteArray("file:///tmp/no%20bus\n"));
}

// xdg-open that finds no program ends with an error, which QDesktopServices never
// sees: the caller is told, once; an xdg-open that opens the folder tells nothing.
void TstPlatform::fileManagerThatDoesNotAnswer_data()
{
    // Each way of opening is tried with an xdg-open that succeeds, one that fails and, for a
    // folder, with none. Only a failure may be told to the caller.
    QTest::addColumn<QString>("how");  // "folder", "select without a bus"
    QTest::addColumn<int>("exitCode"); // of xdg-open; -1: none on PATH
    QTest::addColumn<bool>("told");
    QTest::newRow("folder, opened") << "folder" << 0 << false;
    QTest::newRow("folder, no method (3)") << "folder" << 3 << true;
    QTest::newRow("folder, action failed (4)") << "folder" << 4 << true;
    QTest::newRow("folder, no xdg-open nor services") << "folder" << -1 << true;
    QTest::newRow("select without a bus, opened") << "select" << 0 << false;
    QTest::newRow("select without a bus, no method") << "select" << 3 << true;
}

void TstPlatform::fileManagerThatDoesNotAnswer()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    QTemporaryDir bin;
    QVERIFY(WriteFakeXdgOpen(bin, exitCode));
    const QString folder = "/tmp/a folder #1/";
    if (how == "folder") {
        // Changes PATH in this process for this branch only. The role in the other branch gets the
        // folder through its own environment.
        PathOnly path(bin.path());
        QtDesktop desktop;
        int calls = 0;
        desktop.OpenFolder(folder, [&calls] { ++calls; });
        if (told) {
            QTRY_COMPARE(calls, 1);
        } else {
            // The noted argument proves that the script ran. The 200 ms after it give a wrong
            // callback time to arrive.
            QTRY_VERIFY(QFileInfo::exists(bin.filePath("opened")));
            QTest::qWait(200);
            QCOMPARE(calls, 0);
        }
    } else {
        QProcess role;
        QProcessEnvironment env = RoleEnvironment("select");
        env.insert("TST_PATH", folder + "clip.mp4");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trelvano-test-bus");
        env.remove("DISPLAY");
        env.insert("PATH", bin.path());
        StartRole(role, env);
        QVERIFY(role.waitForFinished(10000));
        QCOMPARE(role.exitCode(), 0);
        // Success is silent: with the folder opened by xdg-open the role prints neither a URL nor
        // the complaint.
        QCOMPARE(role.readAllStandardOutput(), told ? QByteArray("nobody answered\n") : QByteArray());
    }
    if (exitCode >= 0) {
        // Compared as a whole, so it also shows that xdg-open was called a single time.
        QFile opened(bin.filePath("opened"));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // The folder as given; the selected file's folder without the end slash.
        QCOMPARE(opened.readAll(), how == "folder" ? QByteArray("file:///tmp/a%20folder%20%231/\n")
                                                   : QByteArray("file:///tmp/a%20folder%20%231\n"));
    }
}

void TstPlatform::recordingDesktopInstallsAndRecords()
{
    Platform::Desktop* before = &Platform::Current();
    QVERIFY(dynamic_cast<RecordingDesktop*>(before) == nullptr);
    {
        // Installs itself on construction. The block around it ends its life before the last
        // check, which expects the earlier desktop back.
        RecordingDesktop rec;
        QCOMPARE(&Platform::Current(), static_cast<Platform::Desktop*>(&rec));
        Platform::Desktop& d = Platform::Current();

        QWidget window;
        auto* child = new QWidget(&window);
        QStringList seen;
        rec.onMessage = [&](const RecordingDesktop::Message& m) { seen << m.text; };
        d.ShowMessage(child, "Command Line empty", Platform::MessageIcon::Error);
        d.ShowMessage(nullptr, "plain", Platform::MessageIcon::None);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[0].text, QStringLiteral("Command Line empty"));
        QCOMPARE(rec.messages[0].icon, Platform::MessageIcon::Error);
        // The owner recorded is the window around the widget that was passed, as with the real
        // message box.
        QCOMPARE(rec.messages[0].owner, &window);
        QCOMPARE(rec.messages[1].icon, Platform::MessageIcon::None);
        QCOMPARE(rec.messages[1].owner, nullptr);
        QCOMPARE(seen, (QStringList{"Command Line empty", "plain"}));

        // The answers are used up in order. The third request finds none left and gets an empty
        // string, the same as a cancelled box, but it is recorded too.
        rec.inputAnswers = QStringList{"first", "second"};
        QCOMPARE(d.InputBox(nullptr, "p1", "t1", "d1"), QStringLiteral("first"));
        QCOMPARE(d.InputBox(nullptr, "p2", "t2", "d2"), QStringLiteral("second"));
        QCOMPARE(d.InputBox(nullptr, "p3", "t3", "d3"), QString());
        QCOMPARE(rec.inputRequests.size(), 3);
        QCOMPARE(rec.inputRequests[2].prompt, QStringLiteral("p3"));
        QCOMPARE(rec.inputRequests[2].title, QStringLiteral("t3"));
        QCOMPARE(rec.inputRequests[2].defaultAnswer, QStringLiteral("d3"));

        QVERIFY(d.StartDetached("ffplay \"a b.mp4\""));
        // A start that is made to fail is still recorded, so a test can check the command in both
        // cases.
        rec.startDetachedSucceeds = false;
        QVERIFY(!d.StartDetached("ffplay \"c.mp4\""));
        QCOMPARE(rec.startedDetached, (QStringList{"ffplay \"a b.mp4\"", "ffplay \"c.mp4\""}));

        d.OpenFolder("/x/");
        d.SelectInFileManager(nullptr, "/x/y.mp4");
        d.OpenInTextEditor(nullptr, "/x/MyCliplist.ini");
        QCOMPARE(rec.openedFolders, QStringList{"/x/"});
        QCOMPARE(rec.selectedFiles, QStringList{"/x/y.mp4"});
        QCOMPARE(rec.openedInEditor, QStringList{"/x/MyCliplist.ini"});

        QCOMPARE(d.TimeOfDay().msec(), 0);   // real clock while unset
        rec.timeOfDay = QTime(23, 59, 58);
        rec.today = QDate(2024, 2, 29);
        QCOMPARE(d.TimeOfDay(), QTime(23, 59, 58));
        QCOMPARE(d.Today(), QDate(2024, 2, 29));

        QCOMPARE(d.ExecutableFolder(), QCoreApplication::applicationDirPath() + "/");
        rec.executableFolder = "/portable/";
        QCOMPARE(d.ExecutableFolder(), QStringLiteral("/portable/"));

        // Only counted here, so a test can go through the program's end and carry on.
        d.EndProcess();
        d.EndProcess();
        QCOMPARE(rec.endProcessCalls, 2);

        // Child processes stay real.
        const SpawnResult r = d.Spawn(HelperCommand("text real"));
        QVERIFY(r.Started());
        char buffer[16];
        // The read end does not block, so without this wait the read could come before the child
        // has written its four bytes.
        WaitReadable(r.readFd);
        QCOMPARE(d.ReadChunk(r.readFd, buffer, sizeof buffer), 4);
        Reap(d, r.pid);
    }
    QCOMPARE(&Platform::Current(), before);
}

void TstPlatform::findProgram_data()
{
    QTest::addColumn<QString>("onPath");   // what the folder on PATH holds: "runnable", "text", ""
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "path": the one in that folder; else the path itself
    QTest::newRow("on PATH first") << "runnable" << "ffmpeg" << "path";
    // A file of the right name without execute permission is passed over, and the search goes on
    // to /usr/bin.
    QTest::newRow("a file on PATH that does not run") << "text" << "ffmpeg" << "/usr/bin/ffmpeg";
    QTest::newRow("not on PATH, in /usr/bin") << "" << "ffmpeg" << "/usr/bin/ffmpeg";
    QTest::newRow("nowhere") << "" << "trelvano-no-such-tool" << "";
    // Only bare names are looked up. A name with a slash gives an empty result even when that file
    // exists.
    QTest::newRow("a path is no name") << "" << "/usr/bin/ffmpeg" << "";
}

// The tools a desktop launcher's PATH misses are looked for where Debian puts them.
void TstPlatform::findProgram()
{
    QFETCH(QString, onPath);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    if (expected == "/usr/bin/ffmpeg" && !QFileInfo(expected).isExecutable())
        QSKIP("no /usr/bin/ffmpeg here");
    QTemporaryDir bin;
    const QString inBin = bin.filePath(name);
    if (!onPath.isEmpty()) {
        QFile file(inBin);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (onPath == "runnable")
            QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    QtDesktop desktop;
    const QString found = desktop.FindProgram(name);
    // Put back before the comparison, because a failing check returns at once and would leave the
    // later tests with the temporary PATH.
    qputenv("PATH", path);
    QCOMPARE(found, expected == "path" ? inBin : expected);
}

// One executable serves as the test and as the processes it starts. The role is decided first,
// since each role creates its own application object and none of them needs the private bus.
int main(int argc, char** argv)
{
    const QString role = qEnvironmentVariable("TST_PLATFORM_ROLE");
    if (role == QLatin1String("parent"))
        return RunParentRole(argc, argv);
    if (role == QLatin1String("select"))
        return RunSelectRole(argc, argv);
    if (role == QLatin1String("quitwait"))
        return RunQuitWaitRole(argc, argv);
    if (role == QLatin1String("signals"))
        return RunSignalsRole(argc, argv);

    // Has to come before QApplication, so that Qt's session connection finds the address of the
    // private bus.
    StartPrivateBus();
    std::atexit(StopPrivateBus);   // also when QTest exits early (-functions, fatal failure)
    int result;
    {
        // The block destroys the test object and the application before main returns, and so
        // before the exit handler stops the bus.
        QApplication app(argc, argv);
        TstPlatform test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_platform.moc"
