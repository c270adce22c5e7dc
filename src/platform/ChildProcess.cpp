// Child processes for the command runner.
//
// The process tree of one run:
//
//   trelvano --posix_spawn--> trelvano-watchdog --posix_spawn--> child (own group)
//
//   control socket  trelvano -> watchdog   Stop, End, Pause, Resume; its end: the
//                                          program is gone
//   report pipe     watchdog -> trelvano   started / not started, then how the child
//                                          ended; its end: the run is over
//   output pipe     child    -> trelvano   stdout and stderr joined
//
// The watchdog (Watchdog.cpp) is the child's parent and a child subreaper, so even a
// setsid descendant comes back to it when its own parent ends. It alone signals the
// run: one SIGINT to the child's group, whether this program stopped the run, died
// (the control socket ends; SIGKILL included) or saw the output end with the child
// still there; SIGKILL after one grace of 5 s (a machine run: SIGTERM, and 15 s, see
// WatchdogProtocol::LongGrace); then it kills and reaps whatever is
// left and exits. The watchdog sits in a group of its own with every signal blocked,
// so a signal to the program's group (Ctrl-C in a terminal) does not reach it.
//
// Everything of a run is watched from the event loop, through socket notifiers on the
// output and the report pipe; nothing here waits. When the watchdog itself is killed,
// this program, a child subreaper too, adopts what is left of the run and ends it the
// same way (one stop signal, SIGKILL after the grace). It finds those processes by the
// TRELVANO_RUN entry that the watchdog's environment hands down to the whole run, and,
// for one that cleared its environment, as a child it never started.
//
// posix_spawn starts the watchdog without copying this process's page tables, and no
// copy of this process lives on during the run to turn its writes into copy-on-write
// faults. When the watchdog program cannot be found, a fork of this process runs the
// same watchdog code (async-signal-safe, so a fork of a threaded program may run it).

#include "QtDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Logging.h"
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
    QByteArray marker;        // "TRELVANO_RUN=<this program>-<serial>"
    bool stopSent = false;
    bool endSent = false;
    bool haveEnd = false;
    bool endRequested = false;   // Terminate or EndRun: the runner reads no more
    bool outputWanted = true;
    bool watchdogGone = false;
    bool orphansLeft = false;    // the watchdog died; this program ends the rest
    bool over = false;
    bool overPosted = false;
    Platform::ChildEnd end;
    Platform::RunWatcher* watcher = nullptr;
    std::unique_ptr<QSocketNotifier> outputNotifier;
    std::unique_ptr<QSocketNotifier> reportNotifier;
    std::unique_ptr<QTimer> orphanTimer;
    long long orphanDeadline = 0;
    // A machine run's: its stop is SIGTERM and its grace the long one, also when this
    // program ends the run in place of a dead watchdog.
    bool longGrace = false;
    QSet<int> members;        // processes of the run seen after the watchdog died
    QSet<int> interrupted;    // those that got the stop signal already
    unsigned long long watchdogStarted = 0;   // clock ticks since boot
};

QHash<int, std::shared_ptr<Run>> runs;
quint64 runSerial = 0;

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
int SpawnWatchdogProgram(const char* watchdog, char* const* argv, char* const* envp, int control, int reports,
                         int output, pid_t* pid)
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
    e = ok ? ::posix_spawn(pid, watchdog, &actions, &attributes, argv, envp) : ENOMEM;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return e;
}

// The same watchdog in a fork of this program; an errno.
int ForkWatchdog(const char* path, char* const* childArgv, char* const* envp, int control, int reports, int output,
                 pid_t* pid)
{
    WatchdogPlan plan;
    if (!PrepareWatchdogPlan(&plan, path, childArgv, envp))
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
        // The end of an orphaned run starts out as "killed": an exit says otherwise.
        end->how = Platform::ChildEnd::How::Exited;
        end->code = WEXITSTATUS(status);
        end->signal = 0;
    }
}

long long NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void UpdateOutputNotifier(Run& run)
{
    if (!run.outputNotifier)
        return;
    const bool dropping = run.endRequested || !run.watcher;
    run.outputNotifier->setEnabled(run.output >= 0 && !run.over && (dropping || run.outputWanted));
}

// Notifiers and timers go once control is back in the event loop: this may run in
// their own handlers.
template <class T>
void DropLater(std::unique_ptr<T>& object)
{
    if (object)
        object.release()->deleteLater();
}

void CloseOutput(Run& run)
{
    // Off before the descriptor it watches is closed.
    if (run.outputNotifier)
        run.outputNotifier->setEnabled(false);
    DropLater(run.outputNotifier);
    CloseQuietly(run.output);
    run.output = -1;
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
        if (n == 0 || errno != EAGAIN)
            CloseOutput(run);   // at its end
        return;
    }
}

