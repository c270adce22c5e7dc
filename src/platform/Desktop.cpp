#include "Desktop.h"

#include <QWidget>

#include "QtDesktop.h"

namespace Platform {
namespace {

Desktop* installed = nullptr;

Desktop& Real()
{
    static QtDesktop real;
    return real;
}

// The core's runner reaches children through the desktop in use from the start,
// before anything has asked for the desktop.
[[maybe_unused]] const bool realInstalled = (SetProcesses(&Real()), true);

} // namespace

Desktop& Current()
{
    return installed ? *installed : Real();
}

void SetCurrent(Desktop* desktop)
{
    installed = desktop;
    SetProcesses(&Current());
}

void Desktop::ShowRunnerFailure(QObject* owner, const QString& text)
{
    QWidget* window = nullptr;
    for (QObject* o = owner; o && !window; o = o->parent()) {
        if (o->isWidgetType())
            window = static_cast<QWidget*>(o)->window();
    }
    ShowMessage(window, text, MessageIcon::Error);
}

} // namespace Platform
