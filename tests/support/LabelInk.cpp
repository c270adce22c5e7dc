/*
 * Finds the right edge of a label's drawing by rendering it onto white and scanning columns from
 * the right.
 */
#include "LabelInk.h"

#include <QImage>
#include <QLabel>

namespace LabelInk {

int InkRight(QLabel* label)
{
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, which would count as ink.
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return x;
    return -1;
}

} // namespace LabelInk
