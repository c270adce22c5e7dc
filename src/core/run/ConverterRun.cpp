#include "ConverterRun.h"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "ChildProcesses.h"
#include "CommandBuilder.h"
#include "DOSOutputs.h"
#include "ModCommonRoutine.h"
#include "StatusTexts.h"

ConverterRun::ConverterRun(QObject* parent) : QObject(parent)
{
    m_begin.setSingleShot(true);
    m_begin.setInterval(0);
    connect(&m_begin, &QTimer::timeout, this, &ConverterRun::Begin);
}

ConverterRun::~ConverterRun()
{
    if (m_destroyed)
        *m_destroyed = true;
    // Its child is stopped and goes by itself; nothing is told any more.
    delete m_runner;
}

const QString& ConverterRun::Separator()
{
    static const QString separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");
    return separator;
}

DOSOutputs* ConverterRun::Runner()
{
    if (!m_runner) {
        m_runner = new DOSOutputs(this);
        m_runner->SetCollector(this);
        connect(m_runner, &DOSOutputs::Ended, this, &ConverterRun::RunnerEnded);
    }
    return m_runner;
}

void ConverterRun::Start(const RunRequest& request)
{
    if (m_running) {
        RunResult refused;
        refused.operation = request.operation;
        refused.verdict = RunResult::Verdict::Refused;
        emit Finished(refused);
        return;
    }
    try {
        m_commandLine = BuildCommandLine(request);
    } catch (const AppError& error) {
        RunOutcome failed;
        failed.operation = request.operation;
        failed.error = error;
        m_running = true;
        m_request = request;
        Finish(failed);
        return;
    }
    m_request = request;
    m_running = true;
    m_childRunning = false;
    m_stopBeforeChild = false;
    // Window events run once before the child starts.
    m_begin.start();
}

void ConverterRun::Begin()
{
    RunOutcome stopped;
    stopped.operation = m_request.operation;
    stopped.kind = RunOutcome::Kind::Stopped;
    stopped.exit = ChildExit{ChildExit::Kind::Stopped};
    m_executionType = Code(m_request.operation);
    m_runStart = m_collected.Size();
    m_startTime = Platform::Processes().TimeOfDay();
    m_clock.Start();
    const QString output = m_request.WritesOutput() ? m_request.outputFile.value_or(QString()) : QString();
    m_outputWasThere = output.isEmpty() || ModCommonRoutine::FileExists(output);
    // A file there already is the one ffmpeg truncates and writes in place.
    m_outputMark = m_request.analysisPass ? std::nullopt : FileMark::Of(output);

    QPointer<ConverterRun> self(this);
    emit Started(m_request);
    if (!self)
        return;
    // Stopped in the yield or by a Started handler: no child is started.
    if (m_stopBeforeChild) {
        Finish(stopped);
        return;
    }
    DOSOutputs* runner = Runner();
    // The property first, then an empty argument: an empty line stays empty.
    runner->setCommandLine(m_commandLine);
    if (!runner->Start(QString())) {
        RunOutcome never;
        never.operation = m_request.operation;
        Finish(never, runner->Failure());
        return;
    }
    m_childRunning = true;
    if (m_paused) {
        m_clock.Pause();
        runner->SetPaused(true);
    }
}

void ConverterRun::RunnerEnded()
{
    m_childRunning = false;
    // A stopped runner is dropped; the next run makes a new one.
    if (m_dropRunner) {
        m_dropRunner = false;
        DOSOutputs* runner = std::exchange(m_runner, nullptr);
        runner->setParent(nullptr);
        runner->deleteLater();
        m_lastExit = runner->LastExit();
        m_lastSupervisorLost = runner->SupervisorLost();
    } else {
        m_lastExit = m_runner->LastExit();
        m_lastSupervisorLost = m_runner->SupervisorLost();
    }
    RunOutcome outcome;
    outcome.operation = m_request.operation;
    outcome.exit = m_lastExit;
    switch (outcome.exit.kind) {
    case ChildExit::Kind::NeverStarted: outcome.kind = RunOutcome::Kind::NeverStarted; break;
    case ChildExit::Kind::Stopped: outcome.kind = RunOutcome::Kind::Stopped; break;
    case ChildExit::Kind::Exited:
    case ChildExit::Kind::Signalled:
        outcome.kind = outcome.exit.Succeeded() ? RunOutcome::Kind::Done : RunOutcome::Kind::Failed;
        break;
    }
    Finish(outcome);
}

