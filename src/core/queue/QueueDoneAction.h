#pragma once

#include <QString>

// What happens when the queue has run out of jobs: nothing, a desktop notification
// (when none of the program's windows is in front), or a command the user typed.
namespace QueueDoneAction {

enum class Kind { Nothing = 0, Notify = 1, Command = 2 };

// The typed command line with the counts of the run as three more arguments
// (DONE FAILED STOPPED), written so that the converter's splitting gives back the
// typed words unchanged and each count as a word of its own, whatever the text holds
// (an unclosed quote included). Empty when nothing was typed.
QString CommandLine(const QString& typed, int done, int failed, int stopped);

} // namespace QueueDoneAction
