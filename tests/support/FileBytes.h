#pragma once

#include <QByteArray>
#include <QString>

// Whole files as bytes, for tests that check what was written to disk byte for byte.
namespace FileBytes {

// The file's bytes, or "<unreadable>" when it cannot be opened.
QByteArray ReadAll(const QString& path);
// Replaces the file's contents; a failure fails the current test.
void WriteAll(const QString& path, const QByteArray& bytes);
// The SHA-1 of the file's bytes in hex, as sha1sum prints it, or "<unreadable>".
QByteArray Sha1(const QString& path);

} // namespace FileBytes
