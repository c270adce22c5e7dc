#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "DOSOutputs.h"
#include "MachineJobLog.h"
#include "MediaStreams.h"
#include "MachineList.h"
#include "MachineTags.h"
#include "ProgressParser.h"
#include "QueueTimeLeft.h"

class QTemporaryDir;
class QueueModel;

// Runs the queue's waiting jobs on the machines of the list through one GNU parallel,
// each row waiting until a machine takes it,
// a child of the watchdog like every run (with the long grace: Stop all reaches every
// remote ffmpeg through parallel's --termseq, SIGINT first). Each row follows its own
// tagged lines (percent, time left, the machine it runs on) and is judged, as a local
// run is (JudgeRunEnd), from its exit value in the job log, its output and whether its
// output file came back. A machine that cannot be reached at the start is told
// (Status) and its jobs go to the others; a job that fails is tried on the others.
//
// Nothing is overwritten: a job whose output exists is left waiting, and told.
// GNU parallel cannot stop one job: there is no Stop current here.
class MachineRun : public QObject, private OutputCollector {
    Q_OBJECT
public:
    explicit MachineRun(QueueModel* model, QObject* parent = nullptr);
    ~MachineRun() override;

    // Set by the window: true while another run (the local queue, the main window's) goes.
    std::function<bool()> otherRunActive;

    bool IsRunning() const { return m_running; }
    // Starts the waiting jobs on machines (this machine's ffmpeg: localFfmpeg) and
    // returns; Finished follows. Refused, with the reason, when it cannot start.
    // The inputs' streams, where known, give the mapping and a target size's length.
    void Start(const QList<Machine>& machines, const QString& localFfmpeg,
               const std::function<std::optional<MediaStreams>(const QString&)>& streamsOf = {});
    // Ends the run: the jobs that ran are stopped (their outputs that came back stay),
    // the rest wait again.
    void StopAll();
    // Holds the run's new jobs (GNU parallel's --limit asks before each start) until
    // Resume; the jobs that run go on where they are.
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused; }
    // The program is ending: the jobs of the run come back interrupted next time (Start
    // runs them again), and the run is ended as Stop all ends it.
    void Shutdown();

    // The work folder of the current (or last) run, relative to each login's home.
    QString WorkFolder() const { return m_workFolder; }
    // Logins that could not be reached during the current (or last) run.
    QStringList Unreachable() const { return m_unreachable; }
    // Bytes sent to a machine for each job the job log has told of (0 on this machine).
    QHash<quint64, qint64> SentBytes() const { return m_sent; }
    // The whole run's time left, as the local queue reckons it, with as many at once
    // as run now (GNU parallel decides how many).
    QueueTimeLeft::Estimate Estimate() const;
    // Everything parallel itself said (lines of no job), the newest last.
    QString OwnOutput() const { return m_ownOutput; }

signals:
    void Refused(const QString& reason);
    void RunningChanged(bool running);
    // A line for the queue's status line.
    void Status(const QString& text);
    void Finished(int done, int failed, int stopped);
    void PausedChanged(bool paused);

private:
    struct Job {
        quint64 id = 0;
        int seq = 0;
        QString input;
        QString output;
        QString host;        // where it runs, from its first line
        QString kept;        // its output's last part (the cause is near the end)
        QString returnNote;  // rsync's last word on bringing it back
        ProgressParser parser;
        QElapsedTimer wall;
        bool judged = false;
        bool marked = false;    // the queue knows which file is at its output
        bool markDone = false;  // and how it stood at the job's end
    };

    void Collect(QString& chunk) override;
    void TakeLine(const MachineTags::Line& line);
    void ReadLog();
    void KeepMarks(bool ended);
    void Judge(Job& job, const MachineJobLog::Entry& entry);
    void Ended();
    int RowOf(const Job& job) const;

    QueueModel* m_model;
    DOSOutputs* m_runner = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MachineTags> m_tags;
    MachineJobLog m_log;
    QTimer m_logTimer;
    QHash<quint64, std::shared_ptr<Job>> m_jobs;
    QHash<int, quint64> m_bySeq;
    QHash<quint64, qint64> m_sent;
    QList<Machine> m_machines;
    QString m_workFolder;
    QStringList m_unreachable;
    QString m_ownOutput;
    bool m_running = false;
    bool m_stopAll = false;
    bool m_shutdown = false;
    bool m_paused = false;
    int m_done = 0;
    int m_failed = 0;
    int m_stopped = 0;
    QueueTimeLeft m_timeLeft;
};
