#include "QueueTimeLeft.h"

#include <algorithm>

namespace {

QString Key(const QStringList& options, int passes)
{
    const QString key = options.join(QChar(0x1f));
    return passes == 2 ? key + QChar(0x1e) + QStringLiteral("two passes") : key;
}

} // namespace

void QueueTimeLeft::Observe(const QStringList& options, qint64 mediaMs, qint64 wallMs, int passes)
{
    // The first second of a run is mostly its start; after it a guess is better than
    // nothing. The longest run seen tells the speed best, so a job that has just
    // started does not replace it.
    if (wallMs < GuessAfterMs || mediaMs <= 0)
        return;
    Seen& seen = m_seen[Key(options, passes)];
    if (double(wallMs) >= seen.wall) {
        seen.media = double(mediaMs);
        seen.wall = double(wallMs);
    }
}

void QueueTimeLeft::Finished(const QStringList& options, qint64 mediaMs, qint64 wallMs, int passes)
{
    if (wallMs <= 0 || mediaMs <= 0)
        return;
    Seen& seen = m_seen[Key(options, passes)];
    seen.doneMedia += double(mediaMs);
    seen.doneWall += double(wallMs);
}

double QueueTimeLeft::Speed(const QStringList& options, int passes) const
{
    const auto it = m_seen.constFind(Key(options, passes));
    if (it == m_seen.constEnd())
        return -1.0;
    // Whole jobs, with their start and end, say best what a waiting job will take.
    if (it->doneWall > 0)
        return it->doneMedia / it->doneWall;
    return it->wall > 0 ? it->media / it->wall : -1.0;
}

bool QueueTimeLeft::Settled(const QStringList& options, int passes) const
{
    const auto it = m_seen.constFind(Key(options, passes));
    return it != m_seen.constEnd() && (it->doneWall > 0 || it->wall >= double(LearnAfterMs));
}

double QueueTimeLeft::SpeedFor(const Waiting& job, bool* settled) const
{
    const int passes = job.passes == 2 ? 2 : 1;
    int used = passes;
    double speed = Speed(job.options, passes);
    if (speed <= 0 && passes == 2) {
        used = 1;
        speed = Speed(job.options);
    }
    *settled = speed > 0 && Settled(job.options, used);
    return speed;
}

void QueueTimeLeft::KnowDuration(const QString& input, qint64 ms)
{
    if (ms > 0)
        m_durations.insert(input, ms);
}

qint64 QueueTimeLeft::RemainingMs(const QList<qint64>& runningLeftMs, const QList<Waiting>& waiting, int atOnce) const
{
    QList<Running> running;
    for (qint64 left : runningLeftMs)
        running << Running{left, Waiting{}};
    return Remaining(running, waiting, atOnce).ms;
}

QueueTimeLeft::Estimate QueueTimeLeft::Remaining(const QList<Running>& running, const QList<Waiting>& waiting,
                                                 int atOnce) const
{
    Estimate estimate;
    if (running.isEmpty() && waiting.isEmpty()) {
        estimate.ms = 0;
        estimate.settled = true;
        return estimate;
    }
    // Work in wall milliseconds of one job slot, then shared among the slots.
    double work = 0;
    qint64 longestRunning = 0;
    bool settled = true;
    const auto addWaiting = [&](const Waiting& job) {
        bool known = false;
        const double speed = SpeedFor(job, &known);
        if (job.mediaMs < 0 || speed <= 0)
            return false;
        settled = settled && known;
        work += double(job.passes == 2 ? 2 : 1) * double(job.mediaMs) / speed;
        return true;
    };
    for (const Running& job : running) {
        // In its first seconds a job's own figure is mostly its start: the time whole
        // jobs of its options took is nearer the truth, until the job outlasts it.
        bool known = false;
        const double speed = SpeedFor(job.job, &known);
        const int passes = job.job.passes == 2 ? 2 : 1;
        const qint64 expected = known && job.job.mediaMs > 0 ? qint64(double(passes * job.job.mediaMs) / speed + 0.5) : -1;
        if (job.elapsedMs < LearnAfterMs && expected > job.elapsedMs) {
            const qint64 left = expected - job.elapsedMs;
            work += double(left);
            longestRunning = std::max(longestRunning, left);
        } else if (job.leftMs >= 0) {
            // A job's own figure from its first seconds is a guess too.
            settled = settled && (known || job.elapsedMs >= LearnAfterMs || job.job.mediaMs < 0);
            work += double(job.leftMs);
            longestRunning = std::max(longestRunning, job.leftMs);
        } else if (!addWaiting(job.job)) {
            // A job that has just started tells no time left yet: it has all of its
            // media before it.
            return estimate;
        }
    }
    for (const Waiting& job : waiting) {
        if (!addWaiting(job))
            return estimate;
    }
    const int places = std::max(1, std::min<int>(atOnce, int(running.size() + waiting.size())));
    // Never less than the running job that ends last.
    estimate.ms = std::max(longestRunning, qint64(work / places + 0.5));
    estimate.settled = settled;
    return estimate;
}
