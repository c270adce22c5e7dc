/*
 * Builds command lines and files for tests that start children, and reads the log child_helper
 * writes. MonotonicMs lets a test compare its own moments with the times in that log.
 */
#include "ChildHelper.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <ctime>

#include "CommandLineSplit.h"
#include "TestPaths.h"

namespace ChildHelper {

QString Quoted(const QString& s)
{
    return Platform::QuoteArgument(s);
}

QString HelperCommand(const QString& actions)
{
    return Quoted(TestPaths::Helper(QStringLiteral("child_helper"))) + u' ' + actions;
}

QString NotAProgram(const QString& folder, const QString& name, bool executable)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // These bytes begin neither a binary header nor a #! line, so the system cannot execute the
    // file even with the execute bit.
    if (!file.open(QIODevice::WriteOnly) || file.write("\x01\x02\x03\x04 not a program\n") < 0)
        return QString();
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

SignalLog ReadSignalLog(const QString& path)
{
    SignalLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Three line shapes count: "pid 41 pgid 41", "ALIVE 5200" and a signal such as "NAME
        // 5100". ALIVE is tested before the general two-field case, or it would be listed as a
        // signal. Other lines, like the empty one after the last newline, are skipped.
        if (fields.size() == 4 && fields[0] == "pid") {
            log.pid = fields[1].toInt();
            log.pgid = fields[3].toInt();
        } else if (fields.size() == 2 && fields[0] == "ALIVE") {
            log.lastAlive = qMax(log.lastAlive, fields[1].toLongLong());
        } else if (fields.size() == 2) {
            log.names << QString::fromLatin1(fields[0]);
            log.times << fields[1].toLongLong();
        }
    }
    return log;
}

qint64 MonotonicMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

GroupKiller::~GroupKiller()
{
    // A negative pid addresses the whole group. The guard matters: 0 would signal the test's own
    // group, and the default -1 would turn into process 1.
    if (pgid > 0)
        ::kill(-pgid, SIGKILL);
}

} // namespace ChildHelper
