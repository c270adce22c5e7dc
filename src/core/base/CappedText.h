#pragma once

#include <QString>
#include <QStringView>

// Text that keeps only its newest part, so that a child flooding its pipe cannot
// exhaust memory. Once it grows past TrimAt characters the oldest are dropped down
// to Keep, rarely enough that appending stays amortised O(1). Neither the held text
// nor a tail ever begins with the second half of a surrogate pair.
class CappedText {
public:
    CappedText(qsizetype keep, qsizetype trimAt);

    void Append(QStringView text);
    void Clear();

    // Everything held: between Keep and TrimAt characters once trimming has begun.
    const QString& Text() const { return m_text; }
    qsizetype Size() const { return m_text.size(); }
    // Characters dropped from the front so far.
    qint64 Dropped() const { return m_dropped; }
    // The last n characters held (all of them when fewer).
    QString Tail(qsizetype n) const { return TailOf(m_text, n); }

    // The last n characters of any text, without a broken pair at the front.
    static QString TailOf(const QString& text, qsizetype n);

private:
    qsizetype m_keep;
    qsizetype m_trimAt;
    QString m_text;
    qint64 m_dropped = 0;
};
