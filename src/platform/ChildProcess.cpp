// Child processes for the command runner.
//
// The process tree of one run:
//
//   trelvano --posix_spawn--> trelvano-watchdog --posix_spawn--> child (own group)
//
//   control socket  trelvano -> watchdog   Stop, End; its end: the program is gone
//   report pipe     watchdog -> trelvano   started / not started, then how the child
//                                          ended; its end: the run is over
//   output pipe     child    -> trelvano   stdout and stderr joined
//
// The watchdog (Watchdog.cpp) is the child's parent and a child subreaper, so even a
// setsid descendant comes back to it when its own parent ends. It alone signals the
// run: one SIGINT to the child's group, whether this program stopped the run, died
// (the control socket ends; SIGKILL included) or saw the output end with the child
// still there; SIGKILL after one grace of 5 s; then it kills and reaps whatever is
// left and exits. The watchdog sits in a group of its own with every signal blocked,
// so a signal to the program's group (Ctrl-C in a terminal) does not reach it.
//
// posix_spawn starts the watchdog without copying this process's page tables, and no
// copy of this process lives on during the run to turn its writes into copy-on-write
// faults. When the watchdog program cannot be found, a fork of this process runs the
// same watchdog code (async-signal-safe, so a fork of a threaded program may run it).

#include "QtDesktop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Watchdog.h"
#include "WatchdogProtocol.h"

extern char** environ;

namespace {

using WatchdogProtocol::Report;

struct Run {
    pid_t child = -1;
    pid_t watchdog = -1;
    int control = -1;
    int reports = -1;
    int output = -1;
    bool stopSent = false;
    bool endSent = false;
    bool haveEnd = false;
    bool over = false;   // the watchdog is gone and reaped
    Platform::ChildEnd end;
    std::unique_ptr<QSocketNotifier> reportNotifier;
    std::unique_ptr<QSocketNotifier> drainNotifier;
    QList<QEventLoop*> loops;
};

QHash<int, std::shared_ptr<Run>> runs;

// Waits in progress, innermost last. Kept process-wide so that any desktop
// instance can interrupt them.
struct ActiveWait {
    QEventLoop* loop;
    QSocketNotifier* notifier;
    bool interrupted;
};
QList<ActiveWait*> activeWaits;

bool watchdogChosen = false;
QString watchdogProgram;

void CloseQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Keeps descriptors clear of 0..2, which the watchdog's start-up maps onto.
bool AboveStdio(int* fd)
{
    if (*fd > 2)
        return true;
    const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(*fd);
    *fd = moved;
    errno = error;
    return moved >= 0;
}

// A new pair moved above 0..2; on failure both ends are closed, errno kept.
bool BothAboveStdio(int fds[2])
{
    if (AboveStdio(&fds[0]) && AboveStdio(&fds[1]))
        return true;
    const int error = errno;
    CloseQuietly(fds[0]);
    CloseQuietly(fds[1]);
    errno = error;
    return false;
}

bool MakePipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    return BothAboveStdio(fds);
}

bool MakeSocket(int fds[2])
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    return BothAboveStdio(fds);
}

void SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

pid_t WaitPid(pid_t pid, int* status = nullptr)
{
    pid_t r;
    do {
        r = ::waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

Platform::SpawnResult Failed(Platform::SpawnResult::Failure failure, int error)
{
    Platform::SpawnResult r;
    r.failure = failure;
    r.error = error;
    return r;
}

bool PollReadable(int fd, int timeout)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeout);
    } while (r < 0 && errno == EINTR);
    // A closed writer (POLLHUP) or a bad descriptor also ends the wait: the read reports it.
    return r != 0;
}

