#include "Desktop.h"

#include "QtDesktop.h"

namespace Platform {
namespace {
Desktop* installed = nullptr;
}

Desktop& Current()
{
    static QtDesktop real;
    return installed ? *installed : real;
}

void SetCurrent(Desktop* desktop)
{
    installed = desktop;
}

} // namespace Platform
