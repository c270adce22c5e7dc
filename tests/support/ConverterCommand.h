#pragma once

#include <QString>
#include <QStringList>

// The converter's own command line for one operation, run to its end as the runner
// runs it (no stdin, stdout and stderr joined), without the runner: for tests of what
// the program reads from the real ffmpeg.
namespace ConverterCommand {

struct Options {
    QStringList video{"320x240", "mpeg4", "25", ""}; // Quality, Format, FrameRate, AspectRatio
    QStringList audio{"2", "64", "44100", "mp2"};    // Channels, Quality, Hz, Format
    QString start = QStringLiteral("Full");
    QString duration = QStringLiteral("Full");
};

// The command line the converter builds for code with the converter path ffmpeg.
QString Build(const QString& ffmpeg, int code, const QString& in, const QString& out, const Options& options);
// Runs it; the joined output, and the exit code (-1 when it did not exit normally).
QString Run(const QString& ffmpeg, int code, const QString& in, const QString& out, const Options& options,
            int* exitCode);

} // namespace ConverterCommand
