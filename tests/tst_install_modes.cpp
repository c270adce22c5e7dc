// Where the program keeps its files: beside itself in a portable folder, in the
// user's config folder when installed. Its command line. And the real program,
// run as a user runs it under a private X server: from a writable portable folder,
// from a read-only one as an unprivileged user, and installed into a prefix.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QComboBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "StoreLines.h"
#include "AppState.h"
#include "MediaFile.h"
#include "ModStart.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "QtDesktop.h"
#include "FormRows.h"
#include "QueueModel.h"
#include "QueueStore.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "StartArguments.h"
#include "StoreLocations.h"
#include "TestPaths.h"
#include "Ui.h"
#include "XDisplay.h"
#include "frmVideoConvert.h"

namespace {

// A regular file of this name beside the program is what marks a portable folder. The rows of
// chooseLocations_data pin that down, including that a folder of the same name does not count.
const QString Choices = QStringLiteral("FFMPEGSettings.ini");
const QString Settings = QStringLiteral("ConverterSettings.ini");
const QString Clips = QStringLiteral("MyCliplist.ini");
// The titles are regular expressions, so the parentheses are escaped. The anchors make the whole
// title match: a bare "Options" would also fit any longer title that contains the word.
const QString MainTitle = QStringLiteral("^Trelvano \\(FFMPEG GUI Interface\\)$");
const QString OptionsTitle = QStringLiteral("^Options$");
// The same pair of ids serves setpriv and chown, so the user the program runs as is also the owner
// of the files handed over to it.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Replaces the file and succeeds only when every byte was taken. It creates no folders, so a
// missing parent makes it return false; callers run mkpath first and wrap the call in QVERIFY.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file. Where presence itself
// matters, check it with Exists or look for content that must be there.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the copy in the source tree afresh on each call, so comparing with it shows that an
// installed or copied choices file still has the same bytes.
QByteArray ShippedChoices()
{
    return Read(TestPaths::SourceDir() + "/data/" + Choices);
}

// This one stored line is enough for a start without the options dialog. Tests that leave it out
// expect the dialog to come up once.
QByteArray SettingsNamingFfmpeg()
{
    return StoreLines::Line("Converter_Options_ConverterExecutable", "/usr/bin/ffmpeg");
}

// Key and path together as the store writes them, so a search for this line is not satisfied by
// the same path stored under another key.
QByteArray InputLine(const QString& file)
{
    return StoreLines::Line("Converter_Form_Input", file);
}

// True for files and folders alike. Symbolic links are followed, so a link whose target is gone
// counts as absent.
bool Exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// The folders an installed program and its user have: prefix/bin/ (the program's
// folder, with no choices file), prefix/share/trelvano/, a home and a config home.
struct Layout {
    // Owns the whole tree and deletes it when the Layout goes out of scope. The strings below are
    // only paths into it, so a program started there must have ended by then.
    QTemporaryDir dir;
    QString root;
    QString bin, share, home, configHome;

    Layout()
    {
        // Symbolic links in the temporary path are resolved first, because the tests compare paths
        // as text and a started program may see its working folder in resolved form. Every folder
        // here ends in a slash, so names are joined with a plain +.
        root = QDir(dir.path()).canonicalPath() + u'/';
        bin = root + "prefix/bin/";
        share = root + "prefix/share/trelvano/";
        home = root + "home/";
        configHome = root + "config/";
        // Only the outer folders are made. "trelvano/" under the config home and ".config/" under
        // the home stay absent, so a test can see whether the program creates them.
        for (const QString& folder : {bin, share, home, configHome})
            QDir().mkpath(folder);
    }
    // Not part of the constructor, because the tests of a portable folder put the choices beside
    // the program instead and leave share/ empty.
    bool ShipChoices() const { return Write(share + Choices, ShippedChoices()); }
};

// What a run of the real program came to.
struct Outcome {
    // The defaults describe a run that failed: a program that never started, or had to be killed,
    // leaves finished false and exitCode at -1.
    bool finished = false; // ended by itself, normally, in time
    int exitCode = -1;
    bool optionsShown = false;
    QString output;
};

// Starts command, passes the options dialog with Continue when it comes up, and
// closes the main window with Escape (its Exit) once it is there.
Outcome RunAndClose(const XDisplay& x, const QStringList& command, const QProcessEnvironment& environment,
                    const QString& workFolder)
{
    Outcome outcome;
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workFolder);
    // Both output streams go into one text, which the tests print when a run did not end properly.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(command.first(), command.mid(1));
    if (!program.waitForStarted(10000))
        return outcome;
    // One minute for the whole run. Each round waits up to 200 ms for the program to end, which
    // serves both as the pause between two looks at the screen and as the test for the end.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !program.waitForFinished(200)) {
        const QString options = x.FindWindow(OptionsTitle);
        // The click goes to 5730 + 607 = 6337 across and 555 + 1200 + 142 = 1897 down, with the
        // halves cut to whole numbers, before Ui::Px converts them. If the dialog is still up in
        // the next round it is clicked again, so a click that came too early does no harm.
        if (!options.isEmpty()) {
            outcome.optionsShown = true;
            // Continue, below the window's sentence.
            x.Click(options, Ui::Px(5730 + 1215 / 2), Ui::Px(555 + 1200 + 285 / 2));
            continue;
        }
        const QString window = x.FindWindow(MainTitle);
        if (!window.isEmpty()) {
            // A click into the log pane makes the window the active one; Escape is Exit.
            x.Click(window, Ui::Px(4000), Ui::Px(4000));
            x.Key(QStringLiteral("Escape"));
        }
    }
    // The loop ends when the program has ended or the time is up. Only in the second case is it
    // still running here; it is then killed and waited for, so that no process outlives the test
    // and the output read below is complete.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    } else {
        // A crash also leaves the program not running, so the exit status is asked for separately;
        // the exit code means something only after a normal exit.
        outcome.finished = program.exitStatus() == QProcess::NormalExit;
        outcome.exitCode = program.exitCode();
    }
    outcome.output = QString::fromLocal8Bit(program.readAll());
    return outcome;
}

