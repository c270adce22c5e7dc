/*
 * Turns the command line into one action and a list of file paths, and supplies the help and
 * version texts. The argc/argv overload decodes the arguments and passes them, with the process's
 * current folder, to the other overload. That one scans left to right, and the first help, version
 * or unknown option ends the scan, dropping the files gathered so far.
 */
#include "StartArguments.h"

#include <QDir>

#ifndef TRELVANO_VERSION
// Must be a string literal, since VersionText joins it to its neighbours by literal concatenation.
#define TRELVANO_VERSION "unknown"
#endif

StartArguments StartArguments::Parse(const QStringList& arguments, const QString& currentFolder)
{
    StartArguments parsed;
    const QDir here(currentFolder);
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" falls through and becomes a file name in the current folder; after "--", so
        // does "-x".
        if (!optionsEnded && argument.startsWith(u'-') && argument != QLatin1String("-")) {
            if (argument == QLatin1String("--")) {
                optionsEnded = true;
            } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                return StartArguments{Action::Help, {}, {}};
            } else if (argument == QLatin1String("--version")) {
                return StartArguments{Action::Version, {}, {}};
            } else {
                return StartArguments{Action::Error, {}, QStringLiteral("unknown option: ") + argument};
            }
            continue;
        }
        if (argument.isEmpty())
            continue;
        // Kept as given apart from the folder: no symlink is resolved, no ".." folded.
        QString path = argument;
        if (!QDir::isAbsolutePath(path)) {
            // filePath only joins, so a leading "./" would stay in the result: "././a.mp4" in
            // /home/u becomes /home/u/a.mp4, while "../a.mp4" becomes /home/u/../a.mp4.
            while (path.startsWith(QLatin1String("./")))
                path = path.mid(2);
            path = here.filePath(path);
        }
        parsed.files.append(path);
    }
    return parsed;
}

StartArguments StartArguments::Parse(int argc, char* argv[])
{
    QStringList arguments;
    // Starts at 1 because argv[0] is the program name.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return Parse(arguments, QDir::currentPath());
}

QString StartArguments::HelpText()
{
    return QStringLiteral(
        "Usage: trelvano [FILE...]\n"
        "A desktop front end for ffmpeg. The first FILE becomes the input file; each\n"
        "further FILE becomes a queue job with the current options, and the queue\n"
        "window opens.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "      --         take every further argument as a file\n");
}

QString StartArguments::VersionText()
{
    return QStringLiteral("trelvano " TRELVANO_VERSION "\n"
                          "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}
