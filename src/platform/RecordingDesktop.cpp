/*
 * Puts itself in as the current desktop and replaces each dialog, launch and notification with an
 * append to a list the test can read. Questions take their reply from the front of a scripted list
 * and fall back to the cancelling or negative reply when it is empty, so no call blocks. Clock and
 * folder queries defer to QtDesktop until a test sets a value. Whatever is not overridden, such as
 * spawning children, runs the real code.
 */
#include "RecordingDesktop.h"

#include <QWidget>

RecordingDesktop::RecordingDesktop()
{
    Platform::SetCurrent(this);
}

RecordingDesktop::~RecordingDesktop()
{
    // A recorder built later may have taken over; it then stays installed. Otherwise the real
    // desktop returns, not a recorder that was in use earlier.
    if (&Platform::Current() == this)
        Platform::SetCurrent(nullptr);
}

void RecordingDesktop::ShowMessage(QWidget* owner, const QString& text, Platform::MessageIcon icon)
{
    messages.append(Message{text, icon, owner ? owner->window() : nullptr});
    if (onMessage)
        onMessage(messages.last());
}

bool RecordingDesktop::AskYesNo(QWidget* owner, const QString& text)
{
    questions.append(Question{text, owner ? owner->window() : nullptr});
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

void RecordingDesktop::WriteStandardError(const QString& text)
{
    standardError.append(text);
}

QString RecordingDesktop::InputBox(QWidget* owner, const QString& prompt, const QString& title,
                                   const QString& defaultAnswer)
{
    Q_UNUSED(owner);
    inputRequests.append(InputRequest{prompt, title, defaultAnswer});
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

int RecordingDesktop::AskChoice(QWidget* owner, const QString& text, const QStringList& buttons, int defaultButton,
                                int escapeButton)
{
    Q_UNUSED(owner);
    choices.append(Choice{text, buttons, defaultButton, escapeButton});
    // Runs before the answer is taken, so the hook can still append to choiceAnswers for this very
    // question.
    if (onChoice)
        onChoice(choices.last());
    return choiceAnswers.isEmpty() ? escapeButton : choiceAnswers.takeFirst();
}

QString RecordingDesktop::ChooseFolder(QWidget* owner, const QString& caption, const QString& startFolder)
{
    Q_UNUSED(owner);
    Q_UNUSED(startFolder);
    folderRequests.append(caption);
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

void RecordingDesktop::Notify(const QString& summary, const QString& body)
{
    notifications.append(Notification{summary, body});
}

bool RecordingDesktop::StartDetached(const QString& commandLine)
{
    // Kept as passed, neither split nor looked up on PATH.
    startedDetached.append(commandLine);
    return startDetachedSucceeds;
}

void RecordingDesktop::OpenFolder(const QString& folder, const NoAnswer& nobodyAnswered)
{
    openedFolders.append(folder);
    // The callback runs before this call returns, and the folder is recorded either way.
    if (!fileManagerAnswers && nobodyAnswered)
        nobodyAnswered();
}

void RecordingDesktop::SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered)
{
    Q_UNUSED(owner);
    selectedFiles.append(path);
    if (!fileManagerAnswers && nobodyAnswered)
        nobodyAnswered();
}

void RecordingDesktop::OpenInTextEditor(QWidget* owner, const QString& path)
{
    Q_UNUSED(owner);
    openedInEditor.append(path);
}

QTime RecordingDesktop::TimeOfDay()
{
    // Midnight is a valid QTime, so 00:00 counts as set.
    return timeOfDay.isValid() ? timeOfDay : QtDesktop::TimeOfDay();
}

QDate RecordingDesktop::Today()
{
    return today.isValid() ? today : QtDesktop::Today();
}

qint64 RecordingDesktop::SteadyMs()
{
    // 0 is a usable fixed time; only negative values select the real clock.
    return steadyMs >= 0 ? steadyMs : QtDesktop::SteadyMs();
}

QString RecordingDesktop::ExecutableFolder()
{
    // Returned as set, so a test value needs its own closing "/".
    return executableFolder.isEmpty() ? QtDesktop::ExecutableFolder() : executableFolder;
}

void RecordingDesktop::OnTerminationSignal(std::function<void()> handler)
{
    // Calling the stored handler leaves TerminationRequested() unchanged, since only the real
    // signal handler sets that flag.
    terminationHandler = std::move(handler);
}

void RecordingDesktop::EndProcess()
{
    // Control returns to the caller here, so code after the call still runs under test.
    ++endProcessCalls;
    if (onEndProcess)
        onEndProcess();
}
