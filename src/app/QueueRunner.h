#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

#include "JobStreams.h"
#include "ProgressParser.h"

class Converter;
class JobRows;
class QueueModel;
class QWidget;

// Runs the queue's waiting jobs one after another through a converter of its own,
// the same row and engine that Convert uses. A failed job does not stop the queue.
// Existing outputs are asked about once, when the queue starts.
class QueueRunner : public QObject {
    Q_OBJECT
public:
    // rowsParent holds the hidden rows; message boxes of the runs are modal to its window.
    QueueRunner(QueueModel* model, QWidget* rowsParent, QObject* parent = nullptr);
    ~QueueRunner() override;

    // Set by the main window: true while one of its own operations runs.
    std::function<bool()> otherRunActive;
    // The input's streams as far as they are known, for a job's stream mapping.
    // Called before a job runs: returns once its input's streams are read, or cannot be.
    std::function<void(const QString&)> awaitStreams;
    void SetStreamLookup(std::function<std::optional<MediaStreams>(const QString&)> lookup)
    {
        m_jobStreams.lookup = std::move(lookup);
    }

    bool IsRunning() const { return m_running; }
    Converter* JobConverter() const;
    JobRows* Rows() const { return m_rows; }
    // The row of the job that runs, or -1.
    int CurrentRow() const;

    // Runs until no job waits any more, or Stop all; returns when the queue is done.
    // Refused, with a reason, while another operation or the queue itself runs.
    void Start();
    // Stops the running job, which ends "stopped"; the next one follows.
    void StopCurrent();
    // Stops the running job and starts no other; the rest keep waiting.
    void StopAll();
    // The program is ending: the running job is stopped and comes back waiting next
    // time, and nothing more starts. The queue's file is written first.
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
    void RunJob(quint64 id, int ordinal, int total);
    bool AskAboutExisting(QSet<quint64>& passed);
    void Output(QStringView text);
    int Remaining(const QSet<quint64>& passed) const;

    QueueModel* m_model;
    QPointer<JobRows> m_rows;
    FixedStreams m_jobStreams;   // the running job's
    bool m_running = false;
    bool m_stopAll = false;
    bool m_stopCurrent = false;
    bool m_shutdown = false;
    quint64 m_currentId = 0;
    QString m_runOutput;
    ProgressParser m_parser;
    QElapsedTimer m_wall;
    int m_done = 0;
    int m_failed = 0;
    int m_stopped = 0;
};