void SendControl(Run& run, char byte)
{
    ssize_t n;
    do {
        n = ::send(run.control, &byte, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
}

// The watchdog's own descriptors (control 0, reports 1, output 2), in a fork of this process.
[[noreturn]] void EnterWatchdog(int control, int reports, int output, WatchdogPlan* plan)
{
    ::setpgid(0, 0);
    const int c = ::fcntl(control, F_DUPFD, 3);
    const int r = ::fcntl(reports, F_DUPFD, 3);
    const int o = ::fcntl(output, F_DUPFD, 3);
    if (c < 0 || r < 0 || o < 0 || ::dup2(c, 0) < 0 || ::dup2(r, 1) < 0 || ::dup2(o, 2) < 0)
        ::_exit(127);
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    }
    RunWatchdog(plan);
}

// Starts the watchdog program with its descriptors where the protocol wants them, in
// a process group of its own, every signal blocked; an errno.
int SpawnWatchdogProgram(const char* watchdog, char* const* argv, int control, int reports, int output, pid_t* pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int e = ::posix_spawn_file_actions_init(&actions);
    if (e != 0)
        return e;
    e = ::posix_spawnattr_init(&attributes);
    if (e != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return e;
    }
    sigset_t all;
    sigfillset(&all);
    const bool ok = ::posix_spawn_file_actions_adddup2(&actions, control, 0) == 0
                    && ::posix_spawn_file_actions_adddup2(&actions, reports, 1) == 0
                    && ::posix_spawn_file_actions_adddup2(&actions, output, 2) == 0
                    && ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
                    && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK
                                                                   | POSIX_SPAWN_SETSIGDEF) == 0
                    && ::posix_spawnattr_setpgroup(&attributes, 0) == 0
                    && ::posix_spawnattr_setsigmask(&attributes, &all) == 0
                    && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0;
    e = ok ? ::posix_spawn(pid, watchdog, &actions, &attributes, argv, environ) : ENOMEM;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return e;
}

// The same watchdog in a fork of this program; an errno.
int ForkWatchdog(const char* path, char* const* childArgv, int control, int reports, int output, pid_t* pid)
{
    WatchdogPlan plan;
    if (!PrepareWatchdogPlan(&plan, path, childArgv, environ))
        return ENOMEM;
    // No handler of this program may run in the fork before it blocks everything.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    *pid = ::fork();
    if (*pid == 0)
        EnterWatchdog(control, reports, output, &plan);
    const int e = *pid < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::posix_spawn_file_actions_destroy(&plan.actions);
    ::posix_spawnattr_destroy(&plan.attributes);
    return e;
}

void DecodeStatus(int status, bool terminated, Platform::ChildEnd* end)
{
    end->terminated = terminated;
    if (WIFSIGNALED(status)) {
        end->how = Platform::ChildEnd::How::Signalled;
        end->signal = WTERMSIG(status);
    } else {
        end->how = Platform::ChildEnd::How::Exited;
        end->code = WEXITSTATUS(status);
    }
}

void RunOver(Run& run)
{
    if (run.over)
        return;
    WaitPid(run.watchdog);
    if (!run.haveEnd) {
        // The watchdog was killed from outside: nobody else guards the group now.
        ::kill(-run.child, SIGKILL);
        run.end = Platform::ChildEnd{};
        run.end.how = Platform::ChildEnd::How::Signalled;
        run.end.signal = SIGKILL;
    }
    run.over = true;
    if (run.reportNotifier)
        run.reportNotifier->setEnabled(false);
    if (run.drainNotifier)
        run.drainNotifier->setEnabled(false);
    for (QEventLoop* loop : std::as_const(run.loops))
        loop->quit();
}

