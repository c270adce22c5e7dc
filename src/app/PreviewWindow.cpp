/*
 * Shows the frames at the start and end of a clip over two millisecond sliders and tells its
 * owner, through signals, where the user puts them. Setters feed in length, clip, keyframes and
 * frames; those that touch the sliders block their signals, so a change from outside is never
 * reported back as the user's. User moves arrive in StartMoved, EndMoved and SnapToKeyframe, which
 * compare with or refresh m_startMs and m_endMs before they emit. UpdateRange and then UpdateTexts
 * bring the sliders and labels into line after a change of length, clip or keyframes.
 */
#include "PreviewWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "FramePicture.h"
#include "KeyframeSlider.h"
#include "Keyframes.h"
#include "Ui.h"

namespace {

// Rounds to the nearest millisecond and clamps to what a slider's int can hold: 8.3417 gives 8342,
// and the -1 that stands for "none" gives 0.
int Ms(double seconds)
{
    return int(std::clamp(std::llround(seconds * 1000), 0ll, qint64(std::numeric_limits<int>::max())));
}

double Seconds(int ms)
{
    return ms / 1000.0;
}

// "Start 0:25.0", and the frame's own time while the shown frame is for another one.
QString TimeText(const QString& side, double asked, double shown)
{
    QString text = side + u' ' + Keyframes::ClockText(asked);
    // The clock texts are compared, not the numbers, so a difference too small to be seen in the
    // label is not announced. A negative time means that no frame is shown.
    if (shown >= 0 && Keyframes::ClockText(shown) != Keyframes::ClockText(asked))
        text += QStringLiteral(" (showing %1)").arg(Keyframes::ClockText(shown));
    return text;
}

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Preview frames - Trelvano"));
    setFont(Ui::SansFont(8.25));
    CreateControls();
    UpdateRange();
    UpdateTexts();
}

void PreviewWindow::CreateControls()
{
    auto* grid = new QGridLayout(this);
    // The member's own pointer type decides which class is built. Dereferencing it yields a
    // reference, which has to be stripped before new can use the type.
    auto make = [this](auto*& member, const char* name) {
        member = new std::remove_reference_t<decltype(*member)>(this);
        member->setObjectName(QString::fromLatin1(name));
    };
    make(PicStart, "PicStart");
    make(PicEnd, "PicEnd");
    make(lblStartTime, "lblStartTime");
    make(lblEndTime, "lblEndTime");
    make(SliderStart, "SliderStart");
    make(SliderEnd, "SliderEnd");
    make(lblCopyNote, "lblCopyNote");
    CmdSnap = new QPushButton(QStringLiteral("snap to keyframe"), this);
    CmdSnap->setObjectName(QStringLiteral("CmdSnap"));
    CmdSnap->setAutoDefault(false);
    ChkFitInto = new QCheckBox(QStringLiteral("Fit into"), this);
    ChkFitInto->setObjectName(QStringLiteral("ChkFitInto"));
    make(TxtFitMegabytes, "TxtFitMegabytes");
    make(lblTargetNote, "lblTargetNote");
    make(lblInputNote, "lblInputNote");

    for (KeyframeSlider* slider : {SliderStart, SliderEnd}) {
        // The sliders count milliseconds: an arrow key moves one second, a page step ten.
        slider->setSingleStep(1000);
        slider->setPageStep(10000);
        slider->setTracking(true);
    }
    lblCopyNote->setWordWrap(true);
    lblTargetNote->setWordWrap(true);
    lblInputNote->setWordWrap(true);
    lblInputNote->hide();
    TxtFitMegabytes->setRange(0.1, 100000);
    TxtFitMegabytes->setDecimals(1);
    TxtFitMegabytes->setValue(25);
    TxtFitMegabytes->setSuffix(QStringLiteral(" MB"));
    TxtFitMegabytes->setEnabled(false);

    grid->addWidget(PicStart, 0, 0);
    grid->addWidget(PicEnd, 0, 1);
    grid->addWidget(lblStartTime, 1, 0);
    grid->addWidget(lblEndTime, 1, 1);
    grid->addWidget(SliderStart, 2, 0);
    grid->addWidget(SliderEnd, 2, 1);
    auto* copyRow = new QHBoxLayout;
    copyRow->addWidget(lblCopyNote, 1);
    copyRow->addWidget(CmdSnap);
    grid->addLayout(copyRow, 3, 0);
    auto* fitRow = new QHBoxLayout;
    fitRow->addWidget(ChkFitInto);
    fitRow->addWidget(TxtFitMegabytes);
    fitRow->addWidget(lblTargetNote, 1);
    grid->addLayout(fitRow, 3, 1);
    grid->addWidget(lblInputNote, 4, 0, 1, 2);
    grid->setRowStretch(0, 1);
    resize(860, 400);

    // Connected last, so the ranges and values set above emit nothing to this window's slots.
    connect(SliderStart, &QSlider::valueChanged, this, &PreviewWindow::StartMoved);
    connect(SliderEnd, &QSlider::valueChanged, this, &PreviewWindow::EndMoved);
    connect(CmdSnap, &QPushButton::clicked, this, &PreviewWindow::SnapToKeyframe);
    connect(ChkFitInto, &QCheckBox::toggled, this, &PreviewWindow::TargetEdited);
    connect(TxtFitMegabytes, &QDoubleSpinBox::valueChanged, this, &PreviewWindow::TargetEdited);
}

