#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class FramePicture;
class KeyframeSlider;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// "Preview frames": the frame at the clip's start and the one at its end side by
// side, a slider under each, the keyframes on the start slider and where a copy
// would really begin, and the "Fit into N MB" setting. It shows what it is given
// and tells what the user changes; it runs nothing itself.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    // The input's length; the sliders span it. 0 or below: not known (yet).
    void setInputDuration(double New_Seconds);
    double InputDuration() const { return m_duration; }
    // The clip window as the converter row holds it: a start below 0 is the beginning,
    // an end below 0 the end. Moves the sliders without telling anyone.
    void setClip(double New_Start, double New_End);
    // Where the sliders stand, in seconds (the end: the input's length for "to the end").
    double Start() const;
    double End() const;
    bool EndIsTheEnd() const { return m_toTheEnd; }

    // The frames shown, with the times they were taken at.
    void setStartFrame(const QImage& New_Frame, double New_Seconds, const QImage& New_Scaled = QImage());
    void setEndFrame(const QImage& New_Frame, double New_Seconds, const QImage& New_Scaled = QImage());
    // The size of the area a frame is fitted into (both pictures are one size).
    QSize PictureSize() const;

    // The keyframe times of the input's first video stream, in seconds.
    void setKeyframes(const QList<double>& New_Keyframes);
    // Why there are no frames (no input, the input does not exist, no converter), on
    // both pictures; empty: "No frame yet".
    void setNoFrameText(const QString& New_Text);
    const QList<double>& Keyframes() const { return m_keyframes; }
    // Where a stream copy from the start would begin; empty while that is not known.
    QString CopyNote() const;

    // "Fit into N MB": 0 when it is off.
    double TargetMegabytes() const;
    void setTargetMegabytes(double New_Megabytes);
    // What the target size comes to, or why it cannot be reached.
    void setTargetNote(const QString& New_Text);

    // Why there are no frames of the input (it cannot be read), or empty.
    void setInputNote(const QString& New_Text);
    QString InputNote() const;

    // "snap to keyframe": the start onto the keyframe at or before it.
    void SnapToKeyframe();

signals:
    // The user moved a slider (or snapped): the new time in seconds.
    void StartChanged(double seconds);
    void EndChanged(double seconds);
    // The user changed the target size; 0 when turned off.
    void TargetSizeChanged(double megabytes);

private:
    void CreateControls();
    void UpdateRange();
    void UpdateTexts();
    // What the sliders stand at now counts as told.
    void NoteSliderValues();
    void StartMoved(int value);
    void EndMoved(int value);
    void TargetEdited();

    FramePicture* PicStart;
    FramePicture* PicEnd;
    QLabel* lblStartTime;
    QLabel* lblEndTime;
    KeyframeSlider* SliderStart;
    KeyframeSlider* SliderEnd;
    QLabel* lblCopyNote;
    // What the last Snap did, shown in place of the copy note while the start stays
    // where it put it.
    QString m_snapNote;
    double m_snappedStart = -1;
    QPushButton* CmdSnap;
    QCheckBox* ChkFitInto;
    QDoubleSpinBox* TxtFitMegabytes;
    QLabel* lblTargetNote;
    QLabel* lblInputNote;

    double m_duration = 0;
    bool m_toTheEnd = true;
    int m_startMs = 0;
    int m_endMs = 0;
    double m_startFrameTime = -1;
    double m_endFrameTime = -1;
    QList<double> m_keyframes;
};
