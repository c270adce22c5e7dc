/*
 * Carries a conversion to a target size through an analysis pass and an output pass on a shared
 * ConverterRun. Start checks the job and launches the first pass; from then on each end reported
 * by the run arrives in RunFinished, which corrects the video rate and queues the next pass, or
 * closes the job through End. The second pass may be repeated once when the file misses the
 * target. m_pass is nonzero from the first StartPass until End and marks the run's reports as this
 * job's. The helpers at the top read the command's maps to tell which streams the size has to be
 * shared among.
 */
#include "TwoPassRun.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include "AppError.h"
#include "CommandBuilder.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "Logging.h"
#include "OutputContainer.h"

namespace {

// The streams of a kind that the command's maps keep; ffmpeg's own pick, the first of
// the kind, when it maps nothing. Without the probe's streams: nullptr for its pick.
QList<const MediaStream*> Kept(const QStringList& words, const std::optional<MediaStreams>& media, MediaStream::Kind kind)
{
    // Options ahead of -i belong to the input, so the search starts behind the input's file name;
    // without an -i all the words are searched.
    const qsizetype input = words.indexOf(QStringLiteral("-i"));
    const QStringList after = input < 0 ? words : words.mid(input + 2);
    const QString letter = kind == MediaStream::Kind::Video ? QStringLiteral("v") : QStringLiteral("a");
    // -vn or -an drops the kind whatever the maps say.
    if (after.contains(u'-' + letter + u'n'))
        return {};
    QList<const MediaStream*> ofKind;
    if (media) {
        for (const MediaStream& stream : media->streams) {
            if (stream.kind == kind)
                ofKind << &stream;
        }
    }
    // The pointers lead into the caller's media and hold only as long as it does. A nullptr entry
    // stands for a stream that will be there but of which nothing is known.
    QList<const MediaStream*> kept;
    bool mapped = false;
    const auto take = [&](const MediaStream* stream) {
        if (stream && !kept.contains(stream))
            kept << stream;
    };
    const QString all = QStringLiteral("0:") + letter;
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        if (after[i] != u"-map")
            continue;
        // Set for a map of either kind, since one -map switches off ffmpeg's own pick: with "-map
        // 0:v" alone the audio list stays empty.
        mapped = true;
        QString what = after[i + 1];
        if (what.endsWith(u'?'))
            what.chop(1);
        // "0:V" is the moving pictures alone; a filter's output ("[burned]") is a picture.
        const bool moving = kind == MediaStream::Kind::Video && what == u"0:V";
        if (kind == MediaStream::Kind::Video && what.startsWith(u'[')) {
            kept << nullptr;
        } else if (!media && (what == all || moving || what.startsWith(all + u':'))) {
            // A kind asked for of streams not read: one of unknown rate.
            if (!kept.contains(nullptr))
                kept << nullptr;
        } else if (what == all || moving) {
            for (const MediaStream* stream : ofKind) {
                if (!moving || !stream->attachedPicture)
                    take(stream);
            }
        } else if (what.startsWith(all + u':')) {
            // The index counts within the kind: "0:a:1" leaves "1" and takes the second audio
            // stream. Text that is not a number, or an index past the end, adds nothing.
            bool ok = false;
            const int k = what.mid(4).toInt(&ok);
            if (ok && k >= 0 && k < ofKind.size())
                take(ofKind[k]);
        } else if (what.startsWith(QStringLiteral("0:")) && media) {
            // "0:3" counts over all streams of the input, so the kind has to be checked
            // afterwards. A failed toInt gives 0 and could find stream 0; ok keeps that one out.
            bool ok = false;
            const MediaStream* stream = media->Stream(what.mid(2).toInt(&ok));
            if (ok && stream && stream->kind == kind)
                take(stream);
        }
    }
    // An unread input gives one unknown stream, a probed input without this kind an empty list.
    if (!mapped) {
        if (!media)
            kept << nullptr;
        else if (!ofKind.isEmpty())
            take(ofKind.first());
    }
    return kept;
}

