/*
 * Keeps the queue's jobs in order and records how each one stands. m_jobs and m_ids are parallel
 * lists, changed together at the same rows, so a row moves with edits while an id stays with its
 * job. Insert, Remove and Move check or clamp their rows; the Set methods index directly and need
 * a valid one. Those methods carry a job from waiting through running to its end, and Reset
 * rebuilds the list from saved jobs, correcting states that a run left open.
 */
#include "JobList.h"

// Gives -1 for an id no longer in the list; test for that before using the row.
int JobList::RowOf(quint64 id) const
{
    return int(m_ids.indexOf(id));
}

quint64 JobList::Insert(int row, const QueueJob& job)
{
    // A row outside the list is clamped: in a list of 3, row 9 appends and row -2 puts the job
    // first.
    row = qBound(0, row, Count());
    const quint64 id = m_nextId++;
    m_jobs.insert(row, job);
    // Whatever id the job came with is replaced, so the copy in the job agrees with m_ids.
    m_jobs[row].id = id;
    m_ids.insert(row, id);
    return id;
}

bool JobList::CanRemove(int first, int count) const
{
    if (first < 0 || count <= 0 || first + count > Count())
        return false;
    // One running job refuses the whole block; nothing is removed in part.
    for (int i = first; i < first + count; ++i) {
        if (m_jobs[i].state == QueueJob::State::Running)
            return false;
    }
    return true;
}

bool JobList::Remove(int first, int count)
{
    if (!CanRemove(first, count))
        return false;
    m_jobs.remove(first, count);
    m_ids.remove(first, count);
    return true;
}

// The destination is a gap counted in the list before the move, so Count() itself means the end.
// For 3 rows from row 2, destinations 2 to 5 are refused. Unlike removal, moving a running job is
// allowed.
bool JobList::CanMove(int first, int count, int destination) const
{
    if (first < 0 || count <= 0 || first + count > Count())
        return false;
    if (destination < 0 || destination > Count())
        return false;
    // Into or right after the block itself: nothing would move.
    return destination < first || destination > first + count;
}

bool JobList::Move(int first, int count, int destination)
{
    if (!CanMove(first, count, destination))
        return false;
    const QList<QueueJob> jobs = m_jobs.mid(first, count);
    const QList<quint64> ids = m_ids.mid(first, count);
    m_jobs.remove(first, count);
    m_ids.remove(first, count);
    // Taking the block out shifts what lay behind it up by count. In A B C D E, moving 2 rows from
    // 1 to 5 leaves A D E and inserts at 5 - 2 = 3, giving A D E B C.
    const int at = destination > first ? destination - count : destination;
    for (int i = 0; i < count; ++i) {
        m_jobs.insert(at + i, jobs[i]);
        m_ids.insert(at + i, ids[i]);
    }
    return true;
}

int JobList::Reset(const QList<QueueJob>& jobs)
{
    m_jobs.clear();
    m_ids.clear();
    int wereRunning = 0;
    for (QueueJob job : jobs) {
        // Running when the program ended without stopping it (a crash, a kill), or cut
        // short by its end before the file's end was told: its partial output is the
        // queue's own only while the file its run wrote is there, and how it stands
        // now is how the queue left it.
        const bool partialMark = job.outputMark && !job.outputMark->Complete();
        if (job.state == QueueJob::State::Running
            || (job.state == QueueJob::State::Interrupted && partialMark)) {
            // Adds 1 for a job saved as Running; one already saved as Interrupted is corrected too
            // but not counted.
            wereRunning += job.state == QueueJob::State::Running;
            job.state = QueueJob::State::Interrupted;
            const std::optional<FileMark> now = FileMark::Of(job.Output());
            // The file there is still the one the unfinished run wrote, so the mark is renewed to
            // how it stands now. In the other branch the claim is dropped when there is no mark or
            // the job no longer owns its output. A complete mark on an output still owned is left
            // as it is.
            if (job.outputMark && now && now->SameFile(*job.outputMark) && !job.outputMark->Complete()) {
                job.outputMark = now;
            } else if (!job.outputMark || !job.OwnsOutput()) {
                job.outputMark.reset();
                job.ownOutput = false;
            }
        }
        // Progress belongs to a live run; -1 stands for none, whatever was saved.
        job.percent = -1;
        job.remainingMs = -1;
        Append(job);
    }
    return wereRunning;
}

