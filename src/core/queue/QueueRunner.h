#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ProgressParser.h"
#include "QueueTimeLeft.h"
#include "RunClock.h"
#include "RunRequest.h"
#include "JobsAtOnce.h"
#include "TargetSize.h"

class ConverterRun;
class MediaProbe;
struct QueueJob;
class QueueModel;
struct RunResult;
class TwoPassRun;

// Runs the queue's waiting jobs from their values, each through a run of its own (with
// its own watchdog) with Convert's command for the same values, as many at once as the
// "Jobs at once" setting lets. Start returns at once; each further job starts from the
// end of one before (from the event loop, never from a loop on the stack). A failed
// job does not stop the queue. Existing outputs are asked about once, when the queue
// starts, and only those the answer lets go are replaced: a file that appears at a
// job's output later, or one that an earlier job of the same Start wrote, fails that
// job and stays as it is. Two running jobs never write one file: a job whose output a
// running job writes waits until that one has ended.
class QueueRunner : public QObject {
    Q_OBJECT
public:
    explicit QueueRunner(QueueModel* model, QObject* parent = nullptr);
    ~QueueRunner() override;

    // Set by the main window: true while one of its own operations runs.
    std::function<bool()> otherRunActive;
    // Set by the queue's window: asks the question about waiting jobs whose outputs
    // exist and gives the answer (an ExistingOutputs::Answer). Without it such jobs are
    // skipped: nothing is overwritten unasked.
    std::function<int(const QString& question)> askAboutExisting;
    // Where a job's input streams come from: read before the job runs, so that the
    // default rule keeps the subtitles it holds (not owned; none: streams not known).
    // The lengths it tells are the waiting jobs' lengths in the whole queue's time left;
    // inputs of jobs added while the queue runs are asked of it too.
    void SetProbe(MediaProbe* probe);
    // The steady clock, in milliseconds, that the jobs' working time is read on; tests
    // set one of their own. Unset: RunClock's.
    std::function<qint64()> steadyClock;

    bool IsRunning() const { return m_running; }
    // The run that the window follows: the followed job's, else the first one.
    ConverterRun* Run() const;
    // Every run the queue can use at once, for the parts that follow them.
    QList<ConverterRun*> Runs() const;
    // The row of the followed running job, or -1.
    int CurrentRow() const;
    // The rows of the running jobs, in the order they started.
    QList<int> RunningRows() const;
    // The followed job's place among the jobs of this Start (0: none), and how many
    // jobs this Start has run or will run.
    int FollowedOrdinal() const { return m_followed && m_followed->id ? m_followed->ordinal : 0; }
    int Total() const { return m_ordinal + Remaining(); }
    // Jobs of this run that ended, by how.
    int DoneCount() const { return m_done; }
    int FailedCount() const { return m_failed; }
    int StoppedCount() const { return m_stopped; }
    int RunningJobs() const { return RunningCount(); }
    int WaitingJobs() const { return Remaining(); }
    // The whole queue's time left while it runs (below 0: unknown), from each running
    // job's own and, for the jobs still to run, their lengths and the speed seen so far.
    qint64 QueueRemainingMs() const { return QueueEstimate().ms; }
    // The same, and whether it is settled or a first guess.
    QueueTimeLeft::Estimate QueueEstimate() const;
    const QueueTimeLeft& TimeLeft() const { return m_timeLeft; }
    // Makes the running job of that row the followed one; false when it does not run.
    bool Follow(int row);

    // JobsAtOnce::Auto, or 1 up to MostJobsAtOnce(). Applies from the next job that starts.
    int JobsAtOnceSetting() const { return m_jobsAtOnce; }
    void SetJobsAtOnce(int setting);
    // The cores counted on (MachineCores), read once when the runner is made.
    int Cores() const { return m_cores; }
    int MostJobsAtOnce() const { return JobsAtOnce::Most(m_cores); }

