// The watchdog of one run. It is the child's parent and a child subreaper, so every
// descendant of the run, setsid daemons included, ends up its child once its own
// parent is gone, and nothing of the run can slip away from it.
//
// The end of a run starts once, whichever side asks first: this program's Stop,
// the end of the output (the child lives on without it), or the end of the control
// pipe (the program closed it or died, SIGKILL included). It sends the one
// termination signal, SIGINT to the child's group (SIGCONT before it when the run
// was paused), and SIGKILL when the grace has passed with the group still there;
// then every descendant left outside the group gets SIGKILL, everything is reaped,
// and the watchdog exits. Pause and Resume stop and continue the group meanwhile.
//
// The child is reaped as soon as it ends, and its status reported at once. A group
// id stays taken while a member lives; once none is left the group is never
// signalled again, so a reused id is never hit.

#include "Watchdog.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WatchdogProtocol.h"

namespace {

using WatchdogProtocol::Report;

// The kernel's "exiting" task flag, as /proc/<pid>/stat shows it.
constexpr unsigned long ExitingFlag = 0x4;

void Send(const Report& report)
{
    ssize_t n;
    do {
        n = ::write(1, &report, sizeof report);
    } while (n < 0 && errno == EINTR);
}

long long NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Decimal digits of a positive number at `at`; returns the end.
char* PutNumber(char* at, long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

bool ParseNumber(const char*& p, long* value)
{
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    *value = negative ? -v : v;
    return true;
}

struct ProcStat {
    char state = 0;
    long ppid = 0;
    unsigned long flags = 0;
};

// "pid (comm) state ppid pgrp session tty tpgid flags ..."; comm may hold anything,
// so the fields start after the last ')'.
bool ReadProcStat(long pid, ProcStat* out)
{
    char path[40] = "/proc/";
    char* end = PutNumber(path + 6, pid);
    const char tail[] = "/stat";
    for (unsigned i = 0; i < sizeof tail; ++i)
        end[i] = tail[i];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    const char* close = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] == ')')
            close = text + i;
    }
    if (!close || close[1] != ' ')
        return false;
    const char* p = close + 2;
    out->state = *p++;
    long fields[6];
    for (long& field : fields) {
        if (*p++ != ' ' || !ParseNumber(p, &field))
            return false;
    }
    out->ppid = fields[0];
    out->flags = (unsigned long)fields[5];
    return true;
}

struct Dirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Sends sig to every live child of this process, found through /proc.
void SignalChildren(int sig)
{
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    const long self = ::getpid();
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const Dirent64*>(buffer + offset);
            offset += entry->reclen;
            const char* p = entry->name;
            long pid = 0;
            if (!ParseNumber(p, &pid) || *p != 0 || pid <= 0)
                continue;
            ProcStat st;
            if (ReadProcStat(pid, &st) && st.ppid == self && st.state != 'Z')
                ::kill(pid_t(pid), sig);
        }
    }
    ::close(dir);
}

struct Run {
    pid_t child = -1;
    bool childEnded = false;     // reaped, status reported
    bool groupGone = false;
    bool ending = false;
    bool endWhenReaped = false;  // the output ended while the child was already exiting
    bool terminated = false;     // our signal went out before the child ended
    bool paused = false;         // the group got SIGSTOP and no SIGCONT since
    long long deadline = 0;
    int graceMs = WatchdogProtocol::GraceMs;
    int stopSignal = SIGINT;
};

void NoteChildEnd(Run& run, int status)
{
    run.childEnded = true;
    Report report;
    report.kind = Report::Ended;
    report.value = status;
    report.terminated = run.terminated ? 1 : 0;
    Send(report);
}

void Note(Run& run, pid_t pid, int status)
{
    if (pid == run.child && !run.childEnded)
        NoteChildEnd(run, status);
}

// Reaps every child that has ended: the run's child and orphans handed to us.
void ReapEnded(Run& run)
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            Note(run, pid, status);
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        return;
    }
}

bool GroupGone(Run& run)
{
    // An unreaped child is still a member, so its group id is taken.
    if (!run.groupGone && run.childEnded && ::kill(-run.child, 0) != 0 && errno == ESRCH)
        run.groupGone = true;
    return run.groupGone;
}

void SignalGroup(Run& run, int sig)
{
    if (!GroupGone(run))
        ::kill(-run.child, sig);
}

void Pause(Run& run)
{
    // A run that is ending must be let finish its file.
    if (run.ending || run.paused)
        return;
    run.paused = true;
    SignalGroup(run, SIGSTOP);
}

void Resume(Run& run)
{
    if (!run.paused)
        return;
    run.paused = false;
    SignalGroup(run, SIGCONT);
}

void BeginEnding(Run& run)
{
    if (run.ending)
        return;
    // A child that has just ended by itself was not stopped by us.
    ReapEnded(run);
    run.ending = true;
    if (!run.childEnded)
        run.terminated = true;
    Resume(run);
    SignalGroup(run, run.stopSignal);
    run.deadline = NowMs() + run.graceMs;
}

