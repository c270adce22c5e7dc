/*
 * Takes a file's identity and state from one stat call, and carries them through a four-field text
 * that reads back as an equal mark.
 */
#include "FileMark.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

std::optional<FileMark> FileMark::Of(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat st;
    // stat follows symlinks, so a dangling one fails here; a folder fails the S_ISREG test.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileMark mark;
    mark.device = quint64(st.st_dev);
    mark.inode = quint64(st.st_ino);
    mark.size = qint64(st.st_size);
    mark.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return mark;
}

QString FileMark::ToText() const
{
    return QStringLiteral("%1:%2:%3:%4").arg(device).arg(inode).arg(size).arg(mtimeNs);
}

std::optional<FileMark> FileMark::FromText(QStringView text)
{
    const QList<QStringView> parts = text.trimmed().split(u':');
    if (parts.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    FileMark mark;
    mark.device = parts[0].toULongLong(&ok[0]);
    mark.inode = parts[1].toULongLong(&ok[1]);
    mark.size = parts[2].toLongLong(&ok[2]);
    mark.mtimeNs = parts[3].toLongLong(&ok[3]);
    // -1 passes as not known, so "5:9:-1:-1" is read; one bad field voids the whole text.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || mark.size < -1 || mark.mtimeNs < -1)
        return std::nullopt;
    return mark;
}
