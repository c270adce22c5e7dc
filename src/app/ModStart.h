#pragma once

// Start-up and shutdown.
namespace ModStart {

// Finds the program's folder, loads the three stores, checks the options and shows
// the main window.
void Main();
// Writes the clip list, then the settings, unloads every window and ends the process.
void ExitApplication();

} // namespace ModStart
