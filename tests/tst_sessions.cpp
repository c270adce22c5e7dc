// Whole sessions of the real program in processes of their own (tests/helpers/
// session_driver): two instances sharing one clip list, a clip list edited by hand
// while the program runs, a save that fails at the end, and a program folder that only
// another user may not write into. Nobody's clips or settings are lost.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

#include "FileIdentity.h"
#include "ReliabilityKit.h"
#include "RunProgram.h"
#include "SettingKeys.h"
#include "SmallFileSystem.h"
#include "TestPaths.h"

using namespace ReliabilityKit;

namespace {

const QString Nobody = QStringLiteral("65534");

// One running program, played through its standard input.
class Session {
public:
    // Starts the driver copied into folder, as the user id given (empty: this one),
    // with the environment changed as given (an empty value removes the variable).
    bool Start(const QString& folder, const QString& uid = QString(), const QMap<QString, QString>& changes = {})
    {
        const QString driver = folder + "session_driver";
        if (!QFileInfo::exists(driver) && !QFile::copy(TestPaths::Helper("session_driver"), driver))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        if (uid.isEmpty())
            m_process.start(driver, {});
        else
            m_process.start("setpriv", {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--", driver});
        return m_process.waitForStarted(10000) && WaitFor("ready ");
    }
    ~Session()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Sends a command and waits for its "done".
    bool Do(const QString& command)
    {
        m_process.write((command + "\n").toUtf8());
        return WaitFor("done " + command.section(u' ', 0, 0));
    }
    // Closes the window (or as on a signal) and waits for the process to end.
    bool Close(const QString& how = QStringLiteral("close"))
    {
        m_process.write((how + "\n").toUtf8());
        if (!m_process.waitForFinished(20000))
            return false;
        Collect();
        m_stderr = QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QStringList Lines() const { return m_lines; }
    // The answer of the "queue" command: in use elsewhere, the outputs, the status line.
    QStringList Queue()
    {
        if (!Do("queue"))
            return {"no answer"};
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
            if (it->startsWith("queue "))
                return it->mid(6).split(u'|');
        }
        return {"no answer"};
    }
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QStringList Boxes() const
    {
        QStringList boxes;
        for (const QString& line : m_lines) {
            if (line.startsWith("box "))
                boxes << line.mid(4).replace("\\n", "\n");
        }
        return boxes;
    }
    QString StandardError() const { return m_stderr; }
    // The text after prefix of the last line that starts with it.
    QString Last(const QString& prefix) const
    {
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
            if (it->startsWith(prefix))
                return it->mid(prefix.size());
        }
        return QStringLiteral("<none>");
    }

private:
    void Collect()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }
    bool WaitFor(const QString& prefix)
    {
        QDeadlineTimer deadline(20000);
        for (;;) {
            Collect();
            for (int i = m_seen; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    m_seen = i + 1;
                    return true;
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    int m_seen = 0;
    QString m_stderr;
};

// A program folder with its choice lists, settings that need no options dialog and
// an empty clip list.
bool PrepareFolder(const QString& folder)
{
    QFile::remove(folder + "FFMPEGSettings.ini");
    if (!QFile::copy(TestPaths::SourceDir() + "/data/FFMPEGSettings.ini", folder + "FFMPEGSettings.ini"))
        return false;
    QFile clips(folder + "MyCliplist.ini");
    if (!clips.open(QIODevice::WriteOnly))
        return false;
    QFile settings(folder + "ConverterSettings.ini");
    return settings.open(QIODevice::WriteOnly) && settings.write(OptionLines("/bin/true")) > 0;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool Append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

QStringList Names(const QList<QPair<QString, QString>>& entries)
{
    QStringList names;
    for (const auto& entry : entries)
        names << entry.first;
    return names;
}

QString Value(const QList<QPair<QString, QString>>& entries, const QString& name)
{
    for (const auto& entry : entries) {
        if (entry.first == name)
            return entry.second;
    }
    return QStringLiteral("<absent>");
}

bool Chown(const QString& path, const QString& uid)
{
    return RunProgram("chown", {uid + ":" + uid, path}) == 0;
}

} // namespace

class Sessions : public QObject {
    Q_OBJECT

private slots:
    void twoInstancesKeepEachOthersClips_data();
    void twoInstancesKeepEachOthersClips();
    void clipsAddedByHandWhileRunningAreKept();
    void failedSaveIsToldBeforeTheEnd_data();
    void failedSaveIsToldBeforeTheEnd();
    void readOnlyFolderAsAnotherUser_data();
    void readOnlyFolderAsAnotherUser();
    void oneQueueOwnerWhateverTheEnvironment_data();
    void oneQueueOwnerWhateverTheEnvironment();
    void settingsSurviveAKill();
    void twoProgramsMergeTheirSettings();
    void firstStartFindsTheTools();
    void settingsLinkedToAShellScriptAreLeftAlone();
};

void Sessions::twoInstancesKeepEachOthersClips_data()
{
    QTest::addColumn<bool>("firstExitsFirst");
    QTest::newRow("the first to save exits first") << true;
    QTest::newRow("the last to save exits first") << false;
}

void Sessions::twoInstancesKeepEachOthersClips()
{
    QFETCH(bool, firstExitsFirst);
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    Session a, b;
    QVERIFY(a.Start(folder.Path()));
    QVERIFY(b.Start(folder.Path()));
    QVERIFY(a.Do("set 0 /srv/a.mp4"));
    QVERIFY(a.Do("answer Clip A"));
    QVERIFY(a.Do("saveas"));
    QVERIFY(b.Do("set 0 /srv/b.mp4"));
    QVERIFY(b.Do("answer Clip B"));
    QVERIFY(b.Do("saveas"));
    // Each saved at once; the second kept the first's clip.
    QCOMPARE(Names(LoadStore(folder.File("MyCliplist.ini"))), QStringList({"Clip A", "Clip B"}));

    QVERIFY(firstExitsFirst ? a.Close() : b.Close());
    QVERIFY(firstExitsFirst ? b.Close() : a.Close());
    const auto clips = LoadStore(folder.File("MyCliplist.ini"));
    QCOMPARE(Names(clips), QStringList({"Clip A", "Clip B"}));
    QVERIFY(Value(clips, "Clip A").startsWith("/srv/a.mp4|"));
    QVERIFY(Value(clips, "Clip B").startsWith("/srv/b.mp4|"));
    QVERIFY(a.Boxes().isEmpty() && b.Boxes().isEmpty());
    QVERIFY(!folder.Exists("MyCliplist.ini.lock"));
}

void Sessions::clipsAddedByHandWhileRunningAreKept()
{
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    const QString list = folder.File("MyCliplist.ini");
    QVERIFY(folder.Write("MyCliplist.ini", QByteArray()));
    Session program;
    QVERIFY(program.Start(folder.Path()));
    // The editor that Manage opens writes UTF-8.
    const QString videos = QString::fromUtf8("/home/u/Vid\u00e9os/holiday.mp4");
    QVERIFY(Append(list, "By hand = \"" + videos.toUtf8() + "|/home/u/out.mkv\"\r\n"));
    QVERIFY(program.Do("set 0 /srv/mine.mp4"));
    QVERIFY(program.Do("answer Mine"));
    QVERIFY(program.Do("saveas"));
    QVERIFY(program.Do("clips"));
    QVERIFY(program.Lines().contains("clips By hand|Mine"));
    // And another one after that save, which the program never reloads.
    QVERIFY(Append(list, "Later = \"/srv/later.mp4\"\r\n"));
    QVERIFY(program.Close());

    const auto clips = LoadStore(list);
    QCOMPARE(Names(clips), QStringList({"By hand", "Mine", "Later"}));
    QCOMPARE(Value(clips, "By hand"), videos + "|/home/u/out.mkv");
    // Still UTF-8, as the editor wrote it.
    QVERIFY(Read(list).startsWith("By hand = \"" + videos.toUtf8()));
    QVERIFY(program.Boxes().isEmpty());
}

void Sessions::failedSaveIsToldBeforeTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed from the window") << "close";
    QTest::newRow("ended by a signal") << "signal-close";
}

void Sessions::failedSaveIsToldBeforeTheEnd()
{
    QFETCH(QString, how);
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    const QByteArray old = "Old = \"/srv/o.mp4\"\r\n";
    QVERIFY(folder.Write("MyCliplist.ini", old));
    // Marked read-only: the program respects the marking even as root.
    QVERIFY(QFile::setPermissions(folder.File("MyCliplist.ini"), QFile::ReadOwner | QFile::ReadGroup));
    Session program;
    QVERIFY(program.Start(folder.Path()));
    QVERIFY(program.Do("answer New"));
    QVERIFY(program.Do("saveas"));
    QVERIFY(program.Close(how));

    QCOMPARE(Read(folder.File("MyCliplist.ini")), old);
    const QString expected = folder.File("MyCliplist.ini") + ": Permission denied";
    // Save As told it at once; the shutdown tells it again.
    QVERIFY(!program.Boxes().isEmpty());
    QVERIFY2(program.Boxes().first().contains("\"New\" could not be saved") && program.Boxes().first().contains(expected),
             qPrintable(program.Boxes().first()));
    if (how == "close") {
        QCOMPARE(program.Boxes().size(), 2);
        QVERIFY2(program.Boxes().last().contains(expected), qPrintable(program.Boxes().last()));
        QVERIFY(!program.Boxes().last().contains("ConverterSettings.ini"));
    } else {
        QCOMPARE(program.Boxes().size(), 1);
        QVERIFY2(program.StandardError().contains(expected), qPrintable(program.StandardError()));
    }
    // The settings were saved all the same.
    QVERIFY(Value(LoadStore(folder.File("ConverterSettings.ini")), "Converter_Form_Width") != "<absent>");
}

void Sessions::readOnlyFolderAsAnotherUser_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("a plain file") << "plain";
    QTest::newRow("a hard link") << "hard";
    QTest::newRow("a symlink into a folder the user may write") << "symlink";
    QTest::newRow("a symlink into another read-only folder") << "symlink-locked";
    QTest::newRow("a full disk") << "full";
}

void Sessions::readOnlyFolderAsAnotherUser()
{
    QFETCH(QString, layout);
    if (::geteuid() != 0)
        QSKIP("needs root to hand the files to another user");
    std::unique_ptr<Folder> temporary;
    std::unique_ptr<SmallFileSystem> disk;
    QString root;
    if (layout == "full") {
        // Room for the program itself and its files, and no more.
        const qint64 driver = QFileInfo(TestPaths::Helper("session_driver")).size();
        disk = std::make_unique<SmallFileSystem>(QString::number(driver / 1024 + 256) + "k");
        if (!disk->Mounted())
            QSKIP(qPrintable("a small tmpfs cannot be mounted here: " + disk->Why()));
        root = disk->Path();
    } else {
        temporary = std::make_unique<Folder>();
        root = temporary->Path();
    }
    // root/program: the program's folder, root's and read-only to the user;
    // root/elsewhere: where the links lead, the user's; root/locked: read-only too.
    const QString program = root + "program/";
    const QString elsewhere = root + "elsewhere/";
    const QString locked = root + "locked/";
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(elsewhere) && QDir().mkpath(locked));
    QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                            | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    QVERIFY(PrepareFolder(program));
    QVERIFY(QFile::copy(TestPaths::Helper("session_driver"), program + "session_driver"));
    const QString settings = program + "ConverterSettings.ini";
    QString target = settings;
    if (layout == "hard") {
        target = elsewhere + "settings.ini";
        QVERIFY(::link(qPrintable(settings), qPrintable(target)) == 0);
    } else if (layout.startsWith("symlink")) {
        target = (layout == "symlink" ? elsewhere : locked) + "settings.ini";
        QVERIFY(QFile::rename(settings, target));
        QVERIFY(QFile::link(target, settings));
    }
    QVERIFY(Chown(target, Nobody));
    QVERIFY(Chown(elsewhere, Nobody));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QByteArray old = Read(target);
    const FileIdentity before = IdentifyFile(target);
    // Held open, the old file keeps its inode number while the program runs: the
    // settings are written more than once (as they change, and at the exit), and a
    // later copy could otherwise be given the number the first copy freed.
    QFile heldOpen(target);
    QVERIFY(heldOpen.open(QIODevice::ReadOnly));
    const QStringList namesBefore = QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (disk)
        QVERIFY(disk->Fill(0));

