/*
 * Works out where the program reads and writes its files, from the executable's folder, the
 * environment and a test for the choices file. Choose turns these into a full set of paths and
 * creates nothing; ForThisProcess feeds it the real environment. MakeUserFolder takes that result
 * and is the step that changes the disk, so a new install needs it before a user file can be
 * written.
 */
#include "StoreLocations.h"

#include <QDir>
#include <QFile>

#include "ModCommonRoutine.h"

namespace StoreLocations {

namespace {

const QString Choices = QStringLiteral("FFMPEGSettings.ini");
const QString Settings = QStringLiteral("ConverterSettings.ini");
const QString ClipList = QStringLiteral("MyCliplist.ini");
const QString Presets = QStringLiteral("Presets.ini");

QString WithSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The XDG rules: an unset, empty or relative $XDG_CONFIG_HOME means ~/.config.
QString ConfigHome(const QString& configHome, const QString& home)
{
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome);
    return QDir::cleanPath(home + QStringLiteral("/.config"));
}

} // namespace

Locations Choose(const QString& appFolder, const QString& configHome, const QString& home)
{
    Locations at;
    if (ModCommonRoutine::FileExists(appFolder + Choices)) {
        at.mode = Mode::Portable;
        at.userFolder = appFolder;
        at.shareFolder = appFolder;
        at.choicesFile = appFolder + Choices;
    } else {
        at.mode = Mode::Installed;
        // cleanPath drops a trailing slash, so WithSlash restores it: the file names below are
        // appended with no separator of their own.
        at.userFolder = WithSlash(ConfigHome(configHome, home) + QStringLiteral("/trelvano"));
        // "/usr/bin/" gives "/usr/share/trelvano/"; the ".." is resolved in the text, without
        // following links.
        at.shareFolder = WithSlash(QDir::cleanPath(appFolder + QStringLiteral("../share/trelvano")));
        // A choices file the user put beside the settings wins over the shipped one.
        at.choicesFile = ModCommonRoutine::FileExists(at.userFolder + Choices) ? at.userFolder + Choices
                                                                                : at.shareFolder + Choices;
    }
    at.settingsFile = at.userFolder + Settings;
    at.clipListFile = at.userFolder + ClipList;
    at.presetsFile = at.shareFolder + Presets;
    return at;
}

Locations ForThisProcess(const QString& appFolder)
{
    return Choose(appFolder, qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
}

bool MakeUserFolder(const Locations& locations)
{
    if (locations.mode == Mode::Portable)
        return QDir(locations.userFolder).exists();
    const QString configHome = QDir::cleanPath(locations.userFolder + QStringLiteral(".."));
    // A config home that already exists keeps its permissions; one made here is narrowed to its
    // owner.
    if (!QDir(configHome).exists()) {
        if (!QDir().mkpath(configHome))
            return false;
        QFile::setPermissions(configHome, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return QDir().mkpath(locations.userFolder);
}

} // namespace StoreLocations
