#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "ProgressParser.h"

class ConverterRun;
class MediaProbe;
struct QueueJob;
class QueueModel;
struct RunResult;

// Runs the queue's waiting jobs one after another from their values, through a run of
// its own with Convert's command for the same values. Start returns at once; each job
// starts from the end of the one before (from the event loop, never from a loop on the
// stack). A failed job does not stop the queue. Existing outputs are asked about once,
// when the queue starts.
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
    void SetProbe(MediaProbe* probe);

    bool IsRunning() const { return m_running; }
    // The jobs' runs, for the parts that follow them (the log, the footer).
    ConverterRun* Run() const { return m_run; }
    // The row of the job that runs, or -1.
    int CurrentRow() const;

    // Starts the waiting jobs and returns; Finished follows when no job waits any more,
    // or after Stop all. Refused, with a reason, while another operation or the queue
    // itself runs.
    void Start();
    // Stops the running job, which ends "stopped"; the next one follows.
    void StopCurrent();
    // Stops the running job and starts no other; the rest keep waiting.
    void StopAll();
    // The program is ending: the running job is stopped and comes back waiting next
    // time, and nothing more starts.
    void Shutdown();

signals:
    void Refused(const QString& reason);
    void RunningChanged(bool running);
    // A job starts (ordinal counts the jobs of this Start; total also those still waiting).
    void JobStarted(int ordinal, int total);
    void JobEnded(int row);
    // The queue has run out of jobs, or was stopped; counts of this Start.
    void Finished(int done, int failed, int stopped);

private:
    bool AskAboutExisting();
    void RunNext();
    void NextLater();
    void JobFinished(const RunResult& result);
    void EndJob(int row);
    void End();
    void Output(QStringView text);
    bool ReadStreamsFirst(const QueueJob& job);
    void StreamsRead(const QString& path);
    int Remaining() const;

    QueueModel* m_model;
    ConverterRun* m_run;
    QSet<quint64> m_passed;
    MediaProbe* m_probe = nullptr;
    // The input whose streams are being read before its job runs, and the inputs read
    // during this Start (one try each: a probe that fails leaves the streams unknown).
    QString m_probeWaiting;
    QSet<QString> m_probed;
    bool m_running = false;
    bool m_stopAll = false;
    bool m_stopCurrent = false;
    bool m_shutdown = false;
    quint64 m_currentId = 0;
    int m_ordinal = 0;
    ProgressParser m_parser;
    QElapsedTimer m_wall;
    int m_done = 0;
    int m_failed = 0;
    int m_stopped = 0;
};