// The rates of the audio tracks that the command keeps, in bit/s (0 where the probe
// did not tell).
QList<double> KeptAudioRates(const QStringList& words, const std::optional<MediaStreams>& media)
{
    QList<double> rates;
    // A track of unknown rate still gets an entry, because TargetFor takes the number of tracks
    // from the length of this list.
    for (const MediaStream* stream : Kept(words, media, MediaStream::Kind::Audio))
        rates << (stream ? std::max(0.0, stream->bitRate) : 0.0);
    return rates;
}

// Whether the output gets a moving picture: a cover picture is none.
bool KeepsVideo(const QStringList& words, const std::optional<MediaStreams>& media)
{
    // The last word of the command is taken as the output file, whose container may hold sound
    // alone.
    if (words.isEmpty() || OutputContainer::ForFile(words.last()).audioOnly)
        return false;
    // Streams unread: the maps name kinds of what is not known; only -vn tells.
    if (!media) {
        // Words before -i are skipped, so a -vn given there does not count.
        const qsizetype input = words.indexOf(QStringLiteral("-i"));
        return !words.mid(input < 0 ? 0 : input).contains(QStringLiteral("-vn"));
    }
    // An unknown stream, such as a filter's output, counts as a moving picture.
    const QList<const MediaStream*> video = Kept(words, media, MediaStream::Kind::Video);
    return std::any_of(video.cbegin(), video.cend(),
                       [](const MediaStream* stream) { return !stream || !stream->attachedPicture; });
}

} // namespace

TwoPassRun::TwoPassRun(ConverterRun* run, QObject* parent)
    : QObject(parent), m_run(run)
{
    // The run reports other parties' runs through the same signal; RunFinished sorts them out.
    connect(m_run, &ConverterRun::Finished, this, &TwoPassRun::RunFinished);
}

TwoPassRun::~TwoPassRun()
{
    // With m_pass at 0 a run that is going belongs to someone else and is left alone.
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
    // The clip cannot last beyond the input: 30 seconds asked from 90 in a file of 100 come to
    // min(30, 10) = 10. Without a probed duration the asked length is taken as it is.
    if (length > 0)
        request.durationSeconds = streams && streams->duration > 0 ? std::min(length, streams->duration - start) : length;
    else if (streams && streams->duration > 0)
        request.durationSeconds = streams->duration - start;
    request.audioQuality = audioQuality;
    request.audioFormat = audioFormat;
    request.keptAudioTrackRates = KeptAudioRates(words, streams);
    request.videoEncoder = TargetSize::VideoEncoder(words.mid(1));
    request.audioOnly = !KeepsVideo(words, streams);
    request.audioTracks = int(request.keptAudioTrackRates.size());
    // -1 says that the number of input streams is unknown.
    request.firstPassFrameRateMode
        = TargetSize::FrameRateMode(words.isEmpty() ? QString() : words.last(), streams ? int(streams->streams.size()) : -1);
    return request;
}

TargetSize::Plan TwoPassRun::Check(const RunRequest& base, double megabytes, const QString& audioQuality,
                                   const QString& audioFormat, bool unchecked)
{
    TargetSize::Plan plan;
    QStringList words;
    try {
        words = BuildCommandWords(base);
    } catch (const AppError& error) {
        plan.reason = error.Message();
        return plan;
    }
    TargetSize::Request request = TargetFor(base, words, megabytes, audioQuality, audioFormat);
    request.unchecked = unchecked;
    plan = TargetSize::PlanFor(request);
    if (!plan.feasible)
        return plan;
    // A job that cannot take two passes (its video copied, say) is told so as well.
    const TargetSize::Passes passes = TargetSize::PassArguments(words.mid(1), plan, megabytes, QStringLiteral("x"));
    // Only ok and reason are read from these passes, so the check needs no temporary folder for a
    // log.
    if (!passes.ok) {
        plan.feasible = false;
        plan.reason = passes.reason;
    }
    return plan;
}

