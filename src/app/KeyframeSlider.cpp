/*
 * Paints an ordinary slider, then draws a stroke along the bottom edge for each mark within the
 * range, placed where the handle's centre would stand for that value.
 */
#include "KeyframeSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

constexpr int MarkHeight = 6;

} // namespace

KeyframeSlider::KeyframeSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
}

void KeyframeSlider::setMarks(const QList<int>& New_Marks)
{
    m_marks = New_Marks;
    update();
}

int KeyframeSlider::PixelOf(int value) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width.
    const int span = groove.width() - handle.width();
    // With a groove at 0, 200 wide, a 20 wide handle and a range of 0 to 1000, value 500 gives 0 +
    // 10 + 90 = 100.
    return groove.x() + handle.width() / 2
        + QStyle::sliderPositionFromValue(minimum(), maximum(), value, std::max(0, span), option.upsideDown);
}

QSize KeyframeSlider::sizeHint() const
{
    QSize hint = QSlider::sizeHint();
    // Asks for 8 more pixels of height, 6 for the strokes and 2 to spare.
    hint.setHeight(hint.height() + MarkHeight + 2);
    return hint;
}

void KeyframeSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (m_marks.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    const int bottom = height() - 1;
    for (const int mark : m_marks) {
        // Without this test, marks outside the range would be clamped and pile up at the ends.
        if (mark < minimum() || mark > maximum())
            continue;
        const int x = PixelOf(mark);
        painter.drawLine(x, bottom - MarkHeight, x, bottom);
    }
}
