/*
 * Copies the look of a window through a text file. Save has Write walk the live widgets depth
 * first, adding one line for each, and a line's position in the list is the number its children
 * give as parent. Build reads the lines in the same order, so a parent exists before its children
 * need it, and makes a plain Qt widget per line. Kind ties the halves together: it decides what
 * the last field holds and whether the walk goes deeper. Field positions and the layout of that
 * last field are agreed between Write and Build alone, so change both together.
 */
#pragma once

// A window's widgets written down and built again from plain Qt widgets: the start-up
// reference is the main window's own widget tree (kinds, places, fonts, colours,
// texts, choice lists) without any of the program behind it (no stores, no options
// window, no converter, no connections).
//
// One line per widget, parents before children, fields separated by tabs, texts
// percent-encoded:
//   kind parent x y w h visible family pointSize weight italic autoFill palette text extra
// kind is window, box, frame, label, button, check, line, combo, text or progress;
// the children of a line, combo, text or progress widget are its own and not written.

#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

namespace WidgetTree {

// The order is part of the file format: colours are written and read back by position, and Build
// leaves the palette alone when the number of colours differs from this list.
inline constexpr QPalette::ColorRole Roles[] = {QPalette::WindowText, QPalette::Text,   QPalette::Base,
                                                QPalette::Window,     QPalette::Button, QPalette::ButtonText};

// Encoding keeps tabs and line ends inside a text from splitting a line or field: a tab becomes
// %09.
inline QByteArray Encode(const QString& text) { return text.toUtf8().toPercentEncoding(); }
inline QString Decode(const QByteArray& field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

// The first match wins. QLabel and QPlainTextEdit derive from QFrame, so the frame test has to
// come after them or they would lose their texts. A subclass gets the kind of the Qt class it
// derives from, and a widget that matches none becomes a box.
inline QByteArray Kind(const QWidget* w, bool top)
{
    if (top)
        return "window";
    if (qobject_cast<const QLabel*>(w))
        return "label";
    if (qobject_cast<const QPushButton*>(w))
        return "button";
    if (qobject_cast<const QCheckBox*>(w))
        return "check";
    if (qobject_cast<const QLineEdit*>(w))
        return "line";
    if (qobject_cast<const QComboBox*>(w))
        return "combo";
    if (qobject_cast<const QPlainTextEdit*>(w))
        return "text";
    if (qobject_cast<const QProgressBar*>(w))
        return "progress";
    if (qobject_cast<const QFrame*>(w))
        return "frame";
    return "box";
}

// The constructors of these widgets make their inner parts themselves, such as the viewport and
// scroll bars of a text pane. Writing those parts too would give the rebuilt widget a second set.
inline bool OwnsItsChildren(const QByteArray& kind)
{
    return kind == "line" || kind == "combo" || kind == "text" || kind == "progress";
}

inline void Write(const QWidget* w, const QWidget* window, int parent, QList<QByteArray>& lines)
{
    const QByteArray kind = Kind(w, w == window);
    // Taken before the line is added, so it equals this widget's own line number. A window is 0,
    // its first box 1, a label in that box 2 with parent 1, and the next box 3 with parent 0.
    const int index = int(lines.size());
    const QRect g = w == window ? QRect(QPoint(), w->size()) : w->geometry();
    const QFont f = w->font();
    // Visibility is taken relative to the window, so the window itself need not be on screen; a
    // widget inside a hidden box is written as hidden too.
    QList<QByteArray> fields{kind,
                             QByteArray::number(parent),
                             QByteArray::number(g.x()),
                             QByteArray::number(g.y()),
                             QByteArray::number(g.width()),
                             QByteArray::number(g.height()),
                             w->isVisibleTo(window) || w == window ? "1" : "0",
                             Encode(f.family()),
                             QByteArray::number(f.pointSizeF()),
                             QByteArray::number(f.weight()),
                             f.italic() ? "1" : "0",
                             w->autoFillBackground() ? "1" : "0"};
    QStringList colours;
    for (QPalette::ColorRole role : Roles)
        colours << w->palette().color(role).name(QColor::HexArgb);
    fields << Encode(colours.join(','));
    QString text, extra;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
        extra = QString::number(int(l->alignment())) + ',' + QString::number(int(l->textFormat()));
    } else if (auto* b = qobject_cast<const QPushButton*>(w)) {
        text = b->text();
    } else if (auto* c = qobject_cast<const QCheckBox*>(w)) {
        text = c->text();
        extra = QString::number(int(c->checkState()));
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        text = e->text();
        extra = e->isReadOnly() ? "1" : "0";
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
        text = c->currentText();
        // The first entry holds flags, not a choice: "1c" is editable with a completer, "1"
        // editable without one, "0" a fixed list. The separator is a control character because
        // choices may contain commas.
        QStringList items{QString(c->isEditable() ? "1" : "0") + (c->completer() ? "c" : "")};
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        extra = items.join(QChar(0x1f));
    } else if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) {
        text = t->toPlainText();
        extra = QString::number(int(t->horizontalScrollBarPolicy())) + ','
                + QString::number(int(t->verticalScrollBarPolicy())) + ',' + QString::number(int(t->lineWrapMode()))
                + ',' + (t->isReadOnly() ? "1" : "0");
    } else if (auto* p = qobject_cast<const QProgressBar*>(w)) {
        text = p->format();
        extra = QString::number(p->minimum()) + ',' + QString::number(p->maximum()) + ','
                + QString::number(p->value());
    } else if (w == window) {
        text = w->windowTitle();
    }
    fields << Encode(text) << Encode(extra);
    lines << fields.join('\t');
    if (OwnsItsChildren(kind))
        return;
    // Children are listed in stacking order, and Build creates them in that order, so overlapping
    // widgets keep their places. Dialogs and popups are windows of their own and are left out.
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (cw && !cw->isWindow())
            Write(cw, window, index, lines);
    }
}

