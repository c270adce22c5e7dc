#include "LogPane.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <limits>

#include "Ui.h"

namespace {

constexpr qint64 Never = std::numeric_limits<qint64>::max();

// The end of the display unit that begins at i: one character, or one line end of
// up to three ("\r", "\r\n", "\r\n\n", "\r\r\n"). open is set when the text ended
// before the unit was decided, so that more text may still change it; reach is the
// end of what was read to decide it (up to two characters past its start).
qsizetype UnitEnd(QStringView s, qsizetype i, bool* open, qsizetype* reach = nullptr)
{
    qsizetype read = i + 1;
    qsizetype end = i + 1;
    *open = false;
    const qsizetype n = s.size();
    if (s[i] == u'\r') {
        if (i + 1 >= n) {
            *open = true;
        } else if (s[i + 1] == u'\n' || s[i + 1] == u'\r') {
            const bool lf = s[i + 1] == u'\n';
            end = lf ? i + 2 : i + 1;
            if (i + 2 >= n) {
                *open = true;
                read = n;
            } else {
                read = i + 3;
                if (s[i + 2] == u'\n')
                    end = i + 3;
            }
        } else {
            read = i + 2;
        }
    }
    if (reach)
        *reach = read;
    return end;
}

// The one character a unit shows.
QChar Shown(QChar first)
{
    return first == u'\r' ? QChar(u'\n') : first;
}

// Appends what the units of text from position from on show. settled becomes the
// end of the last unit that no later text can change, shownSettled the length of
// shown there, and reach the end of what those units read. Runs without a carriage
// return go over in one piece.
void AppendShown(QStringView text, qsizetype from, QString& shown, qsizetype& settled, qsizetype& shownSettled,
                 qsizetype& reach)
{
    bool open = false;
    qsizetype i = from;
    while (i < text.size()) {
        const qsizetype cr = text.indexOf(u'\r', i);
        const qsizetype runEnd = cr < 0 ? text.size() : cr;
        if (runEnd > i) {
            shown.append(text.sliced(i, runEnd - i));
            i = runEnd;
            settled = i;
            shownSettled = shown.size();
            reach = std::max(reach, i);
        }
        if (cr < 0)
            break;
        shown.append(u'\n');
        qsizetype read = 0;
        i = UnitEnd(text, i, &open, &read);
        if (!open) {
            settled = i;
            shownSettled = shown.size();
            reach = std::max(reach, read);
        }
    }
}

} // namespace

LogPane::LogPane(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFont(Ui::FixedFont(8.25));
    Ui::SetForeground(this, Qt::black);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The pane follows the child's output; typing into it would be lost.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);

    m_changedFrom = Never;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LogPane::Render);
}

void LogPane::Append(QStringView newText)
{
    if (newText.isEmpty() && m_trailer.isEmpty())
        return;
    // Whatever was drawn from here on (a trailer included) is redrawn.
    m_changedFrom = std::min(m_changedFrom, m_streamEnd);
    m_trailer.clear();
    m_stream.Append(newText.size() > Kept ? newText.last(Kept) : newText);
    m_streamEnd += newText.size();
    Schedule();
}

void LogPane::SetTrailer(QStringView trailer)
{
    m_changedFrom = std::min(m_changedFrom, m_streamEnd);
    m_trailer = trailer.toString();
    Schedule();
}

void LogPane::ShowTail(const QString& sOutput)
{
    m_trailer.clear();
    m_stream.Clear();
    m_stream.Append(QStringView(sOutput).last(std::min(sOutput.size(), Kept)));
    m_streamEnd += sOutput.size();
    m_rebuild = true;
    Schedule();
}

void LogPane::Clear()
{
    m_stream.Clear();
    m_trailer.clear();
    m_shownFrom = m_shownTo = m_safeEnd = m_safeReach = m_streamEnd;
    m_safeCount = 0;
    m_changedFrom = Never;
    m_rebuild = false;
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
    const qint64 end = End();
    const qint64 base = m_streamEnd - m_stream.Size();
    const qint64 from = std::max(base, end - Limit);
    QString text;
    text.reserve(qsizetype(end - from));
    if (from < m_streamEnd)
        text.append(QStringView(m_stream.Text()).sliced(qsizetype(from - base)));
    text.append(QStringView(m_trailer).last(qsizetype(std::min<qint64>(end - from, m_trailer.size()))));
    return text;
}

QString LogPane::ForDisplay(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    qsizetype settled = 0, shownSettled = 0, reach = 0;
    AppendShown(text, 0, shown, settled, shownSettled, reach);
    return shown;
}

