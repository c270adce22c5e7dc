#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>

#include "CappedText.h"
#include "DOSOutputs.h"
#include "FileMark.h"
#include "OutputCheck.h"
#include "RunClock.h"
#include "RunRequest.h"
#include "RunResult.h"

// One converter's runs: builds the command line of a request, runs it through its
// DOSOutputs, collects what the child prints (every "\r" widened to "\r\n") and
// judges how each run ended, once, into a RunResult. A conversion or a copy that
// ffmpeg finished well is then checked (OutputCheck) before Finished tells it.
//
// Start returns at once. The child starts once the event loop has run (the yield
// before the child starts), its output arrives from the event loop, and Finished
// follows exactly once for every Start, on every path. Several objects run at the same
// time, each with a child and a watchdog of its own. Destroying one stops its child;
// no signal follows then.
class ConverterRun : public QObject, private OutputCollector {
    Q_OBJECT
public:
    // The collection keeps its newest part: past MaxCollected characters the oldest
    // are dropped down to KeptAfterDrop, far more than the 60000 the log shows.
    static constexpr qsizetype MaxCollected = 1024 * 1024;
    static constexpr qsizetype KeptAfterDrop = 512 * 1024;

    explicit ConverterRun(QObject* parent = nullptr);
    ~ConverterRun() override;

    // Starts the request. While a run of this object is going it is refused
    // (Finished with Refused at once) and leaves that run undisturbed; a request
    // that cannot be built ends at once too (NotStarted, with the error).
    void Start(const RunRequest& request);
    // Stops the run: its child, or, before the child started, the start. Finished
    // follows once the child is gone.
    void Stop();
    // Suspends the run's child (and whatever of its group it started) or lets it go
    // on; PausedChanged follows a change. A run paused before its child starts starts
    // it suspended. Stop ends a paused run as any other: the child finishes its file.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }

    // From Start until Finished is raised.
    bool IsRunning() const { return m_running; }
    // The request of the current (or last) run.
    const RunRequest& Request() const { return m_request; }
    // Milliseconds since the current (or last) run's child was about to start, the
    // time it was paused left out.
    qint64 ElapsedMs() const { return m_clock.ElapsedMs(); }
    // How long the current (or last) run has been paused.
    qint64 PausedMs() const { return m_clock.PausedMs(); }
    // The code of the operation in progress; 0 before the first run, -1 once a run
    // has ended, left as it was when a request fails before its child starts.
    qint16 ExecutionType() const { return m_executionType; }

    // Everything the runs of this object produced, "\r" widened to "\r\n".
    const QString& CollectedOutput() const { return m_collected.Text(); }
    qint64 DroppedCount() const { return m_collected.Dropped(); }
    // Where the current (or last) run's output begins in CollectedOutput().
    qsizetype RunStart() const { return m_runStart; }

    // How the last run that was not refused ended, as the runner saw it and as it was
    // judged; set before Finished is raised.
    const RunOutcome& LastOutcome() const { return m_lastOutcome; }
    const RunResult& LastResult() const { return m_lastResult; }
    // The file the current (or last) conversion or copy writes, as it was when it
    // first stood at the output's name during the run; none before that.
    const std::optional<FileMark>& OutputMark() const { return m_outputMark; }

    // The line that ends every report of a finished run; not part of the collection.
    static const QString& Separator();

    // Calls receiver with every chunk as OutputAppended carries it, while context
    // lives, before OutputAppended is raised; receivers are called in the order they
    // were added. For the parts that follow every chunk of a flood: a direct call
    // costs a fraction of a signal's dispatch.
    void FollowOutput(QObject* context, std::function<void(QStringView)> receiver);

signals:
    // The request is about to start its child (or would, for a code that builds none).
    void Started(const RunRequest& request);
    // One chunk of the child's output, widened, just appended to the collection;
    // empty for the last read. Valid only during the call.
    void OutputAppended(QStringView text);
    // Exactly once per Start, however it ends.
    void Finished(const RunResult& result);
    // The run was paused or goes on again; not raised for the end of a run.
    void PausedChanged(bool paused);

private:
    void Begin();
    void Collect(QString& chunk) override;
    void RunnerEnded();
    void Finish(const RunOutcome& outcome, const QString& runnerFailure = QString());
    void Deliver(const RunOutcome& outcome, const RunResult& result);
    void OutputChecked(const OutputShortfall& shortfall, bool checked);
    DOSOutputs* Runner();

    DOSOutputs* m_runner = nullptr;
    OutputCheck* m_check = nullptr;
    bool m_checking = false;
    RunOutcome m_checkedOutcome;
    RunResult m_checkedResult;
    QTimer m_begin;
    RunRequest m_request;
    QString m_commandLine;
    CappedText m_collected{KeptAfterDrop, MaxCollected};
    qsizetype m_runStart = 0;
    RunOutcome m_lastOutcome;
    RunResult m_lastResult;
    QTime m_startTime;
    RunClock m_clock;
    quint64 m_serial = 0;
    qint16 m_executionType = 0;
    bool m_running = false;
    bool m_childRunning = false;
    bool m_stopBeforeChild = false;
    bool m_outputWasThere = true;
    std::optional<FileMark> m_outputMark;
    bool m_dropRunner = false;
    bool m_paused = false;
    ChildExit m_lastExit;
    bool m_lastSupervisorLost = false;
    struct Follower {
        QPointer<QObject> context;
        std::function<void(QStringView)> receiver;
    };
    std::vector<Follower> m_followers;
    // Set by the destructor, so that a receiver that destroys this object ends the round.
    bool* m_destroyed = nullptr;
};
