/*
 * Joins a queue's job counts into one comma-separated line, leaving out failed and stopped when
 * zero.
 */
#include "QueueCounts.h"

#include <QStringList>

namespace QueueCounts {

QString Text(int running, int done, int failed, int stopped, int waiting)
{
    QStringList parts;
    parts << QStringLiteral("%1 running").arg(running);
    // Zero done shows only while none failed or stopped: 2, 0, 1, 0, 3 gives "2 running, 1 failed,
    // 3 waiting of 6".
    if (done > 0 || (failed == 0 && stopped == 0))
        parts << QStringLiteral("%1 done").arg(done);
    if (failed > 0)
        parts << QStringLiteral("%1 failed").arg(failed);
    if (stopped > 0)
        parts << QStringLiteral("%1 stopped").arg(stopped);
    parts << QStringLiteral("%1 waiting of %2").arg(waiting).arg(running + done + failed + stopped + waiting);
    return parts.join(QStringLiteral(", "));
}

} // namespace QueueCounts
