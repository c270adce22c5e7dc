/*
 * Builds and styles widgets from layout positions given in twips. Button and Label go through
 * Make, which ends in Place, and TitleLabel restyles what Label returns. The colour helpers change
 * only their own palette roles, so they can be combined in either order. A non-null parent owns
 * the widget returned.
 */
#include "Ui.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace Ui {

void Place(QWidget* widget, int left, int top, int width, int height)
{
    // Each value is rounded by itself, so edges can shift by a pixel: left 100 and width 100 give
    // 7 + 7 = 14, while Px(200) is 13.
    widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

QFont SansFont(double pointSize, bool bold)
{
    // Liberation Sans has the metrics of the faces the layout was drawn for.
    QFont font;
    font.setFamilies({"Liberation Sans", "Arial", "Helvetica", "DejaVu Sans"});
    // Guides the font match when none of the listed families is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont FixedFont(double pointSize)
{
    QFont font;
    font.setFamilies({"Liberation Mono", "Courier New", "DejaVu Sans Mono"});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

void SetBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
    // Without this, a plain child widget would leave its Window colour unpainted.
    widget->setAutoFillBackground(true);
}

void SetForeground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                    int height)
{
    auto* button = Make<QPushButton>(parent, name, left, top, width, height, caption);
    // In a QDialog buttons are auto-default, so Enter could otherwise click this one.
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(QWidget* row, const char* name, const QString& caption, int left, int top,
              int width, int height)
{
    auto* label = Make<QLabel>(row, name, left, top, width, height, caption);
    // QLabel centres text vertically by default.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* TitleLabel(QWidget* row, const char* name, const QString& caption, int left, int top,
                   int width, int height)
{
    QLabel* label = Label(row, name, caption, left, top, width, height);
    label->setFont(SansFont(9.75, true));
    SetForeground(label, TitleBlue);
    return label;
}

} // namespace Ui
