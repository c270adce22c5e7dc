#include "RowParts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionComplex>

#include "DesktopRoutines.h"
#include "Ui.h"

namespace RowParts {
namespace {

// The rows' boxes are as narrow as the layout was drawn for, with a drop-down
// button of about 15 pixels; the stock button is wider and would hide the first
// digit of a sample rate. The edit field gets what the button gives up.
class NarrowArrowStyle : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl sub, const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control != CC_ComboBox || option->direction != Qt::LeftToRight
            || (sub != SC_ComboBoxEditField && sub != SC_ComboBoxArrow))
            return rect;
        const QRect edit = QProxyStyle::subControlRect(control, option, SC_ComboBoxEditField, widget);
        const int besideEdit = option->rect.right() - edit.right();
        const int gain = besideEdit - ArrowWidth;
        if (gain <= 0)
            return rect;
        if (sub == SC_ComboBoxEditField)
            rect.setRight(rect.right() + gain);
        else
            rect.setLeft(rect.left() + gain);
        return rect;
    }

private:
    static constexpr int ArrowWidth = 15;
};

// The boxes are narrower than many of their choices ("libmp3lame", "libvpx-vp9"):
// the list opens as wide as its longest choice, the box itself keeps its size.
class ChoiceBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        QAbstractItemView* list = view();
        int widest = list->sizeHintForColumn(0);
        if (count() > maxVisibleItems())
            widest += list->verticalScrollBar()->sizeHint().width();
        list->setMinimumWidth(widest + 2 * list->frameWidth());
        QComboBox::showPopup();
    }
};

QStyle* ComboStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new NarrowArrowStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

QComboBox* EditableCombo(QWidget* row, const char* name, int left, int top, int width, int height)
{
    auto* combo = new ChoiceBox(row);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The default completer finishes typed text and, on leaving the box, swaps it
    // for a choice that differs only in case; the value must stay as typed.
    combo->setCompleter(nullptr);
    combo->setDuplicatesEnabled(true);
    combo->setStyle(ComboStyle());
    QObject::connect(combo, &QComboBox::textActivated, combo,
                     [combo] { combo->lineEdit()->setCursorPosition(0); });
    Ui::SetBackground(combo, Ui::LightYellow);
    Ui::Place(combo, left, top, width, height);
    return combo;
}

void SetText(QComboBox* combo, const QString& text)
{
    combo->setEditText(text);
    combo->lineEdit()->setCursorPosition(0);
}

void FillChoices(QComboBox* combo, const QString& list, bool sorted)
{
    ModCommonRoutine::FillComboFromList(combo, list, sorted);
    combo->setCurrentIndex(-1);
    combo->clearEditText();
}

namespace {

constexpr char HelpProperty[] = "trelvanoHelp";

void ShowTextInTip(QComboBox* combo)
{
    const QString help = combo->property(HelpProperty).toString();
    const QString text = combo->currentText();
    combo->setToolTip(text.isEmpty() ? help : text + u'\n' + help);
}

} // namespace

void SetHelp(QComboBox* combo, const QString& help)
{
    const bool following = combo->property(HelpProperty).isValid();
    combo->setProperty(HelpProperty, help);
    ShowTextInTip(combo);
    if (!following)
        QObject::connect(combo, &QComboBox::editTextChanged, combo, [combo] { ShowTextInTip(combo); });
}

} // namespace RowParts
