#include "OutputNames.h"

#include "SameFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace OutputNames {

namespace {

// Past this, something other than used names is wrong (a folder that says every name exists).
constexpr int MaxNumber = 100000;

// Where the name part starts, and where its extension's dot stands (-1 for none).
void Split(const QString& path, qsizetype& nameStart, qsizetype& dot)
{
    nameStart = path.lastIndexOf(u'/') + 1;
    dot = path.lastIndexOf(u'.');
    // A dot that starts the name (".hidden") is not an extension's.
    if (dot <= nameStart)
        dot = -1;
}

} // namespace

QString ForInput(const QString& input, const QString& outputBox)
{
    qsizetype outName = 0, outDot = -1;
    Split(outputBox, outName, outDot);
    if (outName == 0 || outDot < 0)
        return {};
    const QString folder = outputBox.left(outName);
    const QString extension = outputBox.mid(outDot);
    qsizetype inName = 0, inDot = -1;
    Split(input, inName, inDot);
    const QString base = input.mid(inName, (inDot < 0 ? input.size() : inDot) - inName);
    if (base.isEmpty())
        return {};
    return folder + base + extension;
}

QString Numbered(const QString& name, int n)
{
    qsizetype nameStart = 0, dot = -1;
    Split(name, nameStart, dot);
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot < 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

Taken::Taken(const QSet<QString>& names)
{
    for (const QString& name : names)
        Insert(name);
}

QString Taken::Key(const QString& name) const
{
    if (name.isEmpty())
        return {};
    // Its folder resolved once for every name in it. A folder that cannot be resolved
    // holds no file (whatever stops the resolving stops a look at the name in it too),
    // so none of a long queue's names there costs a call of its own.
    const QString absolute = QDir::isAbsolutePath(name) ? name : QFileInfo(name).absoluteFilePath();
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    auto known = m_folders.constFind(folder);
    if (known == m_folders.constEnd())
        known = m_folders.insert(folder, {QFileInfo(folder).canonicalFilePath(), QDir::cleanPath(folder)});
    const QStringView last = QStringView(absolute).mid(slash + 1);
    if (known->canonical.isEmpty()) {
        // Cleaned as a whole only where the last part itself would change it.
        if (last.isEmpty() || last == u"." || last == u"..")
            return QStringLiteral("path ") + QDir::cleanPath(absolute);
        QString key = QStringLiteral("path ") + known->cleaned;
        if (!key.endsWith(u'/'))
            key += u'/';
        return key += last;
    }
    const QByteArray bytes = QFile::encodeName(name);
    struct stat st;
    if (::lstat(bytes.constData(), &st) == 0) {
        // A symlink is followed as FileKey follows it; anything else is its own inode.
        if (S_ISLNK(st.st_mode))
            return SameFile::FileKey(name);
        return QStringLiteral("inode %1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }
    return QStringLiteral("path ") + QDir::cleanPath(known->canonical + u'/' + last.toString());
}

void Taken::Insert(const QString& name)
{
    m_keys.insert(Key(name));
}

bool Taken::Contains(const QString& name) const
{
    return m_keys.contains(Key(name));
}

QString Free(const QString& name, const Taken& taken, const std::function<bool(const QString&)>& onDisk)
{
    auto used = [&](const QString& candidate) {
        return taken.Contains(candidate) || (onDisk && onDisk(candidate));
    };
    if (!used(name))
        return name;
    for (int n = 1; n <= MaxNumber; ++n) {
        const QString candidate = Numbered(name, n);
        if (!used(candidate))
            return candidate;
    }
    return {};
}

} // namespace OutputNames
