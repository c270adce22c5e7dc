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

    // The frame, and the same already scaled to the size it is drawn at (made off the
    // window's thread); a scaled one of another size is made again when drawn.
    void setFrame(const QImage& New_Frame, const QImage& New_Scaled = QImage());
    // The size a frame of that size is drawn at now.
    QSize FittedSize(const QSize& frameSize) const;
    const QImage& Frame() const { return m_frame; }
    // Where the frame is drawn now, in the widget's pixels.
    QRect FrameRect() const;

    QSize sizeHint() const override { return {320, 180}; }

    // What is drawn, and given as the tooltip, while there is no frame; empty: "No
    // frame yet" and no tooltip.
    void setNoFrameText(const QString& New_Text);
    QString NoFrameText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QImage m_scaled;
    QString m_noFrameText;
};