void ConverterRun::Finish(const RunOutcome& outcome, const QString& runnerFailure)
{
    RunEnd end;
    end.outcome = outcome;
    end.supervisorLost = m_lastSupervisorLost && outcome.exit.kind != ChildExit::Kind::NeverStarted;
    m_lastSupervisorLost = false;
    end.runnerFailure = runnerFailure;
    const bool ran = !outcome.error && outcome.exit.kind != ChildExit::Kind::NeverStarted;
    if (ran || !runnerFailure.isEmpty()) {
        end.runOutput = m_collected.Text().mid(m_runStart);
        end.elapsedSeconds = std::max<qint64>(
            0, StatusTexts::ElapsedSeconds(m_startTime, Platform::Processes().TimeOfDay()) - m_clock.PausedMs() / 1000);
    }
    if (m_request.WritesOutput())
        end.outputFile = m_request.outputFile.value_or(QString());
    end.inputFile = m_request.inputFile.value_or(QString());
    end.analysisPass = m_request.analysisPass;
    end.outputMark = m_outputMark;
    const RunResult result = JudgeRunEnd(end);
    // An empty file that a failed run made goes; one that was there before is the
    // user's, and what a stopped run wrote stays.
    if (result.Failed() && !end.outputFile.isEmpty() && !m_outputWasThere)
        ModCommonRoutine::RemoveEmptyFile(end.outputFile);
    // What ffmpeg finished is looked at before it is told as done.
    if (result.Succeeded() && m_request.WritesOutput()) {
        if (!m_check) {
            m_check = new OutputCheck(this);
            connect(m_check, &OutputCheck::Checked, this, &ConverterRun::OutputChecked);
        }
        m_checking = true;
        m_checkedOutcome = outcome;
        m_checkedResult = result;
        m_check->Start(m_request);
        return;
    }
    Deliver(outcome, result);
}

void ConverterRun::OutputChecked(const OutputShortfall& shortfall, bool checked)
{
    if (!m_checking)
        return;
    m_checking = false;
    RunResult result = m_checkedResult;
    if (checked)
        result.shortfall = shortfall;
    Deliver(m_checkedOutcome, result);
}

void ConverterRun::Deliver(const RunOutcome& outcome, const RunResult& result)
{
    m_lastOutcome = outcome;
    m_lastResult = result;
    m_clock.Resume();
    m_paused = false;
    m_running = false;
    m_childRunning = false;
    m_stopBeforeChild = false;
    const quint64 serial = ++m_serial;
    QPointer<ConverterRun> self(this);
    emit Finished(result);
    // A request that failed as a whole keeps the code it had reached; a handler may
    // have started the next run already.
    if (self && m_serial == serial && !outcome.error)
        m_executionType = Code(Operation::Ended);
}

void ConverterRun::Stop()
{
    if (!m_running) {
        delete std::exchange(m_runner, nullptr);
        return;
    }
    // ffmpeg has finished: only the look at its output is cut short.
    if (m_checking) {
        m_check->Stop();
        return;
    }
    if (!m_childRunning) {
        m_stopBeforeChild = true;
        return;
    }
    m_runner->CleanUp();
    m_dropRunner = true;
}

void ConverterRun::SetPaused(bool paused)
{
    if (!m_running || paused == m_paused)
        return;
    m_paused = paused;
    // Before the child starts nothing runs to be paused: Begin starts it suspended.
    if (m_childRunning) {
        if (paused)
            m_clock.Pause();
        else
            m_clock.Resume();
        m_runner->SetPaused(paused);
    }
    emit PausedChanged(paused);
}

void ConverterRun::FollowOutput(QObject* context, std::function<void(QStringView)> receiver)
{
    // Followers whose context is gone make room first.
    std::erase_if(m_followers, [](const Follower& f) { return !f.context; });
    m_followers.push_back(Follower{context, std::move(receiver)});
}

void ConverterRun::Collect(QString& chunk)
{
    // "\r" becomes "\r\n", chunk by chunk, straight into the collection and without
    // touching the runner's chunk.
    const qint64 droppedBefore = m_collected.Dropped();
    const QStringView text(chunk);
    qsizetype appended = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = text.indexOf(u'\r', from);
        if (cr < 0) {
            m_collected.Append(text.sliced(from));
            appended += text.size() - from;
            break;
        }
        m_collected.Append(text.sliced(from, cr + 1 - from));
        m_collected.Append(u"\n");
        appended += cr + 2 - from;
        from = cr + 1;
    }
    m_runStart = qsizetype(qMax<qint64>(0, m_runStart - (m_collected.Dropped() - droppedBefore)));
    // The file this run writes is the one that appears at the name while it runs:
    // one that replaces it later (its folder made anew, say) is not the run's.
    if (!m_outputMark && m_running && m_request.WritesOutput() && !m_request.analysisPass)
        m_outputMark = FileMark::Of(m_request.outputFile.value_or(QString()));
    // What was appended is the collection's end: a trim always keeps more than one chunk.
    bool destroyed = false;
    bool* const outer = std::exchange(m_destroyed, &destroyed);
    // By index: a receiver may add another, which then follows this chunk too.
    for (size_t i = 0; i < m_followers.size(); ++i) {
        if (!m_followers[i].context)
            continue;
        m_followers[i].receiver(QStringView(m_collected.Text()).last(appended));
        if (destroyed) {
            if (outer)
                *outer = true;
            return;
        }
    }
    m_destroyed = outer;
    emit OutputAppended(QStringView(m_collected.Text()).last(appended));
}
