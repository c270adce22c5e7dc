/*
 * Runs the queue's runnable jobs through one GNU parallel process and keeps their rows in step
 * with it. Start picks and checks the jobs, writes the job list into a temporary folder and starts
 * the runner. From then on two streams drive the rows: tagged output, taken line by line in
 * TakeLine, moves them while they run, and the job log, polled by ReadLog, settles how they ended
 * in Judge. Once a job is judged, its later output is ignored. Ended drains both streams a last
 * time and settles the jobs the log never mentioned.
 */
#include "MachineRun.h"


#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ConverterTiming.h"
#include "FileMark.h"
#include "JobCommand.h"
#include "JobOutcome.h"
#include "MachineInvocation.h"
#include "ModCommonRoutine.h"
#include "OutputNames.h"
#include "QueueExport.h"
#include "QueueModel.h"
#include "RunResult.h"
#include "RunFolders.h"
#include "SameFile.h"

namespace {

constexpr qsizetype KeptOutput = 64 * 1024;

QString Shown(const QString& host)
{
    return host == MachineList::ThisLogin ? MachineList::ThisName : host;
}

// The job list has a job per line with tabs between its fields, and the names go in as they are,
// so a tab or a line feed in a name would split the job's entry.
bool HasBreak(const QString& name)
{
    return name.contains(u'\t') || name.contains(u'\n') || name.contains(u'\r');
}

// Whole seconds of a clip value that the progress can count; -1 (no limit) for anything else.
qint64 SecondsOf(const QString& text)
{
    const qint64 seconds = ConverterTiming::SecondsOf(text);
    return seconds > ConverterTiming::MaxClipSeconds ? -1 : seconds;
}

QString Jobs(int n)
{
    return n == 1 ? QStringLiteral("1 job") : QStringLiteral("%1 jobs").arg(n);
}

} // namespace

MachineRun::MachineRun(QueueModel* model, QObject* parent) : QObject(parent), m_model(model)
{
    // Twice a second, from a successful Start until Ended or Shutdown stops it.
    m_logTimer.setInterval(500);
    connect(&m_logTimer, &QTimer::timeout, this, &MachineRun::ReadLog);
}

// The runner is deleted here and not left to QObject's cleanup of children: that comes after this
// class's members are gone, while the runner still has this object as its collector.
MachineRun::~MachineRun()
{
    // Its child is stopped by its runner and goes by itself.
    delete m_runner;
}

// Asked anew at each use, because rows can move or go while the run lasts. -1 means that the job
// has left the list, and callers must check for it.
int MachineRun::RowOf(const Job& job) const
{
    return m_model->List().RowOf(job.id);
}

