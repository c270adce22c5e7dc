/*
 * Runs a conversion as two passes, one after the other, on a ConverterRun that it does not own.
 * TargetFor gathers what the rate plan needs; Start checks everything that can refuse, stores both
 * argument lists and begins pass 1. The run's Finished signal drives the rest: RunFinished either
 * queues pass 2 on the event loop or calls End, which removes the pass log and reports. m_pass is
 * above 0 from the start of pass 1 until End, including the gap between passes, and results that
 * arrive while it is 0 are ignored.
 */
#include "TwoPassRun.h"

#include <QTimer>

#include <algorithm>

#include "AppError.h"
#include "CommandBuilder.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "Logging.h"

namespace {

// The rates of the audio tracks that the command's maps keep, in bit/s (0 where the
// probe did not tell); ffmpeg's own pick, one track, when it maps nothing.
QList<double> KeptAudioRates(const QStringList& words, const std::optional<MediaStreams>& media)
{
    // Only the words after "-i" and its file name are searched, so an input file whose name looks
    // like an option is not taken for one. Without "-i" all words are searched.
    const qsizetype input = words.indexOf(QStringLiteral("-i"));
    const QStringList after = input < 0 ? words : words.mid(input + 2);
    if (after.contains(QStringLiteral("-an")))
        return {};
    // These pointers lead into media and keep its order, which is what turns the k of "0:a:k" into
    // a track.
    QList<const MediaStream*> audio;
    if (media) {
        for (const MediaStream& stream : media->streams) {
            if (stream.kind == MediaStream::Kind::Audio)
                audio << &stream;
        }
    }
    QList<double> rates;
    bool mapped = false;
    QList<int> taken;
    // A track named by several maps counts once, by its stream index. A negative rate becomes 0,
    // which stands for unknown.
    const auto take = [&](const MediaStream* stream) {
        if (stream && !taken.contains(stream->index)) {
            taken << stream->index;
            rates << std::max(0.0, stream->bitRate);
        }
    };
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        if (after[i] != u"-map")
            continue;
        mapped = true;
        // ffmpeg's trailing "?" marks a map as optional and is no part of the stream's name:
        // "0:a:1?" becomes "0:a:1", the second audio track.
        QString what = after[i + 1];
        if (what.endsWith(u'?'))
            what.chop(1);
        if (what == u"0:a") {
            for (const MediaStream* stream : audio)
                take(stream);
        } else if (what.startsWith(QStringLiteral("0:a:"))) {
            bool ok = false;
            const int k = what.mid(4).toInt(&ok);
            if (ok && k >= 0 && k < audio.size())
                take(audio[k]);
        } else if (what.startsWith(QStringLiteral("0:")) && media) {
            // A plain number, as in "0:2", is the index among all streams of the input, so the
            // stream must also prove to be audio.
            bool ok = false;
            const MediaStream* stream = media->Stream(what.mid(2).toInt(&ok));
            if (ok && stream && stream->kind == MediaStream::Kind::Audio)
                take(stream);
        }
    }
    // An unprobed input still yields one entry of rate 0, so that an unknown track is not mistaken
    // for no audio. A probed input without audio yields none.
    if (!mapped) {
        if (!media)
            rates << 0;
        else if (!audio.isEmpty())
            take(audio.first());
    }
    return rates;
}

} // namespace

TwoPassRun::TwoPassRun(ConverterRun* run, QObject* parent)
    : QObject(parent), m_run(run)
{
    connect(m_run, &ConverterRun::Finished, this, &TwoPassRun::RunFinished);
}

TwoPassRun::~TwoPassRun()
{
    // The run is not owned and may be busy for someone else, so it is stopped only while a pass of
    // this object is under way.
    if (m_pass > 0 && m_run && m_run->IsRunning())
        m_run->Stop();
}

TargetSize::Request TwoPassRun::TargetFor(const RunRequest& base, const QStringList& words, double megabytes,
                                          const QString& audioQuality, const QString& audioFormat)
{
    TargetSize::Request request;
    request.megabytes = megabytes;
    const std::optional<MediaStreams>& streams = base.inputStreams;
    const double start = std::max(0.0, ConverterTiming::LeadingNumber(base.clipStart));
    const double length = ConverterTiming::LeadingNumber(base.clipDuration);
    // The clip length is capped by what the file has left after the start: 30 seconds from second
    // 50 of a 60 second file count as 10. With neither a length nor a probed duration,
    // durationSeconds keeps its default.
    if (length > 0)
        request.durationSeconds = streams && streams->duration > 0 ? std::min(length, streams->duration - start) : length;
    else if (streams && streams->duration > 0)
        request.durationSeconds = streams->duration - start;
    request.audioQuality = audioQuality;
    request.audioFormat = audioFormat;
    request.keptAudioTrackRates = KeptAudioRates(words, streams);
    return request;
}

