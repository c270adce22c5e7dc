/*
 * Cuts chunks into lines wherever they happen to break, and gives each line to its job. The
 * unfinished tail waits in m_partial between calls of Feed, so "J1" followed by "2<TAB>ok" and a
 * line end becomes the text "ok" of job 12, if the run has that id. Finish hands out the tail
 * after the last chunk.
 */
#include "MachineTags.h"

#include <limits>

MachineTags::Line MachineTags::Split(QStringView line) const
{
    Line result;
    result.text = line.toString();
    if (line.size() < 3 || line[0] != u'J')
        return result;
    qsizetype i = 1;
    quint64 id = 0;
    while (i < line.size() && i <= 20 && line[i] >= u'0' && line[i] <= u'9') {
        const quint64 digit = line[i].unicode() - u'0';
        // Tested before multiplying: a number too large for 64 bits would wrap round and could
        // match another job's id.
        if (id > (std::numeric_limits<quint64>::max() - digit) / 10)
            return result;
        id = id * 10 + digit;
        ++i;
    }
    // Digits, then the tab; no leading zero, since no id is written with one.
    if (i == 1 || i >= line.size() || line[i] != u'\t' || (line[1] == u'0') || !m_ids.contains(id))
        return result;
    result.id = id;
    result.text = line.sliced(i + 1).toString();
    return result;
}

QList<MachineTags::Line> MachineTags::Feed(QStringView chunk)
{
    QList<Line> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = chunk.indexOf(u'\n', from);
        if (end < 0)
            break;
        m_partial += chunk.sliced(from, end - from);
        // Tested on the joined line, so a carriage return that ended the previous chunk goes too.
        if (m_partial.endsWith(u'\r'))
            m_partial.chop(1);
        lines << Split(m_partial);
        m_partial.clear();
        from = end + 1;
    }
    m_partial += chunk.sliced(from);
    while (m_partial.size() > MaxLine) {
        lines << Split(QStringView(m_partial).first(MaxLine));
        m_partial.remove(0, MaxLine);
    }
    return lines;
}

QList<MachineTags::Line> MachineTags::Finish()
{
    QList<Line> lines;
    if (!m_partial.isEmpty())
        lines << Split(m_partial);
    m_partial.clear();
    return lines;
}
