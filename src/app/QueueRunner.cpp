/*
 * Runs waiting jobs one at a time through a single hidden converter row. Start asks its questions,
 * then loops: it takes the next waiting id and hands it to RunJob, which loads the row, executes
 * it and writes the outcome back to the model. Meanwhile Output feeds the parser and posts
 * progress for the current job. The stop methods only set flags and tell the converter to stop;
 * RunJob and the loop read those flags once the running call returns. Jobs are held by id, since a
 * row number can change during a run.
 */
#include "QueueRunner.h"

#include <QFileInfo>
#include <QWidget>

#include "Converter.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "Desktop.h"
#include "FormRows.h"
#include "JobOutcome.h"
#include "ModCommonRoutine.h"
#include "ExistingOutputs.h"
#include "QueueModel.h"

namespace {

// Whole seconds of a clip value that the progress can count; -1 (no limit) for anything else.
qint64 SecondsOf(const QString& text)
{
    const qint64 seconds = ConverterTiming::SecondsOf(text);
    return seconds > ConverterTiming::MaxClipSeconds ? -1 : seconds;
}

} // namespace

QueueRunner::QueueRunner(QueueModel* model, QWidget* rowsParent, QObject* parent)
    : QObject(parent), m_model(model), m_rows(new JobRows(rowsParent))
{
    // The rows are created under rowsParent, so they can go before the runner does; m_rows then
    // turns null, which the loop and RunJob test for.
    ConverterRun* run = m_rows->RowConverter()->Run();
    connect(run, &ConverterRun::OutputAppended, this, &QueueRunner::Output);
    // Given once: RunJob only replaces the choices inside m_jobStreams before each job.
    m_rows->RowConverter()->SetStreamSource(&m_jobStreams);
}

QueueRunner::~QueueRunner() = default;

Converter* QueueRunner::JobConverter() const
{
    return m_rows ? m_rows->RowConverter() : nullptr;
}

int QueueRunner::CurrentRow() const
{
    // Id 0 means that no job is current.
    return m_running && m_currentId ? m_model->List().RowOf(m_currentId) : -1;
}

int QueueRunner::Remaining(const QSet<quint64>& passed) const
{
    // Each comparison adds 0 or 1. Jobs in passed have had their turn in this Start, or were
    // skipped, and do not count although they may still be waiting.
    int n = 0;
    const JobList& list = m_model->List();
    for (int i = 0; i < list.Count(); ++i)
        n += list.At(i).state == QueueJob::State::Waiting && !passed.contains(list.IdAt(i));
    return n;
}

// Returns false only when the start is called off. Ids put into passed stay waiting in the list,
// but this Start does not run them.
bool QueueRunner::AskAboutExisting(QSet<quint64>& passed)
{
    const JobList& list = m_model->List();
    const QList<quint64> existing = ExistingOutputs::Find(list);
    if (existing.isEmpty())
        return true;
    const int answer = Platform::Current().AskChoice(m_rows ? m_rows->window() : nullptr,
                                                     ExistingOutputs::Question(list, existing),
                                                     ExistingOutputs::Buttons(), ExistingOutputs::SkipThose,
                                                     ExistingOutputs::Cancel);
    switch (answer) {
    case ExistingOutputs::ReplaceAll:
        return true;
    case ExistingOutputs::SkipThose:
        for (quint64 id : existing)
            passed.insert(id);
        return true;
    case ExistingOutputs::Rename: {
        const QHash<quint64, QString> names = ExistingOutputs::Renames(list, existing);
        for (quint64 id : existing) {
            if (names.contains(id))
                m_model->SetOutput(list.RowOf(id), names.value(id));
            else
                passed.insert(id); // no free name: that job does not run now
        }
        return true;
    }
    default:
        return false;
    }
}

void QueueRunner::Start()
{
    // The refusals and the question come before any state changes, so a refused or cancelled start
    // leaves the counts as they were.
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
    QSet<quint64> passed;
    if (!AskAboutExisting(passed))
        return;

    m_running = true;
    m_stopAll = false;
    m_shutdown = false;
    m_done = m_failed = m_stopped = 0;
    emit RunningChanged(true);
    // Handlers of the signals and events handled during a job may delete the runner, so self is
    // tested before any member is touched again.
    QPointer<QueueRunner> self(this);
    int ordinal = 0;
    for (;;) {
        if (!self || m_stopAll || m_shutdown || !m_rows)
            break;
        const int row = m_model->List().NextWaiting(passed);
        if (row < 0)
            break;
        const quint64 id = m_model->List().IdAt(row);
        // Marked before it runs, so a job gets one turn per Start. A job set back to waiting
        // meanwhile would otherwise be picked again, possibly without end.
        passed.insert(id);
        ++ordinal;
        // With three waiting jobs the first gets ordinal 1 and total 1 + 2 = 3; a job added during
        // the run raises the next total.
        RunJob(id, ordinal, ordinal + Remaining(passed));
    }
    if (!self)
        return;
    m_running = false;
    m_currentId = 0;
    emit RunningChanged(false);
    if (!m_shutdown)
        emit Finished(m_done, m_failed, m_stopped);
}

