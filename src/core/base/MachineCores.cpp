/*
 * Picks the core count from the environment, else from Qt.
 */
#include "MachineCores.h"

#include <QThread>

#include <algorithm>

namespace MachineCores {

int Count()
{
    bool ok = false;
    // Unset reads as empty text, which toInt refuses.
    const int given = qEnvironmentVariable(Variable).trimmed().toInt(&ok);
    if (ok && given >= 1 && given <= 1024)
        return given;
    return std::max(1, QThread::idealThreadCount());
}

} // namespace MachineCores
