/*
 * Asks stat(2) which file a path leads to; device and inode together identify it.
 */
#include "FileIdentity.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

FileIdentity IdentifyFile(const QString& path)
{
    FileIdentity identity;
    if (path.isEmpty()) {
        // The error stat itself gives for an empty path.
        identity.error = ENOENT;
        return identity;
    }
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        identity.error = errno;
        return identity;
    }
    identity.exists = true;
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.links = quint64(st.st_nlink);
    return identity;
}