inline bool Save(const QWidget* window, const QString& path)
{
    QList<QByteArray> lines;
    Write(window, window, -1, lines);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(lines.join('\n') + '\n') > 0;
}

// Builds the widgets of a saved tree; returns the window, or nullptr.
inline QWidget* Build(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::vector<QWidget*> made;
    std::vector<QList<QByteArray>> fields;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Skips the empty piece after the final line end. Parent numbers count accepted lines, so
        // dropping a widget's line would shift those after it.
        if (f.size() < 15)
            continue;
        const QByteArray kind = f[0];
        const int parentIndex = f[1].toInt();
        QWidget* parent = parentIndex >= 0 && parentIndex < int(made.size()) ? made[size_t(parentIndex)] : nullptr;
        if (kind != "window" && !parent)
            return nullptr;
        const QString text = Decode(f[13]);
        const QString extra = Decode(f[14]);
        const QStringList parts = extra.split(',');
        QWidget* w = nullptr;
        if (kind == "window") {
            w = new QWidget;
            w->setWindowTitle(text);
        } else if (kind == "label") {
            auto* l = new QLabel(parent);
            if (parts.size() == 2) {
                l->setAlignment(Qt::Alignment(parts[0].toInt()));
                l->setTextFormat(Qt::TextFormat(parts[1].toInt()));
            }
            l->setText(text);
            w = l;
        } else if (kind == "button") {
            w = new QPushButton(text, parent);
        } else if (kind == "check") {
            auto* c = new QCheckBox(text, parent);
            c->setCheckState(Qt::CheckState(extra.toInt()));
            w = c;
        } else if (kind == "line") {
            auto* e = new QLineEdit(text, parent);
            e->setReadOnly(extra == "1");
            w = e;
        } else if (kind == "combo") {
            auto* c = new QComboBox(parent);
            QStringList items = extra.split(QChar(0x1f));
            const QString editable = items.isEmpty() ? QString() : items.takeFirst();
            c->setEditable(editable.startsWith(u'1'));
            // Making a combo editable gives it a default completer, which is removed again where
            // the original had none.
            if (c->isEditable() && !editable.endsWith(u'c'))
                c->setCompleter(nullptr);
            c->addItems(items);
            // Adding items to an empty combo selects the first and puts it in the edit field, so
            // the saved text has to go in afterwards.
            if (c->isEditable())
                c->setEditText(text);
            w = c;
        } else if (kind == "text") {
            auto* t = new QPlainTextEdit(parent);
            if (parts.size() == 4) {
                t->setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy(parts[0].toInt()));
                t->setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(parts[1].toInt()));
                t->setLineWrapMode(QPlainTextEdit::LineWrapMode(parts[2].toInt()));
                t->setReadOnly(parts[3] == "1");
            }
            t->setPlainText(text);
            w = t;
        } else if (kind == "progress") {
            auto* p = new QProgressBar(parent);
            if (parts.size() == 3) {
                // The range goes first because a value outside it is ignored: 250 of 0 to 500
                // would be lost against the default 0 to 100.
                p->setRange(parts[0].toInt(), parts[1].toInt());
                p->setValue(parts[2].toInt());
            }
            p->setFormat(text);
            w = p;
        } else if (kind == "frame") {
            w = new QFrame(parent);
        } else {
            w = new QWidget(parent);
        }
        // Fonts and colours are set where they differ from the parent's, as a window
        // made by hand sets them; children inherit the rest.
        const QList<QByteArray>* parentFields = parentIndex >= 0 ? &fields[size_t(parentIndex)] : nullptr;
        // Compares saved fields from one position to another, both included. The window has no
        // parent, so everything is set on it; a label with its box's font gets no setFont call.
        const auto differs = [&](int from, int to) {
            if (!parentFields)
                return true;
            for (int i = from; i <= to; ++i)
                if ((*parentFields)[i] != f[i])
                    return true;
            return false;
        };
        if (differs(7, 10)) {
            QFont font(Decode(f[7]));
            font.setPointSizeF(f[8].toDouble());
            font.setWeight(QFont::Weight(f[9].toInt()));
            font.setItalic(f[10] == "1");
            w->setFont(font);
        }
        const QStringList colours = Decode(f[12]).split(',');
        if (differs(12, 12) && colours.size() == int(std::size(Roles))) {
            QPalette palette = w->palette();
            // Without a colour group, setColor applies to the active, inactive and disabled states
            // alike.
            for (size_t i = 0; i < std::size(Roles); ++i)
                palette.setColor(Roles[i], QColor(colours[int(i)]));
            w->setPalette(palette);
        }
        w->setAutoFillBackground(f[11] == "1");
        // The window gets a size but no position; its place was saved as 0,0.
        if (kind == "window")
            w->resize(f[4].toInt(), f[5].toInt());
        else
            w->setGeometry(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
        // An explicit hide keeps the widget hidden when the window is shown later.
        if (f[6] == "0")
            w->hide();
        made.push_back(w);
        fields.push_back(f);
    }
    // The window comes back not yet shown and without a parent, so the caller owns it; deleting it
    // deletes its children.
    return made.empty() ? nullptr : made.front();
}

} // namespace WidgetTree