// Whether /proc/<pid>/environ holds the run's entry.
bool CarriesMarker(int pid, const QByteArray& marker)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray environment = file.read(1024 * 1024);
    for (qsizetype at = 0; at < environment.size();) {
        qsizetype end = environment.indexOf('\0', at);
        if (end < 0)
            end = environment.size();
        if (QByteArrayView(environment).sliced(at, end - at) == marker)
            return true;
        at = end + 1;
    }
    return false;
}

// The state letter, parent and process group of a process, and when it started (clock
// ticks since boot); false when it is gone.
bool ProcState(int pid, char* state, int* ppid, int* pgrp, unsigned long long* started = nullptr)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray text = file.read(1024);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 4 > text.size())
        return false;
    *state = text.at(close + 2);
    const QList<QByteArray> fields = text.mid(close + 4).split(' ');
    *ppid = fields.isEmpty() ? 0 : fields.first().toInt();
    *pgrp = fields.size() > 1 ? fields.at(1).toInt() : 0;
    if (started)
        *started = fields.size() > 18 ? fields.at(18).toULongLong() : 0;
    return true;
}

unsigned long long StartedAt(int pid)
{
    char state = 0;
    int ppid = 0;
    int pgrp = 0;
    unsigned long long started = 0;
    return ProcState(pid, &state, &ppid, &pgrp, &started) ? started : 0;
}

// A process that came to this program, the subreaper, without the run's entry (it
// cleared its environment: "setsid env -i ..."). This program knows the children it
// started: the watchdogs of its runs, and the desktop's helpers, which stay in its own
// process group; one older than the run is none of the run's either.
bool AdoptedWithoutMarker(const Run& run, int pid, int ppid, int pgrp, unsigned long long started)
{
    if (ppid != ::getpid() || pgrp == ::getpgrp() || started < run.watchdogStarted)
        return false;
    for (const std::shared_ptr<Run>& other : std::as_const(runs)) {
        if (other->watchdog == pid)
            return false;
    }
    return true;
}

long long GraceMs(const Run& run)
{
    return run.longGrace ? WatchdogProtocol::LongGraceMs : WatchdogProtocol::GraceMs;
}

// One look at what is left of a run whose watchdog died: its processes get the one
// stop signal (SIGINT, a machine run's SIGTERM), SIGKILL once the grace is over; those
// adopted here are reaped. True when nothing of it is left.
bool EndOrphans(Run& run)
{
    const bool late = NowMs() >= run.orphanDeadline;
    const int stopSignal = run.longGrace ? SIGTERM : SIGINT;
    const int self = ::getpid();
    bool left = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid <= 0 || pid == self)
            continue;
        char state = 0;
        int ppid = 0;
        int pgrp = 0;
        unsigned long long started = 0;
        if (!ProcState(pid, &state, &ppid, &pgrp, &started))
            continue;
        if (state == 'Z') {
            // A zombie's environment is gone: only one seen before, or the child, is ours to reap.
            if (ppid == self
                && (run.members.contains(pid) || pid == run.child || AdoptedWithoutMarker(run, pid, ppid, pgrp, started))) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid && pid == run.child)
                    DecodeStatus(status, false, &run.end);
            } else if (run.members.contains(pid)) {
                left = true;   // its parent, also of the run, reaps it or is killed
            }
            continue;
        }
        const bool marked = pid == run.child || CarriesMarker(pid, run.marker);
        if (!marked && !run.members.contains(pid) && !AdoptedWithoutMarker(run, pid, ppid, pgrp, started))
            continue;
        run.members.insert(pid);
        left = true;
        if (late) {
            ::kill(pid, SIGKILL);
        } else if (pgrp == run.child) {
            // The group's own signal below reaches it: a second one would make ffmpeg
            // abandon its trailer.
        } else if (!run.interrupted.contains(pid)) {
            run.interrupted.insert(pid);
            // It may be paused: a stopped process acts on no SIGINT.
            ::kill(pid, SIGCONT);
            // No converter of ours: ended as any process is (a shell's "&" ignores SIGINT).
            ::kill(pid, marked ? stopSignal : SIGTERM);
        }
    }
    if (late) {
        ::kill(-run.child, SIGKILL);
    } else if (!run.interrupted.contains(-run.child)) {
        ::kill(-run.child, SIGCONT);
        if (::kill(-run.child, stopSignal) == 0)
            run.interrupted.insert(-run.child);
    }
    return !left && (::kill(-run.child, 0) != 0 && errno == ESRCH);
}

