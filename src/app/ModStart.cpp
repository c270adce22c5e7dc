#include "ModStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <memory>

#include "AppState.h"
#include "Desktop.h"
#include "FrmOptions.h"
#include "Logging.h"
#include "NameValueCollection.h"
#include "OptionSettings.h"
#include "RunFolders.h"
#include "SettingsSaver.h"
#include "StoreLocations.h"
#include "frmVideoConvert.h"

namespace ModStart {

namespace {

bool& Exiting()
{
    static bool exiting = false;
    return exiting;
}

bool& FromSignal()
{
    static bool fromSignal = false;
    return fromSignal;
}

// Writes the settings as they change, so that a crash loses none of them.
std::unique_ptr<SettingsSaver>& Saver()
{
    static std::unique_ptr<SettingsSaver> saver;
    return saver;
}

// What the saver has not written yet goes into the file as it is now, which keeps
// what another program or a hand edit put there.
bool SaveSettings(NameValueCollection& settings)
{
    // What the shutdown writes after this (the windows' unload) is not saved any more.
    if (Saver())
        Saver()->Flush();
    Saver().reset();
    return settings.MergeIntoFile();
}

// This session's clips go into the file as it is now; a clip list with nothing new
// leaves the file (and whatever was edited into it) alone, unless there is none yet.
bool SaveClipList(NameValueCollection& clips)
{
    if (!clips.HasPendingChanges() && QFileInfo(clips.FileName()).isFile())
        return true;
    return clips.MergeIntoFile();
}

QString FailureLine(const NameValueCollection& store)
{
    const QString why = store.LastSaveError();
    return store.FileName() + QStringLiteral(": ") + (why.isEmpty() ? QStringLiteral("not written") : why);
}

void BindAndLoad(NameValueCollection& store, const QString& path)
{
    store.setFileName(path);
    // A missing file is an empty store; one that is there and cannot be read is too.
    if (!store.LoadContents() && QFileInfo::exists(store.FileName()))
        qCWarning(lcStore).noquote() << store.FileName() << "could not be read; starting with it empty";
}

// Runs one step of the shutdown; a failing step does not stop the next.
template <typename Step>
void Attempt(const char* what, Step step)
{
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(lcShutdown).noquote() << what << "failed:" << QString::fromUtf8(e.what());
    }
}

// SIGTERM, SIGHUP or SIGINT: the shutdown of a close, without any box. The main
// window's unload stops a running child and waits for its end before it saves.
void ShutDownOnSignal()
{
    // Nobody may be there to close a box: a failed save goes to standard error.
    FromSignal() = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<frmVideoConvert*>(widget);
        if (window && !window->IsUnloaded()) {
            window->close();
            return;
        }
    }
    ExitApplication();
}

} // namespace

void Main(const QStringList& FilesToOpen)
{
    // A fresh process: empty stores, nothing published yet.
    Saver().reset();
    AppState::Reset();
    FromSignal() = false;
    QString folder = Platform::Current().ExecutableFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    AppState::AppFolder() = folder;
    // Where the tools are looked for when none is set: the desktop's lookup.
    OptionSettings::SetProgramFinder([](const QString& name) { return Platform::Current().FindProgram(name); });
    Platform::Current().OnTerminationSignal(ShutDownOnSignal);
    Platform::Current().AdoptRunOrphans();
    // What runs of a program that died (killed, say) left in the temporary folder.
    RunFolders::RemoveOrphans(QStringLiteral("pass"));
    RunFolders::RemoveOrphans(QStringLiteral("machines"));
    // Beside the program when it is a portable install, else in the user's config folder.
    const StoreLocations::Locations at = StoreLocations::ForThisProcess(folder);
    StoreLocations::MakeUserFolder(at);
    BindAndLoad(AppState::FfmpegChoices(), at.choicesFile);
    BindAndLoad(AppState::ConverterSettings(), at.settingsFile);
    BindAndLoad(AppState::ClipList(), at.clipListFile);
    Saver() = std::make_unique<SettingsSaver>(AppState::ConverterSettings());

    CheckOptionsAtStart();

    auto* window = new frmVideoConvert();
    OpenFiles(*window, FilesToOpen);
    window->show();
    // Waiting work is shown once the main window is up, not ahead of it.
    QTimer::singleShot(0, window, &frmVideoConvert::PresentWaitingQueue);
}

void OpenFiles(frmVideoConvert& window, const QStringList& FilesToOpen)
{
    if (FilesToOpen.isEmpty())
        return;
    window.SetFormValue(0, FilesToOpen.first());
    if (FilesToOpen.size() > 1)
        window.QueueFiles(FilesToOpen.mid(1));
}

void ExitApplication(const QStringList& otherFailures)
{
    // The main window's unload calls here; unloading it from here calls again.
    if (Exiting())
        return;
    Exiting() = true;
    QStringList failures;
    Attempt("saving the clip list", [&failures] {
        if (!SaveClipList(AppState::ClipList()))
            failures << FailureLine(AppState::ClipList());
    });
    Attempt("saving the settings", [&failures] {
        if (!SaveSettings(AppState::ConverterSettings()))
            failures << FailureLine(AppState::ConverterSettings());
    });
    failures << otherFailures;
    // The options window was loaded first, then the main window.
    Attempt("unloading the options window", [] { UnloadOptionsWindow(); });
    QList<QPointer<frmVideoConvert>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<frmVideoConvert*>(widget))
            windows.append(window);
    }
    for (const QPointer<frmVideoConvert>& window : windows) {
        Attempt("closing the main window", [&window] {
            if (window && !window->IsUnloaded())
                window->close();
        });
    }
    if (!failures.isEmpty()) {
        const QString text = QStringLiteral("Trelvano could not save %1; what changed in %2 during this session is "
                                            "lost:\n")
                                 .arg(failures.size() == 1 ? QStringLiteral("this file") : QStringLiteral("these files"),
                                      failures.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"))
                             + failures.join(u'\n');
        Attempt("telling of the failed saves", [&text] {
            if (FromSignal())
                Platform::Current().WriteStandardError(text);
            else
                Platform::Current().ShowMessage(nullptr, text, Platform::MessageIcon::Error);
        });
    }
    Exiting() = false;
    Platform::Current().EndProcess();
}

bool FlushSettings()
{
    return !Saver() || Saver()->Flush().ok;
}

void SetExitFromSignal(bool bFromSignal)
{
    FromSignal() = bFromSignal;
}

} // namespace ModStart
