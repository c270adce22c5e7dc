/*
 * Decides whether one more job may start, from the setting, the cores and the video encoder of
 * each job concerned. MayStart asks LimitFor for the new job and for those already running, and
 * LimitFor asks FillsTheMachine only under Auto.
 */
#include "JobsAtOnce.h"

#include <QStringList>

#include <algorithm>

#include "ClipFields.h"
#include "OutputContainer.h"

namespace JobsAtOnce {

bool FillsTheMachine(const QueueJob& job)
{
    if (OutputContainer::ForFile(job.Output()).audioOnly)
        return false;
    const QString encoder = job.values.value(ClipFields::VideoFormat).trimmed().toLower();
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
    // With 8 cores 4 jobs may run; a single core gives 0 by the division, and max keeps it at 1.
    return std::max(1, cores / 2);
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
