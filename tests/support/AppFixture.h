#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class Audiocontrol;
class Converter;
class FooterStrip;
class LogPane;
class MediaFile;
class ProgressFooter;
class VideoControl;
class frmVideoConvert;
class QLabel;
class QWidget;

// The application as the tests of the shell start it: a program folder of its own,
// the process-wide state back to a fresh start, the main window found by name.
namespace AppFixture {

// A temporary program folder; its path ends with "/".
class ProgramFolder {
public:
    ProgramFolder();
    bool IsValid() const { return m_dir.isValid(); }
    QString Path() const { return m_path; }
    QString File(const QString& name) const { return m_path + name; }
    bool Write(const QString& name, const QByteArray& bytes) const;
    QByteArray Read(const QString& name) const;
    bool Exists(const QString& name) const;
    // The shipped choice lists, copied in.
    bool CopyChoices() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A converter stand-in: a script in the folder that runs the test helper child with
// the actions given and hands it every argument the program adds after them.
QString HelperConverter(const ProgramFolder& folder, const QString& name, const QStringList& actions);

// Back to a fresh process: windows of an earlier start gone, stores empty, nothing published.
void ResetProcess();
// A fresh process whose program folder and both stores' files are in a new
// temporary folder, the start of each shell test; null when the folder cannot be made.
std::unique_ptr<ProgramFolder> FreshStart();
// The main window that is shown and not unloaded, or nullptr.
frmVideoConvert* MainWindow();
// Handles events until no main window's converter runs or waits for its input's
// streams: Convert, Copy and Media Info return at once, and their run goes on from the
// event loop.
void AwaitRuns(int timeoutMs = 180000);
// A new main window, shown and exposed; nullptr when it did not get exposed.
frmVideoConvert* OpenMainWindow();
// Every main window still alive (closed ones wait for deferred deletion).
int MainWindowCount();

// The main window's parts, typed: found here, once, by the object names the window
// gives them; a missing one fails the current test.
struct Parts {
    MediaFile* input = nullptr;
    MediaFile* output = nullptr;
    VideoControl* video = nullptr;
    Audiocontrol* audio = nullptr;
    Converter* converter = nullptr;
    LogPane* log = nullptr;
    FooterStrip* footer = nullptr;
    QLabel* status = nullptr;
    ProgressFooter* progress = nullptr;
};
Parts PartsOf(const QWidget* window);

// What the status line showed after each converter event of the runs that follow,
// recorded after the window's own handler ran.
class StatusRecorder {
public:
    StatusRecorder(Converter* converter, QLabel* status);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;
    struct Entry {
        QString event; // "start", "progress", "converted"
        QString status;
    };
    QList<Entry> entries;
    // The distinct status texts in order (consecutive repeats collapsed).
    QStringList Sequence() const;
    QStringList Events() const;
    // Called after a progress event was recorded (e.g. to press Stop from a handler).
    std::function<void()> onProgress;

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace AppFixture
