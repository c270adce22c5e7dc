#include "SameFile.h"

#include <QDir>
#include <QFileInfo>

#include "FileIdentity.h"

namespace SameFile {

namespace {

// Where writing the path would land: an existing entry's canonical path, a dangling
// symlink's target, else the canonical folder and the name.
QString ResolvedPath(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && !info.exists() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(folder + u'/' + info.fileName());
}

} // namespace

bool IsSameFile(const QString& input, const QString& output)
{
    if (input.isEmpty() || output.isEmpty())
        return false;
    const Platform::FileIdentity in = Platform::IdentifyFile(input);
    if (!in.exists)
        return false; // nothing there to lose
    const Platform::FileIdentity out = Platform::IdentifyFile(output);
    if (out.exists)
        return in.SameFileAs(out);
    return ResolvedPath(input) == ResolvedPath(output);
}

} // namespace SameFile