void PreviewWindow::setInputDuration(double New_Seconds)
{
    // Zero, negative, infinite and NaN lengths all become 0, which the rest of the window reads as
    // "length not known".
    m_duration = New_Seconds > 0 && std::isfinite(New_Seconds) ? New_Seconds : 0;
    UpdateRange();
    UpdateTexts();
}

void PreviewWindow::UpdateRange()
{
    // Without a length the sliders reach as far as anything known, so no value is cut.
    int top = Ms(m_duration);
    if (top == 0) {
        top = std::max(SliderStart->value(), SliderEnd->value());
        if (!m_keyframes.isEmpty())
            top = std::max(top, Ms(m_keyframes.last()));
    }
    // A new range can move a slider's value. Unblocked, that would reach StartMoved or EndMoved
    // and be written into the clip boxes as if the user had dragged.
    const QSignalBlocker blockStart(SliderStart);
    const QSignalBlocker blockEnd(SliderEnd);
    const int start = SliderStart->value();
    SliderStart->setRange(0, top);
    SliderEnd->setRange(0, top);
    SliderStart->setValue(start);
    // An end that means "the end" follows the length: when it grows from 10 s to 30 s, the slider
    // goes from 10000 to 30000. A fixed end stays, unless the new range cuts it.
    if (m_toTheEnd)
        SliderEnd->setValue(top);
    SliderStart->setEnabled(top > 0);
    SliderEnd->setEnabled(top > 0);
    QList<int> marks;
    for (const double keyframe : m_keyframes)
        marks.append(Ms(keyframe));
    SliderStart->setMarks(marks);
    // The blocked signals left m_startMs and m_endMs behind; stale values would make the next drag
    // look new, or not new, wrongly.
    NoteSliderValues();
}

void PreviewWindow::setClip(double New_Start, double New_End)
{
    // A negative end means the clip runs to the end of the input.
    m_toTheEnd = New_End < 0;
    {
        const QSignalBlocker blockStart(SliderStart);
        const QSignalBlocker blockEnd(SliderEnd);
        // A range wide enough first, so that neither value is clamped by the old one.
        const int wanted = std::max(Ms(New_Start), Ms(New_End));
        // With a known length the range stays as it is and later values are clamped to it. Without
        // one, a clip of 5 to 20 s raises both maxima to 20000.
        if (Ms(m_duration) == 0 && wanted > SliderStart->maximum()) {
            SliderStart->setMaximum(wanted);
            SliderEnd->setMaximum(wanted);
        }
        SliderStart->setValue(New_Start < 0 ? 0 : Ms(New_Start));
        SliderEnd->setValue(m_toTheEnd ? SliderEnd->maximum() : Ms(New_End));
    }
    UpdateRange();
    UpdateTexts();
}

