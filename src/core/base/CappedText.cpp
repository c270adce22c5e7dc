#include "CappedText.h"

namespace {

// Where a tail that starts at `from` may really start: never between the two
// halves of a pair.
qsizetype SafeStart(const QString& text, qsizetype from)
{
    if (from > 0 && from < text.size() && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
        ++from;
    return from;
}

} // namespace

CappedText::CappedText(qsizetype keep, qsizetype trimAt)
    : m_keep(keep), m_trimAt(trimAt < keep ? keep : trimAt)
{
}

void CappedText::Append(QStringView text)
{
    m_text.append(text);
    if (m_text.size() <= m_trimAt)
        return;
    const qsizetype drop = SafeStart(m_text, m_text.size() - m_keep);
    m_text.remove(0, drop);
    m_dropped += drop;
}

void CappedText::Clear()
{
    m_text.clear();
    m_dropped = 0;
}

QString CappedText::TailOf(const QString& text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    return text.sliced(SafeStart(text, text.size() - n));
}
