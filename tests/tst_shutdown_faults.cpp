// Faults at shutdown: a store file or the whole program folder that cannot be written,
// and a full file system. The file that can be written still is, the others keep
// their old bytes whole, nothing half-written is left behind, and the program ends.
//
// Root writes through permission bits, so "read-only" is made two ways: by the
// permission bits alone (which the program respects of its own accord) and with
// chattr +i (which the kernel enforces for root too). The full file system is a
// 64 KiB tmpfs mounted for the test; where mounting is not allowed the test is skipped.

#include <QtTest>

#include "AppState.h"
#include "FileIdentity.h"
#include "ModStart.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "RunProgram.h"
#include "SmallFileSystem.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

const QString NewInput = QStringLiteral("/srv/a new input.mp4");
const QString OldClips = QStringLiteral("MyCliplist.ini");
const QString OldSettings = QStringLiteral("ConverterSettings.ini");

QByteArray InitialSettings()
{
    return Line("Converter_Form_Input", "/srv/the old input.mp4") + OptionLines(TestPaths::Ffmpeg());
}

QByteArray InitialClips()
{
    return Line("Old clip", "/srv/o.mp4|/srv/o.mkv|-1|-1|640*480|mpeg4|25|4:3|2|64|48000|mp3");
}

// A program folder as an earlier run left it: the choice lists and both old stores.
bool WriteOldStores(const Folder& folder)
{
    return folder.CopyChoices() && folder.Write(OldSettings, InitialSettings())
           && folder.Write(OldClips, InitialClips());
}

// The program started on a folder holding the old stores, without its first-run
// options window; nullptr when any of that failed.
frmVideoConvert* StartOnOldStores(Program& app, const Folder& folder)
{
    if (!WriteOldStores(folder))
        return nullptr;
    frmVideoConvert* window = app.Start(folder.Path());
    return window && !app.OptionsShown() ? window : nullptr;
}

bool Chattr(const QString& flag, const QString& path, QString* why = nullptr)
{
    QString output;
    const int code = RunProgram("chattr", {flag, path}, &output);
    if (why)
        *why = output.trimmed();
    return code == 0;
}

const auto ReadOnlyBits = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const auto FolderReadOnlyBits = ReadOnlyBits | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Makes path unwritable by "bits" or "immutable"; undone on destruction.
class Unwritable {
public:
    Unwritable(const QString& path, const QString& how, bool folder)
        : m_path(path), m_how(how), m_old(QFile::permissions(path))
    {
        if (how == "immutable")
            m_done = Chattr("+i", path, &m_why);
        else
            m_done = QFile::setPermissions(path, folder ? FolderReadOnlyBits : ReadOnlyBits);
    }
    ~Unwritable()
    {
        if (!m_done)
            return;
        if (m_how == "immutable")
            Chattr("-i", m_path);
        else
            QFile::setPermissions(m_path, m_old);
    }
    bool Done() const { return m_done; }
    QString Why() const { return m_why; }

private:
    QString m_path;
    QString m_how;
    QFile::Permissions m_old;
    QString m_why;
    bool m_done = false;
};

// Whether this process could write into path despite it being marked.
bool KernelLetsUsWrite(const QString& path, bool folder)
{
    if (folder) {
        QFile probe(path + "/probe");
        const bool ok = probe.open(QIODevice::WriteOnly);
        probe.close();
        probe.remove();
        return ok;
    }
    QFile file(path);
    return file.open(QIODevice::Append);
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// The message the shutdown showed, or an empty text.
QString ShownMessage(const RecordingDesktop& desktop)
{
    return desktop.messages.size() == 1 ? desktop.messages.first().text : QString();
}

} // namespace

class ShutdownFaults : public QObject {
    Q_OBJECT

private slots:
    void unwritableFile_data();
    void unwritableFile();
    void unwritableFolder_data();
    void unwritableFolder();
    void fullFileSystem_data();
    void fullFileSystem();
    void exitOnASignalTellsStandardError();
    void cleanup() { ResetProcess(); }

private:
    // Changes the settings and adds clips "New clip <first>" onwards, so that both
    // files have something new to write; true when every clip is in the list.
    bool Change(frmVideoConvert* window, RecordingDesktop& desktop, int first, int clips);
};

bool ShutdownFaults::Change(frmVideoConvert* window, RecordingDesktop& desktop, int first, int clips)
{
    if (!window)
        return false;
    window->SetFormValue(0, NewInput);
    const int before = AppState::ClipList().Count();
    for (int i = 0; i < clips; ++i) {
        desktop.inputAnswers = QStringList{QStringLiteral("New clip %1").arg(first + i)};
        window->mnuSaveAs_Click();
    }
    return AppState::ClipList().Count() == before + clips;
}

