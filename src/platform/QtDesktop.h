#pragma once

#include "Desktop.h"

class QEventLoop;

// The real desktop: Qt message boxes and dialogs, POSIX children, D-Bus and
// QDesktopServices for the file manager and the text editor.
class QtDesktop : public Platform::Desktop {
public:
    void ShowMessage(QWidget* owner, const QString& text, Platform::MessageIcon icon) override;
    QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    void Yield() override;

    bool StartDetached(const QString& commandLine) override;
    void OpenFolder(const QString& folder) override;
    void SelectInFileManager(QWidget* owner, const QString& path) override;
    void OpenInTextEditor(QWidget* owner, const QString& path) override;

    QTime TimeOfDay() override;
    QDate Today() override;
    qint64 FileSize(const QString& path) override;
    QString ExecutableFolder() override;

    Platform::SpawnResult Spawn(const QString& commandLine) override;
    bool WaitReadable(int fd) override;
    void InterruptWait() override;
    qint64 ReadChunk(int fd, char* buffer, qint64 size) override;
    void Terminate(int pid) override;
    void Reap(int pid) override;
    void CloseHandle(int fd) override;

    void EndProcess() override;

private:
    QEventLoop* m_waitLoop = nullptr;
    bool m_interrupted = false;
};