void ReadReports(Run& run)
{
    for (;;) {
        Report report;
        const ssize_t n = ::read(run.reports, &report, sizeof report);
        if (n == sizeof report) {
            if (report.kind == Report::Ended) {
                DecodeStatus(report.value, report.terminated != 0, &run.end);
                run.haveEnd = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        RunOver(run);   // the watchdog has exited
        return;
    }
}

// Reads and drops what the child still writes, so that it never blocks on a full pipe;
// a few reads at a time, so that a child that floods on cannot hold the window.
void Drain(Run& run)
{
    static char sink[65536];
    for (int reads = 0; reads < 4; ++reads) {
        const ssize_t n = ::read(run.output, sink, sizeof sink);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN) {
            if (run.drainNotifier)
                run.drainNotifier->setEnabled(false);
            run.output = -1;   // at its end; the caller still closes it
        }
        return;
    }
}

// Until the watchdog is gone, without window events.
void AwaitBlocking(Run& run)
{
    while (!run.over) {
        pollfd fds[2] = {{run.reports, POLLIN, 0}, {run.output, POLLIN, 0}};
        const nfds_t count = run.output >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            break;
        if (count == 2 && fds[1].revents != 0)
            Drain(run);
        if (fds[0].revents != 0)
            ReadReports(run);
    }
}

void Await(const std::shared_ptr<Run>& run)
{
    if (run->over)
        return;
    if (!QCoreApplication::instance()) {
        AwaitBlocking(*run);
        return;
    }
    Run* r = run.get();
    if (!run->reportNotifier) {
        run->reportNotifier = std::make_unique<QSocketNotifier>(run->reports, QSocketNotifier::Read);
        QObject::connect(run->reportNotifier.get(), &QSocketNotifier::activated, run->reportNotifier.get(),
                         [r] { ReadReports(*r); });
        if (run->output >= 0) {
            run->drainNotifier = std::make_unique<QSocketNotifier>(run->output, QSocketNotifier::Read);
            QObject::connect(run->drainNotifier.get(), &QSocketNotifier::activated, run->drainNotifier.get(),
                             [r] { Drain(*r); });
        }
    }
    ReadReports(*run);
    if (run->over)
        return;
    QEventLoop loop;
    run->loops.append(&loop);
    loop.exec();
    // QCoreApplication::exit() ends every running loop and refuses new ones until the
    // main loop has returned; the run is not over for that, so keep handling events.
    while (!run->over)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run->loops.removeOne(&loop);
}

void Release(int pid, const std::shared_ptr<Run>& run)
{
    auto it = runs.find(pid);
    if (it == runs.end() || it.value() != run)
        return;   // a nested wait released it already
    runs.erase(it);
    run->reportNotifier.reset();
    run->drainNotifier.reset();
    CloseQuietly(run->control);
    CloseQuietly(run->reports);
    run->control = run->reports = -1;
}

} // namespace

void QtDesktop::SetWatchdogProgram(const QString& path)
{
    watchdogProgram = path;
    watchdogChosen = true;
}

QString QtDesktop::WatchdogProgram()
{
    if (!watchdogChosen) {
        watchdogProgram =
            WatchdogFor(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
        watchdogChosen = true;
    }
    return watchdogProgram;
}

QString QtDesktop::WatchdogFor(const QString& programFolder)
{
    // Beside the program (a portable install, the build), where an installed program
    // has it, then the one of the build (tests and benchmarks live elsewhere).
    const QString name = QStringLiteral("trelvano-watchdog");
    QStringList candidates;
    if (!programFolder.isEmpty())
        candidates << programFolder + u'/' + name << programFolder + QStringLiteral("/../libexec/trelvano/") + name;
    candidates << QStringLiteral(TRELVANO_WATCHDOG_BUILT);
    for (const QString& path : std::as_const(candidates)) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

Platform::SpawnResult QtDesktop::Spawn(const QString& commandLine)
{
    using Failure = Platform::SpawnResult::Failure;

    const QStringList tokens = Platform::SplitCommandLine(commandLine);
    if (tokens.isEmpty())
        return Failed(Failure::Start, ENOENT);
    int error = 0;
    const QString program = ResolveProgram(tokens.first(), &error);
    if (program.isEmpty())
        return Failed(Failure::Start, error);

    // Everything the watchdog needs, built before it starts: its own path (when it is
    // a program), the child's path, then the child's arguments.
    const QByteArray watchdog = QFile::encodeName(WatchdogProgram());
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(tokens.size());
    for (const QString& t : tokens)
        argBytes.push_back(t.toUtf8());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(watchdog.constData()));
    argv.push_back(const_cast<char*>(path.constData()));
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], control[2], reports[2];
    if (!MakePipe(out))
        return Failed(Failure::Pipe, errno);
    if (!MakeSocket(control)) {
        const int e = errno;
        CloseQuietly(out[0]);
        CloseQuietly(out[1]);
        return Failed(Failure::Pipe, e);
    }
    if (!MakePipe(reports)) {
        const int e = errno;
        for (int fd : {out[0], out[1], control[0], control[1]})
            CloseQuietly(fd);
        return Failed(Failure::Pipe, e);
    }
    auto closeAll = [&] {
        for (int fd : {out[0], out[1], control[0], control[1], reports[0], reports[1]})
            CloseQuietly(fd);
    };

    // The watchdog program; a fork of this program when that cannot start.
    pid_t watchdogPid = -1;
    int e = watchdog.isEmpty() ? ENOENT
                               : SpawnWatchdogProgram(watchdog.constData(), argv.data(), control[1], reports[1],
                                                      out[1], &watchdogPid);
    if (e != 0)
        e = ForkWatchdog(path.constData(), argv.data() + 2, control[1], reports[1], out[1], &watchdogPid);
    if (e != 0) {
        closeAll();
        return Failed(Failure::Start, e);
    }
    CloseQuietly(out[1]);
    CloseQuietly(control[1]);
    CloseQuietly(reports[1]);
    out[1] = control[1] = reports[1] = -1;

    // The first report says whether the child started.
    Report first;
    ssize_t n;
    do {
        n = ::read(reports[0], &first, sizeof first);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof first || first.kind != Report::Started) {
        const int e = n == sizeof first && first.kind == Report::NotStarted ? first.value : ECHILD;
        // The watchdog ends by itself once it has said so; a broken one is ended here.
        CloseQuietly(control[0]);
        if (n != sizeof first)
            ::kill(watchdogPid, SIGKILL);
        WaitPid(watchdogPid);
        CloseQuietly(out[0]);
        CloseQuietly(reports[0]);
        return Failed(Failure::Start, e ? e : ENOEXEC);
    }

    SetNonBlocking(out[0]);
    SetNonBlocking(reports[0]);
    auto run = std::make_shared<Run>();
    run->child = first.value;
    run->watchdog = watchdogPid;
    run->control = control[0];
    run->reports = reports[0];
    run->output = out[0];
    runs.insert(run->child, run);

    Platform::SpawnResult r;
    r.pid = run->child;
    r.readFd = out[0];
    return r;
}

