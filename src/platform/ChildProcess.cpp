// Child processes for the command runner.
//
// Each run is two forks: the child itself, in a process group of its own, and a
// watchdog that holds the read end of a "lifeline" pipe whose only writer is this
// program. The watchdog's read returns when this program closes the lifeline
// (Reap) or dies in any way, SIGKILL included; it then kills the child's whole
// group, grandchildren too. PR_SET_PDEATHSIG alone only reaches the direct child.
//
// Between fork and exec (or _exit) only async-signal-safe calls run: every
// allocation (argv, paths) happens before the fork.

#include "QtDesktop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Guard {
    pid_t watchdog = -1;
    int lifeline = -1;   // write end; closing it releases the watchdog
};

QMutex guardsMutex;
QHash<int, Guard> guards;

// Waits in progress, innermost last. Kept process-wide so that any desktop
// instance can interrupt them.
struct ActiveWait {
    QEventLoop* loop;
    QSocketNotifier* notifier;
    bool interrupted;
};
QList<ActiveWait*> activeWaits;

void CloseQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

pid_t WaitPid(pid_t pid)
{
    pid_t r;
    do {
        r = ::waitpid(pid, nullptr, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Closes every descriptor from `first` up; close_range when the kernel has it.
void CloseFrom(int first, int limit)
{
    if (::close_range(first, ~0U, 0) == 0)
        return;
    for (int fd = first; fd < limit; ++fd)
        ::close(fd);
}

void SleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void ReportAndExit(int errorFd, int error)
{
    ssize_t r;
    do {
        r = ::write(errorFd, &error, sizeof error);
    } while (r < 0 && errno == EINTR);
    ::_exit(127);
}

struct ChildPlan {
    const char* path;
    char* const* argv;
    int outWrite;
    int errorWrite;
    pid_t parent;
};

[[noreturn]] void RunChild(const ChildPlan& plan)
{
    // Dispositions a Qt program may have changed (SIGPIPE ignored, ...) back to default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != plan.parent)
        ::_exit(127);   // the program died before the death signal was armed

    // Move our pipe ends clear of 0..2 first, so that no dup2 below can clobber them.
    const int errorFd = ::fcntl(plan.errorWrite, F_DUPFD_CLOEXEC, 10);
    if (errorFd < 0)
        ReportAndExit(plan.errorWrite, errno);
    const int out = ::fcntl(plan.outWrite, F_DUPFD_CLOEXEC, 10);
    if (out < 0)
        ReportAndExit(errorFd, errno);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0)
        ReportAndExit(errorFd, errno);
    if (null == 0) {
        ::fcntl(0, F_SETFD, 0);
    } else if (::dup2(null, 0) < 0) {
        ReportAndExit(errorFd, errno);
    }
    if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        ReportAndExit(errorFd, errno);
    // Nothing else of this program leaks into the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

    ::execve(plan.path, plan.argv, environ);
    ReportAndExit(errorFd, errno);
}

[[noreturn]] void RunWatchdog(int lifelineRead, pid_t group, pid_t parent, int fdLimit)
{
    // Deaf to every signal that could end it early, and in a group of its own, so
    // that even a SIGKILL to the program's whole group leaves it to do its work.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::setpgid(0, 0);

    if (lifelineRead != 0 && ::dup2(lifelineRead, 0) < 0)
        ::_exit(1);
    // Holding any other descriptor would keep the child's pipe or another run's lifeline open.
    CloseFrom(1, fdLimit);

    char byte;
    for (;;) {
        const ssize_t n = ::read(0, &byte, 1);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    if (::getppid() != parent) {
        // The program died: give the group a moment to end on SIGTERM (ffmpeg then
        // finishes its output file), then make sure.
        ::kill(-group, SIGTERM);
        for (int i = 0; i < 30; ++i) {
            SleepMs(10);
            if (::kill(-group, 0) != 0)
                ::_exit(0);
        }
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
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

} // namespace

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

    // Everything the children need, built before the fork.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(tokens.size());
    for (const QString& t : tokens)
        argBytes.push_back(t.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    rlimit rl{};
    int fdLimit = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        fdLimit = int(qMin<rlim_t>(rl.rlim_cur, 1 << 20));

    int out[2], err[2], life[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return Failed(Failure::Pipe, errno);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        CloseQuietly(out[0]);
        CloseQuietly(out[1]);
        return Failed(Failure::Pipe, e);
    }
    if (::pipe2(life, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {out[0], out[1], err[0], err[1]})
            CloseQuietly(fd);
        return Failed(Failure::Pipe, e);
    }

    const pid_t parent = ::getpid();
    const ChildPlan plan{path.constData(), argv.data(), out[1], err[1], parent};
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        for (int fd : {out[0], out[1], err[0], err[1], life[0], life[1]})
            CloseQuietly(fd);
        return Failed(Failure::Start, e);
    }
    if (pid == 0)
        RunChild(plan);
    // Both sides set the group, so it exists whichever runs first.
    ::setpgid(pid, pid);

    const pid_t watchdog = ::fork();
    if (watchdog == 0)
        RunWatchdog(life[0], pid, parent, fdLimit);
    const int watchdogError = errno;
    CloseQuietly(out[1]);
    CloseQuietly(err[1]);
    CloseQuietly(life[0]);

    if (watchdog < 0) {
        // Unguarded children are not allowed to run.
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        WaitPid(pid);
        for (int fd : {out[0], err[0], life[1]})
            CloseQuietly(fd);
        return Failed(Failure::Start, watchdogError);
    }

    // The error pipe closes without data when exec succeeded.
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(err[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    CloseQuietly(err[0]);

    {
        QMutexLocker lock(&guardsMutex);
        guards.insert(pid, Guard{watchdog, life[1]});
    }
    if (n == sizeof execError) {
        Reap(pid);
        CloseQuietly(out[0]);
        return Failed(Failure::Start, execError ? execError : ENOEXEC);
    }

    Platform::SpawnResult r;
    r.pid = pid;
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
    return n;
}

void QtDesktop::Terminate(int pid)
{
    if (pid <= 0)
        return;
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);
}

void QtDesktop::Reap(int pid)
{
    if (pid <= 0)
        return;
    Guard guard;
    bool guarded = false;
    {
        QMutexLocker lock(&guardsMutex);
        auto it = guards.find(pid);
        if (it != guards.end()) {
            guard = it.value();
            guards.erase(it);
            guarded = true;
        }
    }
    if (guarded) {
        // Wait for the child's end but keep it a zombie: its group id cannot be
        // reused until the watchdog has killed what is left of the group.
        siginfo_t info;
        int r;
        do {
            r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        CloseQuietly(guard.lifeline);
        WaitPid(guard.watchdog);
    }
    WaitPid(pid);
}

void QtDesktop::CloseHandle(int fd)
{
    CloseQuietly(fd);
}
