#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The whole queue's time left: each running job's own time left, and for each job
// that waits its media duration over the speed seen so far for jobs of the same
// options, shared among the jobs that run at once. A job of two passes (a target
// size) goes over its media twice, at the speed seen for two-pass jobs of those
// options, else at the one-pass speed. A speed is known once a job of
// those options has run for LearnAfterMs; until then the time left is unknown. All
// times are given by the caller, so that a test drives it with a clock of its own.
class QueueTimeLeft {
public:
    static constexpr qint64 LearnAfterMs = 10000;

    // A running job of these options has converted mediaMs of its input in wallMs; for
    // a job of two passes, mediaMs counts what both passes went over.
    void Observe(const QStringList& options, qint64 mediaMs, qint64 wallMs, int passes = 1);
    // Media milliseconds per wall millisecond for these options, or below 0.
    double Speed(const QStringList& options, int passes = 1) const;

    // The length of an input once a run has told it (below 0: not known).
    void KnowDuration(const QString& input, qint64 ms);
    qint64 DurationOf(const QString& input) const { return m_durations.value(input, -1); }

    struct Waiting {
        QStringList options;
        qint64 mediaMs = -1;  // what the job converts, or below 0 when not known
        int passes = 1;       // 2 for a target size
    };
    // Below 0 for unknown: a running job without a time left, or a waiting job whose
    // length or speed is not known yet. atOnce: how many jobs run side by side.
    qint64 RemainingMs(const QList<qint64>& runningLeftMs, const QList<Waiting>& waiting, int atOnce) const;

private:
    QHash<QString, double> m_speeds;
    QHash<QString, qint64> m_durations;
};
