/*
 * Answers questions about media files by running ffprobe children and keeping what they print.
 * Request answers from m_kept when the file is unchanged, joins an equal request that runs or
 * waits, or else queues a new one; StartWaiting moves queued requests into runs while fewer than
 * MaxRunning are active. RunEnded takes the run out, turns its output into a kept result or a
 * reason for failure, signals it and fills the free place. All of this relies on the event loop
 * and on equal requests being equal hash keys.
 */
#include "MediaProbe.h"

#include <QFileInfo>
#include <QMetaObject>

#include "AppState.h"
#include "CommandLineSplit.h"
#include "DOSOutputs.h"
#include "Keyframes.h"
#include "ModCommonRoutine.h"
#include "OutputCheck.h"

// Lives in m_running while its child runs; the runner's connections hold a plain pointer to it.
struct MediaProbe::Run {
    ProbeRequest request;
    FrameInput file;     // the file as it was when its probe started
    DOSOutputs* runner = nullptr;
    QString output;
    bool tooLong = false;
};

// Covers the same four fields that operator== compares, so equal requests share a hash. A window
// and the whole file are therefore separate keys: keyframes kept for the whole file do not answer
// a request for 10 to 20 seconds.
size_t qHash(const ProbeRequest& request, size_t seed)
{
    return qHashMulti(seed, int(request.kind), request.path, request.from, request.to);
}

namespace {

// The runner takes one command line, so the program and its arguments are quoted word by word
// before joining; a path with spaces stays one argument.
QString CommandLineOf(const QString& program, const QStringList& arguments)
{
    QStringList words{Platform::QuoteArgument(program)};
    for (const QString& argument : arguments)
        words << Platform::QuoteArgument(argument);
    return words.join(u' ');
}

QStringList ArgumentsOf(const ProbeRequest& request)
{
    if (request.kind == ProbeRequest::Kind::Streams)
        return MediaStreams::ProbeArguments(request.path);
    // One bound of 0 or more is enough to make a window; the whole file is probed when both are
    // negative.
    if (request.IsWindow())
        return Keyframes::ProbeArguments(request.path, request.from, request.to);
    return Keyframes::ProbeArguments(request.path);
}

} // namespace

MediaProbe::MediaProbe(QObject* parent)
    : QObject(parent)
{
}

MediaProbe::~MediaProbe()
{
    // A runner destroyed while its child runs leaves the child to be ended as Stop
    // ends it; nothing is answered any more.
    for (const std::shared_ptr<Run>& run : std::as_const(m_running))
        QObject::disconnect(run->runner, nullptr, this, nullptr);
}

QString MediaProbe::NotRegularFile(const QString& path)
{
    return QStringLiteral("%1 is not a regular file").arg(QFileInfo(path).fileName());
}

QString MediaProbe::ProgramFor(const QString& converterPath)
{
    return OutputCheck::ProbeProgramFor(converterPath);
}

void MediaProbe::Request(const ProbeRequest& request)
{
    // ffprobe would wait on a FIFO for a writer until this program ends, and read a
    // device for ever.
    if (const QFileInfo info(request.path); info.exists() && !info.isFile()) {
        // The reason is made now and carried by value, since the answer is sent after this call
        // has returned. Queueing it lets a caller finish its own bookkeeping before Failed
        // arrives.
        const QString why = NotRegularFile(request.path);
        QMetaObject::invokeMethod(this, [this, request, why] { emit Failed(request, why); }, Qt::QueuedConnection);
        return;
    }
    if (const Kept* kept = Find(request)) {
        // Copied because the pointer leads into m_kept, and a Clear or an insert before the queued
        // call runs could leave it dangling.
        const Kept copy = *kept;
        QMetaObject::invokeMethod(this, [this, request, copy] { Answer(request, copy); }, Qt::QueuedConnection);
        return;
    }
    for (const std::shared_ptr<Run>& run : std::as_const(m_running)) {
        if (run->request == request)
            return;   // its end answers this one too
    }
    // A duplicate keeps the place of the first one in the queue; one answer serves both.
    if (m_waiting.contains(request))
        return;
    m_waiting << request;
    StartWaiting();
}

std::optional<MediaStreams> MediaProbe::CachedStreams(const QString& path) const
{
    const Kept* kept = Find(ProbeRequest::StreamsOf(path));
    return kept ? kept->streams : std::nullopt;
}

std::optional<QList<double>> MediaProbe::CachedKeyframes(const ProbeRequest& request) const
{
    // A Streams entry has an empty keyframe list, which would otherwise pass for a file without
    // keyframes.
    if (request.kind != ProbeRequest::Kind::Keyframes)
        return std::nullopt;
    const Kept* kept = Find(request);
    return kept ? std::optional<QList<double>>(kept->keyframes) : std::nullopt;
}

bool MediaProbe::Busy(const ProbeRequest& request) const
{
    if (m_waiting.contains(request))
        return true;
    for (const std::shared_ptr<Run>& run : m_running) {
        if (run->request == request)
            return true;
    }
    return false;
}