QString TwoPassRun::Start(const RunRequest& base, const TargetSize::Plan& plan, double megabytes)
{
    if (!m_run)
        return QStringLiteral("the run is gone");
    // This also holds between the passes, when the run itself is idle.
    if (m_pass > 0)
        return QStringLiteral("two passes of this job run already");
    if (!plan.feasible)
        return plan.reason;
    QStringList words;
    try {
        words = BuildCommandWords(base);
    } catch (const AppError& error) {
        return error.Message();
    }
    auto log = std::make_unique<TargetSize::PassLog>();
    if (!log->IsValid())
        return QStringLiteral("no temporary folder for the pass log");
    const TargetSize::Passes passes = TargetSize::PassArguments(words.mid(1), plan, megabytes, log->Prefix());
    if (!passes.ok) {
        log->Remove();
        return passes.reason;
    }
    // Members change only from here on, after the last refusal, so a refused Start leaves the note
    // and arguments of an earlier job as they were.
    m_base = base;
    m_first = passes.first;
    m_second = passes.second;
    m_note = passes.note;
    m_log = std::move(log);
    m_stopped = false;
    StartPass(1);
    return QString();
}

void TwoPassRun::Stop()
{
    if (m_pass == 0)
        return;
    m_stopped = true;
    // Between the passes nothing runs that could be stopped. The flag is enough there: the queued
    // call sees it and ends the job as Stopped.
    if (!m_secondPending && m_run)
        m_run->Stop();
}

ConverterRun* TwoPassRun::Run() const
{
    return m_run.data();
}

QString TwoPassRun::PassLogFolder() const
{
    return m_log ? m_log->Folder() : QString();
}

void TwoPassRun::StartPass(int pass)
{
    RunRequest run = m_base;
    run.passArguments = pass == 1 ? m_first : m_second;
    run.analysisPass = pass == 1;
    // Set before the run starts, because RunFinished ignores results while m_pass is 0, and one
    // told from within Start would be lost.
    m_pass = pass;
    // With the run gone no Finished signal can come from it, so the job is ended here with the
    // default verdict, NotStarted.
    if (!m_run) {
        RunResult none;
        none.operation = m_base.operation;
        End(none);
        return;
    }
    emit PassStarted(pass);
    m_run->Start(run);
}

void TwoPassRun::RunFinished(const RunResult& result)
{
    // Another party's request refused while a pass of ours runs is none of ours.
    if (m_pass == 0 || m_secondPending || (result.verdict == RunResult::Verdict::Refused && m_run && m_run->IsRunning()))
        return;
    if (m_pass == 1 && result.Succeeded() && !m_stopped) {
        // Off the first pass's stack: its Finished is still being told.
        m_secondPending = true;
        // The number ties the queued call to this gap between passes, so a call left over from an
        // earlier job cannot start a pass of a later one.
        const quint64 serial = ++m_serial;
        const qint64 elapsed = result.elapsedSeconds;
        QTimer::singleShot(0, this, [this, serial, elapsed] {
            if (serial != m_serial || !m_secondPending)
                return;
            m_secondPending = false;
            // Stop may have been called after the first pass ended and before this call ran.
            if (m_stopped) {
                RunResult stopped;
                stopped.operation = m_base.operation;
                stopped.verdict = RunResult::Verdict::Stopped;
                stopped.elapsedSeconds = elapsed;
                End(stopped);
                return;
            }
            StartPass(2);
        });
        return;
    }
    RunResult end = result;
    // A first pass that went well but was stopped on its way out ends as stopped.
    if (m_pass == 1 && result.Succeeded())
        end.verdict = RunResult::Verdict::Stopped;
    End(end);
}

void TwoPassRun::End(const RunResult& result)
{
    // Pass and log are cleared before the signal, so a slot connected to Finished can call Start
    // again at once. A folder that cannot be removed is only logged and does not change the
    // result.
    m_pass = 0;
    if (m_log && !m_log->Remove())
        qCWarning(lcRunner).noquote() << QStringLiteral("pass log folder %1 not removed").arg(m_log->Folder());
    m_log.reset();
    emit Finished(result);
}
