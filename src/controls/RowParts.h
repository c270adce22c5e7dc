#pragma once

#include <QString>

class QComboBox;
class QWidget;

// Pieces shared by the option rows and the media file row (their labels are Ui::Label
// and Ui::TitleLabel, which the converter row uses too).
namespace RowParts {

// An editable, light yellow combo box whose text is only ever what was typed,
// picked or set: no completion, no case fixing, typed text never becomes a choice.
QComboBox* EditableCombo(QWidget* row, const char* name, int left, int top, int width, int height);

// Sets a box's text without adding a choice, showing its start (a value wider than
// the box shows what it begins with, as a picked choice does).
void SetText(QComboBox* combo, const QString& text);

// Fills a combo box from its "||" list (a sorted box in alphabetical order without
// regard to case), then leaves nothing picked and the text empty.
void FillChoices(QComboBox* combo, const QString& list, bool sorted = false);

// The box's tooltip: its whole text (boxes are narrower than many values, "libx265
// -crf 26 -preset medium"), then the help; only the help while it is empty. It
// follows the text as it changes.
void SetHelp(QComboBox* combo, const QString& help);

} // namespace RowParts