void QueueRunner::RunJob(quint64 id, int ordinal, int total)
{
    QPointer<QueueRunner> self(this);
    int row = m_model->List().RowOf(id);
    // A copy, so that changes to the list during the run do not reach the job being worked on.
    const QueueJob job = m_model->List().At(row);
    m_currentId = id;
    m_stopCurrent = false;

    const QString sameFile = SameFileProblem(job.Input(), job.Output());
    if (!sameFile.isEmpty()) {
        m_model->SetFailed(row, sameFile);
        ++m_failed;
        emit JobEnded(row);
        return;
    }
    if (!m_rows->SetValues(job.values)) {
        m_model->SetFailed(row, QStringLiteral("A clip time of this job is not a number"));
        ++m_failed;
        emit JobEnded(row);
        return;
    }

    if (awaitStreams) {
        // The user may stop it, remove it or end the program meanwhile.
        awaitStreams(job.Input());
        if (!self || !m_rows || m_shutdown)
            return;
        // The list may have changed during the wait. A job that is gone ends without a count or a
        // signal.
        row = m_model->List().RowOf(id);
        if (row < 0)
            return;
        // The stop came before the converter started, so there is no result to read and the job is
        // marked here.
        if (m_stopCurrent || m_stopAll) {
            m_model->SetStopped(row);
            ++m_stopped;
            emit JobEnded(row);
            return;
        }
    }
    m_jobStreams.choices = job.streams;
    m_model->SetRunning(row);
    m_runOutput.clear();
    // The parser and the clock are made ready before Execute, because Output uses both as soon as
    // the first text arrives.
    m_parser.SetClipWindow(SecondsOf(job.values[ClipFields::Start]), SecondsOf(job.values[ClipFields::Duration]));
    m_parser.SetFileNames(job.Input(), job.Output());
    m_parser.Reset();
    m_wall.start();
    Converter* converter = m_rows->RowConverter();
    emit JobStarted(ordinal, total);

    converter->Execute(Code(Operation::Convert));
    if (!self || !m_rows)
        return;
    const bool stopped = m_stopCurrent || m_stopAll || m_shutdown;
    m_parser.End(stopped);

    // Looked up once more, as rows may have moved during the conversion.
    row = m_model->List().RowOf(id);
    if (row < 0)
        return;
    if (m_shutdown) {
        // Cut short by the program's end, not by the user: it runs again next time.
        m_model->SetWaiting(row);
        return;
    }
    // The run has removed an empty file that a failed job made, as after Convert.
    const JobOutcome outcome = OutcomeOf(stopped, converter->LastResult());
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
    emit JobEnded(row);
}

void QueueRunner::Output(QStringView text)
{
    if (!m_running || !m_currentId || text.isEmpty())
        return;
    m_parser.Feed(text);
    AppendRunOutput(m_runOutput, text);
    const int row = m_model->List().RowOf(m_currentId);
    if (row < 0)
        return;
    // -1 tells the model that the proportion is unknown.
    const double percent = m_parser.Determinate() ? m_parser.Percent() : -1;
    m_model->SetProgress(row, percent, m_parser.RemainingMs(m_wall.elapsed()));
}

void QueueRunner::StopCurrent()
{
    if (!m_running)
        return;
    // Set before the converter is asked, so the request also holds while RunJob is still waiting
    // for the streams.
    m_stopCurrent = true;
    if (Converter* converter = JobConverter())
        converter->StopConvert();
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
    // Set back here already, because RunJob no longer touches the model once the runner or its
    // rows are gone.
    const int row = m_model->List().RowOf(m_currentId);
    if (row >= 0 && m_model->List().At(row).state == QueueJob::State::Running)
        m_model->SetWaiting(row);
    if (Converter* converter = JobConverter())
        converter->StopConvert();
}
