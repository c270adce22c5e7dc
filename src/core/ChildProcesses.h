#pragma once

#include <QString>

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
};

// ReadChunk's answer when nothing has arrived yet.
constexpr qint64 NothingYet = -2;

class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;

    // Runs every pending window event, then returns.
    virtual void Yield() = 0;

    // Started in a process group of its own, stdin from /dev/null, stdout and stderr
    // on one pipe, never outliving this program: whether it ends normally or dies,
    // the group gets one SIGINT and, when the grace of 5 s has passed with it still
    // there, SIGKILL; descendants that left the group are killed.
    virtual SpawnResult Spawn(const QString& commandLine) = 0;
    // Handles window events until fd is readable (true) or InterruptWait() is called (false).
    // Returns at once, running no event, when fd is already readable (or at its end).
    virtual bool WaitReadable(int fd) = 0;
    // Ends every wait in progress; a caller that finds its run still active waits again.
    // With no wait in progress it does nothing, and the next wait is not affected.
    virtual void InterruptWait() = 0;
    // At most size bytes of what has arrived; 0 at the end of the output, -1 on failure,
    // NothingYet when nothing is there (the read end never blocks).
    virtual qint64 ReadChunk(int fd, char* buffer, qint64 size) = 0;
    // Starts the end of the run: its one termination signal, SIGKILL after the grace.
    // Returns at once; only the first call for a child acts.
    virtual void Terminate(int pid) = 0;
    // Waits, handling window events, until the child and everything it started are
    // gone, and says how the child ended. What the child still writes meanwhile is
    // read and dropped, so it never blocks on a full pipe. A child that lives on after
    // its output ended is stopped as Terminate does. Call it before CloseHandle.
    virtual ChildEnd Reap(int pid) = 0;
    virtual void CloseHandle(int fd) = 0;

    // One of the runner's failures, which the user must see: a modal error box over
    // the window of the nearest widget among owner and its ancestors.
    virtual void ShowRunnerFailure(QObject* owner, const QString& text) = 0;
};

// The implementation in use. The platform layer installs its own as soon as it is
// part of the program; without one, no child can be started.
ChildProcesses& Processes();
// Installs an implementation (not owned); nullptr leaves none.
void SetProcesses(ChildProcesses* processes);

} // namespace Platform
