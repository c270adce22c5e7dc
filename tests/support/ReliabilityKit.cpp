/*
 * Builds settings text, runs the program from start to close inside the test process, and inspects
 * the files it leaves. Start clears earlier windows and stores, points the recording desktop at a
 * folder, then runs ModStart::Main while ModalDriver answers the options dialog. Close reads its
 * count from that same desktop, which must therefore outlive the Program. StoreFileProblem applies
 * its own patterns before NameValueCollection's round trip, and Differences compares two maps
 * taken by Snapshot.
 */
#include "ReliabilityKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include "AppState.h"
#include "FrmOptions.h"
#include "ModCommonRoutine.h"
#include "ModStart.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace ReliabilityKit {

QByteArray OptionLines(const QString& converter, const QString& player)
{
    return Line("Converter_Options_ConverterExecutable", converter) + Line("Converter_Options_PlayerExecutable", player)
        + Line("Converter_Options_AutoPlay", "0") + Line("Converter_Options_AutoSave", "0");
}

// Each Line brings its own CR LF, so the parts join without separators. OptionLines gets no player
// here and uses the default from its declaration.
QByteArray ConversionSettings(const QString& converter, const QString& in, const QString& out)
{
    return Line("Converter_Form_Input", in) + Line("Converter_Form_Output", out)
        + Line("Converter_Form_Start", "Full") + Line("Converter_Form_Duration", "Full")
        + Line("Converter_Form_VideoQuality", "320x240") + Line("Converter_Form_VideoFormat", "libx264")
        + Line("Converter_Form_VideoFrameRate", "25") + Line("Converter_Form_VideoAspectRatio", "4:3")
        + Line("Converter_Form_AudioChannels", "2") + Line("Converter_Form_AudioQuality", "128")
        + Line("Converter_Form_AudioHz", "44100") + Line("Converter_Form_AudioFormat", "aac")
        + OptionLines(converter);
}

void ResetProcess()
{
    // Shown windows are hidden first, while all of their parts are still there.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<frmVideoConvert*>(widget);
        if (window && !window->IsUnloaded())
            window->hide();
    }
    // The qualifier is needed: a bare ResetProcess() would call this function again without end.
    AppFixture::ResetProcess();
}

frmVideoConvert* Program::Start(const QString& folder)
{
    ResetProcess();
    m_optionsShown = false;
    m_desktop.executableFolder = folder;
    // Armed before Main, because the dialog's exec() blocks inside it. If cmdContinue is not found
    // nothing is clicked, and the driver's safety net rejects the dialog after its default 10 s.
    ModalDriver::Armed watch = ModalDriver::WhenModal(QStringLiteral("FrmOptions"), [this](QWidget* dialog) {
        m_optionsShown = true;
        if (auto* button = dialog->findChild<QPushButton*>(QStringLiteral("cmdContinue")))
            button->click();
    });
    ModStart::Main();
    // Only the start-up's own dialog is answered here.
    watch.Cancel();
    QCoreApplication::processEvents();
    return MainWindow();
}

int Program::Close()
{
    const int before = m_desktop.endProcessCalls;
    if (frmVideoConvert* window = MainWindow())
        window->close();
    // The closed window deletes itself once no run is on the stack.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        QCoreApplication::processEvents();
        // processEvents() outside an event loop leaves deferred deletes queued. Without this call
        // a window waiting on deleteLater() would stay, and the loop would run to its 10 s limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool left = AppFixture::MainWindowCount() > 0;
        if (!left || deadline.hasExpired())
            break;
    }
    return m_desktop.endProcessCalls - before;
}

QList<QPair<QString, QString>> LoadStore(const QString& path, bool* ok)
{
    NameValueCollection store;
    store.setFileName(path);
    const bool loaded = store.LoadContents();
    if (ok)
        *ok = loaded;
    // Keys and values are paired by position. Entries are returned even after a failed load, so a
    // caller who cares must pass ok.
    QList<QPair<QString, QString>> entries;
    const QStringList keys = store.Keys();
    const QStringList values = store.Values();
    for (int i = 0; i < keys.size(); ++i)
        entries.append({keys[i], values[i]});
    return entries;
}

