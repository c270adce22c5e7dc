#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

class QWidget;

// The one door to the desktop and the operating system. Every other layer reaches
// message boxes, child processes, the file manager and the clock through Current(),
// so that tests can put a recording stand-in in its place.
namespace Platform {

enum class MessageIcon { None, Error };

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

// Splits a command line into program and arguments: blanks separate, a '"' opens
// or closes a quoted run and is dropped, "" inside a quoted run is one literal '"'.
// Nothing else is special; no shell ever sees the text.
QStringList SplitCommandLine(const QString& commandLine);

class Desktop {
public:
    virtual ~Desktop() = default;

    // Modal message box with an OK button, captioned "Trelvano".
    virtual void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) = 0;
    // Modal question with Yes and No buttons, No the default; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text) = 0;
    // A line for whoever started the program, when no window may be there to show it.
    virtual void WriteStandardError(const QString& text) = 0;
    // One-line input box; empty text when cancelled.
    virtual QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                             const QString& defaultAnswer) = 0;
    // Modal question with one button per text, captioned "Trelvano": the index of the
    // button chosen. Esc or closing the box chooses escapeButton; defaultButton is the
    // one Enter presses.
    virtual int AskChoice(QWidget* owner, const QString& text, const QStringList& buttons, int defaultButton,
                          int escapeButton) = 0;
    // The folder chosen in the desktop's folder dialog; empty when cancelled.
    virtual QString ChooseFolder(QWidget* owner, const QString& caption, const QString& startFolder) = 0;
    // Runs every pending window event, then returns.
    virtual void Yield() = 0;

    // Starts a command line (split as above) without waiting; false when it cannot start.
    virtual bool StartDetached(const QString& commandLine) = 0;
    virtual void OpenFolder(const QString& folder) = 0;
    // Shows the file selected in the file manager, or its folder when nothing answers.
    virtual void SelectInFileManager(QWidget* owner, const QString& path) = 0;
    virtual void OpenInTextEditor(QWidget* owner, const QString& path) = 0;
    // A desktop notification (org.freedesktop.Notifications); nothing happens when no
    // notification service answers. Never waits for the answer.
    virtual void Notify(const QString& summary, const QString& body) = 0;

    // Time of day to the second, and today's date.
    virtual QTime TimeOfDay() = 0;
    virtual QDate Today() = 0;
    // Size in bytes, or -1 when the file is missing or cannot be read.
    virtual qint64 FileSize(const QString& path) = 0;
    // Folder of the executable, always ending with "/".
    virtual QString ExecutableFolder() = 0;

    // Child processes: started in a process group of their own, stdin from /dev/null,
    // stdout and stderr on one pipe, never outliving this program: whether it ends
    // normally or dies, the group gets one SIGINT and, when the grace of 5 s has
    // passed with it still there, SIGKILL; descendants that left the group are killed.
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

    // Calls handler from the event loop whenever SIGTERM, SIGHUP or SIGINT reaches the
    // program, which then no longer ends at once on them. From the first such signal
    // on, no message or input box is shown (they would hold up the shutdown).
    virtual void OnTerminationSignal(std::function<void()> handler) = 0;

    // Ends the program without running any further event; a run still going is ended
    // first as Terminate does, and waited for.
    virtual void EndProcess() = 0;
};

// The desktop in use; the real one unless a test installed another.
Desktop& Current();
// Installs a stand-in (not owned); nullptr goes back to the real desktop.
void SetCurrent(Desktop* desktop);

} // namespace Platform
