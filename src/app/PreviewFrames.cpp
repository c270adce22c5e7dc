#include "PreviewFrames.h"

#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

#include "AppState.h"
#include "StatusTexts.h"
#include "Converter.h"
#include "FrameExtraction.h"
#include "Keyframes.h"
#include "MediaFile.h"
#include "MediaProbe.h"
#include "ModCommonRoutine.h"
#include "PreviewWindow.h"

namespace {

// A regular file: ffmpeg would wait on a FIFO for a writer for ever.
bool Readable(const QString& path)
{
    return QFileInfo(path).isFile();
}

// A box's whole seconds, -1 for none ("Full", "-1", empty).
double BoxSeconds(const QString& text)
{
    // A fraction is kept here: "12.5" gives 12.5, and FollowBoxes cuts it to 12 when it asks for
    // the frame.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

PreviewFrames::PreviewFrames(Converter* clip, MediaFile* input, MediaProbe* probe, QObject* parent)
    : QObject(parent)
    , m_clip(clip)
    , m_inputRow(input)
    , m_probe(probe)
{
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setInterval(TypingPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &PreviewFrames::FollowBoxes);
    connect(m_clip, &Converter::ClipEdited, this, &PreviewFrames::BoxesEdited);
    connect(m_inputRow, &MediaFile::FileNameChanged, this, &PreviewFrames::BoxesEdited);
    connect(m_probe, &MediaProbe::StreamsReady, this, &PreviewFrames::StreamsReady);
    connect(m_probe, &MediaProbe::Failed, this, &PreviewFrames::ProbeFailed);
    connect(m_probe, &MediaProbe::KeyframesReady, this,
            [this](const QString& path, double, double, const QList<double>& times) { KeyframesReady(path, times); });
}

PreviewWindow* PreviewFrames::Window() const
{
    // The window is made at first need, from const callers too, and without a parent, so the
    // destructor has to delete it. It takes over the megabytes set before it existed; from then on
    // it holds that value and m_keptMegabytes is no longer updated.
    if (!m_window) {
        auto* self = const_cast<PreviewFrames*>(this);
        m_window = new PreviewWindow;
        m_window->setObjectName(QStringLiteral("PreviewWindow"));
        connect(m_window, &PreviewWindow::StartChanged, self, &PreviewFrames::StartMoved);
        connect(m_window, &PreviewWindow::EndChanged, self, &PreviewFrames::EndMoved);
        connect(m_window, &PreviewWindow::TargetSizeChanged, self, &PreviewFrames::TargetSizeChanged);
        m_window->setTargetMegabytes(m_keptMegabytes);
    }
    return m_window;
}

double PreviewFrames::TargetMegabytes() const
{
    // Off, the window says 0; on, its box has the last word on the value it takes.
    if (!m_window && !(m_keptMegabytes > 0))
        return 0;
    // With a kept value above 0 and no window yet, this makes the window just to ask it.
    return Window()->TargetMegabytes();
}

void PreviewFrames::setTargetMegabytes(double New_Megabytes)
{
    if (m_window)
        m_window->setTargetMegabytes(New_Megabytes);
    else
        m_keptMegabytes = New_Megabytes;
}

void PreviewFrames::setTargetNote(const QString& New_Text)
{
    // A note with text creates the window; an empty one does not, as there is nothing to clear.
    if (m_window || !New_Text.isEmpty())
        Window()->setTargetNote(New_Text);
}

void PreviewFrames::Hide()
{
    if (m_window)
        m_window->hide();
}

FrameExtraction* PreviewFrames::ExtractionOf(Side side)
{
    Lane& lane = LaneOf(side);
    if (!lane.extraction) {
        lane.extraction = new FrameExtraction(this);
        connect(lane.extraction, &FrameExtraction::FrameReady, this,
                [this, side](const QString& in, qint64 timeMs, const QByteArray& png) {
                    FrameReady(side, in, timeMs, png);
                });
        connect(lane.extraction, &FrameExtraction::Extracted, this,
                [this, side](const QString& in, qint64 timeMs, const QByteArray& png) {
                    Extracted(side, in, timeMs, png);
                });
    }
    return lane.extraction;
}

PreviewFrames::~PreviewFrames()
{
    // A decoder posts its result to this object: none may outlive it.
    m_decoders.waitForDone();
    delete m_window;
}

void PreviewFrames::Present()
{
    Window()->show();
    m_window->raise();
    m_window->activateWindow();
    // Edits made while the window was hidden were ignored by BoxesEdited, so the window catches up
    // here, and a pause still running would only repeat the work.
    m_pause.stop();
    FollowBoxes();
}

void PreviewFrames::ProbeFailed(const ProbeRequest& request, const QString& why)
{
    // A pipe was told when it became the input.
    if (request.kind != ProbeRequest::Kind::Streams || request.path != m_input || !Readable(m_input))
        return;
    // What the last file was is no length of this one.
    m_duration = 0;
    Window()->setInputDuration(0);
    Window()->setInputNote(UnreadableNote(m_input, why));
}

QString PreviewFrames::UnreadableNote(const QString& input, const QString& why)
{
    // ffprobe's own line, without the exit code before it and the path it begins with.
    QString cause = why;
    const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("^ffprobe exit code -?\\d+: ")).match(cause);
    if (code.hasMatch())
        cause.remove(0, code.capturedLength());
    if (cause.startsWith(input + QStringLiteral(": ")))
        cause.remove(0, input.size() + 2);
    QString text = QStringLiteral("ffmpeg cannot read %1").arg(QFileInfo(input).fileName());
    if (!cause.isEmpty())
        text += QStringLiteral(": ") + cause;
    return text.endsWith(u'.') ? text : text + u'.';
}

void PreviewFrames::StreamsReady(const QString& path, const MediaStreams& streams)
{
    if (path != m_input)
        return;
    Window()->setInputNote(QString());
    m_duration = std::max(0.0, streams.duration);
    Window()->setInputDuration(m_duration);
    if (m_duration > 0 && m_duration <= WholeFileKeyframesUpTo)
        m_probe->Request(ProbeRequest::KeyframesOf(path));
    else
        AskKeyframesWhenIdle(Window()->Start());
}

void PreviewFrames::KeyframesReady(const QString& path, const QList<double>& times)
{
    if (path != m_input)
        return;
    // Answers are joined whatever their order or overlap: 0, 4 and then 4, 2 become 0, 2, 4.
    QList<double> all = m_keyframes + times;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    m_keyframes = all;
    Window()->setKeyframes(m_keyframes);
    emit KeyframesKnown();
}

void PreviewFrames::AskKeyframesWhenIdle(std::optional<double> start)
{
    if (start)
        m_keyframesAround = start;
    // The frame comes first: a probe beside its extraction would take the cores ffmpeg
    // decodes with.
    if (!m_keyframesAround || Extracting(Side::Start))
        return;
    // A newer start has replaced one still waiting, so only the latest is asked for. The slot is
    // emptied as it is read, so the request goes out once.
    AskKeyframesAround(*std::exchange(m_keyframesAround, std::nullopt));
}

void PreviewFrames::AskKeyframesAround(double start)
{
    // A short input has all of them asked for once its length is known.
    if (m_duration > 0 && m_duration <= WholeFileKeyframesUpTo)
        return;
    const double from = std::max(0.0, start - KeyframeLookBack);
    const double to = start + 1;
    // Only what no earlier window covers is read: the next second after the last one
    // asked costs a look at that second, not at the whole minute again.
    double at = from;
    // Relies on the windows being sorted and apart. With 0-10 and 20-30 asked before and 5-25
    // wanted now, at moves from 5 to 10, the gap 10-20 is requested, and at becomes 30, which
    // leaves nothing more to ask.
    for (const auto& [askedFrom, askedTo] : std::as_const(m_keyframeWindows)) {
        if (askedTo <= at)
            continue;
        if (askedFrom >= to)
            break;
        if (askedFrom > at)
            m_probe->Request(ProbeRequest::KeyframesOf(m_input, at, askedFrom));
        at = std::max(at, askedTo);
        if (at >= to)
            break;
    }
    if (at < to)
        m_probe->Request(ProbeRequest::KeyframesOf(m_input, at, to));
    // Kept sorted and merged.
    QList<std::pair<double, double>> merged;
    // Windows that overlap or touch the new one widen it: 5-25 added to 0-10 and 20-30 leaves the
    // single window 0-30. It is recorded on asking, not on the answer, so a span still being read
    // is not requested twice.
    std::pair<double, double> added{from, to};
    bool placed = false;
    for (const auto& window : std::as_const(m_keyframeWindows)) {
        if (window.second < added.first) {
            merged.append(window);
        } else if (window.first > added.second) {
            if (!placed)
                merged.append(added);
            placed = true;
            merged.append(window);
        } else {
            added = {std::min(added.first, window.first), std::max(added.second, window.second)};
        }
    }
    if (!placed)
        merged.append(added);
    m_keyframeWindows = merged;
}

std::optional<qint64> PreviewFrames::Shown(Side side) const
{
    return LaneOf(side).shown;
}

bool PreviewFrames::Extracting(Side side) const
{
    const FrameExtraction* extraction = LaneOf(side).extraction;
    return extraction && extraction->IsRunning();
}

void PreviewFrames::BoxesEdited()
{
    // StartMoved and EndMoved call FollowBoxes themselves, so the edits they cause are ignored
    // here. Otherwise each edit restarts the timer, and a burst of typing ends in one FollowBoxes.
    if (m_settingBoxes || !m_window || !m_window->isVisible())
        return;
    m_pause.start();
}

void PreviewFrames::FollowBoxes()
{
    const QString input = m_inputRow->FileName();
    if (input != m_input) {
        m_input = input;
        m_duration = 0;
        m_keyframes.clear();
        m_keyframeWindows.clear();
        m_keyframesAround.reset();
        for (const Side side : {Side::Start, Side::End}) {
            Lane& lane = LaneOf(side);
            // The latest request wins: an extraction of the old input is wanted by nobody,
            // and one that never ends would hold its side for good.
            if (lane.latest.Running() && lane.extraction)
                lane.extraction->Stop();
            lane.latest.Reset();
            lane.shown.reset();
            // A frame of the old input still being decoded is shown nowhere.
            ++lane.display;
        }
        Window()->setStartFrame(QImage(), -1);
        Window()->setEndFrame(QImage(), -1);
        Window()->setKeyframes({});
        Window()->setInputDuration(0);
        Window()->setInputNote(QString());
        if (!Readable(m_input) && ModCommonRoutine::FileExists(m_input))
            Window()->setInputNote(MediaProbe::NotRegularFile(m_input) + QStringLiteral(": no frame is read from it."));
        else if (ModCommonRoutine::FileExists(m_input))
            m_probe->Request(ProbeRequest::StreamsOf(m_input));
    }
    // No frames come of a file that is not there: the pictures say why.
    if (m_window)
        m_window->setNoFrameText(m_input.isEmpty()                          ? QStringLiteral("No input file has been chosen.")
                             : ModCommonRoutine::FileExists(m_input) ? QString()
                                                                     : QStringLiteral("The input file %1 does not exist.").arg(m_input));
    // The window as the command has it: -t only for a length above 0.
    const double start = BoxSeconds(m_clip->ConvertStart());
    const double length = BoxSeconds(m_clip->ConvertDuration());
    const double end = length > 0 ? std::max(0.0, start) + length : -1;
    Window()->setClip(start, end);
    Ask(Side::Start, qint64(std::max(0.0, start)) * 1000);
    Ask(Side::End, end < 0 ? FrameExtraction::LastFrame : qint64(end) * 1000);
    if (m_duration > WholeFileKeyframesUpTo)
        AskKeyframesWhenIdle(std::max(0.0, start));
}

void PreviewFrames::Ask(Side side, qint64 timeMs)
{
    Lane& lane = LaneOf(side);
    if (m_input.isEmpty() || !Readable(m_input))
        return;
    // Without its converter no frame can come: the pictures say where it was looked for.
    const bool missing = StatusTexts::IsConverterMissing(AppState::ConverterPath());
    Window()->setNoFrameText(missing ? StatusTexts::ConverterMissing(AppState::ConverterPath()) : QString());
    if (missing)
        return;
    if (lane.shown == timeMs && !lane.latest.Running()) {
        // Back to the frame on screen: one of another time still being decoded must
        // not replace it.
        lane.latest.Reset();
        ++lane.display;
        return;
    }
    if (const std::optional<QByteArray> png = m_cache.Find(FrameInput::Of(m_input), timeMs)) {
        // Whatever runs now is for an older time: its frame is kept, but not shown.
        lane.latest.Reset();
        Show(side, timeMs, *png);
        return;
    }
    if (lane.latest.Ask(timeMs))
        StartExtraction(side, timeMs);
}

void PreviewFrames::StartExtraction(Side side, qint64 timeMs)
{
    Lane& lane = LaneOf(side);
    if (!ExtractionOf(side)->Start(AppState::ConverterPath(), m_input, timeMs)) {
        // Nothing runs: the next time asked may start at once.
        lane.latest.Done();
        lane.latest.Reset();
    }
}

void PreviewFrames::FrameReady(Side side, const QString& input, qint64 timeMs, const QByteArray& png)
{
    // ffmpeg takes a while yet to end its threads: the decoding need not wait for that.
    Lane& lane = LaneOf(side);
    if (input != m_input || !lane.latest.Wanted(timeMs))
        return;
    Show(side, timeMs, png);
    // Has to follow Show, which clears early. It marks this picture as delivered before its
    // extraction ended, so Decoded holds it until Extracted confirms it.
    lane.early = lane.display;
}

void PreviewFrames::Extracted(Side side, const QString& input, qint64 timeMs, const QByteArray& png)
{
    Lane& lane = LaneOf(side);
    // Kept even when the input or time is no longer wanted, so that going back to it needs no new
    // extraction.
    if (!png.isEmpty())
        m_cache.Insert(FrameInput::Of(input), timeMs, png);
    const bool decodedEarly = lane.early != 0 && lane.early == lane.display;
    if (input == m_input && lane.latest.Wanted(timeMs)) {
        // The early picture is confirmed instead of decoding the same frame again. If its decoding
        // is done, it waits in earlyDecoded and is shown now; if not, Decoded will find it
        // confirmed. An empty result goes to Show instead, whose new display number discards the
        // early picture.
        if (decodedEarly && !png.isEmpty()) {
            lane.earlyConfirmed = true;
            if (lane.earlyDecoded) {
                const auto [frame, scaled] = *std::exchange(lane.earlyDecoded, std::nullopt);
                Decoded(side, timeMs, lane.display, frame, scaled);
            }
        } else {
            Show(side, timeMs, png);
        }
    }
    // A waiting time found in the cache needs no process, so the loop asks for the next one. After
    // a start it ends, and that extraction's own Extracted goes on from there.
    while (const std::optional<qint64> next = lane.latest.Done()) {
        if (const std::optional<QByteArray> cached = m_cache.Find(FrameInput::Of(m_input), *next)) {
            Show(side, *next, *cached);
            continue;
        }
        StartExtraction(side, *next);
        break;
    }
    // The start side may be idle now, so keyframes held back for its frame can be asked for.
    AskKeyframesWhenIdle();
}

void PreviewFrames::Show(Side side, qint64 timeMs, const QByteArray& png)
{
    Lane& lane = LaneOf(side);
    // The number travels with the decoding job: if job 7 finishes after 8 was given out, Decoded
    // drops it, whichever order the pool threads finish in.
    const quint64 display = ++lane.display;
    lane.early = 0;
    lane.earlyConfirmed = false;
    lane.earlyDecoded.reset();
    // A 1080p picture takes longer to decode and scale than the window may stand still.
    const QSize bounds = Window()->PictureSize().expandedTo(QSize(1, 1));
    m_decoders.start([this, side, timeMs, display, png, bounds] {
        QImage frame;
        frame.loadFromData(png, "PNG");
        QImage scaled;
        // The inner call finds the size that fits with the shape kept: 1920x1080 within 640x480
        // gives 640x360. Data that cannot be read leaves both images null, and they are still
        // passed on.
        if (!frame.isNull())
            scaled = frame.scaled(frame.size().scaled(bounds, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this, [=, this] { Decoded(side, timeMs, display, frame, scaled); }, Qt::QueuedConnection);
    });
}

void PreviewFrames::Decoded(Side side, qint64 timeMs, quint64 display, const QImage& frame, const QImage& scaled)
{
    Lane& lane = LaneOf(side);
    if (display != lane.display)
        return;
    // Extracted calls this again with the parked images once the extraction has ended with a
    // picture.
    if (display == lane.early && !lane.earlyConfirmed) {
        lane.earlyDecoded = std::make_pair(frame, scaled);
        return;
    }
    lane.early = 0;
    // LastFrame is a marker and not a time, so the window's own end stands in for the seconds.
    const double seconds = timeMs == FrameExtraction::LastFrame ? Window()->End() : timeMs / 1000.0;
    if (side == Side::Start)
        Window()->setStartFrame(frame, seconds, scaled);
    else
        Window()->setEndFrame(frame, seconds, scaled);
    lane.shown = timeMs;
    emit FrameShown(side, timeMs);
}

void PreviewFrames::StartMoved(double seconds)
{
    const qint64 whole = Keyframes::WholeSecondStart(m_keyframes, seconds);
    // Keeps BoxesEdited from starting the typing pause for this change; FollowBoxes runs directly
    // below instead, so the pictures follow the move without delay.
    m_settingBoxes = true;
    m_clip->setConvertStart(QString::number(whole));
    m_settingBoxes = false;
    m_pause.stop();
    FollowBoxes();
}

void PreviewFrames::EndMoved(double seconds)
{
    m_settingBoxes = true;
    // At the very end the length becomes -1, which FollowBoxes reads as no end. Elsewhere the end
    // goes to the nearest whole second, so 12.6 becomes 13.
    if (Window()->EndIsTheEnd())
        m_clip->setConvertDuration(QStringLiteral("-1"));
    else
        m_clip->setConvertEnd(QString::number(std::llround(seconds)));
    m_settingBoxes = false;
    m_pause.stop();
    FollowBoxes();
}
