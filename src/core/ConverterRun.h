#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include "CappedText.h"
#include "RunRequest.h"

class DOSOutputs;

// One converter's runs: builds the command line of a request, runs it through its
// DOSOutputs, collects what the child prints (every "\r" widened to "\r\n") and
// reports how each run ended. Execute is synchronous: it returns once the run is
// over, letting window events run before the child starts and while it waits for and
// hands out the child's output (the runner yields between batches of chunks),
// which is when Stop, closing the window or another request can come in.
//
// The object may be destroyed in any of those moments (its window closed); the
// child is then stopped and no signal follows.
class ConverterRun : public QObject {
    Q_OBJECT
public:
    // The collection keeps its newest part: past MaxCollected characters the oldest
    // are dropped down to KeptAfterDrop, far more than the 60000 the log shows.
    static constexpr qsizetype MaxCollected = 1024 * 1024;
    static constexpr qsizetype KeptAfterDrop = 512 * 1024;

    explicit ConverterRun(QObject* parent = nullptr);
    ~ConverterRun() override;

    // Runs the request; returns when it has ended. A request while a run of this
    // object is going is refused and leaves that run undisturbed.
    void Execute(const RunRequest& request);
    // Stops the running child, if any, and drops the runner; the next Execute makes
    // a new one. A run stopped before its child started starts none.
    void Stop();

    // From entering Execute until it returns (Finished handlers included).
    bool IsRunning() const { return m_running; }
    // The code of the operation in progress; 0 before the first run, -1 once a run
    // has ended, left as it was when a request fails before its child starts.
    qint16 ExecutionType() const { return m_executionType; }

    // Everything the runs of this object produced, "\r" widened to "\r\n".
    const QString& CollectedOutput() const { return m_collected.Text(); }
    qint64 DroppedCount() const { return m_collected.Dropped(); }
    // Where the current (or last) run's output begins in CollectedOutput().
    qsizetype RunStart() const { return m_runStart; }

    // How the last run that was not refused ended; set before Finished is raised, so
    // that the handlers of the events that follow from it can read it.
    const RunOutcome& LastOutcome() const { return m_lastOutcome; }

    // The line that ends every report of a finished run; not part of the collection.
    static const QString& Separator();

signals:
    // The request is about to start its child (or would, for a code that builds none).
    void Started(const RunRequest& request);
    // One chunk of the child's output, widened, just appended to the collection;
    // empty for the last read. Valid only during the call.
    void OutputAppended(QStringView text);
    // Exactly once per Execute, however it ends.
    void Finished(const RunOutcome& outcome);

private:
    void Receive(QString& chunk);
    DOSOutputs* Runner();
    static RunOutcome OutcomeOf(const RunRequest& request, const DOSOutputs* runner, bool childStarted);

    DOSOutputs* m_runner = nullptr;
    // The runner inside ExecuteCommand; it outlives a Stop or this object until
    // ExecuteCommand has returned.
    DOSOutputs* m_executing = nullptr;
    CappedText m_collected{KeptAfterDrop, MaxCollected};
    qsizetype m_runStart = 0;
    RunOutcome m_lastOutcome;
    qint16 m_executionType = 0;
    bool m_running = false;
};
