#include "DisplayCheck.h"

#include <QtGlobal>

namespace Platform {

bool DisplayMissing()
{
    // A platform named on purpose (offscreen, vnc, eglfs...) may need no display.
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace Platform
