#pragma once

#include <QString>
#include <QStringList>

// How a command line of this program is read as program and arguments, by the runner
// and by the player's start alike. No shell ever sees the text.
namespace Platform {

// Blanks separate, a '"' opens or closes a quoted run and is dropped, "" inside a
// quoted run is one literal '"'. Nothing else is special.
QStringList SplitCommandLine(const QString& commandLine);

} // namespace Platform
