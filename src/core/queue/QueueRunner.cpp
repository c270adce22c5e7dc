#include "QueueRunner.h"

#include <algorithm>
#include <utility>

#include "AppError.h"
#include "ClipFields.h"
#include "AppState.h"
#include "CommandBuilder.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "ExistingOutputs.h"
#include "JobCommand.h"
#include "JobOutcome.h"
#include "MediaProbe.h"
#include "ModCommonRoutine.h"
#include "JobsAtOnce.h"
#include "MachineCores.h"
#include "OutputNames.h"
#include "QueueModel.h"
#include "RunResult.h"
#include "TwoPassRun.h"

namespace {

// Whole seconds of a clip value that the progress can count; -1 (no limit) for anything else.
qint64 SecondsOf(const QString& text)
{
    const qint64 seconds = ConverterTiming::SecondsOf(text);
    return seconds > ConverterTiming::MaxClipSeconds ? -1 : seconds;
}

} // namespace

QueueRunner::QueueRunner(QueueModel* model, QObject* parent)
    : QObject(parent), m_model(model), m_cores(MachineCores::Count())
{
    for (int i = 0; i < MostJobsAtOnce(); ++i) {
        auto slot = std::make_unique<Slot>();
        Slot* raw = slot.get();
        slot->run = new ConverterRun(this);
        connect(slot->run, &ConverterRun::OutputAppended, this, [this, raw](QStringView text) { Output(*raw, text); });
        connect(slot->run, &ConverterRun::Finished, this, [this, raw](const RunResult& result) {
            // The passes of a target size end as one, from their own Finished.
            if (!raw->passes->IsRunning())
                JobFinished(*raw, result);
        });
        // A job's second pass that starts while the queue is paused starts suspended.
        connect(slot->run, &ConverterRun::Started, this, [this, raw] {
            if (m_paused && raw->id && !raw->stop)
                raw->run->SetPaused(true);
        });
        slot->passes = new TwoPassRun(slot->run, this);
        connect(slot->passes, &TwoPassRun::PassStarted, this, [raw](int pass) {
            if (pass == 2)
                raw->parser.Reset();
        });
        connect(slot->passes, &TwoPassRun::Finished, this,
                [this, raw](const RunResult& result) { JobFinished(*raw, result); });
        m_slots.push_back(std::move(slot));
    }
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { JobsAdded(first, last); });
}

QueueRunner::~QueueRunner() = default;

ConverterRun* QueueRunner::Run() const
{
    return m_followed ? m_followed->run : m_slots.front()->run;
}

QList<ConverterRun*> QueueRunner::Runs() const
{
    QList<ConverterRun*> runs;
    for (const auto& slot : m_slots)
        runs.append(slot->run);
    return runs;
}

int QueueRunner::CurrentRow() const
{
    return m_running && m_followed && m_followed->id ? m_model->List().RowOf(m_followed->id) : -1;
}

QList<int> QueueRunner::RunningRows() const
{
    QList<int> rows;
    for (const auto& slot : m_slots) {
        if (slot->id) {
            const int row = m_model->List().RowOf(slot->id);
            if (row >= 0)
                rows.append(row);
        }
    }
    return rows;
}

bool QueueRunner::Follow(int row)
{
    if (row < 0 || row >= m_model->List().Count())
        return false;
    const quint64 id = m_model->List().IdAt(row);
    for (const auto& slot : m_slots) {
        if (slot->id == id) {
            if (m_followed != slot.get()) {
                m_followed = slot.get();
                emit FollowedChanged(slot->run);
            }
            return true;
        }
    }
    return false;
}

void QueueRunner::FollowFirst()
{
    // The job that started first among those that run, so that the window stays on one
    // job until it ends rather than jumping to each new one.
    Slot* first = nullptr;
    qint64 oldest = -1;
    for (const auto& slot : m_slots) {
        if (slot->id && (!first || slot->wall.ElapsedMs(Now()) > oldest)) {
            first = slot.get();
            oldest = slot->wall.ElapsedMs(Now());
        }
    }
    if (first == m_followed)
        return;
    m_followed = first;
    emit FollowedChanged(first ? first->run : nullptr);
}

