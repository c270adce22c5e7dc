/*
 * Decides whether two names mean one file by asking the file system for device and inode first,
 * and compares resolved path text only where an entry does not exist yet.
 */
#include "SameFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <sys/stat.h>

namespace SameFile {

QString ResolvedPath(const QString& path)
{
    QFileInfo info(path);
    // A dangling link counts as not existing, so it is followed hop by hop to the name a write
    // would create; the cap of 40 ends a cycle of links.
    for (int hops = 0; info.isSymLink() && !info.exists() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    // A missing entry has no canonical path, so only its folder is resolved and the name is put
    // back as given.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(folder + u'/' + info.fileName());
}

bool IsSameFile(const QString& input, const QString& output)
{
    if (input.isEmpty() || output.isEmpty())
        return false;
    namespace fs = std::filesystem;
    std::error_code error;
    // The bytes Qt uses for the names, so both agree on every file.
    const fs::path in(QFile::encodeName(input).toStdString());
    const fs::path out(QFile::encodeName(output).toStdString());
    if (!fs::exists(in, error))
        return false; // nothing there to lose
    // Both there: the same device and inode, symlinks followed.
    if (fs::exists(out, error))
        return fs::equivalent(in, out, error) && !error;
    return ResolvedPath(input) == ResolvedPath(output);
}

QString FileKey(const QString& path)
{
    if (path.isEmpty())
        return {};
    struct stat st;
    // stat follows symlinks, so a link and its target share a key. The "inode " and "path "
    // prefixes keep the two kinds of key apart.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("inode %1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    return QStringLiteral("path ") + ResolvedPath(path);
}

} // namespace SameFile
