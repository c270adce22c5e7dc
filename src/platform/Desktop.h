#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

#include "ChildProcesses.h"
#include "CommandLineSplit.h"

class QWidget;

// The one door to the desktop and the operating system. Every other layer reaches
// message boxes, child processes, the file manager and the clock through Current(),
// so that tests can put a recording stand-in in its place; the core library reaches
// the same object through its child-process side (Platform::Processes()).
namespace Platform {

enum class MessageIcon { None, Error };

class Desktop : public ChildProcesses {
public:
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

    // Starts a command line (split as the runner splits it) without waiting; false when it cannot start.
    // Its stdin, stdout and stderr are /dev/null, and it gets no other descriptor of this program.
    virtual bool StartDetached(const QString& commandLine) = 0;
    // Called, later, when no program took the request (nothing to tell the user otherwise).
    using NoAnswer = std::function<void()>;
    virtual void OpenFolder(const QString& folder, const NoAnswer& nobodyAnswered = {}) = 0;
    // Shows the file selected in the file manager, or its folder when nothing answers.
    virtual void SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered = {}) = 0;
    virtual void OpenInTextEditor(QWidget* owner, const QString& path) = 0;
    // A desktop notification (org.freedesktop.Notifications); nothing happens when no
    // notification service answers. Never waits for the answer.
    virtual void Notify(const QString& summary, const QString& body) = 0;

    // Time of day to the second, and today's date.
    virtual QTime TimeOfDay() = 0;
    virtual QDate Today() = 0;
    // Milliseconds on a clock that only goes forward, for spans within one run.
    virtual qint64 SteadyMs() = 0;
    // Size in bytes, or -1 when the file is missing or cannot be read.
    virtual qint64 FileSize(const QString& path) = 0;
    // Folder of the executable, always ending with "/".
    virtual QString ExecutableFolder() = 0;
    // The program of that name (a regular, executable file) found on PATH, else in
    // /usr/bin, else in /usr/local/bin: a desktop launcher's PATH may hold neither.
    // Empty when there is none.
    virtual QString FindProgram(const QString& name) = 0;

    // The runner's failures are message boxes with the error icon.
    void ShowRunnerFailure(QObject* owner, const QString& text) final;

    // Calls handler from the event loop whenever SIGTERM, SIGHUP or SIGINT reaches the
    // program, which then no longer ends at once on them. From the first such signal
    // on, no message or input box is shown (they would hold up the shutdown).
    virtual void OnTerminationSignal(std::function<void()> handler) = 0;

    // Makes this program a child subreaper, so that when a run's watchdog is killed,
    // what is left of the run comes back to it and is ended (the program does so at
    // its start). Programs started detached are not adopted.
    virtual void AdoptRunOrphans() = 0;

    // Ends the program without running any further event; a run still going is ended
    // first as Terminate does, and waited for.
    virtual void EndProcess() = 0;
};

// The desktop in use; the real one unless a test installed another.
Desktop& Current();
// Installs a stand-in (not owned); nullptr goes back to the real desktop.
void SetCurrent(Desktop* desktop);

} // namespace Platform
