#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <utility>

class QLabel;
class QPushButton;
class QWidget;

// Layout units and the look shared by every window of the program.
namespace Ui {

constexpr int TwipsPerPixel = 15;

// Twips of a layout table to logical pixels, rounded to the nearest pixel.
constexpr int Px(int twips) { return (twips + (twips >= 0 ? TwipsPerPixel / 2 : -TwipsPerPixel / 2)) / TwipsPerPixel; }
// Places a child by the twips of its layout table.
void Place(QWidget* widget, int left, int top, int width, int height);
// A new child of parent with its object name, placed by twips; args (a caption, say)
// go to its constructor ahead of the parent.
template <class W, class... A>
W* Make(QWidget* parent, const char* objectName, int left, int top, int width, int height, A&&... args)
{
    auto* widget = new W(std::forward<A>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(objectName));
    Place(widget, left, top, width, height);
    return widget;
}

// The desktop's proportional and fixed-pitch faces at the given point size.
QFont SansFont(double pointSize, bool bold = false);
QFont FixedFont(double pointSize);

inline const QColor LightYellow{255, 255, 192};
inline const QColor Yellow{255, 255, 0};
inline const QColor TitleBlue{0, 0, 255};
inline const QColor StatusRed{128, 0, 0};

// A caption placed by twips, in its row's font, aligned to the top left.
QLabel* Label(QWidget* row, const char* name, const QString& caption, int left, int top, int width, int height);
// A row's title: bold sans 9.75 pt in blue.
QLabel* TitleLabel(QWidget* row, const char* name, const QString& caption, int left, int top, int width,
                   int height);

// A push button placed by twips that never becomes the default button of its window.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                    int height);

// Sets a widget's background colour (its palette's Base and Window roles).
void SetBackground(QWidget* widget, const QColor& colour);
void SetForeground(QWidget* widget, const QColor& colour);

} // namespace Ui