// m_running stays false until the process has started, so a refusal on the way leaves no run
// behind. Jobs that cannot be passed on are set to failed during the selection, so the refusal for
// having no jobs can follow rows that have already changed.
void MachineRun::Start(const QList<Machine>& machines, const QString& localFfmpeg,
                       const std::function<std::optional<MediaStreams>(const QString&)>& streamsOf)
{
    if (m_running) {
        emit Refused(QStringLiteral("The queue is running on machines already."));
        return;
    }
    if (otherRunActive && otherRunActive()) {
        emit Refused(QStringLiteral("Start on machines refused: the queue or a conversion is running."));
        return;
    }
    const QString problem = MachineList::Problem(machines);
    if (!problem.isEmpty()) {
        emit Refused(problem);
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty()) {
        emit Refused(QStringLiteral("Start on machines needs GNU parallel (the parallel package), and for other "
                                    "machines openssh-client and rsync."));
        return;
    }

    const JobList& list = m_model->List();
    QList<MachineInvocation::Job> jobs;
    OutputNames::Taken written;
    int existing = 0;
    int failedNow = 0;
    for (int row = 0; row < list.Count(); ++row) {
        const QueueJob& job = list.At(row);
        if (!job.Runnable())
            continue;
        // Never over a file: the copies come back only where nothing is. What a run of
        // the queue left there, cut short by the program's end, is redone.
        const bool ownPartial = job.state == QueueJob::State::Interrupted && job.OwnsOutput();
        // The names in written are claimed by jobs taken earlier in this loop. Of two jobs with
        // the same output the upper one runs and the other stays waiting, although no file is
        // there yet.
        if ((ModCommonRoutine::FileExists(job.Output()) && !ownPartial) || written.Contains(job.Output())) {
            ++existing;
            continue;
        }
        // The chain below ends at the first cause found. Two of its conditions assign while they
        // test: the same-file check fills cause, so its branch has nothing left to do, and
        // JobWords fills marked. Empty words mean that there is no command to run, and outOfReach,
        // when set, says why.
        QString cause;
        QueueExport::MarkedJob marked;
        QString outOfReach;
        if (HasBreak(job.Input()) || HasBreak(job.Output()))
            cause = QStringLiteral("a name holds a tab or a line break, which a machine run cannot pass on");
        else if (!(cause = SameFileProblem(job.Input(), job.Output())).isEmpty()) {
        } else if ((marked = QueueExport::JobWords(job, localFfmpeg, false,
                                                      streamsOf ? streamsOf(job.Input()) : std::nullopt, &outOfReach)).words.isEmpty())
            cause = outOfReach.isEmpty() ? QStringLiteral("A clip time of this job is not a number") : outOfReach;
        else if (!marked.extraInputs.isEmpty())
            cause = QStringLiteral("a job with added subtitle files runs on this machine's queue, not on machines");
        if (!cause.isEmpty()) {
            m_model->SetFailed(row, cause);
            ++failedNow;
            continue;
        }
        // The partial file goes only after every check has passed, so a job refused above keeps
        // it. It has to go: the job's script ends with status 1 when the output exists, and
        // rsync's --ignore-existing would not replace it. If it cannot be removed, the job waits
        // like the others whose output exists.
        if (ownPartial && !QFile::remove(job.Output()) && ModCommonRoutine::FileExists(job.Output())) {
            ++existing;
            continue;
        }
        written.Insert(job.Output());
        MachineInvocation::Job one;
        one.id = list.IdAt(row);
        // Both names must be absolute, because the invocation puts "/." in front of them for the
        // transfer: "/data/a.mp4" becomes "/./data/a.mp4".
        one.input = SameFile::ResolvedPath(job.Input());
        one.output = SameFile::ResolvedPath(job.Output());
        one.words = marked.words;
        one.analysis = marked.analysis;
        jobs << one;
    }
    const QString existingNote =
        existing ? QStringLiteral(" %1 whose output exists stay waiting: a machine run never overwrites a file.")
                       .arg(Jobs(existing))
                 : QString();
    if (jobs.isEmpty()) {
        emit Refused(QStringLiteral("The queue has no waiting jobs to run on machines.") + existingNote);
        return;
    }

    // Held by this local until the job list is written, so that a return before then removes the
    // folder again.
    auto folder = std::make_unique<QTemporaryDir>(RunFolders::Template(QStringLiteral("machines")));
    if (!folder->isValid()) {
        emit Refused(QStringLiteral("Start on machines failed: no temporary folder (%1).").arg(folder->errorString()));
        return;
    }
    m_workFolder = QueueExport::NewWorkFolder();
    const MachineInvocation::Invocation invocation =
        MachineInvocation::Build(jobs, machines, localFfmpeg, m_workFolder, folder->path());
    {
        // The block closes the file before GNU parallel reads it. The flush is checked as well,
        // since a full disk may show only when the buffer is written out.
        QFile file(folder->filePath(MachineInvocation::JobListName));
        if (!file.open(QIODevice::WriteOnly) || file.write(invocation.jobList) != invocation.jobList.size()
            || !file.flush()) {
            emit Refused(QStringLiteral("Start on machines failed: %1: %2").arg(file.fileName(), file.errorString()));
            return;
        }
    }

    m_folder = std::move(folder);
    m_machines = machines;
    m_jobs.clear();
    m_bySeq.clear();
    m_sent.clear();
    m_unreachable.clear();
    m_ownOutput.clear();
    m_log = MachineJobLog();
    QSet<quint64> ids;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        auto job = std::make_shared<Job>();
        job->id = jobs[i].id;
        // The log numbers jobs by their line in the job list, counted from 1, and the list was
        // written in the order of jobs: i = 0 is seq 1. Any other numbering would give one job's
        // result to another.
        job->seq = int(i + 1);
        job->input = jobs[i].input;
        job->output = jobs[i].output;
        // An AppError costs only the clip window of the progress: the words the job runs with were
        // made above, so it still runs.
        try {
            const RunRequest request = JobCommand::Request(list.At(list.RowOf(job->id)), localFfmpeg);
            job->parser.SetClipWindow(SecondsOf(request.clipStart), SecondsOf(request.clipDuration));
        } catch (const AppError&) {
        }
        job->parser.Reset();
        // Seconds become whole milliseconds, rounded by the added half: 12.3456 s is 12345.6 ms
        // and is kept as 12346.
        if (const std::optional<MediaStreams> streams = streamsOf ? streamsOf(job->input) : std::nullopt)
            m_timeLeft.KnowDuration(job->input, qint64(streams->duration * 1000 + 0.5));
        m_jobs.insert(job->id, job);
        m_bySeq.insert(job->seq, job->id);
        ids.insert(job->id);
    }
    m_tags = std::make_unique<MachineTags>(ids);
    m_stopAll = false;
    m_shutdown = false;
    m_done = m_stopped = 0;
    // Jobs failed during the selection count too, so that Finished reports them.
    m_failed = failedNow;

    // One runner serves all runs of this object. It is connected where it is created, since
    // connecting at each start would call Ended several times for one end.
    if (!m_runner) {
        m_runner = new DOSOutputs(this);
        m_runner->SetCollector(this);
        // GNU parallel's stop sequence alone may wait 10000 + 2000 + 25 ms, and it must get
        // through that before it is ended itself.
        m_runner->setLongGrace(true);
        connect(m_runner, &DOSOutputs::Ended, this, &MachineRun::Ended);
    }
    m_runner->setCommandLine(MachineInvocation::CommandLine(invocation.arguments));
    if (!m_runner->Start(QString())) {
        // The reason is read before anything is taken down. Dropping the folder also removes the
        // job list.
        const QString why = m_runner->Failure();
        m_folder.reset();
        m_jobs.clear();
        emit Refused(QStringLiteral("GNU parallel could not be started: ") + why);
        return;
    }
    m_running = true;
    m_logTimer.start();
    emit RunningChanged(true);
    QStringList names;
    for (const Machine& machine : machines)
        names << machine.Display();
    emit Status(QStringLiteral("Running %1 on %2.").arg(Jobs(int(jobs.size())), names.join(QStringLiteral(", ")))
                + existingNote);
}