void ShutdownFaults::unwritableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    for (const QString& file : {OldClips, OldSettings}) {
        QTest::addRow("%s, bits", qPrintable(file)) << file << "bits" << "Permission denied";
        QTest::addRow("%s, immutable", qPrintable(file)) << file << "immutable" << "Operation not permitted";
    }
}

void ShutdownFaults::unwritableFile()
{
    QFETCH(QString, file);
    QFETCH(QString, how);
    QFETCH(QString, reason);

    Folder folder;
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = StartOnOldStores(app, folder);
    QVERIFY(window);

    const QByteArray old = folder.Read(file);
    Unwritable guard(folder.File(file), how, false);
    if (!guard.Done())
        QSKIP(qPrintable("cannot make the file unwritable here: " + guard.Why()));
    const bool kernelAllows = KernelLetsUsWrite(folder.File(file), false);
    if (how == "immutable")
        QVERIFY(!kernelAllows);
    else
        qInfo("permission bits alone %s this process", kernelAllows ? "do not stop" : "stop");
    const QStringList namesBefore = Names(folder.Path());
    QVERIFY(Change(window, desktop, 1, 1));
    // Save As told at once that the clip could not be written; the shutdown tells again.
    if (file == OldClips) {
        QCOMPARE(desktop.messages.size(), 1);
        QVERIFY2(desktop.messages[0].text.contains("could not be saved")
                     && desktop.messages[0].text.contains(folder.File(file) + ": " + reason),
                 qPrintable(desktop.messages[0].text));
        desktop.messages.clear();
    } else {
        QVERIFY(desktop.messages.isEmpty());
    }

    QCOMPARE(app.Close(), 1);

    QCOMPARE(folder.Read(file), old);
    QCOMPARE(Names(folder.Path()), namesBefore);
    if (file == OldClips) {
        const QMap<QString, QString> settings = [&] {
            QMap<QString, QString> map;
            for (const auto& entry : LoadStore(folder.File(OldSettings)))
                map.insert(entry.first, entry.second);
            return map;
        }();
        QCOMPARE(settings.value("Converter_Form_Input"), NewInput);
    } else {
        const auto clips = LoadStore(folder.File(OldClips));
        QCOMPARE(clips.size(), 2);
        QCOMPARE(clips.last().first, QStringLiteral("New clip 1"));
    }
    QCOMPARE(StoreFileProblem(folder.Read(file == OldClips ? OldSettings : OldClips)), QString());
    // The user is told which file kept its old content, and why.
    QCOMPARE(desktop.messages.size(), 1);
    const QString told = ShownMessage(desktop);
    QVERIFY2(told.contains(folder.File(file) + ": " + reason), qPrintable(told));
    QVERIFY2(!told.contains(file == OldClips ? OldSettings : OldClips), qPrintable(told));
    QVERIFY(desktop.standardError.isEmpty());
}

void ShutdownFaults::unwritableFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("bits") << "bits";
    QTest::newRow("immutable") << "immutable";
}

void ShutdownFaults::unwritableFolder()
{
    QFETCH(QString, how);

    Folder folder;
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = StartOnOldStores(app, folder);
    QVERIFY(window);

    const QStringList namesBefore = Names(folder.Path());
    const FileIdentity settingsBefore = IdentifyFile(folder.File(OldSettings));
    const FileIdentity clipsBefore = IdentifyFile(folder.File(OldClips));
    {
        Unwritable guard(QDir(folder.Path()).absolutePath(), how, true);
        if (!guard.Done())
            QSKIP(qPrintable("cannot make the folder unwritable here: " + guard.Why()));
        if (how == "immutable")
            QVERIFY(!KernelLetsUsWrite(QDir(folder.Path()).absolutePath(), true));

        QVERIFY(Change(window, desktop, 1, 1));
        QCOMPARE(app.Close(), 1);
    }
    // The folder takes no new entry, but both files are writable: they are written
    // in place, as the same files, and nothing is added beside them.
    QCOMPARE(Names(folder.Path()), namesBefore);
    QVERIFY(desktop.messages.isEmpty());
    QVERIFY(IdentifyFile(folder.File(OldSettings)).SameFileAs(settingsBefore));
    QVERIFY(IdentifyFile(folder.File(OldClips)).SameFileAs(clipsBefore));
    QCOMPARE(StoreFileProblem(folder.Read(OldSettings)), QString());
    NameValueCollection settings;
    settings.setFileName(folder.File(OldSettings));
    QVERIFY(settings.LoadContents());
    QCOMPARE(settings.Item("Converter_Form_Input"), NewInput);
    const auto clips = LoadStore(folder.File(OldClips));
    QCOMPARE(clips.size(), 2);
    QCOMPARE(clips.last().first, QStringLiteral("New clip 1"));
}