QString TwoPassRun::Start(const RunRequest& base, const TargetSize::Plan& plan, double megabytes)
{
    // All refusals come before the first member is changed, so a refused Start leaves a job under
    // way, with its log and its rate, as it was.
    if (!m_run)
        return QStringLiteral("the run is gone");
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
    m_base = base;
    m_plan = plan;
    m_passes = passes;
    // The analysis runs at the plan's rate; SetRate replaces it before each later pass.
    m_rate = plan.videoBitsPerSecond;
    m_note = passes.note;
    // Handed over after the last refusal, so the member holds a log only for a job that starts.
    m_log = std::move(log);
    m_stopped = false;
    m_retried = false;
    m_workedMs = 0;
    m_lastPass = 0;
    const QString output = base.outputFile.value_or(QString());
    // Has to be noted before a pass can write the file, as RemoveCreatedOutput relies on it.
    // exists() follows links and is false for a dangling one, hence the separate test. An unnamed
    // output counts as having been there, so nothing is deleted for it.
    m_outputWasThere = output.isEmpty() || QFileInfo(output).exists() || QFileInfo(output).isSymLink();
    StartPass(1);
    return QString();
}

void TwoPassRun::Stop()
{
    if (m_pass == 0)
        return;
    // Between the passes no child runs, and the queued call finds this flag instead. During a pass
    // it also keeps a child that still ends well from leading to another pass.
    m_stopped = true;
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
    // Works on a copy, so m_base remains the one-pass request that a later pass starts from.
    RunRequest run = m_base;
    run.passArguments = TargetSize::PassWords(m_passes, pass, m_rate);
    if (pass == 2 && m_retried) {
        // The output the pass before wrote is this job's own: it is replaced.
        run.passArguments.removeAll(QStringLiteral("-n"));
        // Without -y ffmpeg would ask about the existing file or give up on it.
        if (!run.passArguments.contains(QStringLiteral("-y")))
            run.passArguments.prepend(QStringLiteral("-y"));
    }
    run.analysisPass = pass == 1;
    // Set before the run starts, because RunFinished ignores every report while m_pass is 0.
    m_pass = pass;
    m_lastPass = pass;
    // The run may have been destroyed while the second pass waited. A fresh RunResult has the
    // verdict NotStarted, and going through End still clears the log and sends Finished.
    if (!m_run) {
        RunResult none;
        none.operation = m_base.operation;
        End(none);
        return;
    }
    emit PassStarted(pass);
    m_run->Start(run);
}

// Sorts a pass's end into three cases: a good analysis leads to the second pass, a good second
// pass is measured against the target, and the rest ends the job. While the second pass is queued
// no pass of this job runs, so a report that arrives then is another party's.
void TwoPassRun::RunFinished(const RunResult& result)
{
    // Another party's request refused while a pass of ours runs is none of ours.
    if (m_pass == 0 || m_secondPending || (result.verdict == RunResult::Verdict::Refused && m_run && m_run->IsRunning()))
        return;
    // Adds up over the passes. A refused pass did no work, so the run's clock is not read for it.
    if (m_run && result.verdict != RunResult::Verdict::Refused)
        m_workedMs += m_run->ElapsedMs();
    if (m_pass == 1 && result.Succeeded() && !m_stopped) {
        // What the analysis's streams took sets the second pass's rate.
        const QString& collected = m_run ? m_run->CollectedOutput() : QString();
        // Only the text from this run's start is searched, so an earlier run's closing line is not
        // taken for this one's. The clamp keeps the offset inside the text, which sliced()
        // requires.
        const TargetSize::StreamBytes analysis = TargetSize::BytesFromClosingLine(
            QStringView(collected).sliced(std::clamp<qsizetype>(m_run ? m_run->RunStart() : 0, 0, collected.size())));
        const qint64 corrected = TargetSize::SecondPassRate(m_passes, m_plan, m_rate, analysis);
        // Ends the job before time goes into a second pass that could not fit. The division drops
        // the remainder, so 48700 bit/s is told as 48 kbit/s.
        if (corrected < TargetSize::VideoFloorBitsPerSecond) {
            RunResult end = result;
            end.verdict = RunResult::Verdict::Failed;
            end.cause = QStringLiteral("the video would need %1 kbit/s to fit, under the floor of %2 kbit/s")
                            .arg(corrected / 1000)
                            .arg(qint64(TargetSize::VideoFloorBitsPerSecond / 1000));
            End(end);
            return;
        }
        // Goes before the queueing, as StartPass builds its arguments from m_rate.
        SetRate(corrected);
        QueueSecond();
        return;
    }
    if (m_pass == 2 && result.Succeeded() && !m_stopped) {
        const QString output = m_passes.output;
        const double size = double(QFileInfo(output).size());
        if (!TargetSize::WithinBand(m_plan, size)) {
            const qint64 corrected = TargetSize::CorrectedRate(m_plan, m_rate, size, false);
            // Three things must hold for another try: none was made yet, the rate is not under the
            // floor, and it differs from the last one, since the same rate would tell nothing new.
            if (!m_retried && corrected >= TargetSize::VideoFloorBitsPerSecond && corrected != m_rate) {
                // Once more at the rate that the miss tells.
                m_retried = true;
                SetRate(corrected);
                QueueSecond();
                return;
            }
            // Too large fails, while a file that came out too small and cannot be tried again is
            // still kept as a success.
            if (size > m_plan.targetBytes) {
                // Never kept silently: the file is no fit.
                RunResult end = result;
                end.verdict = RunResult::Verdict::Failed;
                end.cause = QStringLiteral("the output came to %1%2").arg(TargetSize::OverText(m_plan, size),
                                                                           m_retried ? QStringLiteral(", also at a lower rate") : QString());
                // Removed before End, so that whoever receives Finished finds the file gone
                // already.
                RemoveCreatedOutput();
                End(end);
                return;
            }
        }
        End(result);
        return;
    }
    // Reached by passes that failed, were stopped or refused, and by those that ended well
    // although a stop had been asked for.
    RunResult end = result;
    // A first pass that went well but was stopped on its way out ends as stopped.
    if (m_pass == 1 && result.Succeeded())
        end.verdict = RunResult::Verdict::Stopped;
    // A second pass that did not end well left no playable file, nor one that fits.
    if (m_pass == 2 && !result.Succeeded())
        RemoveCreatedOutput();
    End(end);
}