bool QtDesktop::WaitReadable(int fd)
{
    if (PollReadable(fd, 0))
        return true;
    if (!QCoreApplication::instance())
        return PollReadable(fd, -1);

    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    ActiveWait wait{&loop, &notifier, false};
    bool ready = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        ready = true;
        notifier.setEnabled(false);
        loop.quit();
    });
    activeWaits.append(&wait);
    loop.exec();
    // QCoreApplication::exit() ends every running loop, and refuses new ones until the
    // main loop has returned; the run is not over for that, so keep handling events.
    while (!ready && !wait.interrupted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    activeWaits.removeOne(&wait);
    return ready && !wait.interrupted;
}

void QtDesktop::InterruptWait()
{
    // Every active wait ends; callers re-check their own state, so a wait that
    // belonged to another run just goes round again. With no wait active this
    // does nothing: the caller's own state already stops its loop.
    for (ActiveWait* w : std::as_const(activeWaits)) {
        w->interrupted = true;
        // Off before the caller closes the descriptor it watches.
        w->notifier->setEnabled(false);
        w->loop->quit();
    }
}

qint64 QtDesktop::ReadChunk(int fd, char* buffer, qint64 size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Platform::NothingYet;
    return n;
}

void QtDesktop::Terminate(int pid)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run || run->stopSent || run->over)
        return;
    run->stopSent = true;
    SendControl(*run, WatchdogProtocol::Stop);
}

Platform::ChildEnd QtDesktop::Reap(int pid)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run)
        return {};
    if (!run->endSent && !run->over) {
        run->endSent = true;
        SendControl(*run, WatchdogProtocol::End);
    }
    Await(run);
    Release(pid, run);
    return run->end;
}

void QtDesktop::CloseHandle(int fd)
{
    CloseQuietly(fd);
}

void QtDesktop::EndProcess()
{
    // Runs that were not ended through their runner: the same one signal and grace,
    // waited for here, so that no child is cut short by this program's end.
    const QList<std::shared_ptr<Run>> live = runs.values();
    for (const std::shared_ptr<Run>& run : live) {
        if (!run->stopSent && !run->over) {
            run->stopSent = true;
            SendControl(*run, WatchdogProtocol::Stop);
        }
    }
    for (const std::shared_ptr<Run>& run : live) {
        run->reportNotifier.reset();
        run->drainNotifier.reset();
        AwaitBlocking(*run);
    }
    std::fflush(nullptr);
    ::_exit(0);
}
