#include "RunFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace RunFolders {

QString StartOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks and ")": the fields follow the last one.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // starttime is field 22; the list starts at field 3.
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

QString Template(const QString& kind)
{
    const qint64 pid = QCoreApplication::applicationPid();
    const QString start = StartOf(pid);
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("trelvano-%1-%2-%3-XXXXXX").arg(kind).arg(pid).arg(start.isEmpty() ? QStringLiteral("0") : start));
}

int RemoveOrphans(const QString& kind, const QString& folder)
{
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    const QRegularExpression name(QStringLiteral("^trelvano-%1-([0-9]+)-([0-9]+)-[A-Za-z0-9]{6}$")
                                      .arg(QRegularExpression::escape(kind)));
    int removed = 0;
    for (const QString& entry : dir.entryList({QStringLiteral("trelvano-%1-*").arg(kind)},
                                              QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const QString start = StartOf(m.captured(1).toLongLong());
        // Alive, or unknown (a start time that could not be read is no proof of death).
        if (!start.isEmpty() && start == m.captured(2))
            continue;
        if (start.isEmpty() && QFile::exists(QStringLiteral("/proc/%1").arg(m.captured(1))))
            continue;
        if (QDir(dir.filePath(entry)).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace RunFolders
