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
    // The text shown where there is no frame ("No frame yet" unless set).
    void setEmptyText(const QString& New_EmptyText);
    QString EmptyText() const { return m_emptyText; }
    // Where the frame is drawn now, in the widget's pixels.
    QRect FrameRect() const;

    QSize sizeHint() const override { return {320, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QImage m_scaled;
    QString m_emptyText = QStringLiteral("No frame yet");
};