    Session session;
    QVERIFY(session.Start(program, Nobody));
    // A long path: the new file needs more room than the old one has (a 4 KiB page).
    const QString input = "/srv/" + QString(6000, u'n') + ".mp4";
    QVERIFY(session.Do("set 0 " + input));
    QVERIFY(session.Close());

    // The folder took nothing new; the file stayed the same file, except where the
    // symlink leads into a folder that takes the new copy beside it.
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), namesBefore);
    QCOMPARE(IdentifyFile(target).SameFileAs(before), layout != "symlink");
    QCOMPARE(QFileInfo(settings).isSymLink(), layout.startsWith("symlink"));
    QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             layout == "symlink-locked" ? QStringList{"settings.ini"} : QStringList());
    if (layout == "full") {
        // The new bytes did not fit: the old ones are there, whole, and the user is told.
        QCOMPARE(Read(target), old);
        QCOMPARE(session.Boxes().size(), 1);
        QVERIFY2(session.Boxes().first().contains(settings + ": No space left on device"),
                 qPrintable(session.Boxes().first()));
        return;
    }
    QVERIFY2(session.Boxes().isEmpty(), qPrintable(session.Boxes().join("\n")));
    QCOMPARE(Value(LoadStore(settings), "Converter_Form_Input"), input);
    QCOMPARE(Read(settings), Read(target));
    QCOMPARE(StoreFileProblem(Read(target)), QString());
}

