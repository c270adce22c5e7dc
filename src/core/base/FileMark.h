#pragma once

#include <QString>

#include <optional>

// Which file a name leads to, and how it stood when seen: its device and inode
// (symlinks followed) and, once known, its size and modification time. Two marks
// name one file when device and inode agree; the file is as it was left when size
// and time agree too. A user's file saved at a name has another inode, or another
// size or time, than the file the queue left there.
struct FileMark {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;      // -1: not known
    qint64 mtimeNs = -1;   // nanoseconds since the epoch; -1: not known

    // The regular file the path leads to now; none when there is none.
    static std::optional<FileMark> Of(const QString& path);

    bool SameFile(const FileMark& other) const { return device == other.device && inode == other.inode; }
    // The same file, and nothing known of either changed since.
    bool Unchanged(const FileMark& other) const
    {
        return SameFile(other) && (size < 0 || other.size < 0 || size == other.size)
               && (mtimeNs < 0 || other.mtimeNs < 0 || mtimeNs == other.mtimeNs);
    }
    bool Complete() const { return size >= 0 && mtimeNs >= 0; }

    // "dev:ino:size:mtime", and back; an unreadable text gives none.
    QString ToText() const;
    static std::optional<FileMark> FromText(QStringView text);
};
