#pragma once

#include <QByteArray>
#include <QString>

class QFileInfo;

// Replacing a whole file so that a failure never leaves it half written.
namespace FileReplace {

// Replaces the file's bytes. Normally written beside it and renamed over it, so a crash
// or a full disk leaves the old file whole. Where the folder refuses a new entry, or the
// file has other hard links (a rename would cut them), the file is written in place:
// its old bytes are kept in memory and written back when the new ones cannot be. A
// symlink is written through to its target. The file is created when missing.
// False, with the system's reason in *why, when the entry is not a regular file, is
// marked read-only (no write permission bit, also for root), or cannot be written.
bool Replace(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// No write permission bit at all, or not writable by this process: the user's
// marking counts as read-only also for root, who could write it anyway.
bool MarkedReadOnly(const QFileInfo& info);

} // namespace FileReplace
