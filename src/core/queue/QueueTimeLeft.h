#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The whole queue's time left: each running job's own time left, and for each job
// that waits its media duration over the speed seen so far for jobs of the same
// options, shared among the jobs that run at once. A job of two passes (a target
// size) goes over its media twice, at the speed seen for two-pass jobs of those
// options, else at the one-pass speed. A first guess of a speed comes from the first
// seconds of a run (GuessAfterMs); it is settled once a job of those options has
// ended or has run for LearnAfterMs, and until then the figure is "about". All times
// are given by the caller, so that a test drives it with a clock of its own.
class QueueTimeLeft {
public:
    static constexpr qint64 GuessAfterMs = 1000;
    static constexpr qint64 LearnAfterMs = 10000;

    // A running job of these options has converted mediaMs of its input in wallMs; for
    // a job of two passes, mediaMs counts what both passes went over.
    void Observe(const QStringList& options, qint64 mediaMs, qint64 wallMs, int passes = 1);
    // A job of these options went over mediaMs in wallMs, start and end included.
    void Finished(const QStringList& options, qint64 mediaMs, qint64 wallMs, int passes = 1);
    // Media milliseconds per wall millisecond for these options, or below 0.
    double Speed(const QStringList& options, int passes = 1) const;
    // Whether that speed is more than a first guess.
    bool Settled(const QStringList& options, int passes = 1) const;

    // The length of an input once a run has told it (below 0: not known).
    void KnowDuration(const QString& input, qint64 ms);
    qint64 DurationOf(const QString& input) const { return m_durations.value(input, -1); }

    struct Waiting {
        QStringList options;
        qint64 mediaMs = -1;  // what the job converts, or below 0 when not known
        int passes = 1;       // 2 for a target size
    };
    struct Running {
        qint64 leftMs = -1;      // its own time left, or below 0 before it can tell one
        Waiting job;             // counted as a whole job while it tells none
        qint64 elapsedMs = 0;    // how long it has run
    };
    struct Estimate {
        qint64 ms = -1;       // below 0: unknown
        bool settled = false; // false: a first guess ("about")
    };
    // Below 0 for unknown: a running job without a time left, or a waiting job whose
    // length or speed is not known yet. atOnce: how many jobs run side by side.
    qint64 RemainingMs(const QList<qint64>& runningLeftMs, const QList<Waiting>& waiting, int atOnce) const;
    Estimate Remaining(const QList<Running>& running, const QList<Waiting>& waiting, int atOnce) const;

private:
    struct Seen {
        double media = 0;      // of the longest observation of a running job
        double wall = 0;
        double doneMedia = 0;  // of every job that ended
        double doneWall = 0;
    };
    // The speed a waiting job goes at, and whether it is settled; below 0: unknown.
    double SpeedFor(const Waiting& job, bool* settled) const;

    QHash<QString, Seen> m_seen;
    QHash<QString, qint64> m_durations;
};
