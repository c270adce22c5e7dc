/*
 * Keeps the process-wide values in one struct and hands out references into it, so callers read
 * and change the shared values directly.
 */
#include "AppState.h"

#include "NameValueCollection.h"

namespace AppState {
namespace {
struct Values {
    QString appFolder;
    NameValueCollection ffmpegChoices;
    NameValueCollection converterSettings;
    NameValueCollection clipList;
    QString converterPath;
    QString playerPath;
    bool autoPlayEnabled = false;
};

Values& State()
{
    // Built on the first call, so the values are ready even for code that runs before main.
    static Values values;
    return values;
}
} // namespace

QString& AppFolder() { return State().appFolder; }
NameValueCollection& FfmpegChoices() { return State().ffmpegChoices; }
NameValueCollection& ConverterSettings() { return State().converterSettings; }
NameValueCollection& ClipList() { return State().clipList; }
QString& ConverterPath() { return State().converterPath; }
QString& PlayerPath() { return State().playerPath; }
bool& AutoPlayEnabled() { return State().autoPlayEnabled; }

void Reset()
{
    // Each value is emptied in place rather than the struct replaced, so references handed out
    // earlier stay valid and see the reset.
    Values& values = State();
    values.appFolder.clear();
    values.ffmpegChoices = NameValueCollection();
    values.converterSettings = NameValueCollection();
    values.clipList = NameValueCollection();
    values.converterPath.clear();
    values.playerPath.clear();
    values.autoPlayEnabled = false;
}

} // namespace AppState