QueueTimeLeft::Estimate QueueRunner::QueueEstimate() const
{
    const JobList& list = m_model->List();
    const auto whole = [this](const QueueJob& job) {
        QueueTimeLeft::Waiting w;
        w.options = job.Options();
        w.passes = job.targetMegabytes > 0 ? 2 : 1;
        const qint64 input = m_timeLeft.DurationOf(job.Input());
        w.mediaMs = ProgressParser::ExpectedDurationMs(input > 0 ? input : -1,
                                                       SecondsOf(job.values.value(ClipFields::Start)),
                                                       SecondsOf(job.values.value(ClipFields::Duration)));
        return w;
    };
    QList<QueueTimeLeft::Running> running;
    for (const auto& slot : m_slots) {
        if (!slot->id)
            continue;
        const int row = list.RowOf(slot->id);
        if (row < 0)
            continue;
        QueueTimeLeft::Running job{list.At(row).remainingMs, whole(list.At(row))};
        job.elapsedMs = slot->wall.ElapsedMs(Now());
        running << job;
    }
    QList<QueueTimeLeft::Waiting> waiting;
    int atOnce = m_jobsAtOnce;
    for (int i = 0; i < list.Count(); ++i) {
        const QueueJob& job = list.At(i);
        if (!job.Runnable() || (m_running && m_passed.contains(list.IdAt(i))))
            continue;
        if (atOnce == JobsAtOnce::Auto)
            atOnce = JobsAtOnce::LimitFor(JobsAtOnce::Auto, job, Cores());
        waiting << whole(job);
    }
    if (atOnce == JobsAtOnce::Auto)
        atOnce = std::max(1, int(running.size()));
    return m_timeLeft.Remaining(running, waiting, atOnce);
}

void QueueRunner::SetJobsAtOnce(int setting)
{
    m_jobsAtOnce = setting == JobsAtOnce::Auto ? JobsAtOnce::Auto : std::clamp(setting, 1, MostJobsAtOnce());
    // A larger number lets more start now; a smaller one lets the running ones end.
    if (m_running)
        NextLater();
}

int QueueRunner::RunningCount() const
{
    int n = 0;
    for (const auto& slot : m_slots)
        n += slot->id != 0;
    return n;
}

int QueueRunner::Remaining() const
{
    int n = 0;
    const JobList& list = m_model->List();
    for (int i = 0; i < list.Count(); ++i)
        n += list.At(i).Runnable() && !m_passed.contains(list.IdAt(i));
    return n;
}

