#pragma once

#include <QString>

class Converter;
class LogPane;

// "Copy command" in the log pane's context menu: the command line Convert would run
// now, quoted for a POSIX shell, to the clipboard.
QString CopyableCommand(const Converter& converter);
// Adds the entry to the pane's own menu, for the command lines of converter.
void InstallCopyCommand(LogPane* log, const Converter* converter);
