#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// One frame, scaled to fit the widget with its proportions kept and centred; a
// short text where there is no frame yet.
class FramePicture : public QWidget {
    Q_OBJECT
public:
    explicit FramePicture(QWidget* parent = nullptr);

    void setFrame(const QImage& New_Frame);
    const QImage& Frame() const { return m_frame; }
    // Where the frame is drawn now, in the widget's pixels.
    QRect FrameRect() const;

    QSize sizeHint() const override { return {320, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
};
