/*
 * Moves the options between the stored settings, an OptionSettings value and AppState. Read and
 * Write fix the same section for Load and Save, so a key written by one is found by the other.
 * Save stores without publishing and Publish stores nothing, so new values need both calls to be
 * kept and take effect. A finder meant to shape the player default has to be set before Load.
 */
#include "OptionSettings.h"

#include <QStandardPaths>

#include "AppState.h"
#include "ModCommonRoutine.h"
#include "SettingKeys.h"

namespace {

QString Read(const QString& key, const QString& Default)
{
    return ModCommonRoutine::ReadSetting(SettingKeys::App, SettingKeys::Options, key, Default);
}

void Write(const QString& key, const QString& value)
{
    ModCommonRoutine::WriteSetting(SettingKeys::App, SettingKeys::Options, key, value);
}

} // namespace

OptionSettings OptionSettings::Load()
{
    OptionSettings options;
    options.converterExecutable = Read(SettingKeys::ConverterExecutable, QString());
    // The proposal is worked out before Read is called, so the program lookup runs even when a
    // path is stored.
    options.playerExecutable = Read(SettingKeys::PlayerExecutable, ProposedProgram(QStringLiteral("ffplay")));
    options.autoPlay = StateFromText(Read(SettingKeys::AutoPlay, QStringLiteral("0")));
    options.autoSave = StateFromText(Read(SettingKeys::AutoSave, QStringLiteral("0")));
    return options;
}

void OptionSettings::Save() const
{
    Write(SettingKeys::ConverterExecutable, converterExecutable);
    Write(SettingKeys::PlayerExecutable, playerExecutable);
    Write(SettingKeys::AutoPlay, QString::number(autoPlay));
    Write(SettingKeys::AutoSave, QString::number(autoSave));
}

void OptionSettings::Publish() const
{
    AppState::ConverterPath() = converterExecutable;
    AppState::PlayerPath() = playerExecutable;
    AppState::AutoPlayEnabled() = autoPlay != Clear;
}

static OptionSettings::ProgramFinder& Finder()
{
    static OptionSettings::ProgramFinder finder;
    return finder;
}

QString OptionSettings::ProposedProgram(const QString& name)
{
    // Joined without a separator, so AppFolder() has to end with one.
    const QString inAppFolder = AppState::AppFolder() + name;
    if (ModCommonRoutine::FileExists(inAppFolder))
        return inAppFolder;
    const QString found = Finder() ? Finder()(name) : QStandardPaths::findExecutable(name);
    // Found nowhere: the program's folder is still where a portable install keeps it,
    // and Options says that it is not there.
    return found.isEmpty() ? inAppFolder : found;
}

void OptionSettings::SetProgramFinder(ProgramFinder finder)
{
    Finder() = std::move(finder);
}

int OptionSettings::StateFromText(const QString& text)
{
    bool ok = false;
    const int state = text.trimmed().toInt(&ok);
    // A failed conversion gives Clear, as does a number out of range: " 2 " becomes 2, while "3",
    // "-1" and "x" become 0.
    return ok && state >= Clear && state <= Grey ? state : Clear;
}
