#pragma once

#include <QString>
#include <QStringList>

// Every name the program keeps in ConverterSettings, declared once. A setting is
// stored as App + "_" + section + "_" + key (ModCommonRoutine::ReadSetting).
namespace SettingKeys {

inline const QString App = QStringLiteral("Converter");
inline const QString Form = QStringLiteral("Form");
inline const QString Options = QStringLiteral("Options");

// Section Options: the four options (their defaults are OptionSettings').
inline const QString ConverterExecutable = QStringLiteral("ConverterExecutable");
inline const QString PlayerExecutable = QStringLiteral("PlayerExecutable");
inline const QString AutoPlay = QStringLiteral("AutoPlay");
inline const QString AutoSave = QStringLiteral("AutoSave");

// Section Form: the main window's twelve control values, in their order (also the
// order of a clip's fields). A missing one keeps the control's value at load.
const QStringList& FormValues();

// Section Form: the job's stream choices (StreamChoices::ToText), after the twelve;
// a missing or empty one is the default rule.
inline const QString Streams = QStringLiteral("Streams");

// Section Form, after the twelve: "Fit into N MB" for Convert, in MB; 0 when off.
inline const QString TargetMegabytes = QStringLiteral("TargetMegabytes");

// Section Form: the outer frame of the main window in twips, in the order it is
// written; FrameKeys()[int(Frame::Top)] and so on.
enum class Frame { Top, Left, Height, Width };
const QStringList& FrameKeys();
inline const QString& FrameKey(Frame part) { return FrameKeys()[int(part)]; }

} // namespace SettingKeys
