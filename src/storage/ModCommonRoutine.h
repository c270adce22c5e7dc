#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

class QComboBox;
class QWidget;

// Shared routines: settings under composite keys, whole-file byte and text I/O,
// the file test, path splitting, list filling and the file manager.
namespace ModCommonRoutine {

// The setting stored under application + "_" + section + "_" + key in ConverterSettings.
QString ReadSetting(const QString& AppName, const QString& Section, const QString& Key,
                    const QString& Default);
void WriteSetting(const QString& AppName, const QString& Section, const QString& Key,
                  const QString& Value);

void OpenFolderInExplorer(const QString& sPath);
void SelectInExplorer(QWidget* hOwner, const QString& sPath);

// Empties the box, then adds every "||"-separated piece in order, empty ones included.
void FillComboFromList(QComboBox* lstBox, const QString& sList);

bool WriteBytesToFile(const QString& sPath, const QByteArray& bBytes, bool bReplace,
                      qint32 lOffset, qint32 lCount);
bool ReadBytesFromFile(const QString& sPath, QByteArray& bBytes, qint32 lOffset);
// True only for an existing entry that is not a folder.
bool FileExists(const QString& sPath);
QString GetFolderPart(const QString& sText, QChar sSeparator);
QString GetNamePart(const QString& sText, QChar sSeparator);
// Replaces the file, atomically, with the text in code page 1252; false when the
// file exists and is not writable or the write fails (the old file then stays whole).
bool WriteTextToFile(const QString& sPath, const QString& sText);

// Code page 1252 both ways; characters it cannot hold become '?'.
QByteArray EncodeCp1252(const QString& text);
QString DecodeCp1252(const QByteArray& bytes);

} // namespace ModCommonRoutine