// No row changes here. Ended settles them, and m_stopAll is what lets it tell a stopped job from
// one that was lost, so the flag is set before the runner is told.
void MachineRun::StopAll()
{
    if (!m_running || m_stopAll)
        return;
    m_stopAll = true;
    emit Status(QStringLiteral("Stopping the jobs on every machine…"));
    m_runner->CleanUp();
}

// Holds back new starts only: GNU parallel tests for this file before each one, and jobs already
// on a machine go on. m_paused follows only once the file is there.
void MachineRun::Pause()
{
    if (!m_running || m_paused || m_stopAll || !m_folder)
        return;
    QFile held(m_folder->filePath(MachineInvocation::HeldName));
    if (!held.open(QIODevice::WriteOnly)) {
        emit Status(QStringLiteral("Pause failed: %1: %2").arg(held.fileName(), held.errorString()));
        return;
    }
    held.close();
    m_paused = true;
    emit PausedChanged(true);
}

void MachineRun::Resume()
{
    if (!m_paused)
        return;
    const QString held = m_folder ? m_folder->filePath(MachineInvocation::HeldName) : QString();
    // A file that is already gone counts as removed. One that still stands would go on holding the
    // jobs, so the run then stays paused.
    if (!held.isEmpty() && !QFile::remove(held) && QFileInfo::exists(held)) {
        emit Status(QStringLiteral("Resume failed: %1 could not be removed.").arg(held));
        return;
    }
    m_paused = false;
    emit PausedChanged(false);
}

