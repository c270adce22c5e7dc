#pragma once

#include <QString>

class NameValueCollection;

// The process-wide values: one instance each, set by start-up and the options window.
namespace AppState {

// Folder of the executable, always ending with "/".
QString& AppFolder();

NameValueCollection& FfmpegChoices();     // "FFMPEGSettings.ini", only read
NameValueCollection& ConverterSettings(); // "ConverterSettings.ini"
NameValueCollection& ClipList();          // "MyCliplist.ini"

QString& ConverterPath();
QString& PlayerPath();
bool& AutoPlayEnabled();

// Back to a fresh process: empty stores with no file, empty paths, auto-play off.
void Reset();

} // namespace AppState