    // Starts the waiting jobs and returns; Finished follows when no job waits any more,
    // or after Stop all. Refused, with a reason, while another operation or the queue
    // itself runs.
    void Start();
    // Stops the followed running job, which ends "stopped"; the next one follows.
    void StopCurrent();
    // Ends the wait of a job whose input's streams are read before the jobs start: it
    // ends stopped, and no child of it is started. The job of that row, or, when that
    // one does not wait so, the first that does; false when none does.
    bool StopWaitingJob(int row);
    // Stops every running job and starts no other; the rest keep waiting.
    void StopAll();
    // The program is ending: the running jobs are stopped and come back waiting next
    // time, and nothing more starts.
    void Shutdown();
    // Pause starts no other job and suspends the running ones (their rows say
    // "paused"); their working time stands still meanwhile. Resume lets them go on and
    // starts what may start. Stop current and Stop all end paused jobs cleanly.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused; }
    // Of the jobs done since Start, those whose output fell short of what was asked.
    int ShortDone() const { return m_short; }
    // " (N short)" after the count of jobs done, or nothing when none is.
    static QString ShortPart(int shortDone);

signals:
    void Refused(const QString& reason);
    void RunningChanged(bool running);
    // A job starts (ordinal counts the jobs of this Start; total also those still waiting).
    void JobStarted(int ordinal, int total);
    // A job has ended; followed: it was the job the window followed.
    void JobEnded(int row, bool followed);
    // The window follows another run (or, with nullptr, none runs).
    void FollowedChanged(ConverterRun* run);
    // The queue has run out of jobs, or was stopped; counts of this Start.
    void Finished(int done, int failed, int stopped);
    // Pause or Resume took effect; false also when a paused queue ends.
    void PausedChanged(bool paused);

private:
    struct Slot {
        ConverterRun* run = nullptr;
        // A job with a target size runs its two passes through this, on run.
        TwoPassRun* passes = nullptr;
        ProgressParser parser;
        RunClock wall;      // the job's working time: a pause does not count
        quint64 id = 0;     // the job it runs, or 0 when free
        int ordinal = 0;    // that job's place among the jobs of this Start
        bool stop = false;  // the user stopped this job
        bool marked = false; // the file its run writes is known to the job
        QString leftOut;    // what its output goes without, told once it is done
    };

    bool AskAboutExisting();
    void RunNext();
    bool StartOne();
    void NextLater();
    void JobFinished(Slot& slot, const RunResult& result);
    void EndJob(int row, bool followed);
    // Why a job may not write its output (empty: it may).
    QString OutputTakenProblem(quint64 id, const QueueJob& job) const;
    // The user let it replace its output at Start, or the file there is the queue's own.
    bool MayReplace(quint64 id, const QueueJob& job) const;
    void KeepOutputMark(Slot& slot, int row, bool ended);
    void End();
    void Output(Slot& slot, QStringView text);
    // Stops the slot's job, between its two passes too.
    static void StopSlot(Slot& slot);
    // Why a job with a target size cannot run (empty: it can), before it starts.
    QString TargetRefusal(const QueueJob& job, const RunRequest& request, TargetSize::Plan& plan) const;
    bool ReadStreamsFirst();
    void StreamsRead(const QString& path);
    void StopWaitingForStreams();
    void JobsAdded(int first, int last);
    // What the probe keeps of the input tells its length; false when nothing is kept.
    bool LengthFromProbe(const QString& input);
    qint64 Now() const;
    int Remaining() const;
    int RunningCount() const;
    void FollowFirst();

    QueueModel* m_model;
    std::vector<std::unique_ptr<Slot>> m_slots;
    Slot* m_followed = nullptr;
    QSet<quint64> m_passed;
    // The jobs of this Start that may replace the file at their output: the user said
    // so at Start, or it is the queue's own. And the outputs this Start has written.
    QSet<quint64> m_mayReplace;
    QHash<quint64, QString> m_writtenThisStart;
    QueueTimeLeft m_timeLeft;
    MediaProbe* m_probe = nullptr;
    // The inputs whose streams are read before the jobs start, and the inputs read
    // during this Start (one try each: a probe that fails leaves the streams unknown).
    QSet<QString> m_probeWaiting;
    QSet<QString> m_probed;
    bool m_running = false;
    bool m_stopAll = false;
    bool m_shutdown = false;
    bool m_paused = false;
    bool m_nextPending = false;
    int m_cores = 1;
    int m_jobsAtOnce = 1;
    int m_ordinal = 0;
    int m_done = 0;
    int m_short = 0;   // of the done ones
    int m_failed = 0;
    int m_stopped = 0;
};
