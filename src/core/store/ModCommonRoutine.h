#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Shared routines: settings under composite keys, whole-file byte and text I/O,
// the file test and path splitting. Those that reach widgets or the desktop (list
// filling, the file manager) are in DesktopRoutines.h.
namespace ModCommonRoutine {

// The setting stored under application + "_" + section + "_" + key in ConverterSettings.
QString ReadSetting(const QString& AppName, const QString& Section, const QString& Key,
                    const QString& Default);
void WriteSetting(const QString& AppName, const QString& Section, const QString& Key,
                  const QString& Value);

// Replace true: the file is created anew and written from 0. Otherwise an existing file
// is written from lOffset (-1: its end) without being emptied, and a new one from lOffset
// (-1: 0). lCount -1 means the whole array. False on any failure, also for a count
// outside the array, an offset below -1, an entry that is not a regular file and a file
// without any write permission bit.
bool WriteBytesToFile(const QString& sPath, const QByteArray& bBytes, bool bReplace,
                      qint32 lOffset, qint32 lCount);
// The file's bytes from lOffset to its end; false for a missing file, a folder, anything
// but a regular file, a negative offset or one past the end, or a short read.
bool ReadBytesFromFile(const QString& sPath, QByteArray& bBytes, qint32 lOffset);
// True only for an existing entry that is not a folder.
bool FileExists(const QString& sPath);
// Removes sPath when it is a regular file of 0 bytes (not a link to one); true when
// it did.
bool RemoveEmptyFile(const QString& sPath);
QString GetFolderPart(const QString& sText, QChar sSeparator);
QString GetNamePart(const QString& sText, QChar sSeparator);
// Replaces the file with the text in code page 1252 (FileReplace::Replace): false when
// the file exists and is not writable or the write fails; the old file then stays
// whole. An entry without any write permission bit counts as not writable, also for
// root; where only the folder refuses a new entry, the file is written in place.
bool WriteTextToFile(const QString& sPath, const QString& sText);

// Code page 1252 both ways; characters it cannot hold become '?' (one per code point).
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand
// for U+0081, U+008D, U+008F, U+0090, U+009D, so every byte comes back as it was.
QByteArray EncodeCp1252(const QString& text);
QString DecodeCp1252(const QByteArray& bytes);
// True for the 256 characters that code page 1252 holds (in the sense above).
bool IsCp1252(char32_t codePoint);

} // namespace ModCommonRoutine
