#pragma once

#include <QStringList>

class QWidget;

// The short help that shows when the pointer rests on a button or a box.
namespace ToolTips {

// Gives the children of the main window or of the options window their tooltips,
// found by object name. Returns the names of the table that the window lacks.
QStringList Install(QWidget* window);

} // namespace ToolTips