QStringView LogPane::Window(qint64 from, qint64 to)
{
    const qint64 base = m_streamEnd - m_stream.Size();
    if (to <= m_streamEnd)
        return QStringView(m_stream.Text()).sliced(qsizetype(from - base), qsizetype(to - from));
    m_scratch.resize(0);
    m_scratch.append(QStringView(m_stream.Text()).sliced(qsizetype(from - base)));
    m_scratch.append(QStringView(m_trailer).first(qsizetype(to - m_streamEnd)));
    return m_scratch;
}

void LogPane::Schedule()
{
    m_dirty = true;
    if (m_timer.isActive())
        return;
    // A costly redraw (one very long line) waits longer, so that drawing never takes
    // most of the time while the child floods the pane.
    qint64 wait = std::max<qint64>(RenderInterval, 2 * m_renderCost);
    if (m_sinceRender.isValid())
        wait = std::max(wait, FloodInterval - m_sinceRender.elapsed());
    m_timer.start(int(wait));
}

void LogPane::Render()
{
    m_timer.stop();
    m_dirty = false;
    QElapsedTimer cost;
    cost.start();
    Redraw();
    // The end of the log is what matters: the caret goes after the last character.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    m_renderCost = cost.elapsed();
    m_sinceRender.start();
}

void LogPane::Redraw()
{
    const qint64 base = m_streamEnd - m_stream.Size();
    const qint64 to = End();
    const qint64 from = std::max(base, to - Limit);
    const qint64 oldFrom = m_shownFrom, oldTo = m_shownTo;
    if (m_rebuild || oldFrom < base || oldFrom >= oldTo || oldTo <= from) {
        // Nothing drawn is still to be shown.
        Rebuild(Window(from, to), from);
        return;
    }

    const qint64 lo = std::min(from, oldFrom);
    const QStringView text = Window(lo, to);
    const auto at = [lo](qint64 position) { return qsizetype(position - lo); };
    bool open = false;

    // The drawn units that stay as they are: those that read nothing that changed.
    const qint64 limit = std::min(m_changedFrom, oldTo);
    qint64 settled = oldFrom, settledCount = 0, settledReach = oldFrom;
    if (m_safeEnd <= limit && m_safeReach <= limit) {
        settled = m_safeEnd;
        settledCount = m_safeCount;
        settledReach = m_safeReach;
    }
    const QStringView before = text.first(at(limit));
    while (settled < limit) {
        qsizetype read = 0;
        const qsizetype end = UnitEnd(before, at(settled), &open, &read);
        if (open)
            break;
        settled = lo + end;
        settledReach = std::max(settledReach, lo + read);
        ++settledCount;
    }

    // The head: where the units of the new first character meet the drawn ones.
    QString head;
    qint64 headRemoved = 0;
    if (from != oldFrom) {
        qint64 drawn = oldFrom, fresh = from;
        while (drawn != fresh) {
            if (drawn < fresh) {
                drawn = lo + UnitEnd(text, at(drawn), &open);
                ++headRemoved;
            } else {
                head.append(Shown(text[at(fresh)]));
                fresh = lo + UnitEnd(text, at(fresh), &open);
            }
            if (std::max(drawn, fresh) > settled) {
                // They meet only in text that changes anyway: all of it is new.
                Rebuild(text.sliced(at(from)), from);
                return;
            }
        }
    }

    // The end: what follows the settled units, drawn anew.
    QString tail;
    qsizetype tailSettled = at(settled), tailSettledLength = 0, tailReach = at(settledReach);
    AppendShown(text, at(settled), tail, tailSettled, tailSettledLength, tailReach);
    const qint64 safe = lo + tailSettled;
    const qint64 safeCount = settledCount + tailSettledLength;

    QTextCursor cursor(document());
    const int drawnLength = document()->characterCount() - 1;
    if (settledCount < drawnLength || !tail.isEmpty()) {
        cursor.setPosition(int(settledCount));
        cursor.setPosition(drawnLength, QTextCursor::KeepAnchor);
        cursor.insertText(tail);
    }
    if (headRemoved > 0 || !head.isEmpty()) {
        cursor.setPosition(0);
        cursor.setPosition(int(headRemoved), QTextCursor::KeepAnchor);
        cursor.insertText(head);
    }

    m_shownFrom = from;
    m_shownTo = to;
    m_safeEnd = safe;
    m_safeReach = lo + tailReach;
    m_safeCount = safeCount - headRemoved + head.size();
    m_changedFrom = Never;
}

void LogPane::Rebuild(QStringView window, qint64 from)
{
    QString shown;
    shown.reserve(window.size());
    qsizetype settled = 0, shownSettled = 0, reach = 0;
    AppendShown(window, 0, shown, settled, shownSettled, reach);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(shown);

    m_shownFrom = from;
    m_shownTo = from + window.size();
    m_safeEnd = from + settled;
    m_safeReach = from + reach;
    m_safeCount = shownSettled;
    m_changedFrom = Never;
    m_rebuild = false;
}
