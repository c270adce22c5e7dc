#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ClipFields.h"

// The shipped option presets: eight option values and an output extension each,
// kept in "Presets.ini" in the store format, one line a preset:
//     name = "VideoQuality|VideoFormat|VideoFrameRate|VideoAspectRatio|AudioChannels|AudioQuality|AudioHz|AudioFormat|extension"
// (the options in the order of a clip's fields 5 to 12).
namespace Presets {

constexpr int OptionCount = 8;
// Where the options stand among the twelve values of a clip (0-based).
constexpr int FirstOption = ClipFields::VideoQuality;

struct Preset {
    QString name;
    QStringList options; // OptionCount values
    QString extension;   // without the dot
};

// The presets of the file in file order. A line whose value does not have exactly
// nine fields, or whose extension is empty, is left out; so is everything of a file
// that cannot be read.
QList<Preset> Load(const QString& path);
// One store value, the other way round; false when it is not a preset.
bool Parse(const QString& name, const QString& value, Preset& preset);

// The twelve values of a clip with the preset applied: the eight options replaced
// and the output's extension changed; the files' names and the clip window stay.
QStringList Apply(const QStringList& clipValues, const Preset& preset);

// The file name with its extension (after the last dot of its name part) replaced,
// or added when it has none. An empty name stays empty.
QString WithExtension(const QString& fileName, const QString& extension);

} // namespace Presets
