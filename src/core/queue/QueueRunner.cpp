#include "QueueRunner.h"

#include "AppError.h"
#include "AppState.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "ExistingOutputs.h"
#include "JobCommand.h"
#include "JobOutcome.h"
#include "MediaProbe.h"
#include "ModCommonRoutine.h"
#include "QueueModel.h"
#include "RunResult.h"

namespace {

// Whole seconds of a clip value that the progress can count; -1 (no limit) for anything else.
qint64 SecondsOf(const QString& text)
{
    const qint64 seconds = ConverterTiming::SecondsOf(text);
    return seconds > ConverterTiming::MaxClipSeconds ? -1 : seconds;
}

} // namespace

QueueRunner::QueueRunner(QueueModel* model, QObject* parent)
    : QObject(parent), m_model(model), m_run(new ConverterRun(this))
{
    m_run->FollowOutput(this, [this](QStringView text) { Output(text); });
    connect(m_run, &ConverterRun::Finished, this, &QueueRunner::JobFinished);
}

QueueRunner::~QueueRunner() = default;

int QueueRunner::CurrentRow() const
{
    return m_running && m_currentId ? m_model->List().RowOf(m_currentId) : -1;
}

int QueueRunner::Remaining() const
{
    int n = 0;
    const JobList& list = m_model->List();
    for (int i = 0; i < list.Count(); ++i)
        n += list.At(i).state == QueueJob::State::Waiting && !m_passed.contains(list.IdAt(i));
    return n;
}

bool QueueRunner::AskAboutExisting()
{
    const JobList& list = m_model->List();
    const QList<quint64> existing = ExistingOutputs::Find(list);
    if (existing.isEmpty())
        return true;
    const int answer =
        askAboutExisting ? askAboutExisting(ExistingOutputs::Question(list, existing)) : ExistingOutputs::SkipThose;
    switch (answer) {
    case ExistingOutputs::ReplaceAll:
        return true;
    case ExistingOutputs::SkipThose:
        for (quint64 id : existing)
            m_passed.insert(id);
        return true;
    case ExistingOutputs::Rename: {
        const QHash<quint64, QString> names = ExistingOutputs::Renames(list, existing);
        for (quint64 id : existing) {
            if (names.contains(id))
                m_model->SetOutput(list.RowOf(id), names.value(id));
            else
                m_passed.insert(id); // no free name: that job does not run now
        }
        return true;
    }
    default:
        return false;
    }
}

void QueueRunner::Start()
{
    if (m_running) {
        emit Refused(QStringLiteral("The queue is running already."));
        return;
    }
    if (otherRunActive && otherRunActive()) {
        emit Refused(QStringLiteral("Start refused: a conversion is running in the main window."));
        return;
    }
    if (m_model->List().NextWaiting() < 0) {
        emit Refused(QStringLiteral("The queue has no waiting jobs."));
        return;
    }
    m_passed.clear();
    m_probed.clear();
    if (!AskAboutExisting())
        return;

    m_running = true;
    m_stopAll = false;
    m_shutdown = false;
    m_ordinal = 0;
    m_done = m_failed = m_stopped = 0;
    emit RunningChanged(true);
    RunNext();
}

void QueueRunner::NextLater()
{
    // From the event loop: the run that just ended is off the stack, and a long queue
    // of jobs that fail at once never deepens it.
    QMetaObject::invokeMethod(this, &QueueRunner::RunNext, Qt::QueuedConnection);
}

void QueueRunner::RunNext()
{
    if (!m_running)
        return;
    if (m_stopAll || m_shutdown) {
        End();
        return;
    }
    const int row = m_model->List().NextWaiting(m_passed);
    if (row < 0) {
        End();
        return;
    }
    const quint64 id = m_model->List().IdAt(row);
    if (ReadStreamsFirst(m_model->List().At(row)))
        return;
    m_passed.insert(id);
    ++m_ordinal;
    m_currentId = id;
    m_stopCurrent = false;
    const QueueJob job = m_model->List().At(row);

    const QString sameFile = SameFileProblem(job.Input(), job.Output());
    if (!sameFile.isEmpty()) {
        m_model->SetFailed(row, sameFile);
        ++m_failed;
        EndJob(row);
        return;
    }
    RunRequest request;
    try {
        request = JobCommand::Request(job, AppState::ConverterPath(), JobCommand::Overwrite::Replace,
                                      m_probe ? m_probe->CachedStreams(job.Input()) : std::nullopt);
    } catch (const AppError&) {
        m_model->SetFailed(row, QStringLiteral("A clip time of this job is not a number"));
        ++m_failed;
        EndJob(row);
        return;
    }

    m_model->SetRunning(row);
    m_parser.SetClipWindow(SecondsOf(request.clipStart), SecondsOf(request.clipDuration));
    m_parser.SetFileNames(job.Input(), job.Output());
    m_parser.Reset();
    m_wall.start();
    emit JobStarted(m_ordinal, m_ordinal + Remaining());
    m_run->Start(request);
}

