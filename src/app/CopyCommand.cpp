/*
 * Takes over the context-menu requests of a log pane: a filter object builds the pane's standard
 * menu, appends one entry and shows it. The command text is built from the converter when that
 * entry is clicked, not when the menu opens, so it reflects the converter's state at that moment.
 * The filter is a child of the pane and goes with it.
 */
#include "CopyCommand.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include "AppError.h"
#include "CommandBuilder.h"
#include "Converter.h"
#include "Desktop.h"
#include "LogPane.h"
#include "ShellQuote.h"

QString CopyableCommand(const Converter& converter)
{
    return ShellQuote::Command(BuildCommandWords(converter.Request(Code(Operation::Convert))));
}

namespace {

// The log pane's own menu with "Copy command" added.
class CopyCommandMenu : public QObject {
public:
    CopyCommandMenu(LogPane* log, const Converter* converter) : QObject(log), m_log(log), m_converter(converter) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu || !m_log)
            return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = m_log->createStandardContextMenu(e->pos());
        // setParent replaces the window flags, so Qt::Popup has to be given here. popup() below
        // returns at once, so the menu must outlive this function and frees itself on closing.
        menu->setParent(qobject_cast<QWidget*>(watched), Qt::Popup);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* copy = menu->addAction(QStringLiteral("Copy command"));
        connect(copy, &QAction::triggered, this, &CopyCommandMenu::Copy);
        menu->popup(e->globalPos());
        e->accept();
        return true;
    }

private:
    void Copy()
    {
        if (!m_converter)
            return;
        try {
            // A throw while the text is built skips setText, so the clipboard keeps its old
            // content.
            QGuiApplication::clipboard()->setText(CopyableCommand(*m_converter));
        } catch (const AppError& error) {
            Platform::Current().ShowMessage(m_log, error.Message(), Platform::MessageIcon::None);
        }
    }

    QPointer<LogPane> m_log;
    QPointer<const Converter> m_converter;
};

} // namespace

void InstallCopyCommand(LogPane* log, const Converter* converter)
{
    auto* hook = new CopyCommandMenu(log, converter);
    // Mouse requests reach the viewport of the pane, keyboard ones the pane itself.
    log->installEventFilter(hook);
    log->viewport()->installEventFilter(hook);
}
