#pragma once

#include "Desktop.h"

// The real desktop: Qt message boxes and dialogs, POSIX children, D-Bus and
// QDesktopServices for the file manager and the text editor.
class QtDesktop : public Platform::Desktop {
public:
    void ShowMessage(QWidget* owner, const QString& text, Platform::MessageIcon icon) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
    void WriteStandardError(const QString& text) override;
    QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    int AskChoice(QWidget* owner, const QString& text, const QStringList& buttons, int defaultButton,
                  int escapeButton) override;
    QString ChooseFolder(QWidget* owner, const QString& caption, const QString& startFolder) override;
    void Yield() override;
    void YieldWaiting() override;

    bool StartDetached(const QString& commandLine) override;
    void OpenFolder(const QString& folder, const NoAnswer& nobodyAnswered = {}) override;
    void SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered = {}) override;
    void OpenInTextEditor(QWidget* owner, const QString& path) override;
    void Notify(const QString& summary, const QString& body) override;

    QTime TimeOfDay() override;
    QDate Today() override;
    qint64 SteadyMs() override;
    qint64 FileSize(const QString& path) override;
    QString ExecutableFolder() override;
    QString FindProgram(const QString& name) override;

    Platform::SpawnResult Spawn(const QString& commandLine) override;
    void Watch(int pid, Platform::RunWatcher* watcher) override;
    void WantOutput(int pid, bool wanted) override;
    qint64 ReadChunk(int fd, char* buffer, qint64 size) override;
    void Terminate(int pid) override;
    void EndRun(int pid) override;
    void SetPaused(int pid, bool paused) override;
    void LengthenGrace(int pid) override;

    void OnTerminationSignal(std::function<void()> handler) override;
    // True once SIGTERM, SIGHUP or SIGINT came in after OnTerminationSignal.
    static bool TerminationRequested();

    void EndProcess() override;
    void AdoptRunOrphans() override;

    // The watchdog program that Spawn starts: by default trelvano-watchdog beside the
    // executable, else the one of the build. Empty text makes Spawn fork this program
    // for the watchdog instead (the way when that file is missing).
    static void SetWatchdogProgram(const QString& path);
    static QString WatchdogProgram();
    // The watchdog program a program in that folder finds; empty when none.
    static QString WatchdogFor(const QString& programFolder);

    // The program a command line's first token names: taken as a path when it holds
    // a '/', else the first runnable match on PATH. Empty, with the errno in *error,
    // when there is no regular, executable file of that name.
    static QString ResolveProgram(const QString& program, int* error);
};

// Notes on the child primitives:
// - Spawn starts the run's watchdog (see ChildProcess.cpp), which starts the child and
//   is its parent; the child is no child of this process. After AdoptRunOrphans, what
//   a killed watchdog leaves comes back here and is ended.
// - Nothing waits: a watched run is followed from the event loop through socket
//   notifiers, and its watcher hears of it from there.
