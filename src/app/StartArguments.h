#pragma once

#include <QString>
#include <QStringList>

// The program's command line: trelvano [--help | --version] [--] [FILE...].
// Read before any window system is touched, so that --help and --version work
// without a display.
struct StartArguments {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The files to open, made absolute against the current folder, in their order.
    QStringList files;
    // What went wrong, for Action::Error.
    QString error;

    // arguments: the command line without the program name.
    static StartArguments Parse(const QStringList& arguments, const QString& currentFolder);
    static StartArguments Parse(int argc, char* argv[]);

    static QString HelpText();
    static QString VersionText();
};
