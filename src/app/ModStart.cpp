#include "ModStart.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <exception>

#include "AppState.h"
#include "Desktop.h"
#include "FrmOptions.h"
#include "NameValueCollection.h"
#include "StoreLocations.h"
#include "ToolTips.h"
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
    store.LoadContents();
}

// Runs one step of the shutdown; a failing step does not stop the next.
template <typename Step>
void Attempt(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

// SIGTERM, SIGHUP or SIGINT: the shutdown of a close, without any box. The main
// window's unload stops a running child and waits for its end before it saves.
void ShutDownOnSignal()
{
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
    AppState::Reset();
    QString folder = Platform::Current().ExecutableFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    AppState::AppFolder() = folder;
    Platform::Current().OnTerminationSignal(ShutDownOnSignal);
    // Beside the program when it is a portable install, else in the user's config folder.
    const StoreLocations::Locations at = StoreLocations::ForThisProcess(folder);
    StoreLocations::MakeUserFolder(at);
    BindAndLoad(AppState::FfmpegChoices(), at.choicesFile);
    BindAndLoad(AppState::ConverterSettings(), at.settingsFile);
    BindAndLoad(AppState::ClipList(), at.clipListFile);

    FrmOptions& options = OptionsWindow();
    ToolTips::Install(&options);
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
    Attempt([] { AppState::ClipList().SaveCollectionToFile(); });
    Attempt([] { AppState::ConverterSettings().SaveCollectionToFile(); });
    // The options window was loaded first, then the main window.
    Attempt([] { UnloadOptionsWindow(); });
    QList<QPointer<frmVideoConvert>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<frmVideoConvert*>(widget))
            windows.append(window);
    }
    for (const QPointer<frmVideoConvert>& window : windows) {
        Attempt([&window] {
            if (window && !window->IsUnloaded())
                window->close();
        });
    }
    Exiting() = false;
    Platform::Current().EndProcess();
}

} // namespace ModStart
