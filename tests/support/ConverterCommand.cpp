/*
 * Has a real Converter build its command line from rows filled with the options, and can run that
 * line directly. Run goes through Build, then splits the line and hands the words to RunProgram,
 * so no runner or event loop of the converter takes part.
 */
#include "ConverterCommand.h"

#include "AppState.h"
#include "Audiocontrol.h"
#include "CommandLineSplit.h"
#include "Converter.h"
#include "ConverterRig.h"
#include "MediaFile.h"
#include "RunProgram.h"
#include "VideoControl.h"

namespace ConverterCommand {

QString Build(const QString& ffmpeg, int code, const QString& in, const QString& out, const Options& options)
{
    // Made without a state reset, so the test's own process-wide state survives the call.
    ConverterRig::Rows rows;
    MediaFile* input = rows.input;
    MediaFile* output = rows.output;
    Audiocontrol* audio = rows.audio;
    VideoControl* video = rows.video;
    Converter* converter = rows.converter;
    const QString converterBefore = AppState::ConverterPath();
    AppState::ConverterPath() = ffmpeg;
    input->setFileName(in);
    output->setFileName(out);
    // value() gives an empty string for an option the list lacks, so short lists are allowed.
    video->setQuality(options.video.value(0));
    video->setFormat(options.video.value(1));
    video->setFrameRate(options.video.value(2));
    video->setAspectRatio(options.video.value(3));
    audio->setChannels(options.audio.value(0));
    audio->setQuality(options.audio.value(1));
    audio->setHz(options.audio.value(2));
    audio->setFormat(options.audio.value(3));
    converter->setConvertStart(options.start);
    converter->setConvertDuration(options.duration);
    const QString line = converter->BuildCommandLine(qint16(code));
    // The path is process-wide and needed only while the line is built; the caller gets its own
    // back.
    AppState::ConverterPath() = converterBefore;
    return line;
}

QString Run(const QString& ffmpeg, int code, const QString& in, const QString& out, const Options& options,
            int* exitCode)
{
    // The first word is the program and the rest are its arguments.
    const QStringList argv = Platform::SplitCommandLine(Build(ffmpeg, code, in, out, options));
    QString output;
    const int status = RunProgram(argv.value(0), argv.mid(1), &output);
    if (exitCode)
        *exitCode = status;
    return output;
}

} // namespace ConverterCommand
