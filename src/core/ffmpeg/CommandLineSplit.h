#pragma once

#include <QString>
#include <QStringList>

// How a command line of this program is read as program and arguments, by the runner
// and by the player's start alike. No shell ever sees the text.
namespace Platform {

// Blanks separate, a '"' opens or closes a quoted run and is dropped, "" inside a
// quoted run is one literal '"'. Nothing else is special.
QStringList SplitCommandLine(const QString& commandLine);

// How a name that starts with '-' is written: as it is, or as "./name", which names
// the same file and is never read as an option by the program that gets it.
enum class LeadingDash { AsIs, AsPath };

// One argument in double quotes, an inner '"' doubled, so that the splitter above
// gives it back as exactly one argument whatever it holds.
QString QuoteArgument(const QString& argument, LeadingDash dash = LeadingDash::AsIs);

} // namespace Platform