QList<int> JobList::FinishedRows() const
{
    QList<int> rows;
    for (int i = 0; i < Count(); ++i) {
        if (m_jobs[i].Finished())
            rows << i;
    }
    return rows;
}

int JobList::CountIn(QueueJob::State state) const
{
    int n = 0;
    for (const QueueJob& job : m_jobs)
        n += job.state == state;
    return n;
}

// The first row in queue order that can run and is not in passed, or -1. Since passed holds ids,
// it stays right when rows are moved between calls.
int JobList::NextWaiting(const QSet<quint64>& passed) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_jobs[i].Runnable() && !passed.contains(m_ids[i]))
            return i;
    }
    return -1;
}

// Wipes what an earlier run of the job reported, so a repeated job does not show an old cause or
// note beside its new state. The output is claimed at once, while its mark stays empty until
// SetOutputMark supplies one.
void JobList::SetRunning(int row)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Running;
    job.paused = false;
    job.ownOutput = true;
    job.outputMark.reset();
    job.percent = -1;
    job.remainingMs = -1;
    job.outputSize = -1;
    job.cause.clear();
    job.machine.clear();
    job.stopNote.clear();
    job.leftOut.clear();
    job.shortfall.clear();
}

void JobList::SetProgress(int row, double percent, qint64 remainingMs)
{
    m_jobs[row].percent = percent;
    m_jobs[row].remainingMs = remainingMs;
}

void JobList::SetPaused(int row, bool paused)
{
    QueueJob& job = m_jobs[row];
    // Pausing takes effect for a running job alone; for another state the flag is cleared,
    // whatever was asked.
    job.paused = paused && job.state == QueueJob::State::Running;
}

// Ownership and mark are left alone, so the finished file is still known as the queue's own.
void JobList::SetDone(int row, qint64 outputSize, const QString& leftOut, const QString& shortfall)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Done;
    job.outputSize = outputSize;
    job.cause.clear();
    job.leftOut = leftOut;
    job.shortfall = shortfall;
}

void JobList::SetFailed(int row, const QString& cause)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Failed;
    job.cause = cause;
    // A size from an earlier success must not stand beside a failure; -1 means unknown.
    job.outputSize = -1;
    job.leftOut.clear();
    job.shortfall.clear();
}

void JobList::SetMachine(int row, const QString& machine)
{
    m_jobs[row].machine = machine;
}

void JobList::SetStopped(int row, const QString& note)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Stopped;
    // A stop is not a failure: the cause is emptied and the note takes its place.
    job.cause.clear();
    job.stopNote = note;
    job.outputSize = -1;
    job.leftOut.clear();
    job.shortfall.clear();
}

// The output mark and ownership are kept on purpose for Reset, which compares them with the file
// on disk when the list is loaded again.
void JobList::SetInterrupted(int row)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Interrupted;
    job.percent = -1;
    job.remainingMs = -1;
    job.cause.clear();
    job.outputSize = -1;
    job.leftOut.clear();
    job.shortfall.clear();
}

// Readies a job for another run by clearing its reports but not its ownership or mark, which are
// needed to tell its earlier output from someone else's file.
void JobList::SetWaiting(int row)
{
    QueueJob& job = m_jobs[row];
    job.state = QueueJob::State::Waiting;
    job.percent = -1;
    job.remainingMs = -1;
    job.cause.clear();
    job.outputSize = -1;
    job.machine.clear();
    job.stopNote.clear();
    job.leftOut.clear();
    job.shortfall.clear();
}

void JobList::SetOutputMark(int row, const std::optional<FileMark>& mark)
{
    m_jobs[row].outputMark = mark;
}

void JobList::SetOutput(int row, const QString& output)
{
    m_jobs[row].SetOutput(output);
}

// Pass -1 to leave no row out. Jobs that share an output give one entry, so the set can be smaller
// than the list.
QSet<QString> JobList::Outputs(int exceptRow) const
{
    QSet<QString> outputs;
    for (int i = 0; i < Count(); ++i) {
        if (i != exceptRow)
            outputs.insert(m_jobs[i].Output());
    }
    return outputs;
}
