#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

#include "AppFixture.h"
#include "StoreLines.h"

class RecordingDesktop;
class frmVideoConvert;
class QWidget;

// What the reliability tests share: program folders, starting and ending the program
// the way main() and the close box do, checks of store files, and folder listings.
namespace ReliabilityKit {

// A temporary folder; Path() ends with "/".
using Folder = AppFixture::ProgramFolder;

using StoreLines::Line;
// Settings lines for the options: the converter and the player, auto-play off.
QByteArray OptionLines(const QString& converter, const QString& player = QStringLiteral("/usr/bin/ffplay"));
// A whole settings file for converting in to out with the converter: the option lines
// and every option box set (320x240 H.264 at 25 frames, 4:3; stereo AAC at 128k, 44100 Hz).
QByteArray ConversionSettings(const QString& converter, const QString& in, const QString& out);

// Windows of an earlier start deleted, the options window unloaded, stores empty.
void ResetProcess();
// The main window that is shown and not unloaded, or nullptr.
using AppFixture::MainWindow;

// Starts and ends the program in a folder, with the given recording desktop (which
// must stay installed meanwhile).
class Program {
public:
    explicit Program(RecordingDesktop& desktop) : m_desktop(desktop) {}
    // ModStart::Main with the program folder at folder. When the options window comes
    // up as a dialog first, it is closed with its Continue button and OptionsShown()
    // says so. The main window, or nullptr when none came up.
    frmVideoConvert* Start(const QString& folder);
    bool OptionsShown() const { return m_optionsShown; }
    // Closes the main window as its close box does and lets it be deleted; the
    // number of times the shutdown reached its end (EndProcess) meanwhile.
    int Close();

private:
    RecordingDesktop& m_desktop;
    bool m_optionsShown = false;
};

// The entries of a store file as NameValueCollection reads it.
QList<QPair<QString, QString>> LoadStore(const QString& path, bool* ok = nullptr);
// Why the bytes are not a well-formed store file as the program writes them (every
// line `name = "value"` ended by CR LF, the value's escapes intact, and reading then
// writing it again gives the same bytes); empty text when they are. Every line end
// ends a line, so no name read from a file holds a CR or an LF. Lines in kept (notes
// of the user's that are no entries) may stand as they are.
QString StoreFileProblem(const QByteArray& bytes, const QStringList& kept = {});

// One entry of a folder: size, modification time, content hash.
struct Entry {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    QByteArray sha1;
    bool operator==(const Entry& other) const
    {
        return size == other.size && modifiedMs == other.modifiedMs && sha1 == other.sha1;
    }
};
// Every entry of the folder and its subfolders, hidden ones included, by relative path.
QMap<QString, Entry> Snapshot(const QString& folder);
// The changes from before to after, one line each ("+ name", "- name", "~ name").
QStringList Differences(const QMap<QString, Entry>& before, const QMap<QString, Entry>& after);

} // namespace ReliabilityKit
