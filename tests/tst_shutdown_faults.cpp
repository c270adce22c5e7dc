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
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "RunProgram.h"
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

// A tmpfs of the given size, mounted on a new folder, unmounted on destruction.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& size)
    {
        if (!m_dir.isValid())
            return;
        m_path = QDir(m_dir.path()).canonicalPath() + u'/';
        m_mounted = RunProgram("mount", {"-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", m_path}, &m_why) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted && RunProgram("umount", {m_path}) != 0)
            RunProgram("umount", {"-l", m_path});
    }
    bool Mounted() const { return m_mounted; }
    QString Why() const { return m_why.trimmed(); }
    QString Path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// Fills the file system with one file, then gives back `spare` bytes of it.
bool Fill(const QString& folder, qint64 spare)
{
    QFile filler(folder + "filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size() && filler.flush()) {
    }
    filler.close();
    const qint64 full = (QFileInfo(filler).size() / 4096) * 4096;
    return QFile::resize(folder + "filler", qMax<qint64>(0, full - spare));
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
    void cleanup() { ResetProcess(); }

private:
    // Starts in folder, changes the settings and adds clips, so that both files
    // have something new to write.
    bool StartAndChange(Program& app, RecordingDesktop& desktop, const QString& folder, int clips);
};

bool ShutdownFaults::StartAndChange(Program& app, RecordingDesktop& desktop, const QString& folder, int clips)
{
    frmVideoConvert* window = app.Start(folder);
    if (!window || app.OptionsShown())
        return false;
    window->SetFormValue(0, NewInput);
    for (int i = 0; i < clips; ++i) {
        desktop.inputAnswers = QStringList{QStringLiteral("New clip %1").arg(i + 1)};
        window->mnuSaveAs_Click();
    }
    return AppState::ClipList().Count() == clips + 1;
}

void ShutdownFaults::unwritableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");
    for (const QString& file : {OldClips, OldSettings}) {
        for (const QString& how : {QStringLiteral("bits"), QStringLiteral("immutable")})
            QTest::addRow("%s, %s", qPrintable(file), qPrintable(how)) << file << how;
    }
}

void ShutdownFaults::unwritableFile()
{
    QFETCH(QString, file);
    QFETCH(QString, how);

    Folder folder;
    QVERIFY(WriteOldStores(folder));
    RecordingDesktop desktop;
    Program app(desktop);
    QVERIFY(StartAndChange(app, desktop, folder.Path(), 1));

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
    QVERIFY(WriteOldStores(folder));
    RecordingDesktop desktop;
    Program app(desktop);
    QVERIFY(StartAndChange(app, desktop, folder.Path(), 1));

    const QMap<QString, Entry> before = Snapshot(folder.Path());
    {
        Unwritable guard(QDir(folder.Path()).absolutePath(), how, true);
        if (!guard.Done())
            QSKIP(qPrintable("cannot make the folder unwritable here: " + guard.Why()));
        if (how == "immutable")
            QVERIFY(!KernelLetsUsWrite(QDir(folder.Path()).absolutePath(), true));

        QCOMPARE(app.Close(), 1);
    }
    // Neither file could be replaced: both keep their old bytes, and nothing was added.
    QCOMPARE(Differences(before, Snapshot(folder.Path())), QStringList());
    QCOMPARE(folder.Read(OldSettings), InitialSettings());
    QCOMPARE(folder.Read(OldClips), InitialClips());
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
    // Some 600 clips: a clip list far larger than the space left.
    QVERIFY(StartAndChange(app, desktop, folder, 600));
    QVERIFY(AppState::ClipList().BuildContents().size() > 24 * 1024);
    QVERIFY(Fill(folder, spare));
    const QStringList namesBefore = Names(folder);

    QCOMPARE(app.Close(), 1);

    QFile clips(folder + OldClips);
    QVERIFY(clips.open(QIODevice::ReadOnly));
    QCOMPARE(clips.readAll(), InitialClips());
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
}

QTEST_MAIN(ShutdownFaults)
#include "tst_shutdown_faults.moc"
