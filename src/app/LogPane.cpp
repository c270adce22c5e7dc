#include "LogPane.h"

#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <QTextCursor>

#include "Ui.h"

LogPane::LogPane(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFont(Ui::FixedFont(8.25));
    Ui::SetForeground(this, Qt::black);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The child's output is replaced wholesale on every update; typing into it would be lost.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LogPane::Render);
}

void LogPane::Append(QStringView newOutput)
{
    m_collected.Append(newOutput);
    m_showingReport = false;
    m_report.clear();
    m_cleared = false;
    Schedule();
}

void LogPane::ShowReport(const QString& sOutput)
{
    m_report = CappedText::TailOf(sOutput, Limit);
    m_showingReport = true;
    m_cleared = false;
    Schedule();
}

void LogPane::Clear()
{
    m_cleared = true;
    m_dirty = false;
    m_timer.stop();
    setPlainText(QString());
}

void LogPane::Flush()
{
    if (m_dirty)
        Render();
}

QString LogPane::Text() const
{
    if (m_cleared)
        return QString();
    return m_showingReport ? m_report : m_collected.Tail(Limit);
}

QString LogPane::ForDisplay(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r') {
            shown.append(c);
            continue;
        }
        // "\r", "\r\n" and "\r\r\n" all end one line. So does "\r\n\n": a child's CR LF
        // whose CR ended one 256-byte chunk, widened on its own.
        if (i + 1 < n && text[i + 1] == u'\n')
            i += (i + 2 < n && text[i + 2] == u'\n') ? 2 : 1;
        else if (i + 2 < n && text[i + 1] == u'\r' && text[i + 2] == u'\n')
            i += 2;
        shown.append(u'\n');
    }
    return shown;
}

void LogPane::Schedule()
{
    m_dirty = true;
    if (m_timer.isActive())
        return;
    // A costly redraw (one very long line) waits longer, so that drawing never takes
    // most of the time while the child floods the pane.
    m_timer.start(std::max<qint64>(RenderInterval, 2 * m_renderCost));
}

void LogPane::Render()
{
    m_timer.stop();
    m_dirty = false;
    QElapsedTimer cost;
    cost.start();
    setPlainText(ForDisplay(Text()));
    // The end of the log is what matters: the caret goes after the last character.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    m_renderCost = cost.elapsed();
}