// The environment of a user with the given home; the config home only when given.
QProcessEnvironment UserEnvironment(const QString& home, const QString& configHome)
{
    // Starts from the environment of the test itself, so PATH and the like still work.
    // XDG_CONFIG_HOME is always removed first: otherwise the setting of whoever runs the tests
    // would leak into the cases that need it unset.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    if (!configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return environment;
}

QStringList AsNobody(const QStringList& command)
{
    // setpriv changes the ids and then runs the command in its own place. The supplementary groups
    // are cleared because root's would otherwise stay and could still grant access. The "--" keeps
    // arguments of the command from being read as options of setpriv.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody),
                       QStringLiteral("--regid=%1").arg(NoGroup), QStringLiteral("--clear-groups"),
                       QStringLiteral("--")}
        + command;
}

} // namespace

// The tests go from plain function calls, through starts inside this process, to runs of the real
// program. The X server and the installed prefix are made once and shared by all of them; the
// program's state in this process and the two environment variables are reset around each test.
class TestInstallModes : public QObject {
    Q_OBJECT

private:
    // Taken before any test changes the variables; cleanup puts them back after each one.
    QByteArray m_savedConfigHome;
    QByteArray m_savedHome;
    // A pointer, so that the server starts in initTestCase and is shut down in cleanupTestCase,
    // not with the construction and destruction of the test object.
    std::unique_ptr<XDisplay> m_x;
    QTemporaryDir m_installed; // cmake --install of the build
    // Empty means that the installation worked; otherwise the text a test that needs the prefix
    // fails with.
    QString m_installError;

    QString InstalledProgram() const { return m_installed.path() + "/bin/trelvano"; }
    static QString BuiltProgram() { return TestPaths::BuildDir() + "/trelvano"; }

    // QVERIFY2 returns only from this helper, not from the test that called it. Each caller must
    // therefore ask QTest::currentTestFailed() afterwards and return itself, or it would go on
    // without a display.
    void RequireX()
    {
        QVERIFY2(m_x->Error().isEmpty(), qPrintable(m_x->Error()));
    }

    // Marks the test as failed but cannot leave it, as with RequireX, so the caller has to check
    // and return.
    void RequireInstall()
    {
        QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    }