void ShutdownFaults::fullFileSystem_data()
{
    QTest::addColumn<qint64>("spare");      // bytes left free before the shutdown
    QTest::addColumn<bool>("settingsFit");  // the new settings file fits
    QTest::newRow("the clip list does not fit") << qint64(8192) << true;
    QTest::newRow("nothing fits") << qint64(0) << false;
}

void ShutdownFaults::fullFileSystem()
{
    QFETCH(qint64, spare);
    QFETCH(bool, settingsFit);

    SmallFileSystem disk("64k");
    if (!disk.Mounted())
        QSKIP(qPrintable("a 64 KiB tmpfs cannot be mounted here: " + disk.Why()));
    const QString folder = disk.Path();
    QVERIFY(QFile::copy(TestPaths::SourceDir() + "/data/FFMPEGSettings.ini", folder + "FFMPEGSettings.ini"));
    QVERIFY(WriteFile(folder + OldSettings, InitialSettings()));
    QVERIFY(WriteFile(folder + OldClips, InitialClips()));

    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(folder);
    QVERIFY(window && !app.OptionsShown());
    // Some 300 clips, each written as it is saved: a clip list larger than the
    // space left once the disk is full.
    QVERIFY(Change(window, desktop, 1, 300));
    const QByteArray clipsOnDisk = [&] {
        QFile file(folder + OldClips);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(clipsOnDisk.size() > 12 * 1024);
    QCOMPARE(LoadStore(folder + OldClips).size(), 301);
    QVERIFY(disk.Fill(spare));
    // This one cannot be written at once; it waits for the shutdown, which cannot either.
    QVERIFY(Change(window, desktop, 301, 1));
    // Save As told at once; the shutdown tells again.
    QCOMPARE(desktop.messages.size(), 1);
    QVERIFY2(desktop.messages[0].text.contains("could not be saved")
                 && desktop.messages[0].text.contains(folder + OldClips + ": No space left on device"),
             qPrintable(desktop.messages[0].text));
    desktop.messages.clear();
    const QStringList namesBefore = Names(folder);

    QCOMPARE(app.Close(), 1);

    QFile clips(folder + OldClips);
    QVERIFY(clips.open(QIODevice::ReadOnly));
    QCOMPARE(clips.readAll(), clipsOnDisk);
    QFile settings(folder + OldSettings);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    if (settingsFit) {
        QCOMPARE(StoreFileProblem(written), QString());
        NameValueCollection store;
        store.ParseContents(QString::fromLatin1(written));
        QCOMPARE(store.Item("Converter_Form_Input"), NewInput);
    } else {
        QCOMPARE(written, InitialSettings());
    }
    // No half-written copy is left behind.
    QCOMPARE(Names(folder), namesBefore);
    // One message names what could not be saved.
    QCOMPARE(desktop.messages.size(), 1);
    const QString told = ShownMessage(desktop);
    QVERIFY2(told.contains(folder + OldClips + ": No space left on device"), qPrintable(told));
    QCOMPARE(told.contains(folder + OldSettings + ": No space left on device"), !settingsFit);
}

void ShutdownFaults::exitOnASignalTellsStandardError()
{
    Folder folder;
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = StartOnOldStores(app, folder);
    QVERIFY(window);
    Unwritable guard(folder.File(OldSettings), "bits", false);
    QVERIFY(guard.Done());
    QVERIFY(Change(window, desktop, 1, 1));

    ModStart::SetExitFromSignal(true);
    QCOMPARE(app.Close(), 1);
    ModStart::SetExitFromSignal(false);

    // Nobody may be there to close a box: the same text goes to standard error.
    QVERIFY(desktop.messages.isEmpty());
    QCOMPARE(desktop.standardError.size(), 1);
    QVERIFY2(desktop.standardError.first().contains(folder.File(OldSettings) + ": Permission denied"),
             qPrintable(desktop.standardError.first()));
    QCOMPARE(folder.Read(OldSettings), InitialSettings());
}

QTEST_MAIN(ShutdownFaults)
#include "tst_shutdown_faults.moc"
