/*
 * Turns a queued job's stored values into a conversion request, and that request into command
 * words or a reason to refuse. Words and StreamRefusal both go through Request, so the check and
 * the run read the clip window, options and stream choices alike.
 */
#include "JobCommand.h"

#include "ClipFields.h"
#include "CommandBuilder.h"
#include "ConverterTiming.h"
#include "OptionFragments.h"

namespace JobCommand {

RunRequest Request(const QueueJob& job, const QString& converterPath, Overwrite overwrite,
                   const std::optional<MediaStreams>& inputStreams)
{
    // value() gives an empty string for an index past the end, so a job with fewer values is read
    // as having those fields empty.
    const QStringList& v = job.values;
    RunRequest request;
    request.operation = Operation::Convert;
    request.converterPath = converterPath;
    request.inputFile = v.value(ClipFields::Input);
    request.outputFile = v.value(ClipFields::Output);
    // A clip value that is no number throws from here; ConverterSource names the source the error
    // carries.
    const ConverterTiming::ClipWindow window = ConverterTiming::RowClipWindow(
        v.value(ClipFields::Start), v.value(ClipFields::Duration), ConverterSource);
    request.clipStart = window.start;
    request.clipDuration = window.duration;
    request.streamChoices = job.streams;
    request.inputStreams = inputStreams;
    const QString channels = v.value(ClipFields::AudioChannels);
    const QString quality = v.value(ClipFields::AudioQuality);
    const QString hz = v.value(ClipFields::AudioHz);
    const QString format = v.value(ClipFields::AudioFormat);
    // Replace takes the full audio fragment with its -y. Never takes the options alone and puts -n
    // in front, so that the two contrary switches do not meet in one command.
    request.audioFragment = overwrite == Overwrite::Replace
                                ? OptionFragments::Audio(channels, quality, hz, format)
                                : QStringLiteral(" -n") + OptionFragments::AudioOptions(channels, quality, hz, format);
    request.videoFragment = OptionFragments::Video(v.value(ClipFields::VideoQuality), v.value(ClipFields::VideoFormat),
                                                   v.value(ClipFields::VideoFrameRate),
                                                   v.value(ClipFields::VideoAspectRatio));
    return request;
}

QStringList Words(const QueueJob& job, const QString& converterPath, Overwrite overwrite,
                  const std::optional<MediaStreams>& inputStreams)
{
    return BuildCommandWords(Request(job, converterPath, overwrite, inputStreams));
}

QString StreamRefusal(const QueueJob& job, const std::optional<MediaStreams>& inputStreams)
{
    // No command is built here, so the converter path stays empty. An unreadable clip value is
    // swallowed: an empty answer means no refusal on account of streams, not that the job can run.
    // The leading :: picks the global function over this one of the same name.
    try {
        return ::StreamRefusal(Request(job, QString(), Overwrite::Replace, inputStreams));
    } catch (const AppError&) {
        return QString();
    }
}

} // namespace JobCommand
