#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "QueueJob.h"

// The queue's jobs in their order, and the rules for what may happen to them. Each
// job keeps an id for as long as it is in the list, so that a run can find its job
// again after rows were moved or removed around it.
class JobList {
public:
    int Count() const { return int(m_jobs.size()); }
    const QueueJob& At(int row) const { return m_jobs.at(row); }
    const QList<QueueJob>& Jobs() const { return m_jobs; }
    quint64 IdAt(int row) const { return m_ids.at(row); }
    // The row of the job with that id, or -1.
    int RowOf(quint64 id) const;

    // Inserts before row (Count() appends); returns the new job's id.
    quint64 Insert(int row, const QueueJob& job);
    quint64 Append(const QueueJob& job) { return Insert(Count(), job); }
    // A running job cannot be removed; false then, or for a row out of range.
    bool CanRemove(int first, int count) const;
    bool Remove(int first, int count);
    // Moves count rows from first to stand before destination (an index of the list
    // as it is before the move), as QAbstractItemModel::moveRows counts.
    bool CanMove(int first, int count, int destination) const;
    bool Move(int first, int count, int destination);
    // Everything replaced, e.g. by what was loaded; running jobs come back interrupted.
    // How many were running.
    int Reset(const QList<QueueJob>& jobs);

    // Rows of done, failed and stopped jobs.
    QList<int> FinishedRows() const;
    int CountIn(QueueJob::State state) const;

    // The first waiting job from the top whose id is not in `passed`, or -1.
    int NextWaiting(const QSet<quint64>& passed = {}) const;

    void SetRunning(int row);
    void SetProgress(int row, double percent, qint64 remainingMs);
    // A running job suspended by Pause, or going on again; only a running job is paused.
    void SetPaused(int row, bool paused);
    // leftOut: what the output goes without, as the state tells it.
    void SetDone(int row, qint64 outputSize, const QString& leftOut = QString(), const QString& shortfall = QString());
    void SetFailed(int row, const QString& cause);
    void SetStopped(int row, const QString& note = QString());
    void SetMachine(int row, const QString& machine);
    void SetWaiting(int row);
    void SetInterrupted(int row);
    void SetOutput(int row, const QString& output);
    // The file the job's run wrote at its output (none: not known).
    void SetOutputMark(int row, const std::optional<FileMark>& mark);
    void SetTarget(int row, double megabytes) { m_jobs[row].targetMegabytes = megabytes > 0 ? megabytes : 0; }

    // Every job's output but that of `exceptRow`.
    QSet<QString> Outputs(int exceptRow = -1) const;

private:
    QList<QueueJob> m_jobs;
    QList<quint64> m_ids;
    quint64 m_nextId = 1;
};
