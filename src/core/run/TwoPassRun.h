#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "RunRequest.h"
#include "RunResult.h"
#include "TargetSize.h"

class ConverterRun;

// A conversion to a target size: its two passes on one ConverterRun (not owned), the
// first an analysis, the second the output, with a pass log in a temporary folder of
// this job's own, so that jobs running at once never share one. The second pass starts
// from the first one's end, from the event loop; the folder goes when the passes end,
// on every path. Finished follows exactly once for every Start that returned no refusal.
class TwoPassRun : public QObject {
    Q_OBJECT
public:
    explicit TwoPassRun(ConverterRun* run, QObject* parent = nullptr);
    ~TwoPassRun() override;

    // What "Fit into N MB" asks of the job: its length after the clip window, the
    // audio rate of every audio track its command keeps (the box, or the input's
    // rates as probed). words is the job's one-pass command (the program first).
    static TargetSize::Request TargetFor(const RunRequest& base, const QStringList& words, double megabytes,
                                         const QString& audioQuality, const QString& audioFormat);

    // The one judgement of a target size for a job, for the note beside the box and for
    // the refusals of Convert, the queue and the export alike: its plan, or why not
    // (also when the job cannot take two passes).
    // unchecked: for passes that run where nothing measures them (the export).
    static TargetSize::Plan Check(const RunRequest& base, double megabytes, const QString& audioQuality,
                                  const QString& audioFormat, bool unchecked = false);

    // Starts the two passes of base, a one-pass conversion, at the plan's rate. Returns
    // why not when the plan is out of reach, the job cannot take two passes or its
    // command cannot be built: nothing has started then and no Finished follows.
    QString Start(const RunRequest& base, const TargetSize::Plan& plan, double megabytes);
    // Stops the pass that runs, or, between the two, the second one before it starts.
    void Stop();

    // From Start until Finished; 1 or 2 while a pass runs or is about to, else 0.
    bool IsRunning() const { return m_pass > 0; }
    int Pass() const { return m_pass; }
    // The pass that ran last: after Finished, the one the passes ended in.
    int LastPass() const { return m_lastPass; }
    // What the computed rate replaced, e.g. "Fit into 5 MB: -b:v 612k in place of -crf 23".
    const QString& Note() const { return m_note; }
    // The pass log's folder while the passes go; empty otherwise.
    QString PassLogFolder() const;
    ConverterRun* Run() const;

signals:
    // A pass is about to start on the run (before its StartOperation).
    void PassStarted(int pass);
    // The first pass's end when it did not succeed, else the second's, as judged by
    // the run, with the time of all passes; Stopped when stopped between the two.
    // A second pass that lands outside the target's band runs once more at the rate
    // its miss tells; an output still over the target fails and is removed, as is what
    // a second pass that failed or was stopped created.
    void Finished(const RunResult& result);

private:
    void StartPass(int pass);
    void RunFinished(const RunResult& result);
    void End(const RunResult& result);
    void QueueSecond();
    void SetRate(qint64 rate);
    void RemoveCreatedOutput();

    // Guarded: the run may go first when both go with their owner.
    QPointer<ConverterRun> m_run;
    int m_pass = 0;
    bool m_stopped = false;
    // Set while the second pass waits for the event loop.
    bool m_secondPending = false;
    quint64 m_serial = 0;
    RunRequest m_base;
    TargetSize::Plan m_plan;
    TargetSize::Passes m_passes;
    qint64 m_rate = 0;
    bool m_retried = false;
    bool m_outputWasThere = true;
    int m_lastPass = 0;
    qint64 m_workedMs = 0;
    QString m_note;
    std::unique_ptr<TargetSize::PassLog> m_log;
};
