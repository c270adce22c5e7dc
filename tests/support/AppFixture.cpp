/*
 * Starts, waits for and inspects the application for the shell tests. FreshStart clears the
 * process through ResetProcess, which deletes main windows, then points the program folder and
 * both stores at a new ProgramFolder, so it comes before OpenMainWindow. Windows are found by
 * scanning the top-level widgets rather than remembered, and PartsOf finds a window's children by
 * object name, for tests and for AwaitRuns alike. StatusRecorder connects to a converter's signals
 * and notes the status text at each one.
 */
#include "AppFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <QTest>

#include "AppState.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "FooterStrip.h"
#include "FrmOptions.h"
#include "LogPane.h"
#include "MediaFile.h"
#include "ProgressFooter.h"
#include "VideoControl.h"
#include "NameValueCollection.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace AppFixture {

ProgramFolder::ProgramFolder()
{
    // canonicalPath resolves symlinks in the temporary path. If the directory could not be made
    // the result means nothing, so IsValid has to be asked first, as FreshStart does.
    m_path = QDir(m_dir.path()).canonicalPath() + u'/';
}

bool ProgramFolder::Write(const QString& name, const QByteArray& bytes) const
{
    QFile file(File(name));
    // A short write counts as a failure too, not only a file that does not open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ProgramFolder::Read(const QString& name) const
{
    QFile file(File(name));
    // A missing file and an empty one both give empty bytes; Exists tells them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ProgramFolder::Exists(const QString& name) const
{
    return QFile::exists(File(name));
}

bool ProgramFolder::CopyChoices() const
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first. The result is ignored
    // because there may be none.
    QFile::remove(File("FFMPEGSettings.ini"));
    return QFile::copy(TestPaths::SourceDir() + "/data/FFMPEGSettings.ini", File("FFMPEGSettings.ini"));
}

QString HelperConverter(const ProgramFolder& folder, const QString& name, const QStringList& actions)
{
    // Single quotes keep the shell from expanding anything; a quote inside closes, escapes and
    // reopens them: it's becomes 'it'\''s'.
    auto quoted = [](QString text) { return "'" + text.replace("'", "'\\''") + "'"; };
    // With exec the helper takes over the shell's process, so the pid the program started is the
    // helper's own and signals reach it directly.
    QString script = "#!/bin/sh\nexec " + quoted(TestPaths::Helper("child_helper"));
    for (const QString& action : actions)
        script += " " + quoted(action);
    // "$@" passes each added argument on as one word, even with spaces in it.
    script += " args \"$@\"\n";
    if (!folder.Write(name, script.toUtf8()))
        return {};
    QFile::setPermissions(folder.File(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder.File(name);
}

void AwaitRuns(int timeoutMs)
{
    auto running = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<frmVideoConvert*>(widget);
            Converter* converter = window ? PartsOf(window).converter : nullptr;
            // The window is asked as well as the converter, since a run may still be under way
            // while IsRunning is false.
            if ((converter && converter->IsRunning()) || (window && (window->WaitsForStreams() || window->PassesGoing())))
                return true;
        }
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    // The timeout ends the wait without failing the test, so a caller that needs the run finished
    // has to check for that.
    while (running() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void ResetProcess()
{
    // Windows of an earlier start: closed ones are only waiting for their deletion.
    // Deleting a window deletes its own top-level children (menus, dialogs) too.
    QList<QPointer<frmVideoConvert>> windows;
    // Collected before the first delete, because deleting changes the set of widgets. A QPointer
    // turns null when its window went along with another, and deleting null does nothing.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<frmVideoConvert*>(widget))
            windows.append(window);
    }
    for (const QPointer<frmVideoConvert>& window : windows)
        delete window.data();
    UnloadOptionsWindow();
    // Carries out pending deleteLater calls now, for every object, instead of leaving them to an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Comes last, so that whatever the destructors above leave in the shared state is cleared as
    // well.
    AppState::Reset();
}

std::unique_ptr<ProgramFolder> FreshStart()
{
    ResetProcess();
    auto folder = std::make_unique<ProgramFolder>();
    if (!folder->IsValid())
        return nullptr;
    // Assigned after the reset, which would otherwise undo it.
    AppState::AppFolder() = folder->Path();
    AppState::ConverterSettings().setFileName(folder->File("ConverterSettings.ini"));
    AppState::ClipList().setFileName(folder->File("MyCliplist.ini"));
    return folder;
}

frmVideoConvert* MainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<frmVideoConvert*>(widget);
        // A closed window stays among the top-level widgets until its deferred deletion, so being
        // listed is not enough.
        if (window && window->isVisible() && !window->IsUnloaded())
            return window;
    }
    return nullptr;
}

frmVideoConvert* OpenMainWindow()
{
    auto* window = new frmVideoConvert();
    window->show();
    // A window that was not exposed stays alive until ResetProcess deletes it.
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

int MainWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<frmVideoConvert*>(widget) != nullptr;
    return count;
}

namespace {

template <class T>
T* Part(const QWidget* window, const char* name)
{
    T* part = window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
    // qFail marks the test as failed but does not leave it: the caller goes on with a null
    // pointer. A null window ends here too.
    if (!part)
        QTest::qFail(qPrintable(QStringLiteral("the window has no %1").arg(QLatin1String(name))), __FILE__, __LINE__);
    return part;
}

} // namespace

Parts PartsOf(const QWidget* window)
{
    Parts parts;
    parts.input = Part<MediaFile>(window, "MediaFile1");
    parts.output = Part<MediaFile>(window, "MediaFile2");
    parts.video = Part<VideoControl>(window, "VideoControl1");
    parts.audio = Part<Audiocontrol>(window, "Audiocontrol1");
    parts.converter = Part<Converter>(window, "Converter1");
    parts.log = Part<LogPane>(window, "txtOutputs");
    parts.footer = Part<FooterStrip>(window, "PicFooter");
    parts.status = Part<QLabel>(window, "LblStatus");
    parts.progress = Part<ProgressFooter>(window, "ProgressFooter");
    return parts;
}

StatusRecorder::StatusRecorder(Converter* converter, QLabel* status)
{
    // Copied into each slot below. It holds a pointer to this recorder, which is why the recorder
    // cannot be copied.
    auto record = [this, status](const char* event) {
        entries.append(Entry{QString::fromLatin1(event), status->text()});
    };
    // Slots run in the order they were connected, so the recorder has to be made after the window
    // connected its own handlers to see the text they set. With the label as context, the
    // connection ends when the label is deleted.
    m_connections << QObject::connect(converter, &Converter::StartOperation, status,
                                      [record](qint16) { record("start"); });
    m_connections << QObject::connect(converter, &Converter::Progress, status, [this, record](const QString&) {
        record("progress");
        if (onProgress)
            onProgress();
    });
    m_connections << QObject::connect(converter, &Converter::Converted, status,
                                      [record](const QString&) { record("converted"); });
}

StatusRecorder::~StatusRecorder()
{
    // The slots point at this object and would otherwise be called after its end.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
}

namespace {

// One field of every entry, consecutive repeats collapsed.
QStringList Collapsed(const QList<StatusRecorder::Entry>& entries, QString StatusRecorder::Entry::*field)
{
    QStringList texts;
    for (const StatusRecorder::Entry& entry : entries) {
        // Compares with the last kept text only: start, progress, progress, converted becomes
        // start, progress, converted, while a text that returns later is kept again.
        if (texts.isEmpty() || texts.last() != entry.*field)
            texts.append(entry.*field);
    }
    return texts;
}

} // namespace

QStringList StatusRecorder::Sequence() const
{
    return Collapsed(entries, &Entry::status);
}

QStringList StatusRecorder::Events() const
{
    return Collapsed(entries, &Entry::event);
}

} // namespace AppFixture