void Sessions::oneQueueOwnerWhateverTheEnvironment_data()
{
    QTest::addColumn<bool>("firstHasRuntimeFolder");
    QTest::newRow("the first with XDG_RUNTIME_DIR, the second without") << true;
    QTest::newRow("the first without XDG_RUNTIME_DIR, the second with") << false;
}

// Two programs on one queue file, started with different environments (the runtime
// folder set or not, other cache and home folders): the second keeps its queue to
// itself, so neither's Remove or Add touches the other's jobs. Once the owner is
// killed, the next program owns the file.
void Sessions::oneQueueOwnerWhateverTheEnvironment()
{
    QFETCH(bool, firstHasRuntimeFolder);
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    QTemporaryDir runtime, elsewhere;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QMap<QString, QString> with{{"XDG_RUNTIME_DIR", runtime.path()}};
    const QMap<QString, QString> without{{"XDG_RUNTIME_DIR", ""},
                                         {"XDG_CACHE_HOME", elsewhere.path() + "/cache"},
                                         {"HOME", elsewhere.path()}};
    Session a, b;
    QVERIFY(a.Start(folder.Path(), QString(), firstHasRuntimeFolder ? with : without));
    QVERIFY(a.Do("set 0 /srv/a.mp4") && a.Do("set 1 /srv/a.mkv") && a.Do("queue-add"));
    QVERIFY(b.Start(folder.Path(), QString(), firstHasRuntimeFolder ? without : with));
    const QStringList second = b.Queue();
    QCOMPARE(second.value(0), QStringLiteral("1"));
    QVERIFY2(second.value(2).startsWith("Another Trelvano uses the queue in "), qPrintable(second.join('|')));
    QCOMPARE(second.value(1), QString()); // it did not load the first one's job
    QVERIFY(b.Do("set 0 /srv/b.mp4") && b.Do("set 1 /srv/b.mkv") && b.Do("queue-add") && b.Do("queue-remove"));
    QVERIFY(a.Do("set 0 /srv/c.mp4") && a.Do("set 1 /srv/c.mkv") && a.Do("queue-add"));
    QCOMPARE(a.Queue().value(1), QStringLiteral("/srv/a.mkv;/srv/c.mkv"));
    QVERIFY(b.Close());
    QVERIFY(a.Queue().value(0) == "0");

    // The owner dies without a word; the kernel lets its lock go. (Its file is written
    // beside the window, a moment after the change: the kill waits for that write.)
    QTRY_VERIFY_WITH_TIMEOUT(folder.Read("MyQueue.ini").contains("/srv/c.mkv"), 10000);
    a.Kill();
    Session c;
    QVERIFY(c.Start(folder.Path(), QString(), firstHasRuntimeFolder ? without : with));
    const QStringList third = c.Queue();
    QCOMPARE(third.value(0), QStringLiteral("0"));
    QCOMPARE(third.value(1), QStringLiteral("/srv/a.mkv;/srv/c.mkv"));
    QVERIFY(c.Close());
}

