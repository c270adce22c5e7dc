#pragma once

#include <QString>

// Where the three stores and the presets live. Decided once at start from the
// folder of the executable: a folder that holds "FFMPEGSettings.ini" is a portable
// install and keeps everything beside the program, whatever its permissions; any
// other folder is an installed program (say /usr/bin), whose shipped files are in
// ../share/trelvano/ and whose user files are in the user's config folder.
namespace StoreLocations {

enum class Mode { Portable, Installed };

struct Locations {
    Mode mode = Mode::Portable;
    // The folder that holds the settings and the clip list, ending with "/".
    QString userFolder;
    // The shipped files' folder, ending with "/".
    QString shareFolder;
    QString choicesFile;  // "FFMPEGSettings.ini", only read
    QString settingsFile; // "ConverterSettings.ini"
    QString clipListFile; // "MyCliplist.ini"
    QString presetsFile;  // "Presets.ini", only read
};

// appFolder ends with "/". configHome is $XDG_CONFIG_HOME as found (used only when
// it is an absolute path), home is the user's home folder.
Locations Choose(const QString& appFolder, const QString& configHome, const QString& home);
// The same with this process's environment.
Locations ForThisProcess(const QString& appFolder);

// Creates the user folder of an installed program when it is missing (a missing
// config home is made private to the user, as the XDG rules ask). True when it is there.
bool MakeUserFolder(const Locations& locations);

} // namespace StoreLocations
