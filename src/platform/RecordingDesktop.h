#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "QtDesktop.h"

// A stand-in for tests: records what would have been shown or started, answers
// input boxes from a script, and has a settable clock and program folder. Child
// processes stay real; the termination signal handler is recorded, not installed.
// Installs itself on construction and restores the real desktop on destruction.
class RecordingDesktop : public QtDesktop {
public:
    RecordingDesktop();
    ~RecordingDesktop() override;

    struct Message {
        QString text;
        Platform::MessageIcon icon;
        QWidget* owner = nullptr;   // the window the box would be modal to
    };
    struct InputRequest {
        QString prompt;
        QString title;
        QString defaultAnswer;
    };

    QList<Message> messages;
    // Called after a message is recorded, e.g. to act while the "modal" box is up.
    std::function<void(const Message&)> onMessage;

    struct Question {
        QString text;
        QWidget* owner = nullptr;   // the window the question would be modal to
    };
    QList<Question> questions;
    // Answers given in order; once used up, the default button (No) is taken.
    QList<bool> questionAnswers;
    QStringList standardError;

    QList<InputRequest> inputRequests;
    // Answers given in order; once used up, the box is "cancelled" (empty text).
    QStringList inputAnswers;

    QStringList startedDetached;
    bool startDetachedSucceeds = true;
    QStringList openedFolders;
    QStringList selectedFiles;
    QStringList openedInEditor;

    // Unset means the real clock.
    QTime timeOfDay;
    QDate today;
    // Empty means the real folder of the executable.
    QString executableFolder;

    int endProcessCalls = 0;
    // Called when the program would end, e.g. to look at what is still running then.
    std::function<void()> onEndProcess;

    // The program's handler of SIGTERM, SIGHUP and SIGINT; recorded instead of being
    // tied to real signals, so that a test calls it to act as such a signal.
    std::function<void()> terminationHandler;

    void ShowMessage(QWidget* owner, const QString& text, Platform::MessageIcon icon) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
    void WriteStandardError(const QString& text) override;
    QString InputBox(QWidget* owner, const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    bool StartDetached(const QString& commandLine) override;
    void OpenFolder(const QString& folder) override;
    void SelectInFileManager(QWidget* owner, const QString& path) override;
    void OpenInTextEditor(QWidget* owner, const QString& path) override;
    QTime TimeOfDay() override;
    QDate Today() override;
    QString ExecutableFolder() override;
    void OnTerminationSignal(std::function<void()> handler) override;
    void EndProcess() override;
};