void PostOver(const std::shared_ptr<Run>& run);

void OrphansEnded(const std::shared_ptr<Run>& run)
{
    if (run->orphanTimer)
        run->orphanTimer->stop();
    DropLater(run->orphanTimer);
    run->orphansLeft = false;
    run->haveEnd = true;
    run->end.supervisorLost = true;
    // Whatever held the output is gone; what is left in the pipe is read to its end.
    if (run->watcher && !run->endRequested)
        run->watcher->ChildEnded();
    PostOver(run);
}

void BeginEndingOrphans(const std::shared_ptr<Run>& run)
{
    qCWarning(lcRunner) << "the watchdog of run" << run->child << "ended before the run; ending what is left";
    run->orphansLeft = true;
    run->end = Platform::ChildEnd{};
    run->end.how = Platform::ChildEnd::How::Signalled;
    run->end.signal = SIGKILL;
    run->orphanDeadline = NowMs() + GraceMs(*run);
    if (EndOrphans(*run)) {
        OrphansEnded(run);
        return;
    }
    run->orphanTimer = std::make_unique<QTimer>();
    run->orphanTimer->setInterval(50);
    std::weak_ptr<Run> weak = run;
    QObject::connect(run->orphanTimer.get(), &QTimer::timeout, run->orphanTimer.get(), [weak] {
        const std::shared_ptr<Run> r = weak.lock();
        if (r && EndOrphans(*r))
            OrphansEnded(r);
    });
    run->orphanTimer->start();
}

// The run is over once its watchdog is gone, nothing of it is left, and the runner
// has read what it wanted (or nobody watches): told from the event loop.
void PostOver(const std::shared_ptr<Run>& run)
{
    if (run->over || run->overPosted || !run->watchdogGone || run->orphansLeft)
        return;
    if (run->watcher && !run->endRequested)
        return;
    run->overPosted = true;
    std::weak_ptr<Run> weak = run;
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
        const std::shared_ptr<Run> r = weak.lock();
        if (!r || r->over)
            return;
        r->over = true;
        if (r->reportNotifier)
            r->reportNotifier->setEnabled(false);
        DropLater(r->reportNotifier);
        CloseOutput(*r);
        CloseQuietly(r->control);
        CloseQuietly(r->reports);
        r->control = r->reports = -1;
        auto it = runs.find(r->child);
        if (it != runs.end() && it.value() == r)
            runs.erase(it);
        if (Platform::RunWatcher* watcher = std::exchange(r->watcher, nullptr))
            watcher->RunOver(r->end);
    });
}

void WatchdogExited(const std::shared_ptr<Run>& run)
{
    WaitPid(run->watchdog);
    run->watchdogGone = true;
    if (run->reportNotifier)
        run->reportNotifier->setEnabled(false);
    if (!run->haveEnd) {
        BeginEndingOrphans(run);
        return;
    }
    PostOver(run);
}

// Reads the watchdog's reports; false once it has exited.
bool ReadReportsOnce(Run& run, bool* ended)
{
    for (;;) {
        Report report;
        const ssize_t n = ::read(run.reports, &report, sizeof report);
        if (n == sizeof report) {
            if (report.kind == Report::Ended) {
                DecodeStatus(report.value, report.terminated != 0, &run.end);
                run.haveEnd = true;
                *ended = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        return false;
    }
}

void ReadReports(const std::shared_ptr<Run>& run)
{
    bool ended = false;
    const bool alive = ReadReportsOnce(*run, &ended);
    if (ended && run->watcher && !run->endRequested)
        run->watcher->ChildEnded();
    if (!alive && !run->watchdogGone)
        WatchdogExited(run);
}

void OnOutput(const std::shared_ptr<Run>& run)
{
    if (run->over || run->output < 0)
        return;
    if (run->endRequested || !run->watcher)
        Drain(*run);
    else
        run->watcher->OutputReady();
}

// Until the watchdog (and, when it died, what it left) is gone, without window events.
void AwaitBlocking(Run& run)
{
    while (!run.watchdogGone) {
        pollfd fds[2] = {{run.reports, POLLIN, 0}, {run.output, POLLIN, 0}};
        const nfds_t count = run.output >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            break;
        if (count == 2 && fds[1].revents != 0)
            Drain(run);
        bool ended = false;
        if (fds[0].revents != 0 && !ReadReportsOnce(run, &ended)) {
            WaitPid(run.watchdog);
            run.watchdogGone = true;
            if (!run.haveEnd) {
                run.orphansLeft = true;
                run.orphanDeadline = NowMs() + GraceMs(run);
            }
        }
    }
    while (run.orphansLeft && !EndOrphans(run))
        ::usleep(20000);
    run.orphansLeft = false;
}

// The environment the watchdog and the whole run get: this program's, with the run's
// entry instead of any inherited one.
std::vector<char*> RunEnvironment(const QByteArray& marker)
{
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TRELVANO_RUN=", 13) != 0)
            envp.push_back(*e);
    }
    envp.push_back(const_cast<char*>(marker.constData()));
    envp.push_back(nullptr);
    return envp;
}

} // namespace

