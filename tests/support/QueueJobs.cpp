/*
 * Builds a queue job from a few test values and reduces jobs to lists of text, in job order, for
 * comparing.
 */
#include "QueueJobs.h"

#include "QueueStore.h"

namespace QueueJobs {

QueueJob Job(const QString& input, const QString& output, const QString& videoFormat)
{
    // The twelve texts go by position; videoFormat is the sixth.
    return QueueJob({input, output, "-1", "-1", "", videoFormat, "", "", "", "128", "", "aac"});
}

QStringList Outputs(const JobList& list)
{
    QStringList outputs;
    for (const QueueJob& job : list.Jobs())
        outputs << job.Output();
    return outputs;
}

QStringList States(const QList<QueueJob>& jobs)
{
    QStringList states;
    for (const QueueJob& job : jobs)
        states << QueueStore::StateText(job);
    return states;
}

} // namespace QueueJobs