bool Exiting(pid_t pid)
{
    ProcStat st;
    if (!ReadProcStat(pid, &st))
        return true;
    return st.state == 'Z' || st.state == 'X' || (st.flags & ExitingFlag) != 0;
}

void OnOutputEnd(Run& run)
{
    ReapEnded(run);
    // The output ends as an exiting child closes its files, before it can be reaped:
    // that child needs no signal. One that lives on without its output is stopped.
    if (run.childEnded || !Exiting(run.child))
        BeginEnding(run);
    else
        run.endWhenReaped = true;
}

[[noreturn]] void FinishAll(Run& run)
{
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            Note(run, pid, status);
            continue;
        }
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;   // no child left
        }
        // Someone is left: the group after its grace, or a descendant outside it.
        SignalGroup(run, SIGKILL);
        SignalChildren(SIGKILL);
        pid = ::waitpid(-1, &status, 0);
        if (pid > 0)
            Note(run, pid, status);
    }
    ::_exit(0);
}

} // namespace

bool PrepareWatchdogPlan(WatchdogPlan* plan, const char* path, char* const* argv, char* const* envp)
{
    plan->path = path;
    plan->argv = argv;
    plan->envp = envp;
    if (::posix_spawn_file_actions_init(&plan->actions) != 0)
        return false;
    if (::posix_spawnattr_init(&plan->attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&plan->actions);
        return false;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    const bool ok = ::posix_spawn_file_actions_addopen(&plan->actions, 0, "/dev/null", O_RDONLY, 0) == 0
                    && ::posix_spawn_file_actions_adddup2(&plan->actions, 2, 1) == 0
                    && ::posix_spawn_file_actions_addclosefrom_np(&plan->actions, 3) == 0
                    && ::posix_spawnattr_setflags(&plan->attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF
                                                                         | POSIX_SPAWN_SETSIGMASK) == 0
                    && ::posix_spawnattr_setpgroup(&plan->attributes, 0) == 0
                    && ::posix_spawnattr_setsigdefault(&plan->attributes, &all) == 0
                    && ::posix_spawnattr_setsigmask(&plan->attributes, &none) == 0;
    if (!ok) {
        ::posix_spawn_file_actions_destroy(&plan->actions);
        ::posix_spawnattr_destroy(&plan->attributes);
    }
    return ok;
}

void RunWatchdog(WatchdogPlan* plan)
{
    // Deaf to every signal: only SIGKILL ends it early. SIGCHLD comes through a descriptor.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    const int signals = ::signalfd(-1, &childSignal, SFD_NONBLOCK | SFD_CLOEXEC);

    Run run;
    const int error = ::posix_spawn(&run.child, plan->path, &plan->actions, &plan->attributes, plan->argv, plan->envp);
    // From here on only the child's side holds the output, so its end is the child's.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 2);
        ::close(null);
    } else {
        ::close(2);
    }
    Report report;
    if (error != 0) {
        report.kind = Report::NotStarted;
        report.value = error;
        Send(report);
        ::_exit(0);
    }
    report.kind = Report::Started;
    report.value = run.child;
    Send(report);

    bool controlOpen = true;
    for (;;) {
        ReapEnded(run);
        if (run.childEnded && run.endWhenReaped)
            BeginEnding(run);
        if (run.ending && ((run.childEnded && GroupGone(run)) || NowMs() >= run.deadline))
            break;

        pollfd fds[2];
        int count = 0;
        int controlIndex = -1;
        if (controlOpen) {
            controlIndex = count;
            fds[count++] = pollfd{0, POLLIN, 0};
        }
        if (signals >= 0)
            fds[count++] = pollfd{signals, POLLIN, 0};
        // Without SIGCHLD as a descriptor, and for members that are not our children
        // (no SIGCHLD for them), look again now and then.
        long long timeout = signals < 0 ? 10 : -1;
        if (run.ending) {
            long long left = run.deadline - NowMs();
            if (left < 0)
                left = 0;
            if (run.childEnded)
                left = left < 10 ? left : 10;
            timeout = timeout < 0 || left < timeout ? left : timeout;
        }
        ::poll(fds, nfds_t(count), int(timeout));

        if (controlIndex >= 0 && fds[controlIndex].revents != 0) {
            char bytes[64];
            const ssize_t n = ::read(0, bytes, sizeof bytes);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (bytes[i] == WatchdogProtocol::Stop)
                        BeginEnding(run);
                    else if (bytes[i] == WatchdogProtocol::End)
                        OnOutputEnd(run);
                    else if (bytes[i] == WatchdogProtocol::Pause)
                        Pause(run);
                    else if (bytes[i] == WatchdogProtocol::Resume)
                        Resume(run);
                    else if (bytes[i] == WatchdogProtocol::LongGrace && !run.ending) {
                        run.graceMs = WatchdogProtocol::LongGraceMs;
                        run.stopSignal = SIGTERM;
                    }
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The program has let go of the run, or died.
                controlOpen = false;
                BeginEnding(run);
            }
        }
        if (signals >= 0) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) > 0) {
            }
        }
    }
    FinishAll(run);
}
