#include "RecordingDesktop.h"

#include <QWidget>

RecordingDesktop::RecordingDesktop()
{
    Platform::SetCurrent(this);
}

RecordingDesktop::~RecordingDesktop()
{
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

bool RecordingDesktop::StartDetached(const QString& commandLine)
{
    startedDetached.append(commandLine);
    return startDetachedSucceeds;
}

void RecordingDesktop::OpenFolder(const QString& folder)
{
    openedFolders.append(folder);
}

void RecordingDesktop::SelectInFileManager(QWidget* owner, const QString& path)
{
    Q_UNUSED(owner);
    selectedFiles.append(path);
}

void RecordingDesktop::OpenInTextEditor(QWidget* owner, const QString& path)
{
    Q_UNUSED(owner);
    openedInEditor.append(path);
}

QTime RecordingDesktop::TimeOfDay()
{
    return timeOfDay.isValid() ? timeOfDay : QtDesktop::TimeOfDay();
}

QDate RecordingDesktop::Today()
{
    return today.isValid() ? today : QtDesktop::Today();
}

QString RecordingDesktop::ExecutableFolder()
{
    return executableFolder.isEmpty() ? QtDesktop::ExecutableFolder() : executableFolder;
}

void RecordingDesktop::OnTerminationSignal(std::function<void()> handler)
{
    terminationHandler = std::move(handler);
}

void RecordingDesktop::EndProcess()
{
    ++endProcessCalls;
    if (onEndProcess)
        onEndProcess();
}