void PreviewWindow::NoteSliderValues()
{
    m_startMs = SliderStart->value();
    m_endMs = SliderEnd->value();
}

double PreviewWindow::Start() const
{
    return Seconds(SliderStart->value());
}

double PreviewWindow::End() const
{
    return Seconds(SliderEnd->value());
}

QSize PreviewWindow::PictureSize() const
{
    return PicStart->size();
}

void PreviewWindow::setStartFrame(const QImage& New_Frame, double New_Seconds, const QImage& New_Scaled)
{
    PicStart->setFrame(New_Frame, New_Scaled);
    m_startFrameTime = New_Frame.isNull() ? -1 : New_Seconds;
    UpdateTexts();
}

void PreviewWindow::setNoFrameText(const QString& New_Text)
{
    PicStart->setNoFrameText(New_Text);
    PicEnd->setNoFrameText(New_Text);
}

void PreviewWindow::setEndFrame(const QImage& New_Frame, double New_Seconds, const QImage& New_Scaled)
{
    PicEnd->setFrame(New_Frame, New_Scaled);
    m_endFrameTime = New_Frame.isNull() ? -1 : New_Seconds;
    UpdateTexts();
}

void PreviewWindow::setKeyframes(const QList<double>& New_Keyframes)
{
    m_keyframes = New_Keyframes;
    // UpdateRange takes the last entry as the latest keyframe, so the order must hold whatever the
    // caller passes.
    std::sort(m_keyframes.begin(), m_keyframes.end());
    UpdateRange();
    UpdateTexts();
}

QString PreviewWindow::CopyNote() const
{
    return Keyframes::CopyNote(m_keyframes, Start());
}

double PreviewWindow::TargetMegabytes() const
{
    // The box has the last word: it keeps one decimal within its range, so 12.34 set comes back as
    // 12.3.
    return ChkFitInto->isChecked() ? TxtFitMegabytes->value() : 0;
}

void PreviewWindow::setTargetMegabytes(double New_Megabytes)
{
    // Blocked, so that setting the target from code emits no TargetSizeChanged. TargetEdited does
    // not run then, hence the box is enabled here by hand. Turning it off keeps the number for the
    // next time.
    const QSignalBlocker blockCheck(ChkFitInto);
    const QSignalBlocker blockBox(TxtFitMegabytes);
    const bool on = New_Megabytes > 0;
    ChkFitInto->setChecked(on);
    TxtFitMegabytes->setEnabled(on);
    if (on)
        TxtFitMegabytes->setValue(New_Megabytes);
}

void PreviewWindow::setTargetNote(const QString& New_Text)
{
    lblTargetNote->setText(New_Text);
}

