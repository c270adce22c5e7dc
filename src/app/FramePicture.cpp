/*
 * Paints one image centred on black with its proportions kept, or a text while there is no image.
 * The setters only store and ask for a repaint; FrameRect decides the place, and paintEvent makes
 * m_scaled again when its size does not match.
 */
#include "FramePicture.h"

#include <QPainter>

FramePicture::FramePicture(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(160, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FramePicture::setFrame(const QImage& New_Frame, const QImage& New_Scaled)
{
    m_frame = New_Frame;
    m_scaled = New_Scaled;
    update();
}

QSize FramePicture::FittedSize(const QSize& frameSize) const
{
    return frameSize.scaled(size(), Qt::KeepAspectRatio);
}

QRect FramePicture::FrameRect() const
{
    if (m_frame.isNull())
        return {};
    const QSize fitted = FittedSize(m_frame.size());
    // A 1920x1080 frame in a 400x400 widget is fitted to 400x225 and starts at (0, 87).
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

void FramePicture::setEmptyText(const QString& New_EmptyText)
{
    if (New_EmptyText == m_emptyText)
        return;
    m_emptyText = New_EmptyText;
    update();
}

void FramePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull()) {
        painter.setPen(Qt::lightGray);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
        return;
    }
    // Scaled once per frame and size, not at every paint.
    const QRect target = FrameRect();
    // This also catches a null m_scaled, whose size is 0x0, and a widget resized since the last
    // paint.
    if (m_scaled.size() != target.size())
        m_scaled = m_frame.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target.topLeft(), m_scaled);
}
