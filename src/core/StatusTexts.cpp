/*
 * Builds the texts of a run from its operation, seconds and file sizes, and works out the seconds
 * from two times of day. Nothing is kept between calls, so the caller passes every value each
 * time.
 */
#include "StatusTexts.h"

namespace StatusTexts {

namespace {
constexpr qint64 SecondsPerDay = 24 * 60 * 60;
}

QString Starting(Operation operation)
{
    switch (operation) {
    case Operation::Convert: return QStringLiteral("Starting Conversion... ");
    case Operation::CopyClip: return QStringLiteral("Starting copy... ");
    default: return QString();
    }
}

QString InProgress(Operation operation, qint64 seconds)
{
    switch (operation) {
    case Operation::Convert:
        return QStringLiteral("Conversion in progress :") + QString::number(seconds) + QStringLiteral(" seconds");
    case Operation::CopyClip:
        return QStringLiteral("Copy in progress :") + QString::number(seconds) + QStringLiteral(" seconds");
    default:
        return QString();
    }
}

QString Completed(Completion completion, qint64 elapsedSeconds, qint64 outputSize, qint64 inputSize)
{
    // A size of 0 is a known size and is shown; one negative size hides both.
    const bool sizes = outputSize >= 0 && inputSize >= 0;
    const QString elapsed = QString::number(elapsedSeconds) + QStringLiteral(" seconds");
    const QString output = QString::number(outputSize);
    const QString input = QString::number(inputSize);
    // A copy names the source's length first, all on one line; a conversion names the clip's size
    // first and puts the source on a second line.
    if (completion == Completion::Copy) {
        QString status = QStringLiteral("Clip copy completed in  :") + elapsed;
        if (sizes)
            status += QStringLiteral("Source Full Length: ") + input + QStringLiteral(" bytes, Clip Size: ") + output
                      + QStringLiteral(" bytes.");
        return status;
    }
    QString status = QStringLiteral("Clip conversion completed in  :") + elapsed;
    if (sizes)
        status += QStringLiteral(", Clip Size: ") + output + QStringLiteral(" bytes,") + QStringLiteral("\r\n")
                  + QStringLiteral("Source Full Length: ") + input + QStringLiteral(" bytes.");
    return status;
}

qint64 ElapsedSeconds(const QTime& start, const QTime& now)
{
    qint64 seconds = start.secsTo(now);
    // From 23:59:50 to 00:00:10 secsTo gives -86380, and adding 86400 makes 20. Without a date
    // whole days are lost: a run of 25 hours counts as one hour.
    if (seconds < 0)
        seconds += SecondsPerDay;
    return seconds;
}

} // namespace StatusTexts