// A crash soon after the user changed things loses none of them: each change reaches
// the settings file within about a second, without a clean exit.
void Sessions::settingsSurviveAKill()
{
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    QVERIFY(QFile::copy(TestPaths::SourceDir() + "/data/Presets.ini", folder.File("Presets.ini")));
    const QString settings = folder.File("ConverterSettings.ini");
    Session program;
    QVERIFY(program.Start(folder.Path()));
    QVERIFY(program.Do("set 0 /srv/in/holiday.mp4"));
    QVERIFY(program.Do("set 1 /srv/out/holiday.mkv"));
    // The fifth preset: VP9 in WebM, which also gives the output its extension.
    QVERIFY(program.Do("preset 4"));
    QVERIFY(program.Do("jobs-at-once"));
    const QString jobs = program.Last("jobs ");
    QVERIFY(program.Do("show"));
    const QStringList values = program.Last("values ").split(u'\t');
    QCOMPARE(values.size(), 12);
    QCOMPARE(values[1], QStringLiteral("/srv/out/holiday.webm"));
    QCOMPARE(values[5], QStringLiteral("libvpx-vp9 -crf 32 -b:v 0 -row-mt 1"));

    // Waits for the file to hold them all (however long the disk takes), then kills.
    auto written = [&] {
        const auto entries = LoadStore(settings);
        for (int i = 0; i < 12; ++i) {
            if (Value(entries, "Converter_Form_" + SettingKeys::FormValues()[i]) != values[i])
                return false;
        }
        return Value(entries, "Converter_Queue_JobsAtOnce") == jobs;
    };
    QTRY_VERIFY_WITH_TIMEOUT(written(), 60000);
    program.Kill();

    Session again;
    QVERIFY(again.Start(folder.Path()));
    QVERIFY(again.Do("show"));
    QCOMPARE(again.Last("values ").split(u'\t'), values);
    QCOMPARE(again.Last("jobs "), jobs);
    QVERIFY(again.Close());
    QVERIFY(again.Boxes().isEmpty());
}