// Settles the rows at once and does not wait for Ended, which passes over unjudged jobs once
// m_shutdown is set. The log is read first, so that a job finished since the last poll gets its
// real result and is not marked interrupted.
void MachineRun::Shutdown()
{
    if (!m_running || m_shutdown)
        return;
    m_shutdown = true;
    m_logTimer.stop();
    ReadLog();
    KeepMarks(true);
    for (const auto& job : std::as_const(m_jobs)) {
        const int row = RowOf(*job);
        if (!job->judged && row >= 0 && m_model->List().At(row).state == QueueJob::State::Running)
            m_model->SetInterrupted(row);
    }
    m_stopAll = true;
    m_runner->CleanUp();
}

void MachineRun::Collect(QString& chunk)
{
    // m_tags lives from Start to the end of Ended; text that comes without it belongs to no run
    // and is dropped.
    if (!m_tags)
        return;
    for (const MachineTags::Line& line : m_tags->Feed(chunk))
        TakeLine(line);
}

void MachineRun::TakeLine(const MachineTags::Line& line)
{
    // 0 stands for a line without a job's tag, which is GNU parallel's own; the list gives out ids
    // from 1. The text is kept because Ended adds its last line to the cause of jobs that were
    // lost.
    if (line.id == 0) {
        AppendRunOutput(m_ownOutput, QString(line.text + u'\n'));
        // --filter-hosts says so of each login it could not reach.
        static const QRegularExpression removed(QStringLiteral("^parallel: Warning: Removed (.+)\\.$"));
        const QRegularExpressionMatch m = removed.match(line.text);
        // "parallel: Warning: Removed box." gives "box". Each login is entered once, which Ended
        // relies on when it compares the number with that of the machines.
        if (m.hasMatch() && !m_unreachable.contains(m.captured(1))) {
            m_unreachable << m.captured(1);
            emit Status(QStringLiteral("Cannot reach %1: its jobs go to the other machines.")
                            .arg(m_unreachable.join(QStringLiteral(", "))));
        }
        return;
    }
    const std::shared_ptr<Job> job = m_jobs.value(line.id);
    if (!job || job->judged)
        return;
    const int row = RowOf(*job);
    // A host that is not empty also serves as the sign that a machine has the job: KeepMarks
    // passes over jobs without one, and after a stop Ended lets them wait again.
    if (line.text.startsWith(MachineInvocation::MachineLinePrefix)) {
        // A try on another machine starts afresh.
        job->host = line.text.mid(MachineInvocation::MachineLinePrefix.size());
        job->kept.clear();
        job->returnNote.clear();
        job->parser.Reset();
        job->wall.start();
        // A row runs from the moment a machine has taken it.
        if (row >= 0) {
            m_model->SetRunning(row);
            m_model->SetMachine(row, Shown(job->host));
        }
        return;
    }
    // The return's own words, which are not ffmpeg's.
    if (line.text.startsWith(QLatin1String("rsync: ")) || line.text.startsWith(QLatin1String("rsync error: "))) {
        job->returnNote = line.text;
        // rsync speaks only when it fails, and only once the try's command is over: the
        // try is lost, and the job waits until GNU parallel judges it or another machine
        // takes it. Its row no longer tells that machine's last percent.
        if (!job->host.isEmpty()) {
            // Once the host is cleared, further rsync lines only replace the note. If the log then
            // judges the job, Judge takes the machine from the log's entry.
            job->host.clear();
            job->parser.Reset();
            if (row >= 0 && m_model->List().At(row).state == QueueJob::State::Running)
                m_model->SetWaiting(row);
        }
        return;
    }
    const QString text = line.text + u'\n';
    AppendRunOutput(job->kept, text);
    if (!job->wall.isValid())
        job->wall.start();
    // Taken before the line is fed, so that the moment the length becomes known counts as a move
    // even on a line without "time=".
    const bool wasDeterminate = job->parser.Determinate();
    job->parser.Feed(text);
    if (row >= 0) {
        const QStringList options = m_model->List().At(row).Options();
        if (job->parser.InputDurationMs() > 0)
            m_timeLeft.KnowDuration(job->input, job->parser.InputDurationMs());
        if (job->parser.HasTime())
            m_timeLeft.Observe(options, job->parser.TimeMs(), job->wall.elapsed());
    }
    // Only ffmpeg's progress and length move the row: ssh's words about a connection it
    // is losing tell no new time left.
    const bool moves = wasDeterminate != job->parser.Determinate() || line.text.contains(QLatin1String("time="));
    if (moves && row >= 0 && m_model->List().At(row).state == QueueJob::State::Running) {
        // -1 stands for a percentage not known yet, as long as the parser has no length to measure
        // against.
        const double percent = job->parser.Determinate() ? job->parser.Percent() : -1;
        m_model->SetProgress(row, percent, job->parser.RemainingMs(job->wall.elapsed()));
    }
}