void MediaProbe::Clear()
{
    // Runs under way and waiting requests are untouched, so a run that ends after this still
    // stores its result.
    m_kept.clear();
}

// The result points into m_kept and holds until that hash is next changed. An outdated entry
// counts as missing but is left in place; the next successful probe of the same request overwrites
// it.
const MediaProbe::Kept* MediaProbe::Find(const ProbeRequest& request) const
{
    const auto found = m_kept.constFind(request);
    if (found == m_kept.cend() || found->file != FrameInput::Of(request.path))
        return nullptr;
    return &*found;
}

void MediaProbe::StartWaiting()
{
    // A start that fails adds nothing to m_running, so the loop goes straight on to the next
    // request instead of losing a place to it.
    while (!m_waiting.isEmpty() && m_running.size() < MaxRunning)
        Start(m_waiting.takeFirst());
}

void MediaProbe::Start(const ProbeRequest& request)
{
    auto run = std::make_shared<Run>();
    run->request = request;
    // Taken before the child starts: taken afterwards, a file rewritten during the probe would be
    // stored with an answer about its old content.
    run->file = FrameInput::Of(request.path);
    run->runner = new DOSOutputs(this);
    Run* raw = run.get();
    connect(run->runner, &DOSOutputs::ReceiveOutputs, this, [raw](QString& piece) {
        // A piece that would pass the limit is dropped whole. The flag is not lowered again, so
        // the run fails even if a later, smaller piece still fits.
        if (raw->output.size() + piece.size() > OutputLimit)
            raw->tooLong = true;
        else
            raw->output += piece;
    });
    connect(run->runner, &DOSOutputs::Ended, this, [this, raw] { RunEnded(raw); });

    const QString program = ProgramFor(AppState::ConverterPath());
    if (!run->runner->Start(CommandLineOf(program, ArgumentsOf(request)))) {
        const QString why = run->runner->Failure() + QStringLiteral(": ") + program;
        // The run never enters m_running, so RunEnded will not dispose of its runner; that is done
        // here.
        run->runner->deleteLater();
        QMetaObject::invokeMethod(this, [this, request, why] { emit Failed(request, why); }, Qt::QueuedConnection);
        return;
    }
    ++m_runsStarted;
    m_running << run;
}

void MediaProbe::RunEnded(Run* raw)
{
    std::shared_ptr<Run> run;
    // Removing the run first frees its place before any receiver is told, and a request made by a
    // receiver no longer joins a run that is over. The local shared pointer keeps the Run alive to
    // the end of this method.
    for (qsizetype i = 0; i < m_running.size(); ++i) {
        if (m_running[i].get() == raw) {
            run = m_running.takeAt(i);
            break;
        }
    }
    if (!run)
        return;
    // Deleted later, not at once: this method is called from the runner's own signal, and its exit
    // is still read below.
    run->runner->deleteLater();

    const ChildExit exit = run->runner->LastExit();
    const ProbeRequest& request = run->request;
    QString why;
    Kept kept;
    kept.file = run->file;
    // Checked ahead of the exit, because a child that printed too much may still exit well, and
    // its cut output must not be parsed as a full answer.
    if (run->tooLong) {
        why = QStringLiteral("ffprobe printed more than can be read");
    } else if (exit.kind == ChildExit::Kind::Signalled) {
        why = QStringLiteral("ffprobe ended by signal %1").arg(exit.signal);
    } else if (exit.kind == ChildExit::Kind::Stopped || exit.kind == ChildExit::Kind::NeverStarted) {
        why = QStringLiteral("ffprobe was stopped");
    } else if (!exit.Succeeded()) {
        const QString line = OutputCheck::ProbeCause(run->output);
        why = QStringLiteral("ffprobe exit code %1").arg(exit.code) + (line.isEmpty() ? QString() : QStringLiteral(": ") + line);
    } else if (request.kind == ProbeRequest::Kind::Streams) {
        kept.streams = MediaStreams::FromJson(run->output.toUtf8());
        if (!kept.streams)
            why = QStringLiteral("ffprobe's answer could not be read");
    } else {
        kept.keyframes = Keyframes::Parse(run->output);
    }

    // An empty reason is the mark of success. The result is stored before it is signalled, so a
    // receiver that asks again finds it kept.
    if (why.isEmpty()) {
        // Kept under the file as it was when the probe began: a file written meanwhile
        // no longer matches it and is probed again when asked.
        m_kept.insert(request, kept);
        Answer(request, kept);
    } else {
        emit Failed(request, why);
    }
    // Comes after success and failure alike; without it the queue would stand still once the
    // running children had ended.
    StartWaiting();
}

void MediaProbe::Answer(const ProbeRequest& request, const Kept& kept)
{
    // The streams can be dereferenced because a Streams result without them is turned into a
    // failure and is not kept.
    if (request.kind == ProbeRequest::Kind::Streams)
        emit StreamsReady(request.path, *kept.streams);
    else
        emit KeyframesReady(request.path, request.from, request.to, kept.keyframes);
}
