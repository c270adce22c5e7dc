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
    // The first seconds of a run say little of its speed: the start, the probing.
    if (wallMs < LearnAfterMs || mediaMs <= 0)
        return;
    m_speeds.insert(Key(options, passes), double(mediaMs) / double(wallMs));
}

double QueueTimeLeft::Speed(const QStringList& options, int passes) const
{
    return m_speeds.value(Key(options, passes), -1.0);
}

void QueueTimeLeft::KnowDuration(const QString& input, qint64 ms)
{
    if (ms > 0)
        m_durations.insert(input, ms);
}

qint64 QueueTimeLeft::RemainingMs(const QList<qint64>& runningLeftMs, const QList<Waiting>& waiting, int atOnce) const
{
    if (runningLeftMs.isEmpty() && waiting.isEmpty())
        return 0;
    // Work in wall milliseconds of one job slot, then shared among the slots.
    double work = 0;
    qint64 longestRunning = 0;
    for (qint64 left : runningLeftMs) {
        if (left < 0)
            return -1;
        work += double(left);
        longestRunning = std::max(longestRunning, left);
    }
    for (const Waiting& job : waiting) {
        const int passes = job.passes == 2 ? 2 : 1;
        double speed = Speed(job.options, passes);
        if (speed <= 0 && passes == 2)
            speed = Speed(job.options);
        if (job.mediaMs < 0 || speed <= 0)
            return -1;
        work += double(passes) * double(job.mediaMs) / speed;
    }
    const int places = std::max(1, std::min<int>(atOnce, int(runningLeftMs.size() + waiting.size())));
    // Never less than the running job that ends last.
    return std::max(longestRunning, qint64(work / places + 0.5));
}
