#pragma once

#include <QString>
#include <QTime>

class QObject;

// The child-process side of the platform, as the runner sees it. The platform layer
// implements it with POSIX children (and a recording stand-in for tests); the core
// reaches children only through it.
namespace Platform {

// A started child: its process id (also its process group id) and the parent's
// read end of the pipe that carries its joined stdout and stderr.
struct SpawnResult {
    enum class Failure { None, Pipe, Start };
    Failure failure = Failure::None;
    int error = 0;   // errno of the failed call
    int pid = -1;
    int readFd = -1;
    bool Started() const { return failure == Failure::None; }
};

// How a child ended, as its watchdog saw it.
struct ChildEnd {
    enum class How { Exited, Signalled };
    How how = How::Exited;
    int code = 0;              // Exited: the exit code
    int signal = 0;            // Signalled: the signal that ended it
    bool terminated = false;   // the run's termination signal reached it before it ended
    // The watchdog died before it could tell how the child ended; this program then
    // ended what was left of the run itself.
    bool supervisorLost = false;
};

// ReadChunk's answer when nothing has arrived yet.
constexpr qint64 NothingYet = -2;

// What the platform tells about a run it was asked to watch, always from the event
// loop, never from inside a call of the runner's.
class RunWatcher {
public:
    // The output can be read: there is something, or its end.
    virtual void OutputReady() = 0;
    // The child itself has ended; its descendants may still hold the output.
    virtual void ChildEnded() = 0;
    // The run is over: the child and everything it started are gone. The output's
    // descriptor is closed by now; nothing more is told about this run.
    virtual void RunOver(const ChildEnd& end) = 0;

protected:
    ~RunWatcher() = default;
};

class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;

    // Runs every pending window event, then returns.
    virtual void Yield() = 0;
    // Runs the pending window events, waiting for the next one when there is none.
    // Only the specified synchronous calls wait with it.
    virtual void YieldWaiting() = 0;
    // The time of day to the second; a run's elapsed time is counted in it.
    virtual QTime TimeOfDay() = 0;

    // Started in a process group of its own, stdin from /dev/null, stdout and stderr
    // on one pipe, never outliving this program: whether it ends normally or dies,
    // the group gets one SIGINT and, when the grace of 5 s has passed with it still
    // there, SIGKILL; descendants that left the group are killed.
    virtual SpawnResult Spawn(const QString& commandLine) = 0;
    // From now on watcher hears about the run of pid (nullptr: nobody does; a run
    // nobody watches is ended as Terminate does and goes by itself).
    virtual void Watch(int pid, RunWatcher* watcher) = 0;
    // Whether OutputReady is wanted now; off while output already read is handed out.
    virtual void WantOutput(int pid, bool wanted) = 0;
    // At most size bytes of what has arrived; 0 at the end of the output, -1 on failure,
    // NothingYet when nothing is there (the read end never blocks).
    virtual qint64 ReadChunk(int fd, char* buffer, qint64 size) = 0;
    // Starts the end of the run: its one termination signal, SIGKILL after the grace.
    // Returns at once; only the first call for a child acts. What the child still
    // writes is read and dropped, so that it never blocks on a full pipe.
    virtual void Terminate(int pid) = 0;
    // The runner has read the output to its end, or all the child wrote before it
    // ended: the watchdog ends what is left (a child that lives on without its output
    // is stopped as Terminate does) and RunOver follows. Later output is dropped.
    virtual void EndRun(int pid) = 0;
    // Suspends the run's process group (SIGSTOP) or lets it go on (SIGCONT). Nothing
    // once the run's end has begun; every end lets a suspended group go on before its
    // termination signal, so that the child still finishes its file.
    virtual void SetPaused(int pid, bool paused) = 0;
    // The end of that run waits longer before SIGKILL (WatchdogProtocol::LongGraceMs,
    // 15 s): for a child that must pass its own clean stop on to other machines.
    virtual void LengthenGrace(int pid) { (void)pid; }

    // One of the runner's failures, for the specified synchronous call that must show
    // it: a modal error box over the window of the nearest widget among owner and its
    // ancestors.
    virtual void ShowRunnerFailure(QObject* owner, const QString& text) = 0;
};

// The implementation in use. The platform layer installs its own as soon as it is
// part of the program; without one, no child can be started.
ChildProcesses& Processes();
// Installs an implementation (not owned); nullptr leaves none.
void SetProcesses(ChildProcesses* processes);

} // namespace Platform