void TwoPassRun::QueueSecond()
{
    // Off the pass's stack: its Finished is still being told.
    m_secondPending = true;
    // Each queueing gets its own number; a call left over from an earlier one finds another number
    // and does nothing. With this as the timer's context, the call is dropped when the object is
    // destroyed.
    const quint64 serial = ++m_serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial != m_serial || !m_secondPending)
            return;
        // Cleared before StartPass, or RunFinished would ignore the report of the pass being
        // started.
        m_secondPending = false;
        if (m_stopped) {
            RunResult stopped;
            stopped.operation = m_base.operation;
            stopped.verdict = RunResult::Verdict::Stopped;
            // m_pass still tells the pass that ended last: 2 means a repeat was waiting and an
            // output has been written, 1 that only the analysis ran.
            if (m_pass == 2)
                RemoveCreatedOutput();
            End(stopped);
            return;
        }
        StartPass(2);
    });
}

void TwoPassRun::SetRate(qint64 rate)
{
    // Built from the old rate, so it must come before m_rate changes. From 612000 to 580400 the
    // note's "-b:v 612k" becomes "-b:v 580k".
    const QString was = QStringLiteral("-b:v %1k").arg(m_rate / 1000);
    m_note.replace(was, QStringLiteral("-b:v %1k").arg(rate / 1000));
    m_rate = rate;
}

void TwoPassRun::RemoveCreatedOutput()
{
    const QFileInfo output(m_passes.output);
    // Deletes nothing but a plain file that this job created: a file that stood there before, a
    // link, a folder or a device stays.
    if (m_outputWasThere || m_passes.output.isEmpty() || output.isSymLink() || !output.isFile())
        return;
    // A failed removal is logged and leaves the result as it is.
    if (!QFile::remove(m_passes.output))
        qCWarning(lcRunner).noquote() << QStringLiteral("output %1 of a failed second pass not removed").arg(m_passes.output);
}

void TwoPassRun::End(const RunResult& given)
{
    RunResult result = given;
    // Told for both passes (and a second pass run once more) together.
    result.elapsedSeconds = m_workedMs / 1000;
    // Cleared, like the log below, before Finished is sent: a receiver then sees IsRunning() false
    // and can call Start again at once without its new log being reset here.
    m_pass = 0;
    if (m_log && !m_log->Remove())
        qCWarning(lcRunner).noquote() << QStringLiteral("pass log folder %1 not removed").arg(m_log->Folder());
    m_log.reset();
    emit Finished(result);
}