// Two programs on one settings folder: each writes what it changed into the file as
// it is, so neither's change is lost, whichever ends last.
void Sessions::twoProgramsMergeTheirSettings()
{
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    const QString settings = folder.File("ConverterSettings.ini");
    Session a, b;
    QVERIFY(a.Start(folder.Path()));
    QVERIFY(b.Start(folder.Path()));
    QVERIFY(a.Do("jobs-at-once"));
    const QString jobs = a.Last("jobs ");
    QVERIFY(b.Do("set 0 /srv/b.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(Value(LoadStore(settings), "Converter_Queue_JobsAtOnce") == jobs
                                 && Value(LoadStore(settings), "Converter_Form_Input") == "/srv/b.mp4",
                             60000);
    // a never saw b's input, b never saw a's setting: both stay, whichever ends last.
    QVERIFY(a.Close());
    QVERIFY(b.Close());
    const auto entries = LoadStore(settings);
    QCOMPARE(Value(entries, "Converter_Queue_JobsAtOnce"), jobs);
    QCOMPARE(Value(entries, "Converter_Form_Input"), QStringLiteral("/srv/b.mp4"));
    QVERIFY(a.Boxes().isEmpty() && b.Boxes().isEmpty());
}

// The first start of a desktop launcher whose PATH holds no ffmpeg: Options offers
// the ones in /usr/bin, says what it asks, and Enter (Continue) keeps them.
void Sessions::firstStartFindsTheTools()
{
    for (const char* tool : {"/usr/bin/ffmpeg", "/usr/bin/ffplay"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    QVERIFY(QFile::remove(folder.File("ConverterSettings.ini")));
    QTemporaryDir emptyBin;
    Session program;
    QVERIFY(program.Start(folder.Path(), QString(), {{"PATH", emptyBin.path()}}));
    const QStringList options = program.Last("options ").split(u'\t');
    QCOMPARE(options.value(0), QStringLiteral("/usr/bin/ffmpeg"));
    QCOMPARE(options.value(1), QStringLiteral("/usr/bin/ffplay"));
    QVERIFY2(options.value(2).startsWith("Trelvano converts with ffmpeg"), qPrintable(options.value(2)));
    // Enter closed the window and kept what it showed, written without waiting for the exit.
    QTRY_VERIFY_WITH_TIMEOUT(
        Value(LoadStore(folder.File("ConverterSettings.ini")), "Converter_Options_ConverterExecutable")
            == "/usr/bin/ffmpeg",
        60000);
    QVERIFY(program.Close());
    const auto entries = LoadStore(folder.File("ConverterSettings.ini"));
    QCOMPARE(Value(entries, "Converter_Options_ConverterExecutable"), QStringLiteral("/usr/bin/ffmpeg"));
    QCOMPARE(Value(entries, "Converter_Options_PlayerExecutable"), QStringLiteral("/usr/bin/ffplay"));
    QVERIFY(program.Boxes().isEmpty());
}

// ConverterSettings.ini is a symlink gone astray, to a copy of a shell's start file
// with a few "=" lines: the program never rewrites it, and its exit says so.
void Sessions::settingsLinkedToAShellScriptAreLeftAlone()
{
    const QByteArray bashrc = Read("/etc/skel/.bashrc");
    if (bashrc == "<unreadable>" || !bashrc.contains('='))
        QSKIP("no /etc/skel/.bashrc with \"=\" lines here");
    Folder folder;
    QVERIFY(PrepareFolder(folder.Path()));
    QVERIFY(QFile::remove(folder.File("ConverterSettings.ini")));
    QVERIFY(folder.Write("bashrc", bashrc));
    QVERIFY(QFile::link(folder.File("bashrc"), folder.File("ConverterSettings.ini")));
    Session program;
    QVERIFY(program.Start(folder.Path()));
    QVERIFY(program.Do("set 0 /srv/in.mp4"));
    QVERIFY(program.Close());
    QCOMPARE(Read(folder.File("bashrc")), bashrc);
    QVERIFY(QFileInfo(folder.File("ConverterSettings.ini")).isSymLink());
    QCOMPARE(program.Boxes().size(), 1);
    QVERIFY2(program.Boxes().first().contains(folder.File("ConverterSettings.ini") + ": it is not a store file ("),
             qPrintable(program.Boxes().first()));
}

QTEST_GUILESS_MAIN(Sessions)
#include "tst_sessions.moc"