bool QueueRunner::AskAboutExisting()
{
    const JobList& list = m_model->List();
    // What the queue itself left at a job's output is replaced by it as before.
    for (int i = 0; i < list.Count(); ++i) {
        if (list.At(i).Runnable() && list.At(i).OwnsOutput())
            m_mayReplace.insert(list.IdAt(i));
    }
    const QList<quint64> existing = ExistingOutputs::Find(list);
    if (existing.isEmpty())
        return true;
    const int answer =
        askAboutExisting ? askAboutExisting(ExistingOutputs::Question(list, existing)) : ExistingOutputs::SkipThose;
    switch (answer) {
    case ExistingOutputs::ReplaceAll:
        for (quint64 id : existing)
            m_mayReplace.insert(id);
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
    m_mayReplace.clear();
    m_writtenThisStart.clear();
    if (!AskAboutExisting())
        return;

    m_running = true;
    m_stopAll = false;
    m_shutdown = false;
    m_ordinal = 0;
    m_done = m_failed = m_stopped = m_short = 0;
    emit RunningChanged(true);
    // The waiting jobs' streams first, all at once: a job's mapping keeps its input's
    // subtitles only when they are known. The jobs start from the last answer.
    if (!ReadStreamsFirst())
        RunNext();
}

void QueueRunner::NextLater()
{
    // From the event loop: the run that just ended is off the stack, and a long queue
    // of jobs that fail at once never deepens it.
    if (m_nextPending)
        return;
    m_nextPending = true;
    QMetaObject::invokeMethod(this, &QueueRunner::RunNext, Qt::QueuedConnection);
}

void QueueRunner::RunNext()
{
    m_nextPending = false;
    if (!m_running)
        return;
    // The jobs start once their streams are read (or no longer waited for).
    if (!m_stopAll && !m_shutdown && !m_paused && m_probeWaiting.isEmpty()) {
        // Fills the free places of this turn; a job that cannot run ends at once and
        // the next one is looked at from the event loop.
        while (StartOne()) {
        }
    }
    // A paused queue with jobs to run waits for Resume.
    const bool held = m_paused && !m_stopAll && !m_shutdown && Remaining() > 0;
    if (RunningCount() == 0 && !m_nextPending && m_probeWaiting.isEmpty() && !held)
        End();
}

bool QueueRunner::StartOne()
{
    const JobList& list = m_model->List();
    QList<QueueJob> running;
    OutputNames::Taken written;
    Slot* free = nullptr;
    for (const auto& slot : m_slots) {
        if (!slot->id) {
            free = free ? free : slot.get();
            continue;
        }
        const int row = list.RowOf(slot->id);
        if (row >= 0) {
            running.append(list.At(row));
            written.Insert(list.At(row).Output());
        }
    }
    if (!free)
        return false;
    // The first waiting job whose output no running job writes.
    QSet<quint64> passed = m_passed;
    int row = list.NextWaiting(passed);
    while (row >= 0 && written.Contains(list.At(row).Output())) {
        passed.insert(list.IdAt(row));
        row = list.NextWaiting(passed);
    }
    if (row < 0)
        return false;
    const QueueJob job = list.At(row);
    // Jobs start in the queue's order: one that may not start yet holds the others.
    if (!running.isEmpty() && !JobsAtOnce::MayStart(m_jobsAtOnce, job, running, Cores()))
        return false;

    const quint64 id = list.IdAt(row);
    m_passed.insert(id);
    ++m_ordinal;

    const QString sameFile = SameFileProblem(job.Input(), job.Output());
    if (!sameFile.isEmpty()) {
        m_model->SetFailed(row, sameFile);
        ++m_failed;
        EndJob(row, running.isEmpty());
        return false;
    }
    // Only a file the user let the queue replace at Start is replaced: a later job of
    // the same output, or a file saved there since, is left as it is (and ffmpeg is
    // told not to overwrite what appears after this look).
    const QString taken = OutputTakenProblem(id, job);
    if (!taken.isEmpty()) {
        m_model->SetFailed(row, taken);
        ++m_failed;
        EndJob(row, running.isEmpty());
        return false;
    }
    const bool mayReplace = MayReplace(id, job);
    m_writtenThisStart.insert(id, job.Output());
    RunRequest request;
    try {
        request = JobCommand::Request(job, AppState::ConverterPath(),
                                      mayReplace ? JobCommand::Overwrite::Replace : JobCommand::Overwrite::Never,
                                      m_probe ? m_probe->CachedStreams(job.Input()) : std::nullopt);
    } catch (const AppError&) {
        m_model->SetFailed(row, QStringLiteral("A clip time of this job is not a number"));
        ++m_failed;
        EndJob(row, running.isEmpty());
        return false;
    }

    // With no stream mapped ffmpeg would pick its own, the unticked ones included.
    if (const QString refusal = StreamRefusal(request); !refusal.isEmpty()) {
        m_model->SetFailed(row, QStringLiteral("Not run: ") + refusal);
        ++m_failed;
        EndJob(row, running.isEmpty());
        return false;
    }

    TargetSize::Plan plan;
    if (job.targetMegabytes > 0) {
        const QString refusal = TargetRefusal(job, request, plan);
        if (!refusal.isEmpty()) {
            m_model->SetFailed(row, refusal);
            ++m_failed;
            EndJob(row, running.isEmpty());
            return false;
        }
    }

    free->id = id;
    free->ordinal = m_ordinal;
    free->stop = false;
    free->marked = false;
    // As Convert tells it: only streams the probe has read are named.
    free->leftOut.clear();
    if (request.inputStreams) {
        try {
            free->leftOut = BuildStreamMapping(request).LeftOutText();
        } catch (const AppError&) {
        }
    }
    m_model->SetRunning(row);
    free->parser.SetClipWindow(SecondsOf(request.clipStart), SecondsOf(request.clipDuration));
    free->parser.SetFileNames(job.Input(), job.Output());
    free->parser.Reset();
    free->wall.Start(Now());
    if (!m_followed)
        FollowFirst();
    emit JobStarted(m_ordinal, m_ordinal + Remaining());
    if (job.targetMegabytes <= 0) {
        free->run->Start(request);
        return true;
    }
    const QString refused = free->passes->Start(request, plan, job.targetMegabytes);
    if (!refused.isEmpty()) {
        // Only what the check before could not know: no temporary folder, say.
        free->id = 0;
        m_model->SetFailed(row, refused);
        ++m_failed;
        const bool followed = m_followed == free;
        EndJob(row, followed);
        if (followed)
            FollowFirst();
        return false;
    }
    return true;
}

bool QueueRunner::MayReplace(quint64 id, const QueueJob& job) const
{
    return m_mayReplace.contains(id) || job.OwnsOutput();
}

QString QueueRunner::OutputTakenProblem(quint64 id, const QueueJob& job) const
{
    // Compared as the files stand now: what an earlier job wrote exists by now. The
    // job's own earlier try (retried while the queue runs) is no other job's.
    QSet<QString> others;
    for (auto it = m_writtenThisStart.cbegin(); it != m_writtenThisStart.cend(); ++it) {
        if (it.key() != id)
            others.insert(it.value());
    }
    if (OutputNames::Taken(others).Contains(job.Output()))
        return QStringLiteral("another job of this queue wrote this output, which was left as it is");
    if (!MayReplace(id, job) && ModCommonRoutine::FileExists(job.Output()))
        return QStringLiteral("the output file appeared after Start and was left as it is");
    return {};
}

QString QueueRunner::TargetRefusal(const QueueJob& job, const RunRequest& request, TargetSize::Plan& plan) const
{
    plan = TwoPassRun::Check(request, job.targetMegabytes, job.values.value(ClipFields::AudioQuality),
                             job.values.value(ClipFields::AudioFormat));
    return plan.feasible ? QString() : plan.reason;
}

QString QueueRunner::ShortPart(int shortDone)
{
    return shortDone > 0 ? QStringLiteral(" (%1 short)").arg(shortDone) : QString();
}

void QueueRunner::JobFinished(Slot& slot, const RunResult& result)
{
    if (!m_running || !slot.id || result.verdict == RunResult::Verdict::Refused)
        return;
    const bool stopped = slot.stop || m_stopAll || m_shutdown;
    slot.parser.End(stopped);
    const int row = m_model->List().RowOf(slot.id);
    slot.id = 0;
    const bool followed = m_followed == &slot;
    if (row >= 0)
        KeepOutputMark(slot, row, true);
    if (m_shutdown) {
        // Cut short by the program's end, not by the user: it runs again next time.
        if (row >= 0)
            m_model->SetInterrupted(row);
        if (followed)
            FollowFirst();
        if (RunningCount() == 0)
            End();
        return;
    }
    if (row < 0) {
        if (followed)
            FollowFirst();
        NextLater();
        return;
    }
    // The run has removed an empty file that a failed job made, as after Convert.
    const JobOutcome outcome = OutcomeOf(stopped, result);
    switch (outcome.kind) {
    case JobOutcome::Kind::Done:
        // The whole job's pace, start and end included, for the jobs that wait.
        if (const qint64 length = slot.parser.ExpectedMs(); length > 0) {
            const QueueJob& job = m_model->List().At(row);
            const int passes = job.targetMegabytes > 0 ? 2 : 1;
            m_timeLeft.Finished(job.Options(), passes * length, slot.wall.ElapsedMs(Now()), passes);
        }
        m_model->SetDone(row, outcome.outputSize, slot.leftOut, outcome.shortfall);
        ++m_done;
        if (!outcome.shortfall.isEmpty())
            ++m_short;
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
    EndJob(row, followed);
    // The window follows another job only once it has told how this one ended.
    if (followed)
        FollowFirst();
}

void QueueRunner::KeepOutputMark(Slot& slot, int row, bool ended)
{
    // Which file the run writes, kept as soon as it is known (a crash leaves that in
    // the queue's file), and how it stands when the run has ended.
    const std::optional<FileMark>& written = slot.run->OutputMark();
    if (!written || (slot.marked && !ended))
        return;
    slot.marked = true;
    if (!ended) {
        FileMark known = *written;
        known.size = known.mtimeNs = -1;
        m_model->SetOutputMark(row, known);
        return;
    }
    const std::optional<FileMark> now = FileMark::Of(m_model->List().At(row).Output());
    m_model->SetOutputMark(row, now && now->SameFile(*written) ? now : std::nullopt);
}

void QueueRunner::EndJob(int row, bool followed)
{
    emit JobEnded(row, followed);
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
    // Whoever asked, what the probe tells of a file's length is the length of the jobs on it.
    connect(probe, &MediaProbe::StreamsReady, this, [this](const QString& path, const MediaStreams& streams) {
        if (streams.duration > 0)
            m_timeLeft.KnowDuration(path, qint64(streams.duration * 1000 + 0.5));
    });
}

bool QueueRunner::LengthFromProbe(const QString& input)
{
    const std::optional<MediaStreams> cached = m_probe->CachedStreams(input);
    if (!cached)
        return false;
    if (cached->duration > 0)
        m_timeLeft.KnowDuration(input, qint64(cached->duration * 1000 + 0.5));
    return true;
}

void QueueRunner::JobsAdded(int first, int last)
{
    // Start reads the inputs of the jobs there before it. A job added while the queue
    // runs is not held for its streams: its length counts once the probe has told it.
    if (!m_running || !m_probe)
        return;
    const JobList& list = m_model->List();
    for (int row = first; row <= last && row < list.Count(); ++row) {
        const QString input = list.At(row).Input();
        if (!list.At(row).Runnable() || m_probed.contains(input) || LengthFromProbe(input)
            || !ModCommonRoutine::FileExists(input))
            continue;
        m_probed.insert(input);
        m_probe->Request(ProbeRequest::StreamsOf(input));
    }
}

qint64 QueueRunner::Now() const
{
    return steadyClock ? steadyClock() : RunClock::NowMs();
}

bool QueueRunner::ReadStreamsFirst()
{
    // Asked of the probe and answered from the event loop: nothing waits on the stack.
    if (!m_probe)
        return false;
    const JobList& list = m_model->List();
    for (int row = 0; row < list.Count(); ++row) {
        const QString input = list.At(row).Input();
        if (list.At(row).state != QueueJob::State::Waiting && list.At(row).state != QueueJob::State::Interrupted)
            continue;
        if (m_probed.contains(input) || LengthFromProbe(input) || !ModCommonRoutine::FileExists(input))
            continue;
        m_probed.insert(input);
        m_probeWaiting.insert(input);
    }
    for (const QString& input : QSet<QString>(m_probeWaiting))
        m_probe->Request(ProbeRequest::StreamsOf(input));
    return !m_probeWaiting.isEmpty();
}

void QueueRunner::StreamsRead(const QString& path)
{
    if (!m_probeWaiting.remove(path) || !m_probeWaiting.isEmpty())
        return;
    NextLater();
}

void QueueRunner::End()
{
    m_running = false;
    if (std::exchange(m_paused, false))
        emit PausedChanged(false);
    if (m_followed) {
        m_followed = nullptr;
        emit FollowedChanged(nullptr);
    }
    emit RunningChanged(false);
    if (!m_shutdown)
        emit Finished(m_done, m_failed, m_stopped);
}

void QueueRunner::Output(Slot& slot, QStringView text)
{
    if (!m_running || !slot.id || text.isEmpty())
        return;
    slot.parser.Feed(text);
    const int row = m_model->List().RowOf(slot.id);
    if (row < 0)
        return;
    if (!slot.marked)
        KeepOutputMark(slot, row, false);
    const QueueJob& job = m_model->List().At(row);
    if (slot.parser.InputDurationMs() > 0)
        m_timeLeft.KnowDuration(job.Input(), slot.parser.InputDurationMs());
    const int pass = slot.passes->Pass();
    if (pass > 0) {
        // One bar over both passes; the time left from the whole job's pace.
        const double percent
            = slot.parser.Determinate() ? TargetSize::OverallPercent(pass, slot.parser.Percent()) : -1;
        const qint64 elapsed = slot.wall.ElapsedMs(Now());
        m_model->SetProgress(row, percent,
                             percent > 0 ? qint64(elapsed * (100 - percent) / percent) : -1);
        // What both passes went over so far, for the jobs of two passes that wait.
        const qint64 length = slot.parser.ExpectedMs();
        if (slot.parser.HasTime() && length > 0)
            m_timeLeft.Observe(job.Options(), (pass - 1) * length + slot.parser.TimeMs(), elapsed, 2);
        return;
    }
    if (slot.parser.HasTime())
        m_timeLeft.Observe(job.Options(), slot.parser.TimeMs(), slot.wall.ElapsedMs(Now()));
    const double percent = slot.parser.Determinate() ? slot.parser.Percent() : -1;
    m_model->SetProgress(row, percent, slot.parser.RemainingMs(slot.wall.ElapsedMs(Now())));
}

void QueueRunner::StopCurrent()
{
    if (!m_running || !m_followed || !m_followed->id)
        return;
    m_followed->stop = true;
    StopSlot(*m_followed);
}

void QueueRunner::Pause()
{
    if (!m_running || m_paused || m_stopAll || m_shutdown)
        return;
    m_paused = true;
    for (const auto& slot : m_slots) {
        // A job being stopped is let finish its file.
        if (!slot->id || slot->stop)
            continue;
        slot->wall.Pause(Now());
        slot->run->SetPaused(true);
        const int row = m_model->List().RowOf(slot->id);
        if (row >= 0)
            m_model->SetPaused(row, true);
    }
    emit PausedChanged(true);
}

void QueueRunner::Resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    for (const auto& slot : m_slots) {
        if (!slot->id)
            continue;
        slot->wall.Resume(Now());
        slot->run->SetPaused(false);
        const int row = m_model->List().RowOf(slot->id);
        if (row >= 0)
            m_model->SetPaused(row, false);
    }
    emit PausedChanged(false);
    NextLater();
}

void QueueRunner::StopAll()
{
    if (!m_running)
        return;
    m_stopAll = true;
    for (const auto& slot : m_slots) {
        if (slot->id) {
            slot->stop = true;
            StopSlot(*slot);
        }
    }
    StopWaitingForStreams();
    // A paused queue may have nothing running whose end would end it.
    NextLater();
}

bool QueueRunner::StopWaitingJob(int row)
{
    if (!m_running || m_probeWaiting.isEmpty())
        return false;
    const JobList& list = m_model->List();
    const auto waits = [&](int r) {
        return r >= 0 && r < list.Count() && list.At(r).Runnable() && !m_passed.contains(list.IdAt(r))
               && m_probeWaiting.contains(list.At(r).Input());
    };
    if (!waits(row)) {
        row = -1;
        for (int r = 0; r < list.Count() && row < 0; ++r) {
            if (waits(r))
                row = r;
        }
    }
    if (row < 0)
        return false;
    const QString input = list.At(row).Input();
    m_passed.insert(list.IdAt(row));
    ++m_ordinal;
    ++m_stopped;
    m_model->SetStopped(row);
    emit JobEnded(row, false);
    // The input is still read for the other jobs that take it.
    for (int r = 0; r < list.Count(); ++r) {
        if (waits(r) && list.At(r).Input() == input)
            return true;
    }
    StreamsRead(input);
    return true;
}

void QueueRunner::StopWaitingForStreams()
{
    // A job still waiting for its streams never started: nothing to stop but the wait.
    if (m_probeWaiting.isEmpty())
        return;
    m_probeWaiting.clear();
    NextLater();
}

void QueueRunner::Shutdown()
{
    m_shutdown = true;
    if (!m_running)
        return;
    for (const auto& slot : m_slots) {
        if (!slot->id)
            continue;
        const int row = m_model->List().RowOf(slot->id);
        if (row >= 0 && m_model->List().At(row).state == QueueJob::State::Running)
            m_model->SetInterrupted(row);
        StopSlot(*slot);
    }
    StopWaitingForStreams();
}

void QueueRunner::StopSlot(Slot& slot)
{
    if (slot.passes->IsRunning())
        slot.passes->Stop();
    else
        slot.run->Stop();
}