namespace {

// The escapes the writer leaves in a value: "\\", "\n", "\r", "\t", "\u{HEX}".
bool EscapesIntact(const QString& value)
{
    static const QRegularExpression codePoint(QStringLiteral("^u\\{[0-9A-F]{1,6}\\}"));
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\')
            continue;
        if (i + 1 >= value.size())
            return false;
        const QChar next = value[i + 1];
        if (next == u'\\' || next == u'n' || next == u'r' || next == u't') {
            // Skipping the pair together makes two backslashes and an n read as an escaped
            // backslash and a plain n.
            ++i;
            continue;
        }
        const QRegularExpressionMatch m = codePoint.match(value.mid(i + 1, 10));
        if (!m.hasMatch())
            return false;
        i += m.capturedLength();
    }
    return true;
}

} // namespace

QString StoreFileProblem(const QByteArray& bytes, const QStringList& kept)
{
    // A file of no bytes passes, although it lacks the CR LF demanded next.
    if (bytes.isEmpty())
        return {};
    if (!bytes.endsWith("\r\n"))
        return QStringLiteral("the file does not end with CR LF");
    const QString text = ModCommonRoutine::DecodeCp1252(bytes);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    // The value runs to the line's last quote, so a = "b"c" is accepted with the value b"c. A lone
    // CR or LF inside the value is refused.
    static const QRegularExpression shape(QStringLiteral("^\\t?([^\\t=#]+) = \"([^\\t\\r\\n]*)\"$"));
    qsizetype notes = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (kept.contains(line)) {
            ++notes;
            continue;
        }
        const QRegularExpressionMatch m = shape.match(line);
        if (!m.hasMatch())
            return where + QStringLiteral("is not name = \"value\": ") + line.left(200);
        const QString name = m.captured(1);
        if (name.startsWith(u' ') || name.endsWith(u' '))
            return where + QStringLiteral("its name begins or ends with a blank");
        if (!EscapesIntact(m.captured(2)))
            return where + QStringLiteral("its value holds a stray backslash");
    }
    NameValueCollection again;
    again.ParseContents(text);
    // Catches lines that fit the pattern but that the store's reader drops or merges: 5 lines with
    // 1 kept note must give 4 entries.
    if (again.Count() != lines.size() - notes)
        return QStringLiteral("%1 lines read back as %2 entries").arg(lines.size() - notes).arg(again.Count());
    if (ModCommonRoutine::EncodeCp1252(again.BuildContents()) != bytes)
        return QStringLiteral("reading and writing it again changes its bytes");
    return {};
}

QMap<QString, Entry> Snapshot(const QString& folder)
{
    QMap<QString, Entry> entries;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        Entry entry;
        // The -2 differs from every file size and from the unset -1, so a file replaced by a
        // folder of the same name shows as changed.
        entry.size = info.isDir() ? -2 : info.size();
        // Folders carry a time too, so a file added to a subfolder can give a "~" line for that
        // subfolder besides its own "+" line.
        entry.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha1);
                hash.addData(&file);
                entry.sha1 = hash.result();
            }
        }
        entries.insert(root.relativeFilePath(path), entry);
    }
    return entries;
}

// With a and b before, and an altered b and a new c after, the lines are "- a", "~ b", "+ c". A
// renamed file gives a "-" and a "+" line.
QStringList Differences(const QMap<QString, Entry>& before, const QMap<QString, Entry>& after)
{
    QStringList lines;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            lines << QStringLiteral("- ") + it.key();
        else if (!(after.value(it.key()) == it.value()))
            lines << QStringLiteral("~ ") + it.key();
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            lines << QStringLiteral("+ ") + it.key();
    }
    return lines;
}

} // namespace ReliabilityKit