void MachineRun::KeepMarks(bool ended)
{
    // Which file a job's run put at its output, as soon as it is there (a crash leaves
    // that in the queue's file), and how it stands once the job has ended.
    for (const auto& job : std::as_const(m_jobs)) {
        // Without a host no try is known to be writing the output. During the run one mark per job
        // is enough; the call at the end goes on, to replace it with the final one.
        if (job->host.isEmpty() || (job->marked && !ended))
            continue;
        const int row = RowOf(*job);
        const std::optional<FileMark> now = FileMark::Of(job->output);
        if (row < 0 || !now || (ended && job->judged && job->markDone))
            continue;
        job->marked = true;
        if (ended) {
            job->markDone = true;
            m_model->SetOutputMark(row, now);
        } else if (m_model->List().At(row).state == QueueJob::State::Running) {
            FileMark known = *now;
            // Size and time still change while the file is being written, so both are set to -1
            // and only the rest of the mark is stored. The call with ended set stores the mark in
            // full.
            known.size = known.mtimeNs = -1;
            m_model->SetOutputMark(row, known);
        }
    }
}

// Called by the timer, and once more by Shutdown and Ended for entries written since the last
// tick.
void MachineRun::ReadLog()
{
    if (!m_folder)
        return;
    KeepMarks(false);
    for (const MachineJobLog::Entry& entry : m_log.ReadMore(m_folder->filePath(MachineInvocation::JobLogName))) {
        // A sequence number that is not known yields id 0, which no job has, and so a null
        // pointer.
        const std::shared_ptr<Job> job = m_jobs.value(m_bySeq.value(entry.seq));
        if (job && !job->judged)
            Judge(*job, entry);
    }
}

