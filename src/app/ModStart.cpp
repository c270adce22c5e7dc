#include "ModStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <exception>

#include "AppState.h"
#include "Desktop.h"
#include "FrmOptions.h"
#include "Logging.h"
#include "NameValueCollection.h"
#include "StoreLocations.h"
#include "frmVideoConvert.h"

namespace ModStart {

namespace {

bool& Exiting()
{
    static bool exiting = false;
    return exiting;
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

} // namespace

void Main(const QStringList& FilesToOpen)
{
    // A fresh process: empty stores, nothing published yet.
    AppState::Reset();
    QString folder = Platform::Current().ExecutableFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    AppState::AppFolder() = folder;
    // Beside the program when it is a portable install, else in the user's config folder.
    const StoreLocations::Locations at = StoreLocations::ForThisProcess(folder);
    StoreLocations::MakeUserFolder(at);
    BindAndLoad(AppState::FfmpegChoices(), at.choicesFile);
    BindAndLoad(AppState::ConverterSettings(), at.settingsFile);
    BindAndLoad(AppState::ClipList(), at.clipListFile);

    FrmOptions& options = OptionsWindow();
    options.CheckOptions();

    auto* window = new frmVideoConvert();
    OpenFiles(*window, FilesToOpen);
    window->show();
}

void OpenFiles(frmVideoConvert& window, const QStringList& FilesToOpen)
{
    if (!FilesToOpen.isEmpty())
        window.SetFormValue(0, FilesToOpen.first());
}

void ExitApplication()
{
    // The main window's unload calls here; unloading it from here calls again.
    if (Exiting())
        return;
    Exiting() = true;
    Attempt("saving the clip list", [] { AppState::ClipList().SaveCollectionToFile(); });
    Attempt("saving the settings", [] { AppState::ConverterSettings().SaveCollectionToFile(); });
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
    Exiting() = false;
    Platform::Current().EndProcess();
}

} // namespace ModStart