    // A fresh in-process start in the program folder given, with the options dialog
    // answered with Continue when it comes up.
    frmVideoConvert* StartInProcess(RecordingDesktop& desktop, const QString& folder,
                                    const QStringList& files = {})
    {
        // The folder and the answer to the dialog must both be in place before Main runs: the
        // start picks its file locations from the folder, and a modal dialog would hold Main until
        // something answers it. Without a dialog the answer is never used, and
        // ModalDriver::Fired() stays 0.
        desktop.executableFolder = folder;
        ModalDriver::WhenModal("FrmOptions", [](QWidget* options) {
            QTest::mouseClick(options->findChild<QPushButton*>("cmdContinue"), Qt::LeftButton);
        });
        ModStart::Main(files);
        return AppFixture::MainWindow();
    }

private slots:
    void initTestCase()
    {
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        m_savedHome = qgetenv("HOME");
        m_x = std::make_unique<XDisplay>();

        // Installs the existing build into a temporary prefix, once for all tests, since it may
        // take up to two minutes.
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), TestPaths::BuildDir(),
                                                QStringLiteral("--prefix"), m_installed.path()});
        // A cmake that is missing, too slow or unsuccessful is only noted here. A failure in
        // initTestCase would stop the whole run, including the many tests that need no installed
        // program.
        if (!install.waitForFinished(120000) || install.exitCode() != 0)
            m_installError = QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(install.readAll());
    }

    void cleanupTestCase()
    {
        AppFixture::ResetProcess();
        m_x.reset();
    }

    // Also resets ModalDriver, so that the number of answered dialogs a test compares with 0 or 1
    // counts from its own start.
    void init()
    {
        AppFixture::ResetProcess();
        ModalDriver::Reset();
    }

    // Runs after a failed test too. A QVERIFY that returned early therefore cannot leave a changed
    // HOME or XDG_CONFIG_HOME to the next test.
    void cleanup()
    {
        AppFixture::ResetProcess();
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
        qputenv("HOME", m_savedHome);
    }

    // ---------------------------------------------------------------- the choice

    void chooseLocations_data()
    {
        QTest::addColumn<QString>("beside");     // what lies beside the program: "choices", "folder", ""
        QTest::addColumn<bool>("readOnly");      // the program's folder without write permission
        QTest::addColumn<bool>("userChoices");   // a choices file in the user's config folder
        QTest::addColumn<QString>("configHome"); // "set", "relative", "" (unset)
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("userFolder"); // "program", "config home", "home"
        QTest::addColumn<QString>("choicesFrom"); // "program", "share", "user"

        QTest::newRow("portable") << "choices" << false << false << "" << "portable" << "program" << "program";
        // The user has choices of their own as well, yet the file beside the program decides:
        // everything stays in the program's folder.
        QTest::newRow("portable, config home set") << "choices" << false << true << "set" << "portable"
                                                   << "program" << "program";
        // Missing write permission does not turn a portable folder into an installed one; the mode
        // depends on the choices file alone.
        QTest::newRow("portable, read-only") << "choices" << true << false << "" << "portable" << "program"
                                             << "program";
        QTest::newRow("installed, config home set") << "" << false << false << "set" << "installed"
                                                    << "config home" << "share";
        QTest::newRow("installed, config home unset") << "" << false << false << "" << "installed" << "home"
                                                      << "share";
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, so the
        // result is the same as with the variable unset: .config under the home.
        QTest::newRow("installed, config home relative") << "" << false << false << "relative" << "installed"
                                                         << "home" << "share";
        QTest::newRow("installed, user's own choices") << "" << false << true << "set" << "installed"
                                                       << "config home" << "user";
        QTest::newRow("installed, own choices under unset home") << "" << false << true << "" << "installed"
                                                                 << "home" << "user";
        QTest::newRow("a folder named like the choices") << "folder" << false << false << "set" << "installed"
                                                         << "config home" << "share";
    }

    void chooseLocations()
    {
        QFETCH(QString, beside);
        QFETCH(bool, readOnly);
        QFETCH(bool, userChoices);
        QFETCH(QString, configHome);
        QFETCH(QString, mode);
        QFETCH(QString, userFolder);
        QFETCH(QString, choicesFrom);

        Layout at;
        QVERIFY(at.ShipChoices());
        if (beside == "choices")
            QVERIFY(Write(at.bin + Choices, ShippedChoices()));
        else if (beside == "folder")
            QVERIFY(QDir().mkpath(at.bin + Choices));
        const QString homeUser = at.home + ".config/trelvano/";
        const QString configUser = at.configHome + "trelvano/";
        // Turns the word from the row into a path. "home" gives home/.config/trelvano/ and "config
        // home" gives config/trelvano/, both below the temporary root.
        const QString expectedUser = userFolder == "program" ? at.bin
                                     : userFolder == "home"  ? homeUser
                                                             : configUser;
        // In a portable row the expected folder is the program's own, so the user's file goes to
        // the config folder instead, where it must be passed over. In the installed rows it goes
        // exactly where it should be found.
        if (userChoices) {
            QVERIFY(QDir().mkpath(expectedUser == at.bin ? configUser : expectedUser));
            QVERIFY(Write((expectedUser == at.bin ? configUser : expectedUser) + Choices, "VideoFormat = \"mine\"\r\n"));
        }
        if (readOnly)
            QVERIFY(QFile::setPermissions(at.bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                      | QFile::ExeOther));
        const QString configHomeText = configHome == "set"        ? at.configHome
                                       : configHome == "relative" ? QStringLiteral("config")
                                                                  : QString();

        // All that the choice depends on is passed in, so this test needs no changes to the
        // environment.
        const StoreLocations::Locations got = StoreLocations::Choose(at.bin, configHomeText, at.home);
        // Write permission comes back before the first comparison. A failing QCOMPARE returns at
        // once, and the temporary folder could then not be emptied by an ordinary user.
        QFile::setPermissions(at.bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(got.mode == StoreLocations::Mode::Portable ? QStringLiteral("portable") : QStringLiteral("installed"),
                 mode);
        QCOMPARE(got.userFolder, expectedUser);
        QCOMPARE(got.settingsFile, expectedUser + Settings);
        QCOMPARE(got.clipListFile, expectedUser + Clips);
        // The choices are looked up apart from the user folder: an installed program keeps its
        // settings with the user but reads the shipped choices from share/ until the user has a
        // file of their own.
        const QString expectedChoices = choicesFrom == "program" ? at.bin + Choices
                                        : choicesFrom == "share" ? at.share + Choices
                                                                 : expectedUser + Choices;
        QCOMPARE(got.choicesFile, expectedChoices);
        // The presets are never the user's: beside a portable program, else shipped.
        QCOMPARE(got.presetsFile, (mode == "portable" ? at.bin : at.share) + "Presets.ini");
    }

    // ---------------------------------------------------------------- the command line

    void parseArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("files");

        const QString here = QStringLiteral("/work/here/");
        QTest::newRow("nothing") << QStringList{} << "run" << QStringList{};
        QTest::newRow("--help") << QStringList{"--help"} << "help" << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << "help" << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << "version" << QStringList{};
        // A request for help wins over files given before it, and the file list comes back empty.
        QTest::newRow("help after a file") << QStringList{"a.mp4", "--help"} << "help" << QStringList{};
        QTest::newRow("absolute file") << QStringList{"/media/a b.mp4"} << "run" << QStringList{"/media/a b.mp4"};
        QTest::newRow("relative file") << QStringList{"clips/a.mp4"} << "run" << QStringList{here + "clips/a.mp4"};
        QTest::newRow("dot slash") << QStringList{"./a.mp4"} << "run" << QStringList{here + "a.mp4"};
        // The ".." stays in the path. Folding it as text would give /work/a.mp4, which is a
        // different file when /work/here is a symbolic link.
        QTest::newRow("dot dot kept") << QStringList{"../a.mp4"} << "run" << QStringList{here + "../a.mp4"};
        QTest::newRow("several files") << QStringList{"/m/1.mp4", "2.mkv", "/m/3.avi"} << "run"
                                       << QStringList{"/m/1.mp4", here + "2.mkv", "/m/3.avi"};
        QTest::newRow("after --, a dash is a file") << QStringList{"--", "--help", "-x.mp4"} << "run"
                                                    << QStringList{here + "--help", here + "-x.mp4"};
        // Qt's own options are refused like any unknown one, and "fusion" must not slip through as
        // a file name.
        QTest::newRow("a toolkit option is no file") << QStringList{"-style", "fusion"} << "error" << QStringList{};
        QTest::newRow("unknown option") << QStringList{"a.mp4", "--bogus"} << "error" << QStringList{};
        QTest::newRow("empty argument skipped") << QStringList{"", "/m/a.mp4"} << "run" << QStringList{"/m/a.mp4"};
    }

    void parseArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, action);
        QFETCH(QStringList, files);

        const StartArguments parsed = StartArguments::Parse(arguments, QStringLiteral("/work/here"));
        // Indexed by the value of the action, so the order has to follow the enum: 0 is run, 1
        // help, 2 version and 3 error. A new action needs its name at the same position here.
        const char* names[] = {"run", "help", "version", "error"};
        QCOMPARE(QString::fromLatin1(names[int(parsed.action)]), action);
        QCOMPARE(parsed.files, files);
        // Holds in both directions: an error always brings a text, and no other action does.
        QCOMPARE(parsed.error.isEmpty(), action != "error");
    }

    // ---------------------------------------------------------------- in this process

    void installedStartUsesTheConfigFolder_data()
    {
        QTest::addColumn<bool>("configHomeSet");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("XDG_CONFIG_HOME unset") << false;
    }

    void installedStartUsesTheConfigFolder()
    {
        QFETCH(bool, configHomeSet);
        Layout at;
        QVERIFY(at.ShipChoices());
        // A player beside the program is still what the options propose.
        QVERIFY(Write(at.bin + "ffplay", "#!/bin/sh\n"));
        // HOME is set in both rows, so even a wrong choice of folder would land in the temporary
        // tree and not in the real home.
        qputenv("HOME", at.home.toLocal8Bit());
        if (configHomeSet)
            qputenv("XDG_CONFIG_HOME", at.configHome.toLocal8Bit());
        else
            qunsetenv("XDG_CONFIG_HOME");
        const QString user = configHomeSet ? at.configHome + "trelvano/" : at.home + ".config/trelvano/";

        RecordingDesktop desktop;
        frmVideoConvert* window = StartInProcess(desktop, at.bin);
        QVERIFY(window);
        // Nothing is stored yet, so the options dialog must have come up exactly once.
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(AppState::AppFolder(), at.bin);
        QCOMPARE(AppState::PlayerPath(), at.bin + "ffplay");
        QCOMPARE(AppState::FfmpegChoices().FileName(), at.share + Choices);
        QVERIFY(AppState::FfmpegChoices().Count() > 0);
        QCOMPARE(AppState::ConverterSettings().FileName(), user + Settings);
        QCOMPARE(AppState::ClipList().FileName(), user + Clips);
        // Created at start; a config home that was missing is the user's alone.
        QVERIFY(QFileInfo(user).isDir());
        // Checked only here, because with the variable set the config home already exists and its
        // permissions are not the program's doing.
        if (!configHomeSet)
            QVERIFY(!(QFileInfo(at.home + ".config").permissions() & (QFile::ReadGroup | QFile::ReadOther)));

        // Row 1 is the output. A changed value followed by a close shows that the shutdown writes
        // to the user's folder.
        window->SetFormValue(1, "/media/out.mkv");
        window->close();
        // The recording desktop counts the request to end the process and does not carry it out,
        // so the test can go on to look at the files.
        QCOMPARE(desktop.endProcessCalls, 1);
        QVERIFY(Read(user + Settings).contains(StoreLines::Line("Converter_Form_Output", "/media/out.mkv")));
        QVERIFY(Exists(user + Clips));
        QVERIFY(!Exists(at.bin + Settings));
        QVERIFY(!Exists(at.bin + Clips));
        QCOMPARE(Read(at.share + Choices), ShippedChoices());
    }

    void usersOwnChoicesWin()
    {
        Layout at;
        QVERIFY(at.ShipChoices());
        const QString user = at.configHome + "trelvano/";
        QVERIFY(QDir().mkpath(user));
        // "||" separates the entries of a choice, so this line gives the video formats "mine" and
        // "yours". The count of exactly 2 further down shows that the user's file replaces the
        // shipped one and is not merged with it.
        QVERIFY(Write(user + Choices, "VideoFormat = \"mine||yours\"\r\n"));
        QVERIFY(Write(user + Settings, SettingsNamingFfmpeg()));
        qputenv("XDG_CONFIG_HOME", at.configHome.toLocal8Bit());

        RecordingDesktop desktop;
        frmVideoConvert* window = StartInProcess(desktop, at.bin);
        QVERIFY(window);
        QCOMPARE(ModalDriver::Fired(), 0);
        QCOMPARE(AppState::FfmpegChoices().FileName(), user + Choices);
        auto* formats = window->findChild<QComboBox*>("CmbFormatVideo");
        QVERIFY(formats);
        QCOMPARE(formats->count(), 2);
        QCOMPARE(formats->itemText(0), QStringLiteral("mine"));
    }

    void fileArgumentIsTheInput_data()
    {
        QTest::addColumn<QStringList>("names"); // files given, in the program folder
        QTest::addColumn<bool>("firstExists");
        QTest::newRow("an existing file") << QStringList{"in put.mp4"} << true;
        QTest::newRow("a missing file") << QStringList{"gone.mp4"} << false;
        QTest::newRow("several files") << QStringList{"one.mp4", "two.mp4", "three.mp4"} << true;
    }

    void fileArgumentIsTheInput()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, firstExists);
        AppFixture::ProgramFolder folder;
        // The choices beside the program make this a portable folder, so the settings written next
        // are the ones the start reads. Their stored input must give way to the file argument,
        // while their output stays.
        QVERIFY(folder.CopyChoices());
        QVERIFY(folder.Write(Settings, SettingsNamingFfmpeg() + InputLine("/media/stored.avi")
                                           + StoreLines::Line("Converter_Form_Output", "/media/out.avi")));
        QStringList files;
        for (const QString& name : names) {
            files.append(folder.File(name));
            // Only the first file can be missing; the further ones are always created.
            if (firstExists || name != names.first())
                QVERIFY(folder.Write(name, "media"));
        }

        RecordingDesktop desktop;
        frmVideoConvert* window = StartInProcess(desktop, folder.Path(), files);
        QVERIFY(window);
        QCOMPARE(window->FormValue(0), files.first());
        // The rest are queue jobs with the current options, named from the output box;
        // the output is not one of them.
        QCOMPARE(window->FormValue(1), QStringLiteral("/media/out.avi"));
        const JobList& jobs = window->Queue()->Model()->List();
        // The first name fills the input row and each further one becomes a job, so three files
        // give two jobs and a single file gives none.
        QCOMPARE(jobs.Count(), int(names.size()) - 1);
        for (int i = 1; i < names.size(); ++i) {
            QCOMPARE(jobs.At(i - 1).Input(), files[i]);
            // Folder and extension come from the output box, the base name from the input: with
            // /media/out.avi there, two.mp4 becomes /media/two.avi.
            QCOMPARE(jobs.At(i - 1).Output(), "/media/" + QFileInfo(names[i]).completeBaseName() + ".avi");
            // The first two rows are input and output, which differ from job to job; the options
            // of a job are the rows after them.
            QCOMPARE(jobs.At(i - 1).Options(), window->Rows().Values().mid(2));
        }
        // Lets events still waiting be handled before the visibility is read. With a single file
        // the queue window must stay closed.
        QCoreApplication::processEvents();
        QCOMPARE(window->Queue()->isVisible(), names.size() > 1);
        // The row checked the path, as for a typed one.
        auto* input = window->findChild<MediaFile*>("MediaFile1");
        QVERIFY(input);
        // A missing file is still shown as the input, but it cannot be played.
        QCOMPARE(input->findChild<QPushButton*>("CmdPlay")->isEnabled(), firstExists);
        window->close();
        QVERIFY(folder.Read(Settings).contains(InputLine(files.first())));
    }

    // ---------------------------------------------------------------- the real program

    void helpWithoutDisplay_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutPattern");
        QTest::addColumn<QString>("stderrPattern");
        // The dots and brackets of the expected texts are escaped, since these columns are
        // patterns. Across the rows the exit code is 0 for a text asked for, 1 for a missing
        // display and 2 for a bad option.
        const QString noDisplay = "^trelvano: no display \\(set DISPLAY or WAYLAND_DISPLAY\\)\n$";
        QTest::newRow("--help") << false << "--help" << 0
                                << "^Usage: trelvano \\[FILE\\.\\.\\.\\]\n.*The first FILE becomes the input file; each\n"
                                   "further FILE becomes a queue job with the current options, and the queue\n"
                                   "window opens\\.\n"
                                << "^$";
        QTest::newRow("-h") << false << "-h" << 0 << "^Usage: trelvano" << "^$";
        QTest::newRow("--version") << false << "--version" << 0
                                   << "^trelvano \\d+\\.\\d+\\S*\nLicense GPL-3\\.0-or-later: GNU GPL version 3 or later "
                                      "<https://gnu\\.org/licenses/gpl\\.html>\\.\n"
                                   << "^$";
        QTest::newRow("a file") << false << "clip.mp4" << 1 << "^$" << noDisplay;
        // An empty column means a start without arguments, not a start with one empty argument.
        QTest::newRow("no file") << false << "" << 1 << "^$" << noDisplay;
        QTest::newRow("installed, a file") << true << "clip.mp4" << 1 << "^$" << noDisplay;
        // Reported with exit code 2 although there is no display either, so the arguments are
        // judged before the display is looked for.
        QTest::newRow("unknown option") << false << "--bogus" << 2 << "^$" << "unknown option: --bogus";
        QTest::newRow("installed --help") << true << "--help" << 0 << "^Usage: trelvano" << "^$";
        QTest::newRow("installed --version") << true << "--version" << 0 << "^trelvano \\d" << "^$";
    }

    void helpWithoutDisplay()
    {
        QFETCH(bool, installed);
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutPattern);
        QFETCH(QString, stderrPattern);
        if (installed)
            RequireInstall();
        if (QTest::currentTestFailed())
            return;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: with a value such as offscreen, Qt would start without any
        // display and the message under test would not appear.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        // Set but empty is no display either.
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(installed ? InstalledProgram() : BuiltProgram(),
                      argument.isEmpty() ? QStringList() : QStringList{argument});
        QVERIFY(program.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        // The dot has to match line ends here, because the ".*" in the pattern for --help spans
        // several lines of the usage text.
        QVERIFY2(QRegularExpression(stdoutPattern, QRegularExpression::DotMatchesEverythingOption).match(out).hasMatch(),
                 qPrintable(out));
        QVERIFY2(QRegularExpression(stderrPattern).match(err).hasMatch(), qPrintable(err));
    }

    // trelvano a b c under a real X server: a is the input, b and c wait in the queue,
    // whose window comes up by itself; the queue file holds them after the end.
    void severalFilesOnTheCommandLine()
    {
        RequireX();
        if (QTest::currentTestFailed())
            return;
        Layout at;
        QVERIFY(QFile::copy(BuiltProgram(), at.bin + "trelvano"));
        QVERIFY(Write(at.bin + Choices, ShippedChoices()));
        // The stored converter keeps the options dialog away, which nothing here would answer. The
        // stored output supplies the folder out/ and the extension .mkv for the jobs.
        QVERIFY(Write(at.bin + Settings, SettingsNamingFfmpeg()
                                              + StoreLines::Line("Converter_Form_Output", at.root + "out/x.mkv")));
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
            QVERIFY(Write(at.root + name, "media"));
        QProcess program;
        program.setProcessEnvironment(m_x->Environment(UserEnvironment(at.home, at.configHome)));
        program.setWorkingDirectory(at.root);
        program.setProcessChannelMode(QProcess::MergedChannels);
        // The names are relative on purpose: the program has to complete them from its working
        // folder, and the checks below expect them under at.root.
        program.start(at.bin + "trelvano", {"a.mp4", "b.mp4", "c.mp4"});
        QVERIFY(program.waitForStarted(10000));
        QString queue;
        const QDeadlineTimer deadline(30000);
        // Stops as soon as the queue window is found, the program has ended or 30 seconds are
        // over, so a crash at the start does not use up the whole time.
        while (queue.isEmpty() && !deadline.hasExpired() && !program.waitForFinished(200))
            queue = m_x->FindWindow(QStringLiteral("^Queue - Trelvano$"));
        const QString window = m_x->FindWindow(MainTitle);
        if (!window.isEmpty()) {
            m_x->Click(window, Ui::Px(4000), Ui::Px(4000));
            m_x->Key(QStringLiteral("Escape"));
        }
        // The program is brought to an end before any check, because a failing QVERIFY returns at
        // once and would leave it running in a folder that is being deleted.
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(!queue.isEmpty(), qPrintable(QString::fromLocal8Bit(program.readAll())));
        QVERIFY(!window.isEmpty());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(Read(at.bin + Settings).contains(InputLine(at.root + "a.mp4")));
        // The queue is read back from the file beside the program, so this covers the saving at
        // the end as well as the list in memory.
        const QList<QueueJob> jobs = QueueStore::Load(at.bin + "MyQueue.ini");
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs[0].Input(), at.root + "b.mp4");
        QCOMPARE(jobs[0].Output(), at.root + "out/b.mkv");
        QCOMPARE(jobs[1].Input(), at.root + "c.mp4");
        QCOMPARE(jobs[1].Output(), at.root + "out/c.mkv");
    }

    void installTargetLaysOutThePrefix()
    {
        RequireInstall();
        if (QTest::currentTestFailed())
            return;
        const QString p = m_installed.path() + u'/';
        QVERIFY(QFileInfo(p + "bin/trelvano").isExecutable());
        QVERIFY(!Exists(p + "bin/" + Choices)); // else it would take itself for a portable one
        QCOMPARE(Read(p + "share/trelvano/" + Choices), ShippedChoices());
        // Installed exactly when the source tree has one, so the test holds with and without a
        // presets file.
        QCOMPARE(Exists(p + "share/trelvano/Presets.ini"), Exists(TestPaths::SourceDir() + "/data/Presets.ini"));
        const QString id = QStringLiteral("io.github.trelvano.Trelvano");
        const QByteArray desktop = Read(p + "share/applications/" + id + ".desktop");
        // %F hands over all selected files at once, which matches a command line that takes
        // several. The line ends on both sides make this match a whole line and not part of a
        // longer one.
        QVERIFY(desktop.contains("\nExec=trelvano %F\n"));
        QVERIFY(desktop.contains("\nIcon=" + id.toLatin1() + "\n"));
        QVERIFY(desktop.contains("\nCategories=AudioVideo;Video;AudioVideoEditing;\n"));
        QVERIFY(Read(p + "share/metainfo/" + id + ".metainfo.xml").contains("<id>" + id.toLatin1() + "</id>"));
        QVERIFY(Read(p + "share/icons/hicolor/scalable/apps/" + id + ".svg").contains("<svg"));
        // Free software: the GPL, version 3 or later, in the copyright file and the metainfo.
        const QByteArray copyright = Read(p + "share/doc/trelvano/copyright");
        QVERIFY(copyright.contains("\nLicense: GPL-3+\n"));
        QVERIFY(copyright.contains("/usr/share/common-licenses/GPL-3"));
        QVERIFY(!copyright.contains("All rights reserved"));
        QVERIFY(Read(p + "share/metainfo/" + id + ".metainfo.xml").contains("<project_license>GPL-3.0-or-later</project_license>"));
        QCOMPARE(Read(TestPaths::SourceDir() + "/COPYING"), Read("/usr/share/common-licenses/GPL-3"));
        QVERIFY(Exists(p + "share/doc/trelvano/changelog.gz"));
        QVERIFY(Exists(p + "share/man/man1/trelvano.1.gz"));
        // The manual page says what further files on the command line become.
        QString manual;
        QCOMPARE(RunProgram("gzip", {"-dc", p + "share/man/man1/trelvano.1.gz"}, &manual, 20000), 0);
        // In the page's source ".I FILE" is a formatting request on a line of its own.
        // simplified() turns the line ends into single blanks, so the sentence can be searched for
        // wherever it is wrapped.
        QVERIFY(manual.simplified().contains("Each further .I FILE becomes a job of the queue with the current options"));
        QVERIFY(manual.contains("GNU General Public License, version 3 or later"));
        // The watchdog of its runs, where the installed program looks first.
        QVERIFY(QFileInfo(p + "libexec/trelvano/trelvano-watchdog").isExecutable());
        QCOMPARE(QtDesktop::WatchdogFor(p + "bin"),
                 QFileInfo(p + "libexec/trelvano/trelvano-watchdog").absoluteFilePath());
        // In the build folder the helper lies directly beside the program, not under libexec/.
        QCOMPARE(QtDesktop::WatchdogFor(TestPaths::BuildDir()), TestPaths::BuildDir() + "/trelvano-watchdog");
    }

    void portableFolder()
    {
        RequireX();
        if (QTest::currentTestFailed())
            return;
        Layout at;
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY(QFile::copy(BuiltProgram(), at.bin + "trelvano"));
        QVERIFY(Write(at.bin + Choices, ShippedChoices()));
        QVERIFY(Write(at.root + "clip.mp4", "media"));

        const Outcome run = RunAndClose(*m_x, {at.bin + "trelvano", at.root + "clip.mp4"},
                                        m_x->Environment(UserEnvironment(at.home, at.configHome)), at.root);
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        // No settings were written beforehand, so the dialog has to appear, and Continue has to be
        // enough to get past it.
        QVERIFY(run.optionsShown); // nothing stored yet
        QVERIFY(Read(at.bin + Settings).contains(InputLine(at.root + "clip.mp4")));
        QVERIFY(Exists(at.bin + Clips));
        QCOMPARE(Read(at.bin + Choices), ShippedChoices());
        // The config home was set, and left alone.
        QVERIFY(QDir(at.configHome).isEmpty());
        QVERIFY(QDir(at.home).isEmpty());
    }

    void readOnlyPortableFolderAsAnUnprivilegedUser()
    {
        RequireX();
        if (QTest::currentTestFailed())
            return;
        // File modes do not stop root: as root, the program runs as nobody.
        const bool root = ::geteuid() == 0;
        auto asUser = [root](const QStringList& command) { return root ? AsNobody(command) : command; };
        Layout at;
        // A temporary folder is open to its owner only. Others need to read and enter it, or the
        // program running as nobody could not even reach its own file.
        QVERIFY(QFile::setPermissions(at.root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::copy(BuiltProgram(), at.bin + "trelvano"));
        QVERIFY(Write(at.bin + Choices, ShippedChoices()));
        QVERIFY(Write(at.bin + Settings, SettingsNamingFfmpeg()));
        QVERIFY(Write(at.root + "clip.mp4", "media"));
        // The user owns the settings file but may not add anything to the folder.
        if (root) {
            QCOMPARE(::chown(QFile::encodeName(at.bin + Settings).constData(), Nobody, NoGroup), 0);
            // With the home handed over, the user would be able to create .config there. Its
            // absence after the run therefore shows a decision of the program and not a refusal by
            // the file system.
            QCOMPARE(::chown(QFile::encodeName(at.home).constData(), Nobody, NoGroup), 0);
        }
        // Mode 0555 lets everyone read and enter but nobody add, rename or delete entries. The
        // file in bin/ keeps its own mode, so its owner can still write to it.
        for (const QString& folder : {at.root + "prefix", at.bin})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        {
            // Proves the setup before it is relied on: if the user could create a file here, the
            // run below would say nothing about a read-only folder.
            const QStringList probe = asUser({"touch", at.bin + "probe"});
            QProcess touch;
            touch.start(probe.first(), probe.mid(1));
            QVERIFY(touch.waitForFinished(10000));
            QVERIFY2(touch.exitCode() != 0 && !Exists(at.bin + "probe"), "the folder must refuse the user");
        }

        // No config home is given, so .config under the home would be the place to fall back to.
        // The modes are put back directly after the run, before any check can return, so that the
        // temporary tree can be removed.
        const Outcome run = RunAndClose(*m_x, asUser({at.bin + "trelvano", at.root + "clip.mp4"}),
                                        m_x->Environment(UserEnvironment(at.home, QString())), at.root);
        ::chmod(QFile::encodeName(at.bin).constData(), 0755);
        ::chmod(QFile::encodeName(at.root + "prefix").constData(), 0755);
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        // The settings beside the program were read (they name a converter, so no
        // dialog), and nothing moved to the user's config folder.
        QVERIFY(!run.optionsShown);
        QVERIFY(!Exists(at.home + ".config"));
        // Only the beginning is compared, since the program may have added further values behind
        // the line it was given.
        QVERIFY(Read(at.bin + Settings).startsWith(SettingsNamingFfmpeg()));
        QCOMPARE(Read(at.bin + Choices), ShippedChoices());
    }

    void installedPrefix_data()
    {
        QTest::addColumn<bool>("configHomeSet");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("XDG_CONFIG_HOME unset") << false;
    }

    void installedPrefix()
    {
        QFETCH(bool, configHomeSet);
        RequireX();
        RequireInstall();
        if (QTest::currentTestFailed())
            return;
        Layout at;
        const QString user = configHomeSet ? at.configHome + "trelvano/" : at.home + ".config/trelvano/";
        // Both runs share this environment and the same layout, which is what lets the second
        // start find what the first one stored.
        const QProcessEnvironment environment =
            m_x->Environment(UserEnvironment(at.home, configHomeSet ? at.configHome : QString()));
        QVERIFY(Write(at.root + "first.mp4", "media"));
        QVERIFY(Write(at.root + "second.mp4", "media"));
        // Taken from the installed copy before the first run, to show afterwards that the program
        // did not write to it.
        const QByteArray shipped = Read(m_installed.path() + "/share/trelvano/" + Choices);

        // First start: nothing stored, so the options come up; the settings go to the user's folder.
        Outcome run = RunAndClose(*m_x, {InstalledProgram(), "first.mp4"}, environment, at.root);
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.optionsShown);
        QVERIFY(Read(user + Settings).contains(InputLine(at.root + "first.mp4")));
        // Continue alone must have stored the converter; the second start depends on this line to
        // get by without the dialog.
        QVERIFY(Read(user + Settings).contains("Converter_Options_ConverterExecutable"));
        QVERIFY(Exists(user + Clips));
        QVERIFY(!Exists(m_installed.path() + "/bin/" + Settings));
        QVERIFY(!Exists(m_installed.path() + "/bin/" + Clips));
        QCOMPARE(Read(m_installed.path() + "/share/trelvano/" + Choices), shipped);

        // Second start: the stored converter is read back from there, no dialog.
        run = RunAndClose(*m_x, {InstalledProgram(), at.root + "second.mp4"}, environment, at.root);
        QVERIFY2(run.finished, qPrintable(run.output));
        QVERIFY(!run.optionsShown);
        QVERIFY(Read(user + Settings).contains(InputLine(at.root + "second.mp4")));
    }
};

// The class uses Q_OBJECT inside a source file, so the code moc generates for it has to be
// included at the end, after the class is complete.
QTEST_MAIN(TestInstallModes)
#include "tst_install_modes.moc"