void QtDesktop::AdoptRunOrphans()
{
    // What a killed watchdog leaves of a run then comes back to this program.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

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

    const QByteArray marker = "TRELVANO_RUN=" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++runSerial);
    std::vector<char*> envp = RunEnvironment(marker);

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
                               : SpawnWatchdogProgram(watchdog.constData(), argv.data(), envp.data(), control[1],
                                                      reports[1], out[1], &watchdogPid);
    if (e != 0)
        e = ForkWatchdog(path.constData(), argv.data() + 2, envp.data(), control[1], reports[1], out[1],
                         &watchdogPid);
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
    run->marker = marker;
    run->watchdogStarted = StartedAt(watchdogPid);
    runs.insert(run->child, run);

    Platform::SpawnResult r;
    r.pid = run->child;
    r.readFd = out[0];
    return r;
}

void QtDesktop::Watch(int pid, Platform::RunWatcher* watcher)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run || run->over)
        return;
    run->watcher = watcher;
    if (!run->reportNotifier) {
        std::weak_ptr<Run> weak = run;
        run->reportNotifier = std::make_unique<QSocketNotifier>(run->reports, QSocketNotifier::Read);
        QObject::connect(run->reportNotifier.get(), &QSocketNotifier::activated, run->reportNotifier.get(), [weak] {
            if (const std::shared_ptr<Run> r = weak.lock())
                ReadReports(r);
        });
        if (run->output >= 0) {
            run->outputNotifier = std::make_unique<QSocketNotifier>(run->output, QSocketNotifier::Read);
            QObject::connect(run->outputNotifier.get(), &QSocketNotifier::activated, run->outputNotifier.get(),
                             [weak] {
                                 if (const std::shared_ptr<Run> r = weak.lock())
                                     OnOutput(r);
                             });
        }
    }
    UpdateOutputNotifier(*run);
    // Nobody waits for the end any more: it comes by itself.
    if (!watcher)
        PostOver(run);
}

void QtDesktop::WantOutput(int pid, bool wanted)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run)
        return;
    run->outputWanted = wanted;
    UpdateOutputNotifier(*run);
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
    if (!run || run->over)
        return;
    run->endRequested = true;
    UpdateOutputNotifier(*run);
    if (!run->stopSent && !run->watchdogGone) {
        run->stopSent = true;
        SendControl(*run, WatchdogProtocol::Stop);
    }
    PostOver(run);
}

void QtDesktop::SetPaused(int pid, bool paused)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    // Once its end has begun, the watchdog lets the run go on to it.
    if (!run || run->over || run->watchdogGone || run->stopSent || run->endSent)
        return;
    SendControl(*run, paused ? WatchdogProtocol::Pause : WatchdogProtocol::Resume);
}

void QtDesktop::EndRun(int pid)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run || run->over)
        return;
    run->endRequested = true;
    UpdateOutputNotifier(*run);
    if (!run->endSent && !run->stopSent && !run->watchdogGone) {
        run->endSent = true;
        SendControl(*run, WatchdogProtocol::End);
    }
    PostOver(run);
}

void QtDesktop::LengthenGrace(int pid)
{
    const std::shared_ptr<Run> run = runs.value(pid);
    if (!run || run->over || run->watchdogGone || run->stopSent)
        return;
    run->longGrace = true;
    SendControl(*run, WatchdogProtocol::LongGrace);
}

void QtDesktop::EndProcess()
{
    // Runs that were not ended through their runner: the same one signal and grace,
    // waited for here, so that no child is cut short by this program's end.
    const QList<std::shared_ptr<Run>> live = runs.values();
    for (const std::shared_ptr<Run>& run : live) {
        if (!run->stopSent && !run->over && !run->watchdogGone) {
            run->stopSent = true;
            SendControl(*run, WatchdogProtocol::Stop);
        }
    }
    for (const std::shared_ptr<Run>& run : live) {
        run->reportNotifier.reset();
        run->outputNotifier.reset();
        run->orphanTimer.reset();
        if (!run->over)
            AwaitBlocking(*run);
    }
    std::fflush(nullptr);
    ::_exit(0);
}
