#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include "FrameCache.h"
#include "LatestRequest.h"

class Converter;
class FrameExtraction;
class MediaFile;
class MediaProbe;
struct ProbeRequest;
struct MediaStreams;
class PreviewWindow;

// Keeps the "Preview frames" window in step with the main window: the clip boxes and
// the input move its sliders (once the typing pauses), its sliders move the boxes, and
// the frames at both ends come from ffmpeg one extraction per side at a time, the
// newest asked time winning, remembered in a frame cache. Nothing here waits.
class PreviewFrames : public QObject {
    Q_OBJECT
public:
    // How long the boxes must rest before the frames follow them.
    static constexpr int TypingPauseMs = 250;
    enum class Side { Start, End };
    Q_ENUM(Side)

    // A file longer than this has its keyframes read only around the asked start.
    static constexpr double WholeFileKeyframesUpTo = 600;
    // How far before the asked start those are read.
    static constexpr double KeyframeLookBack = 60;

    // The window is a top-level one of its own; this object owns it. The length and
    // the keyframes of the input come from the probe.
    PreviewFrames(Converter* clip, MediaFile* input, MediaProbe* probe, QObject* parent = nullptr);
    ~PreviewFrames() override;

    // Made when first asked for: the first paint of the main window does not show it.
    PreviewWindow* Window() const;
    // Shows the window in front, following the boxes at once.
    void Present();
    void Hide();

    // "Fit into N MB" of the window (0 when it is off), kept until the window is made.
    double TargetMegabytes() const;
    void setTargetMegabytes(double New_Megabytes);
    // What the target size comes to, or why it cannot be reached.
    void setTargetNote(const QString& New_Text);

    // The input the window follows, and what the probe told of it: its length (0: not
    // known) and its keyframes.
    QString Input() const { return m_input; }
    double InputDuration() const { return m_duration; }
    const QList<double>& Keyframes() const { return m_keyframes; }

    // The time (ms, FrameExtraction::LastFrame for the last frame) whose frame a side
    // shows; none before the first.
    std::optional<qint64> Shown(Side side) const;
    bool Extracting(Side side) const;
    const FrameCache& Cache() const { return m_cache; }

signals:
    // The probe told the input's keyframes (all known so far).
    void KeyframesKnown();
    // A side shows the frame for timeMs.
    void FrameShown(PreviewFrames::Side side, qint64 timeMs);
    // The user changed the target size in the window; 0 when turned off.
    void TargetSizeChanged(double megabytes);

private:
    struct Lane {
        FrameExtraction* extraction = nullptr;
        LatestRequest latest;
        std::optional<qint64> shown;
        quint64 display = 0;   // the newest frame handed to the decoder
        // A frame decoded while its run still ends: its display, shown once the run
        // has ended well (the picture decoded by then, or when it is).
        quint64 early = 0;
        bool earlyConfirmed = false;
        std::optional<std::pair<QImage, QImage>> earlyDecoded;
    };

    FrameExtraction* ExtractionOf(Side side);
    void BoxesEdited();
    void FollowBoxes();
    void Ask(Side side, qint64 timeMs);
    void StartExtraction(Side side, qint64 timeMs);
    void FrameReady(Side side, const QString& input, qint64 timeMs, const QByteArray& png);
    void Extracted(Side side, const QString& input, qint64 timeMs, const QByteArray& png);
    // Decodes and scales the frame off the window's thread; the newest one handed
    // over for a side is shown.
    void Show(Side side, qint64 timeMs, const QByteArray& png);
    void Decoded(Side side, qint64 timeMs, quint64 display, const QImage& frame, const QImage& scaled);
    void StreamsReady(const QString& path, const MediaStreams& streams);
    void ProbeFailed(const ProbeRequest& request, const QString& why);
    // "ffmpeg cannot read in.mp4: Invalid data found when processing input."
    static QString UnreadableNote(const QString& input, const QString& why);
    void KeyframesReady(const QString& path, const QList<double>& times);
    // For a long input, the keyframes around the start when they are not known yet.
    void AskKeyframesAround(double start);
    // The same once no extraction of the start runs; none given: the one that waits.
    void AskKeyframesWhenIdle(std::optional<double> start = std::nullopt);
    void StartMoved(double seconds);
    void EndMoved(double seconds);
    Lane& LaneOf(Side side) { return side == Side::Start ? m_start : m_end; }
    const Lane& LaneOf(Side side) const { return side == Side::Start ? m_start : m_end; }

    Converter* m_clip;
    MediaFile* m_inputRow;
    MediaProbe* m_probe;
    mutable PreviewWindow* m_window = nullptr;
    double m_keptMegabytes = 0;
    QTimer m_pause;
    Lane m_start;
    Lane m_end;
    FrameCache m_cache;
    QThreadPool m_decoders;
    QString m_input;
    QList<double> m_keyframes;
    double m_duration = 0;
    // The spans whose keyframes were asked for, in seconds from and to, of a long input;
    // sorted, none overlapping.
    QList<std::pair<double, double>> m_keyframeWindows;
    // The start whose keyframes are asked for once no extraction of the start runs.
    std::optional<double> m_keyframesAround;
    // The boxes are being set from the sliders: their change is no typing.
    bool m_settingBoxes = false;
};
