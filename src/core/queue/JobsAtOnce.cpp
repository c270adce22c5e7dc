#include "JobsAtOnce.h"

#include <QStringList>

#include <algorithm>

#include "ClipFields.h"
#include "CommandLineSplit.h"
#include "OptionFragments.h"
#include "OutputContainer.h"

namespace JobsAtOnce {

namespace {

// An option that sets the encoder of the video streams, with or without a stream index
// ("-c:v:0"); "-c" and "-codec" alone set every stream's.
bool SetsVideoEncoder(const QString& word)
{
    if (word == u"-vcodec" || word == u"-c" || word == u"-codec")
        return true;
    for (const QString& prefix : {QStringLiteral("-c:v"), QStringLiteral("-codec:v")}) {
        if (word == prefix || word.startsWith(prefix + u':'))
            return true;
    }
    return false;
}

} // namespace

int Most(int cores)
{
    return 2 * std::max(1, cores);
}

QString VideoEncoder(const QueueJob& job)
{
    // The boxes' fragments as the job's command has them, the audio's before the
    // video's, so that a box's text means here what it means to ffmpeg.
    const QStringList& v = job.values;
    const QStringList words = Platform::SplitCommandLine(
        OptionFragments::AudioOptions(v.value(ClipFields::AudioChannels), v.value(ClipFields::AudioQuality),
                                      v.value(ClipFields::AudioHz), v.value(ClipFields::AudioFormat))
        + OptionFragments::Video(v.value(ClipFields::VideoQuality), v.value(ClipFields::VideoFormat),
                                 v.value(ClipFields::VideoFrameRate), v.value(ClipFields::VideoAspectRatio)));
    QString encoder;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == u"-vn")
            return QStringLiteral("none");
        if (SetsVideoEncoder(words[i]) && i + 1 < words.size())
            encoder = words[++i].toLower();
    }
    return encoder;
}

bool FillsTheMachine(const QueueJob& job)
{
    if (OutputContainer::ForFile(job.Output()).audioOnly)
        return false;
    const QString encoder = VideoEncoder(job);
    if (encoder.isEmpty())
        return true;
    static const QStringList threaded = {QStringLiteral("libx264"), QStringLiteral("libx265"),
                                         QStringLiteral("libvpx-vp9"), QStringLiteral("libsvtav1")};
    return threaded.contains(encoder);
}

int LimitFor(int setting, const QueueJob& job, int cores)
{
    if (setting != Auto)
        return std::max(1, setting);
    if (FillsTheMachine(job))
        return 1;
    return std::max(1, cores);
}

bool MayStart(int setting, const QueueJob& next, const QList<QueueJob>& running, int cores)
{
    const int count = int(running.size());
    if (count >= LimitFor(setting, next, cores))
        return false;
    // With nothing running this holds, and the limit is at least 1, so a first job can always
    // start. Under Auto, one libx264 job already running has limit 1 and holds back even an audio
    // job.
    return std::all_of(running.begin(), running.end(),
                       [&](const QueueJob& job) { return count < LimitFor(setting, job, cores); });
}

} // namespace JobsAtOnce
