#pragma once

#include <QList>
#include <QSlider>

// A horizontal slider in milliseconds that marks given positions (the keyframes)
// with short strokes under its groove.
class KeyframeSlider : public QSlider {
    Q_OBJECT
public:
    explicit KeyframeSlider(QWidget* parent = nullptr);

    // In the slider's units; those outside its range are not drawn.
    void setMarks(const QList<int>& New_Marks);
    const QList<int>& Marks() const { return m_marks; }
    // Where a value lies across the widget, in its own pixels, as the handle would stand.
    int PixelOf(int value) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_marks;
};
