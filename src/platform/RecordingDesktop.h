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

    struct Choice {
        QString text;
        QStringList buttons;
        int defaultButton = -1;
        int escapeButton = -1;
    };
    QList<Choice> choices;
    // Answers given in order; once used up, the box is escaped.
    QList<int> choiceAnswers;
    // Called when a question is asked, before it is answered.
    std::function<void(const Choice&)> onChoice;

    QStringList folderAnswers;  // once used up, the folder dialog is cancelled
    QStringList folderRequests; // their captions

    struct Notification {
        QString summary;
        QString body;
    };
    QList<Notification> notifications;

    QStringList startedDetached;
    bool startDetachedSucceeds = true;
    // False: no file manager takes OpenFolder or SelectInFileManager.
    bool fileManagerAnswers = true;
    QStringList openedFolders;
    QStringList selectedFiles;
    QStringList openedInEditor;

    // Unset means the real clock.
    QTime timeOfDay;
    QDate today;
    // Below 0 means the real steady clock.
    qint64 steadyMs = -1;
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
    int AskChoice(QWidget* owner, const QString& text, const QStringList& buttons, int defaultButton,
                  int escapeButton) override;
    QString ChooseFolder(QWidget* owner, const QString& caption, const QString& startFolder) override;
    void Notify(const QString& summary, const QString& body) override;
    bool StartDetached(const QString& commandLine) override;
    void OpenFolder(const QString& folder, const NoAnswer& nobodyAnswered = {}) override;
    void SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered = {}) override;
    void OpenInTextEditor(QWidget* owner, const QString& path) override;
    QTime TimeOfDay() override;
    QDate Today() override;
    qint64 SteadyMs() override;
    QString ExecutableFolder() override;
    void OnTerminationSignal(std::function<void()> handler) override;
    void EndProcess() override;
};