// Dresses the log's entry as the end of an ordinary run, so that JudgeRunEnd and OutcomeOf apply
// the same rules here as elsewhere. Called at most once per job, which its caller ensures through
// the judged flag.
void MachineRun::Judge(Job& job, const MachineJobLog::Entry& entry)
{
    job.judged = true;
    m_sent.insert(job.id, entry.sent);
    if (job.host.isEmpty())
        job.host = entry.host;
    job.parser.End(false);
    RunEnd end;
    end.outcome.operation = Operation::Convert;
    // A signal outranks the exit value, which is then not looked at.
    if (entry.signal != 0) {
        end.outcome.kind = RunOutcome::Kind::Failed;
        end.outcome.exit = ChildExit{ChildExit::Kind::Signalled, 0, entry.signal};
    } else {
        end.outcome.exit = ChildExit{ChildExit::Kind::Exited, entry.exitValue, 0};
        // Done is only provisional here: JudgeRunEnd can still find a run with status 0 failed,
        // and the missing output below is such a case.
        end.outcome.kind = entry.exitValue == 0 ? RunOutcome::Kind::Done : RunOutcome::Kind::Failed;
    }
    end.runOutput = job.kept;
    end.outputFile = job.output;
    end.inputFile = job.input;
    end.elapsedSeconds = qint64(entry.runtime);
    const RunResult result = JudgeRunEnd(end);
    JobOutcome outcome = OutcomeOf(false, result);
    // In the test that follows, status 255 alone is not enough: ssh gives it for a failed
    // connection, but ffmpeg also exits with it after a clean stop. ssh's own message has to be in
    // the output too.
    const bool remote = job.host != MachineList::ThisLogin;
    // ssh's own word that the login could not be reached, when no filter ran first.
    if (remote && entry.exitValue == 255 && job.kept.contains(QLatin1String("ssh: connect to host"))
        && !m_unreachable.contains(job.host)) {
        m_unreachable << job.host;
        emit Status(QStringLiteral("Cannot reach %1: its jobs go to the other machines.")
                        .arg(m_unreachable.join(QStringLiteral(", "))));
    }
    // The command succeeded on the other machine, but nothing is here. QFileInfo::size() is 0 for
    // a file that does not exist, so a missing and an empty output are one case. rsync's last
    // line, if there was one, is added to the cause.
    if (outcome.kind == JobOutcome::Kind::Failed && entry.exitValue == 0 && entry.signal == 0 && remote
        && QFileInfo(job.output).size() <= 0) {
        outcome.cause = QStringLiteral("the output did not come back from %1").arg(job.host);
        if (!job.returnNote.isEmpty())
            outcome.cause += QStringLiteral(" (%1)").arg(job.returnNote);
    }
    // Nothing was there before the run: an empty file that the return left goes.
    if (outcome.kind != JobOutcome::Kind::Done)
        ModCommonRoutine::RemoveEmptyFile(job.output);
    // A job taken out of the list meanwhile has no row to set and is left out of the counts; the
    // cleanup above was still done for it.
    const int row = RowOf(job);
    if (row < 0)
        return;
    if (outcome.kind == JobOutcome::Kind::Done) {
        if (job.parser.ExpectedMs() > 0 && job.wall.isValid())
            m_timeLeft.Finished(m_model->List().At(row).Options(), job.parser.ExpectedMs(), job.wall.elapsed());
        m_model->SetDone(row, outcome.outputSize);
        ++m_done;
    } else {
        m_model->SetFailed(row, outcome.cause);
        ++m_failed;
    }
    m_model->SetMachine(row, Shown(job.host));
    if (const std::optional<FileMark> now = FileMark::Of(job.output)) {
        // With both flags set, KeepMarks leaves this job's mark as it is from now on.
        job.marked = job.markDone = true;
        m_model->SetOutputMark(row, now);
    }
}

