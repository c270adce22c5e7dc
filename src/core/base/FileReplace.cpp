#include "FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>


namespace FileReplace {

namespace {

bool Fail(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

// The file a symlink chain ends at (which may not exist yet).
QString ResolvedTarget(const QString& path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A short write is followed by another, which then fails with the system's reason.
bool WriteBytes(QFileDevice& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

bool WriteAll(QFile& file, const QByteArray& bytes)
{
    return file.seek(0) && WriteBytes(file, bytes) && file.resize(bytes.size());
}

// Over the old bytes of the same file; they are put back when the new ones do not fit.
bool WriteInPlace(const QString& target, const QByteArray& bytes, QString* why)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Fail(why, file.errorString());
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError || old.size() != file.size())
        return Fail(why, file.errorString());
    if (WriteAll(file, bytes))
        return true;
    const QString reason = file.errorString();
    file.unsetError();
    WriteAll(file, old);
    return Fail(why, reason);
}

bool WriteBeside(const QString& target, const QByteArray& bytes, QString* why, bool* folderRefused)
{
    // Unbuffered: a buffered write that only fails when flushed (a full disk) goes
    // unnoticed by QSaveFile, whose commit then renames the short copy over the file.
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *folderRefused = true;
        return Fail(why, file.errorString());
    }
    if (!WriteBytes(file, bytes) || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting(); // the unfinished copy goes, the old file is untouched
        return Fail(why, reason);
    }
    if (!file.commit())
        return Fail(why, file.errorString());
    return true;
}

} // namespace

// How many names the file has; a file with more is written in place, so that the
// other names keep seeing it.
static std::uintmax_t HardLinks(const QString& path)
{
    std::error_code error;
    const std::uintmax_t links = std::filesystem::hard_link_count(QFile::encodeName(path).toStdString(), error);
    return error ? 0 : links;
}

bool MarkedReadOnly(const QFileInfo& info)
{
    const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

bool Replace(const QString& path, const QByteArray& bytes, QString* why)
{
    if (path.isEmpty())
        return Fail(why, qt_error_string(ENOENT));
    const QString target = ResolvedTarget(path);
    const QFileInfo info(target);
    if (info.exists() && !info.isFile())
        return Fail(why, qt_error_string(info.isDir() ? EISDIR : EINVAL));
    if (info.exists() && MarkedReadOnly(info)) {
        // The system's own reason when it refuses too (an immutable file); opening to
        // append changes nothing.
        QFile probe(target);
        if (!probe.open(QIODevice::Append))
            return Fail(why, probe.errorString());
        return Fail(why, qt_error_string(EACCES));
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return Fail(why, qt_error_string(ENOENT));

    const bool folderMarked = MarkedReadOnly(folder);
    if (!info.exists()) {
        if (folderMarked)
            return Fail(why, qt_error_string(EACCES));
        bool refused = false;
        return WriteBeside(target, bytes, why, &refused);
    }
    if (folderMarked || HardLinks(target) > 1)
        return WriteInPlace(target, bytes, why);
    bool refused = false;
    if (WriteBeside(target, bytes, why, &refused))
        return true;
    // The folder takes no new entry (a read-only or immutable folder) while the file
    // itself may still be writable.
    return refused && WriteInPlace(target, bytes, why);
}

} // namespace FileReplace
