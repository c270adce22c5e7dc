#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

// Splits the output of a machine run into lines, and each line into the job it belongs
// to: GNU parallel puts "J<id><TAB>" before every line of a job (--tagstring). A tag is
// taken only whole and only for a job of the run; any other line (parallel's own
// messages, or a line that merely looks like a tag) belongs to no job (id 0).
class MachineTags {
public:
    struct Line {
        quint64 id = 0;
        QString text;   // without the tag and the line end
        bool operator==(const Line&) const = default;
    };
    // Past this, an unfinished line is handed out in pieces, so that a job printing no
    // line end never fills memory.
    static constexpr qsizetype MaxLine = 64 * 1024;

    explicit MachineTags(const QSet<quint64>& ids) : m_ids(ids) {}

    // The lines that the chunk completes, in order.
    QList<Line> Feed(QStringView chunk);
    // The output has ended: what is left, as a last line.
    QList<Line> Finish();

    // One line, tag and all, without its line end.
    Line Split(QStringView line) const;

private:
    QSet<quint64> m_ids;
    QString m_partial;
};
