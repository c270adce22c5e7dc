#pragma once

#include <QString>

// Whether a run would write its own input: ffmpeg refuses only when the two names are
// the same text, and otherwise truncates the input while it still reads it.
namespace SameFile {

// True when output names the file input names: the same device and inode when both
// exist; when only the input does, the same path once symlinks, "." and ".." and
// doubled slashes are resolved. Relative names count from the working folder.
bool IsSameFile(const QString& input, const QString& output);

// Where writing the path would land: an existing entry's canonical path, a dangling
// symlink's target, else the canonical folder and the name (or, without an existing
// folder, the absolute path with "." and ".." and doubled slashes taken out).
QString ResolvedPath(const QString& path);

// A text that two names share exactly when they name one file by the rule above:
// the device and inode of an existing entry (symlinks followed), else the resolved
// path. "/w/out.mkv", "/w/./out.mkv" and "/w//out.mkv" give the same key.
QString FileKey(const QString& path);

} // namespace SameFile
