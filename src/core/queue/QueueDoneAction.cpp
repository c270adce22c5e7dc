/*
 * Splitting first and requoting each word closes whatever quote the text left open, so the counts
 * appended last stay separate; no words returns before they are added.
 */
#include "QueueDoneAction.h"

#include <QStringList>

#include "CommandLineSplit.h"

namespace QueueDoneAction {

QString CommandLine(const QString& typed, int done, int failed, int stopped)
{
    const QStringList words = Platform::SplitCommandLine(typed);
    if (words.isEmpty())
        return QString();
    QStringList quoted;
    for (const QString& word : words)
        quoted << Platform::QuoteArgument(word);
    quoted << QString::number(done) << QString::number(failed) << QString::number(stopped);
    return quoted.join(u' ');
}

} // namespace QueueDoneAction