void QueueRunner::JobFinished(const RunResult& result)
{
    if (!m_running || result.verdict == RunResult::Verdict::Refused)
        return;
    const bool stopped = m_stopCurrent || m_stopAll || m_shutdown;
    m_parser.End(stopped);
    const int row = m_model->List().RowOf(m_currentId);
    if (m_shutdown) {
        // Cut short by the program's end, not by the user: it runs again next time.
        if (row >= 0)
            m_model->SetWaiting(row);
        End();
        return;
    }
    if (row < 0) {
        NextLater();
        return;
    }
    // The run has removed an empty file that a failed job made, as after Convert.
    const JobOutcome outcome = OutcomeOf(stopped, result);
    switch (outcome.kind) {
    case JobOutcome::Kind::Done:
        m_model->SetDone(row, outcome.outputSize);
        ++m_done;
        break;
    case JobOutcome::Kind::Stopped:
        m_model->SetStopped(row);
        ++m_stopped;
        break;
    case JobOutcome::Kind::Failed:
        m_model->SetFailed(row, outcome.cause);
        ++m_failed;
        break;
    }
    EndJob(row);
}

void QueueRunner::EndJob(int row)
{
    emit JobEnded(row);
    NextLater();
}

void QueueRunner::SetProbe(MediaProbe* probe)
{
    m_probe = probe;
    if (!probe)
        return;
    connect(probe, &MediaProbe::StreamsReady, this, [this](const QString& path) { StreamsRead(path); });
    connect(probe, &MediaProbe::Failed, this, [this](const ProbeRequest& request) {
        if (request.kind == ProbeRequest::Kind::Streams)
            StreamsRead(request.path);
    });
}

bool QueueRunner::ReadStreamsFirst(const QueueJob& job)
{
    // Asked of the probe and answered from the event loop: nothing waits on the stack.
    const QString input = job.Input();
    if (!m_probe || m_probed.contains(input) || m_probe->CachedStreams(input) || !ModCommonRoutine::FileExists(input))
        return false;
    m_probed.insert(input);
    m_probeWaiting = input;
    m_probe->Request(ProbeRequest::StreamsOf(input));
    return true;
}

void QueueRunner::StreamsRead(const QString& path)
{
    if (m_probeWaiting.isEmpty() || path != m_probeWaiting)
        return;
    m_probeWaiting.clear();
    NextLater();
}

void QueueRunner::End()
{
    m_running = false;
    m_currentId = 0;
    emit RunningChanged(false);
    if (!m_shutdown)
        emit Finished(m_done, m_failed, m_stopped);
}

void QueueRunner::Output(QStringView text)
{
    if (!m_running || !m_currentId || text.isEmpty())
        return;
    m_parser.Feed(text);
    const int row = m_model->List().RowOf(m_currentId);
    if (row < 0)
        return;
    const double percent = m_parser.Determinate() ? m_parser.Percent() : -1;
    m_model->SetProgress(row, percent, m_parser.RemainingMs(m_wall.elapsed()));
}

void QueueRunner::StopCurrent()
{
    if (!m_running)
        return;
    m_stopCurrent = true;
    if (!m_probeWaiting.isEmpty()) {
        // Its streams are still being read: it ends stopped before it started.
        m_probeWaiting.clear();
        const int row = m_model->List().NextWaiting(m_passed);
        if (row >= 0) {
            m_passed.insert(m_model->List().IdAt(row));
            if (!m_stopAll && !m_shutdown) {
                m_model->SetStopped(row);
                ++m_stopped;
            }
            EndJob(row);
        } else {
            NextLater();
        }
        return;
    }
    m_run->Stop();
}

void QueueRunner::StopAll()
{
    if (!m_running)
        return;
    m_stopAll = true;
    StopCurrent();
}

void QueueRunner::Shutdown()
{
    m_shutdown = true;
    if (!m_running)
        return;
    const int row = m_model->List().RowOf(m_currentId);
    if (row >= 0 && m_model->List().At(row).state == QueueJob::State::Running)
        m_model->SetWaiting(row);
    if (!m_probeWaiting.isEmpty()) {
        m_probeWaiting.clear();
        NextLater();
        return;
    }
    m_run->Stop();
}