// The order matters: the last lines of output go in before the log is read, because Judge needs
// the complete text for its cause and TakeLine ignores a job once it is judged. Only jobs still
// unjudged after that are settled in the loop.
void MachineRun::Ended()
{
    m_logTimer.stop();
    if (m_tags) {
        for (const MachineTags::Line& line : m_tags->Finish())
            TakeLine(line);
    }
    ReadLog();
    KeepMarks(true);
    const ChildExit exit = m_runner->LastExit();
    QString lastOwn;
    const QStringList own = m_ownOutput.split(u'\n', Qt::SkipEmptyParts);
    if (!own.isEmpty())
        lastOwn = own.last().trimmed();
    int waitingAgain = 0;
    for (const auto& job : std::as_const(m_jobs)) {
        if (job->judged || m_shutdown)
            continue;
        const int row = RowOf(*job);
        // After a stop the host decides: a job no machine had taken goes back to waiting, and any
        // other is stopped.
        if (m_stopAll) {
            if (job->host.isEmpty()) {
                // It never reached a machine.
                if (row >= 0)
                    m_model->SetWaiting(row);
                ++waitingAgain;
                continue;
            }
            job->parser.End(true);
            // A stopped ffmpeg may still have finished its file, so an output with content is kept
            // and the row gets no note. An empty one is removed.
            const bool back = QFileInfo(job->output).isFile() && QFileInfo(job->output).size() > 0;
            if (!back)
                ModCommonRoutine::RemoveEmptyFile(job->output);
            if (row >= 0) {
                const bool here = job->host == MachineList::ThisLogin;
                m_model->SetStopped(row, back   ? QString()
                                         : here ? QStringLiteral("no output file was written")
                                                : QStringLiteral("its output was not returned"));
                m_model->SetMachine(row, Shown(job->host));
            }
            ++m_stopped;
            continue;
        }
        ModCommonRoutine::RemoveEmptyFile(job->output);
        QString cause;
        // When every login of the list is among the unreachable ones, that is the cause told,
        // whatever status GNU parallel ended with.
        if (!m_unreachable.isEmpty() && m_unreachable.size() >= m_machines.size())
            cause = QStringLiteral("no machine of the list could be reached");
        else if (exit.kind == ChildExit::Kind::Exited)
            cause = QStringLiteral("GNU parallel ended (status %1) before the job was done").arg(exit.code);
        else
            cause = QStringLiteral("GNU parallel ended before the job was done");
        if (!lastOwn.isEmpty())
            cause += QStringLiteral(": ") + lastOwn;
        if (row >= 0)
            m_model->SetFailed(row, cause);
        ++m_failed;
    }
    m_tags.reset();
    // The log lies in this folder, so it can go only after the last ReadLog. The file that holds
    // the jobs goes with it, which is why a pause ends here as well.
    m_folder.reset();
    if (std::exchange(m_paused, false))
        emit PausedChanged(false);
    m_running = false;
    emit RunningChanged(false);
    if (waitingAgain > 0)
        emit Status(QStringLiteral("%1 did not start and wait again.").arg(Jobs(waitingAgain)));
    emit Finished(m_done, m_failed, m_stopped);
}

// Sorts the jobs not yet judged into running and waiting ones for m_timeLeft. Judged jobs and
// those gone from the list take no more time and are left out.
QueueTimeLeft::Estimate MachineRun::Estimate() const
{
    QList<QueueTimeLeft::Running> running;
    QList<QueueTimeLeft::Waiting> waiting;
    const JobList& list = m_model->List();
    for (const auto& job : m_jobs) {
        const int row = RowOf(*job);
        if (job->judged || row < 0)
            continue;
        const QueueJob& queued = list.At(row);
        QueueTimeLeft::Waiting whole;
        whole.options = queued.Options();
        // A target size needs an analysis pass before the conversion, so such a job goes through
        // its media twice.
        whole.passes = queued.targetMegabytes > 0 ? 2 : 1;
        const qint64 input = m_timeLeft.DurationOf(job->input);
        // An input length of 0 or less means unknown and is passed on as -1. The clip's start and
        // duration go in too, since a clip takes less time than its whole input.
        whole.mediaMs = ProgressParser::ExpectedDurationMs(input > 0 ? input : -1,
                                                           SecondsOf(queued.values.value(ClipFields::Start)),
                                                           SecondsOf(queued.values.value(ClipFields::Duration)));
        if (queued.state == QueueJob::State::Running)
            running << QueueTimeLeft::Running{queued.remainingMs, whole, job->wall.isValid() ? job->wall.elapsed() : 0};
        else
            waiting << whole;
    }
    // Waiting jobs are reckoned to go on with as many at once as run now. Before the first machine
    // has taken a job that number would be 0, so at least 1 is used.
    return m_timeLeft.Remaining(running, waiting, std::max(1, int(running.size())));
}
