#include "RowParts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "ModCommonRoutine.h"
#include "Ui.h"

namespace RowParts {

QLabel* Label(QWidget* row, const char* name, const QString& caption, int left, int top,
              int width, int height)
{
    auto* label = new QLabel(caption, row);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Ui::Place(label, left, top, width, height);
    return label;
}

QLabel* TitleLabel(QWidget* row, const char* name, const QString& caption, int left, int top,
                   int width, int height)
{
    QLabel* label = Label(row, name, caption, left, top, width, height);
    label->setFont(Ui::SansFont(9.75, true));
    Ui::SetForeground(label, Ui::TitleBlue);
    return label;
}

QComboBox* EditableCombo(QWidget* row, const char* name, int left, int top, int width, int height)
{
    auto* combo = new QComboBox(row);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The default completer finishes typed text and, on leaving the box, swaps it
    // for a choice that differs only in case; the value must stay as typed.
    combo->setCompleter(nullptr);
    combo->setDuplicatesEnabled(true);
    Ui::SetBackground(combo, Ui::LightYellow);
    Ui::Place(combo, left, top, width, height);
    return combo;
}

void FillChoices(QComboBox* combo, const QString& list, bool sorted)
{
    ModCommonRoutine::FillComboFromList(combo, list, sorted);
    combo->setCurrentIndex(-1);
    combo->clearEditText();
}

} // namespace RowParts
