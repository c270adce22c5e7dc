#pragma once

#include <QStringList>

class frmVideoConvert;

// Start-up and shutdown.
namespace ModStart {

// Finds the program's folder, loads the three stores (the settings written from then
// on as they change, within a second), checks the options and shows
// the main window with the files named on the command line opened.
void Main(const QStringList& FilesToOpen = {});
// The files the program was asked to open: the first becomes the input, as if typed
// (its row checks the path); each of the others becomes a queue job with the current
// options, and the queue window opens once the main window is shown.
void OpenFiles(frmVideoConvert& window, const QStringList& FilesToOpen);
// Writes the clip list (this session's clips merged into the file as it is on disk),
// then what is left of the settings (they are written as they change; the rest is
// merged the same way), unloads every window and ends the process. A store that could not
// be written is named, with the system's reason, in one message box before the end,
// or on standard error when the exit comes from a signal; otherFailures ("path: why"
// lines of files the caller could not write, the queue's) are named with them.
void ExitApplication(const QStringList& otherFailures = {});
// Waits until the settings changed so far are written (they are written within a
// second of a change anyway); false when the last write failed.
bool FlushSettings();
// Set before closing the main window on a signal: nobody may be there to close a box.
void SetExitFromSignal(bool bFromSignal);

} // namespace ModStart