void PreviewWindow::SnapToKeyframe()
{
    const std::optional<double> keyframe = Keyframes::AtOrBefore(m_keyframes, Start());
    if (!keyframe)
        return;
    {
        const QSignalBlocker block(SliderStart);
        SliderStart->setValue(Ms(*keyframe));
    }
    NoteSliderValues();
    UpdateTexts();
    // The keyframe's own time, not the slider's milliseconds: a box set from it must
    // not land a hair before the keyframe.
    emit StartChanged(*keyframe);
    // The clip boxes hold whole seconds: a keyframe between two of them is no start
    // they can hold, and the window says where the start and a copy then are.
    const qint64 whole = Keyframes::WholeSecondStart(m_keyframes, *keyframe);
    // The whole second may lie before the snapped keyframe, and a copy then begins at an earlier
    // one. The lookup is repeated from there for the note.
    const std::optional<double> copyFrom = Keyframes::AtOrBefore(m_keyframes, double(whole));
    // Minutes and two-digit seconds: 65 becomes "1:05".
    const QString wholeText = QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (std::abs(double(whole) - *keyframe) < 0.0005)
        m_snapNote = QStringLiteral("Snapped to the keyframe at %1: a copy starts there.").arg(Keyframes::ClockText(*keyframe));
    else
        m_snapNote = QStringLiteral("The clip boxes hold whole seconds, so the start cannot be the keyframe at %1 "
                                    "itself: it is %2, and a copy from there starts at the keyframe at %3.")
                         .arg(Keyframes::ClockText(*keyframe), wholeText,
                              Keyframes::ClockText(copyFrom.value_or(*keyframe)));
    // Stored after the emit, because the receiver puts the start on the whole second through
    // setClip, whose UpdateTexts rewrites the label. UpdateTexts keeps the note while the slider
    // stays at this value.
    m_snappedStart = double(whole);
    lblCopyNote->setText(m_snapNote);
}

void PreviewWindow::StartMoved(int value)
{
    // The start never passes the end; held back there, it tells only where it stopped.
    if (value > SliderEnd->value()) {
        // With the end at 10000, a drag to 12000 is put back to 10000 and reported once; going on
        // to 13000 gives 10000 again, equal to m_startMs, and emits nothing.
        const QSignalBlocker block(SliderStart);
        SliderStart->setValue(SliderEnd->value());
        value = SliderStart->value();
    }
    UpdateTexts();
    if (value == m_startMs)
        return;
    // Noted before the emit: the receiver may call setClip meanwhile, which stores a rounded start
    // that must not be overwritten afterwards.
    m_startMs = value;
    emit StartChanged(Seconds(value));
}

void PreviewWindow::EndMoved(int value)
{
    if (value < SliderStart->value()) {
        const QSignalBlocker block(SliderEnd);
        SliderEnd->setValue(SliderStart->value());
        value = SliderEnd->value();
    }
    // Without a length the maximum is merely the furthest time known, so reaching it does not mean
    // the end. This is settled before EndChanged, whose receiver asks for it to choose between
    // "-1" and a time.
    m_toTheEnd = m_duration > 0 && value == SliderEnd->maximum();
    UpdateTexts();
    if (value == m_endMs)
        return;
    m_endMs = value;
    emit EndChanged(Seconds(value));
}

void PreviewWindow::TargetEdited()
{
    TxtFitMegabytes->setEnabled(ChkFitInto->isChecked());
    emit TargetSizeChanged(TargetMegabytes());
}

void PreviewWindow::setInputNote(const QString& New_Text)
{
    lblInputNote->setText(New_Text);
    lblInputNote->setVisible(!New_Text.isEmpty());
}

QString PreviewWindow::InputNote() const
{
    return lblInputNote->text();
}

void PreviewWindow::UpdateTexts()
{
    lblStartTime->setText(TimeText(QStringLiteral("Start"), Start(), m_startFrameTime));
    // With the length unknown the slider's position says nothing about where the input ends, so no
    // time is given.
    if (m_toTheEnd && m_duration <= 0)
        lblEndTime->setText(QStringLiteral("End: the end"));
    else
        lblEndTime->setText(TimeText(QStringLiteral("End"), End(), m_endFrameTime));
    // Half a millisecond is below one slider step: a start moved from 8.000 to 8.001 drops the
    // snap note, while floating-point noise does not.
    if (!m_snapNote.isEmpty() && std::abs(Start() - m_snappedStart) >= 0.0005)
        m_snapNote.clear();
    lblCopyNote->setText(m_snapNote.isEmpty() ? CopyNote() : m_snapNote);
    CmdSnap->setEnabled(Keyframes::AtOrBefore(m_keyframes, Start()).has_value());
}
