#pragma once

#include <QString>

#include <functional>

// The four options as ConverterSettings keeps them: loaded with their defaults,
// saved back, and published as ConverterPath, PlayerPath and AutoPlayEnabled.
class OptionSettings {
public:
    // A check box's stored state: 0 clear, 1 checked, 2 grey.
    enum State { Clear = 0, Checked = 1, Grey = 2 };

    QString converterExecutable;   // default: empty
    QString playerExecutable;      // default: ProposedProgram("ffplay")
    int autoPlay = Clear;          // default "0"
    int autoSave = Clear;          // default "0"

    // Reads the four from the settings, each absent one as its default.
    static OptionSettings Load();
    // Writes the four, states as "0", "1" or "2".
    void Save() const;
    // The paths as they stand; auto-play is on for checked and grey alike.
    void Publish() const;

    // The proposal for a program ("ffmpeg", "ffplay"): in AppFolder when there, else
    // what the finder finds (the platform's: PATH, /usr/bin, /usr/local/bin; without
    // one, PATH), else empty: a path that names nothing is no proposal.
    static QString ProposedProgram(const QString& name);
    using ProgramFinder = std::function<QString(const QString& name)>;
    static void SetProgramFinder(ProgramFinder finder);
    // A stored state: "0", "1" or "2" (blanks around allowed); anything else is 0.
    static int StateFromText(const QString& text);
};
