/*
 * Exercises the MediaFile row widget from outside: tests give it a path by property, key strokes,
 * file dialog or drop, then compare the button states, the yellow strip and the resulting actions.
 * init() and cleanup() wrap the tests with a fresh folder and reset application state, and child
 * widgets are fetched by object name. Clicks that would start a program, show a message or open a
 * folder end up in a RecordingDesktop, which takes effect by being constructed and so has to exist
 * before the click. Functions ending in _data supply the rows that the test of the same name
 * fetches with QFETCH.
 */
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "AppState.h"
#include "Desktop.h"
#include "MediaFile.h"
#include "ModalDriver.h"
#include "PropertyBag.h"
#include "RecordingDesktop.h"
#include "Ui.h"

namespace {

// Leaves a one-byte file at the path, cutting an existing one down to that byte. The parent folder
// must exist already, as opening a file does not create folders. The local QFile closes on return,
// so the content is written out before the caller goes on.
void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Borrowed pointers into one row. The row's widget tree owns them, so they are valid only as long
// as that row lives.
struct Parts {
    QLineEdit* txt = nullptr;
    QPushButton* browse = nullptr;
    QFrame* strip = nullptr;
    QPushButton* play = nullptr;
    QPushButton* info = nullptr;
    QPushButton* target = nullptr;
};

// Looks the children up by type and object name, so renaming a widget in MediaFile breaks the
// lookup. findChild yields null when nothing matches; startsWithEverythingEnabled() checks all six
// for that.
Parts Find(MediaFile& row)
{
    Parts p;
    p.txt = row.findChild<QLineEdit*>("TxtFile");
    p.browse = row.findChild<QPushButton*>("CmdBrowse");
    p.strip = row.findChild<QFrame*>("FraSelected");
    p.play = row.findChild<QPushButton*>("CmdPlay");
    p.info = row.findChild<QPushButton*>("CmdMediaInfo");
    p.target = row.findChild<QPushButton*>("CmdShowTarget");
    return p;
}

// Both conditions matter: a child widget does not paint its Window colour unless
// autoFillBackground is on, so the palette alone would not prove that the user sees yellow.
bool StripYellow(const Parts& p)
{
    return p.strip->autoFillBackground() && p.strip->palette().color(QPalette::Window) == Ui::Yellow;
}

} // namespace

// Qt Test runs the private slots as tests, apart from the reserved names init and cleanup and the
// _data functions. init() and cleanup() surround every data row, not just every function, so rows
// cannot see each other's files.
class TestMediaFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Symbolic links in the temporary path are resolved here, since the tests compare whole
        // path strings, among them folders reported by the file dialog.
        m_folder = QDir(m_dir.path()).canonicalPath();
        AppState::Reset();
        ModalDriver::Reset();
    }

    void cleanup()
    {
        AppState::Reset();
        // removeRecursively() deletes the folder itself too, so it has to be made again for the
        // next test. Leftovers would break later rows: mkdir("sub") and QFile::link() fail when
        // the name is taken.
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }

    // A new row has no file name and yet its buttons are enabled and the strip is plain, because
    // the path check runs on a change of text. Setting a name and then clearing it gives the
    // opposite result, see the "empty" row of pathCheck_data().
    void startsWithEverythingEnabled()
    {
        MediaFile row;
        const Parts p = Find(row);
        QVERIFY(p.txt && p.browse && p.strip && p.play && p.info && p.target);
        QCOMPARE(row.Title(), QStringLiteral("Input"));
        QCOMPARE(row.FileName(), QString());
        QVERIFY(p.play->isEnabled() && p.info->isEnabled());
        QVERIFY(!StripYellow(p));
        // The host's empty file name is no change of the text.
        row.ReadProperties(PropertyBag());
        QVERIFY(p.play->isEnabled() && p.info->isEnabled());
        QVERIFY(!StripYellow(p));
    }

    // The rows hold keys instead of paths because a _data function runs before the init() of its
    // rows, when m_folder need not be set. Links are judged by what they point to: one to a file
    // enables the buttons, a dangling one does not.
    void pathCheck_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("existing file") << "file" << true;
        QTest::newRow("file with blanks and quotes") << "odd file" << true;
        QTest::newRow("link to a file") << "link" << true;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("folder with trailing slash") << "folder/" << false;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("dangling link") << "dangling" << false;
    }

    // Takes the row from one state to the other. For "dangling", enabled is false, so the row
    // first gets clip.avi and its buttons come on; assigning dangling.avi must then turn them off
    // and the strip yellow.
    void pathCheck()
    {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        Touch(m_folder + "/clip.avi");
        Touch(m_folder + "/my \"best\" clip.avi");
        QVERIFY(QFile::link(m_folder + "/clip.avi", m_folder + "/link.avi"));
        // gone.avi is not created, which is what makes this link dangle.
        QVERIFY(QFile::link(m_folder + "/gone.avi", m_folder + "/dangling.avi"));
        QVERIFY(QDir(m_folder).mkdir("sub"));
        const QMap<QString, QString> paths{
            {"file", m_folder + "/clip.avi"},       {"odd file", m_folder + "/my \"best\" clip.avi"},
            {"link", m_folder + "/link.avi"},       {"folder", m_folder + "/sub"},
            {"folder/", m_folder + "/sub/"},        {"missing", m_folder + "/none.avi"},
            {"empty", QString()},                   {"dangling", m_folder + "/dangling.avi"}};

        MediaFile row;
        const Parts p = Find(row);
        // Start from the opposite state so that the check has to act.
        row.setFileName(enabled ? m_folder + "/none.avi" : m_folder + "/clip.avi");
        QCOMPARE(p.play->isEnabled(), !enabled);
        row.setFileName(paths.value(kind));
        QCOMPARE(row.FileName(), paths.value(kind));
        QCOMPARE(p.play->isEnabled(), enabled);
        QCOMPARE(p.info->isEnabled(), enabled);
        // Browsing and showing the target stay available for a bad path, since only play and info
        // need an existing file.
        QVERIFY(p.browse->isEnabled());
        QVERIFY(p.target->isEnabled());
        QCOMPARE(StripYellow(p), !enabled);
        // Not being yellow is too weak a test here; the strip has to return to the very background
        // colour of the row.
        if (enabled)
            QCOMPARE(p.strip->palette().color(QPalette::Window), row.palette().color(QPalette::Window));
        QVERIFY(row.Changes().IsChanged("FileName"));
    }

    // Checks the state after each key stroke, not just at the end. The folder "a.av" lies on the
    // way from "a" to "a.avi", so a check for mere existence, without asking for a file, would
    // fail here.
    void typedCharacterByCharacter()
    {
        Touch(m_folder + "/a");
        Touch(m_folder + "/a.avi");
        QVERIFY(QDir(m_folder).mkdir("a.av"));
        const QSet<QString> files{m_folder + "/a", m_folder + "/a.avi"};
        const QString target = m_folder + "/a.avi";

        QWidget window;
        // The window owns the row and deletes it, hence the plain pointer.
        auto* row = new MediaFile(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Parts p = Find(*row);
        p.txt->setFocus();
        int enabledSeen = 0;
        for (const QChar c : target) {
            QTest::keyClicks(p.txt, QString(c));
            // The expectation follows from the text the row holds now. The set names the only two
            // prefixes of the target that are files; the others are folders or do not exist.
            const bool expected = files.contains(row->FileName());
            QCOMPARE(p.play->isEnabled(), expected);
            QCOMPARE(p.info->isEnabled(), expected);
            QCOMPARE(StripYellow(p), !expected);
            enabledSeen += expected;
        }
        QCOMPARE(row->FileName(), target);
        // Guards the loop against passing with the buttons off throughout: they must have come on
        // exactly twice, at "a" and at "a.avi".
        QCOMPARE(enabledSeen, 2);
        // Deleting re-tests too: "a.avi" -> "a.av" (a folder) -> ... -> "a".
        for (int i = 0; i < 4; ++i) {
            // The four steps give "a.av", "a.a", "a." and "a", so only the last one enables the
            // buttons again.
            QTest::keyClick(p.txt, Qt::Key_Backspace);
            QCOMPARE(p.play->isEnabled(), files.contains(row->FileName()));
        }
        QCOMPARE(row->FileName(), m_folder + "/a");
        QVERIFY(p.play->isEnabled());
        // Typing is the user's change, not a property assignment.
        QVERIFY(!row->Changes().IsChanged("FileName"));
    }

    // init() has reset AppState and no player path is set here, so the click must end in a message
    // and start nothing. The play button itself depends on the file alone and is clickable.
    void previewWithoutPlayer()
    {
        RecordingDesktop desktop;
        Touch(m_folder + "/a.avi");
        MediaFile row;
        row.setFileName(m_folder + "/a.avi");
        QTest::mouseClick(Find(row).play, Qt::LeftButton);
        QCOMPARE(desktop.messages.size(), 1);
        QCOMPARE(desktop.messages[0].text, QStringLiteral("Please select Player from options"));
        QCOMPARE(desktop.messages[0].icon, Platform::MessageIcon::None);
        QVERIFY(desktop.startedDetached.isEmpty());
    }

    // File names that are legal on Unix but awkward inside a quoted command line. A quote at the
    // very end is a case of its own, because it meets the closing quote of the argument.
    void previewPassesTheNameAsOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "clip.avi";
        QTest::newRow("blanks") << "my holiday clip.avi";
        QTest::newRow("double quotes") << "say \"hi\" there.avi";
        QTest::newRow("quote at the end") << "end\"";
        QTest::newRow("shell characters") << "$(id) `x` ; & | > a.avi";
        QTest::newRow("tab and backslash") << "a\tb\\c.avi";
        QTest::newRow("other scripts") << "片段 🎬 clip.avi";
        QTest::newRow("newline") << "two\nlines.avi";
        QTest::newRow("only quotes") << "\"\"";
    }

    // The player is started from a single command line string, so the name has to survive quoting.
    // The test splits the recorded line again and expects two parts, program and unchanged path,
    // without depending on how inner quotes are escaped.
    void previewPassesTheNameAsOneArgument()
    {
        QFETCH(QString, name);
        RecordingDesktop desktop;
        AppState::PlayerPath() = QStringLiteral("/usr/bin/ffplay");
        const QString path = m_folder + "/" + name;
        Touch(path);
        MediaFile row;
        row.setFileName(path);
        QVERIFY(Find(row).play->isEnabled());
        QTest::mouseClick(Find(row).play, Qt::LeftButton);
        QCOMPARE(desktop.startedDetached.size(), 1);
        QVERIFY(desktop.startedDetached[0].startsWith("/usr/bin/ffplay \""));
        QCOMPARE(Platform::SplitCommandLine(desktop.startedDetached[0]),
                 (QStringList{"/usr/bin/ffplay", path}));
        QVERIFY(desktop.messages.isEmpty());
        // Several previews may run at once.
        QTest::mouseClick(Find(row).play, Qt::LeftButton);
        QCOMPARE(desktop.startedDetached.size(), 2);
    }

    // A relative name beginning with a dash would be read by the player as an option. The row must
    // therefore pass "./-autoexit", which names the same file.
    void previewOfANameThatLooksLikeAnOption()
    {
        RecordingDesktop desktop;
        AppState::PlayerPath() = QStringLiteral("ffplay");
        const QString saved = QDir::currentPath();
        // The name is relative, so the file is found only while the test folder is the current
        // one.
        QVERIFY(QDir::setCurrent(m_folder));
        Touch(m_folder + "/-autoexit");
        MediaFile row;
        row.setFileName("-autoexit");
        QVERIFY(Find(row).play->isEnabled());
        QTest::mouseClick(Find(row).play, Qt::LeftButton);
        // Put back before the comparisons below, because a failing QCOMPARE returns at once and
        // would leave the process in a folder that cleanup() deletes.
        QDir::setCurrent(saved);
        QCOMPARE(desktop.startedDetached.size(), 1);
        QCOMPARE(Platform::SplitCommandLine(desktop.startedDetached[0]),
                 (QStringList{"ffplay", "./-autoexit"}));
    }

    // Runs the whole chain with no RecordingDesktop: click, quoting, splitting and process start.
    // The script shows what really arrived as arguments.
    void previewStartsARealPlayer()
    {
        // The real desktop: a player script that records the arguments it got.
        const QString out = m_folder + "/args.txt";
        const QString player = m_folder + "/player";
        {
            QFile script(player);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Writes the argument count and then each argument in brackets to a side file, and
            // renames that to args.txt as the last step. The test waits for args.txt to appear, so
            // it cannot read a half-written result.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$0.tmp\"\n"
                         "for a; do printf '[%s]\\n' \"$a\" >> \"$0.tmp\"; done\n"
                         "mv \"$0.tmp\" \"" + out.toUtf8() + "\"\n");
            // Closed before it is run, as Linux refuses to execute a file that is still open for
            // writing.
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // A shell would expand $HOME, end the command at the semicolon and drop the quotes, so an
        // unchanged name shows that no shell interpreted it.
        const QString name = QStringLiteral("a \"quoted\" $HOME ; name.avi");
        Touch(m_folder + "/" + name);
        AppState::PlayerPath() = player;
        MediaFile row;
        row.setFileName(m_folder + "/" + name);
        QTest::mouseClick(Find(row).play, Qt::LeftButton);
        // The player runs detached and leaves no process object to wait on, so the test polls for
        // its output for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 5000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // One argument means the first line is "1" and a single bracketed line follows; a name
        // split at its blanks would give a higher count and more lines.
        QCOMPARE(QString::fromUtf8(result.readAll()), "1\n[" + m_folder + "/" + name + "]\n");
    }

    void playerThatCannotStart_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("recorded failure") << false;
        QTest::newRow("real desktop, no such program") << true;
    }

    // Checks that a failed start is reported with the player's path, once with a simulated failure
    // and once with a program that does not exist.
    void playerThatCannotStart()
    {
        QFETCH(bool, real);
        RecordingDesktop desktop;
        desktop.startDetachedSucceeds = false;
        Touch(m_folder + "/a.avi");
        const QString player = m_folder + "/no-such-player";
        AppState::PlayerPath() = player;
        MediaFile row;
        row.setFileName(m_folder + "/a.avi");
        if (real) {
            // Let the real start fail, but keep the message box recorded.
            struct RealStart : RecordingDesktop {
                bool StartDetached(const QString& line) override { return QtDesktop::StartDetached(line); }
            } realStart;
            // realStart was constructed after desktop and receives this click, so the message is
            // looked for in realStart and not in desktop.
            QTest::mouseClick(Find(row).play, Qt::LeftButton);
            QCOMPARE(realStart.messages.size(), 1);
            QCOMPARE(realStart.messages[0].text, "The player could not be started: " + player);
            QCOMPARE(realStart.messages[0].icon, Platform::MessageIcon::Error);
        } else {
            QTest::mouseClick(Find(row).play, Qt::LeftButton);
            // The attempt is recorded even though it reports failure, which shows that the row did
            // try the start before it showed the message.
            QCOMPARE(desktop.startedDetached.size(), 1);
            QCOMPARE(desktop.messages.size(), 1);
            QCOMPARE(desktop.messages[0].text, "The player could not be started: " + player);
            QCOMPARE(desktop.messages[0].icon, Platform::MessageIcon::Error);
        }
        // The row goes on working.
        QVERIFY(Find(row).play->isEnabled());
    }

    // The row shows no media information itself: it emits the signal and leaves the rest to its
    // host, hence the checks that nothing was started and no message appeared.
    void mediaInfoRaisesTheEventOnly()
    {
        RecordingDesktop desktop;
        Touch(m_folder + "/a.avi");
        MediaFile row;
        QSignalSpy spy(&row, &MediaFile::MediaInformation);
        row.setFileName(m_folder + "/a.avi");
        QTest::mouseClick(Find(row).info, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(desktop.startedDetached.isEmpty());
        QVERIFY(desktop.messages.isEmpty());
        // Disabled for a missing file: a click does nothing.
        row.setFileName(m_folder + "/b.avi");
        QTest::mouseClick(Find(row).info, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    // An existing file is selected in its folder. Otherwise the text up to and including its last
    // slash is opened, so "%F/out/new.avi" gives "%F/out/" and the folder "%F/sub" gives its
    // parent "%F/". Text without a slash is passed on whole, and a backslash does not count as
    // one.
    void findTarget_data()
    {
        QTest::addColumn<QString>("text");        // "%F" stands for the test folder
        QTest::addColumn<QString>("selected");    // expected file selected, or empty
        QTest::addColumn<QString>("opened");      // expected folder opened, or "-" for none
        QTest::newRow("existing file") << "%F/a b.avi" << "%F/a b.avi" << "-";
        QTest::newRow("missing file") << "%F/out/new.avi" << "" << "%F/out/";
        QTest::newRow("folder") << "%F/sub" << "" << "%F/";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("bare name") << "new.avi" << "" << "new.avi";
        QTest::newRow("backslash is no separator") << "C:\\media\\x.avi" << "" << "C:\\media\\x.avi";
    }

    void findTarget()
    {
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, opened);
        text.replace("%F", m_folder);
        selected.replace("%F", m_folder);
        opened.replace("%F", m_folder);
        Touch(m_folder + "/a b.avi");
        QVERIFY(QDir(m_folder).mkdir("sub"));
        RecordingDesktop desktop;
        MediaFile row;
        row.setFileName(text);
        QTest::mouseClick(Find(row).target, Qt::LeftButton);
        QCOMPARE(desktop.selectedFiles, selected.isEmpty() ? QStringList{} : QStringList{selected});
        // Only "-" stands for no folder; with any other value exactly one open call is expected.
        // Comparing whole lists also catches a second call, or a selection and an opening
        // together.
        QCOMPARE(desktop.openedFolders, opened == "-" ? QStringList{} : QStringList{opened});
    }

    // "First" means first as entered: c.avi is typed ahead of b.avi, so a result sorted by name
    // would be noticed.
    void selectTakesTheFirstOfSeveral()
    {
        Touch(m_folder + "/b.avi");
        Touch(m_folder + "/c.avi");
        MediaFile row;
        row.setFileName(m_folder + "/missing.avi");
        QVERIFY(!Find(row).play->isEnabled());
        QString initialFolder;
        // Must be set up before the click, because the click does not return until the modal
        // dialog has closed. For the same reason the handler can capture local variables by
        // reference.
        ModalDriver::WhenModal("CommonDialogOpen", [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            initialFolder = dialog->directory().absolutePath();
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setFocus();
            // Several quoted names separated by blanks are how QFileDialog takes a multiple
            // selection in its name box.
            edit->setText("\"c.avi\" \"b.avi\"");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(Find(row).browse, Qt::LeftButton);
        // Shows that the handler ran, so the checks below speak about a dialog that was really
        // used.
        QCOMPARE(ModalDriver::Fired(), 1);
        // The current file is missing, but its folder exists and still serves as the starting
        // point.
        QCOMPARE(initialFolder, m_folder);
        QCOMPARE(row.FileName(), m_folder + "/c.avi");
        QVERIFY(Find(row).play->isEnabled());
        QVERIFY(!StripYellow(Find(row)));
    }

    // For an existing file the dialog opens in its folder with the name filled in. The handler
    // reads both and rejects the dialog, without which the click would not return.
    void selectStartsAtTheCurrentFile()
    {
        Touch(m_folder + "/a.avi");
        MediaFile row;
        row.setFileName(m_folder + "/a.avi");
        QString shownName, shownFolder;
        ModalDriver::WhenModal("CommonDialogOpen", [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            shownFolder = dialog->directory().absolutePath();
            shownName = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            dialog->reject();
        });
        QTest::mouseClick(Find(row).browse, Qt::LeftButton);
        QCOMPARE(shownFolder, m_folder);
        QCOMPARE(shownName, QStringLiteral("a.avi"));
    }

    void selectCancelledChangesNothing()
    {
        MediaFile row;
        row.setFileName(m_folder + "/missing.avi");
        ModalDriver::WhenModal("CommonDialogOpen", [](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            // Another name is entered before Escape, so the test would notice if the dialog's text
            // reached the row in spite of the cancel.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("other.avi");
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QTest::mouseClick(Find(row).browse, Qt::LeftButton);
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(row.FileName(), m_folder + "/missing.avi");
        QVERIFY(!Find(row).play->isEnabled());
        QVERIFY(StripYellow(Find(row)));
    }

    void fileNameKeepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("newline") << "/tmp/a\nb.avi";
        QTest::newRow("carriage return and tab") << "/tmp/a\rb\tc.avi";
        QTest::newRow("quotes and shell characters") << "/tmp/\"x\" '$(y)' `z` ; & |.avi";
        QTest::newRow("other scripts") << "/tmp/片段 🎬 клип.avi";
        QTest::newRow("blanks at both ends") << "  /tmp/x.avi  ";
        QTest::newRow("long path") << "/tmp/" + QString(4000, u'n') + ".avi";
    }

    // Sends the name through the setter and then through a PropertyBag into a second row. The
    // files need not exist, as only the text matters: nothing may be trimmed, shortened or
    // replaced on the way, though the name is shown in a one-line text box.
    void fileNameKeepsEveryCharacter()
    {
        QFETCH(QString, name);
        MediaFile row;
        row.setFileName(name);
        QCOMPARE(row.FileName(), name);
        PropertyBag bag;
        row.WriteProperties(bag);
        MediaFile again;
        again.ReadProperties(bag);
        QCOMPARE(again.FileName(), name);
    }

    // Loading from a bag must not mark a property as changed, while assigning it must, even when
    // the new value is the default. On saving, a value equal to its default is left out, so
    // "Title" disappears once it is "Input" again.
    void persistedProperties()
    {
        Touch(m_folder + "/a.avi");
        PropertyBag bag;
        bag.WriteProperty("Title", "Output File", "Input");
        bag.WriteProperty("FileName", m_folder + "/a.avi", "");
        MediaFile row;
        row.ReadProperties(bag);
        QCOMPARE(row.Title(), QStringLiteral("Output File"));
        QCOMPARE(row.FileName(), m_folder + "/a.avi");
        QVERIFY(!row.Changes().IsChanged("Title"));
        row.setTitle("Input");
        QVERIFY(row.Changes().IsChanged("Title"));
        PropertyBag saved;
        row.WriteProperties(saved);
        QVERIFY(!saved.Contains("Title"));  // back at its default
        QCOMPARE(saved.ReadProperty("FileName", ""), m_folder + "/a.avi");
    }

    // The first URL alone decides. A folder in front of a usable file refuses the whole drop; the
    // row does not search on for a file. Refused rows expect old.avi, the name set before the
    // drag.
    void drops_data()
    {
        QTest::addColumn<QStringList>("urls");     // "%F/..." is a local path in the test folder
        QTest::addColumn<QString>("plainText");    // sent as text/plain when set
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("fileName");     // the row's text afterwards
        QTest::newRow("one file") << QStringList{"%F/a.avi"} << "" << true << "%F/a.avi";
        // File managers offer the path as plain text too, which a text box would insert.
        QTest::newRow("file with its path as text") << QStringList{"%F/a.avi"} << "file://%F/a.avi"
            << true << "%F/a.avi";
        QTest::newRow("several files take the first")
            << QStringList{"%F/b c.avi", "%F/a.avi"} << "" << true << "%F/b c.avi";
        QTest::newRow("name with quotes, percent and other scripts")
            << QStringList{"%F/\"q\" 100% 片段.avi"} << "" << true << "%F/\"q\" 100% 片段.avi";
        QTest::newRow("folder refused") << QStringList{"%F/sub"} << "" << false << "%F/old.avi";
        QTest::newRow("folder first refused")
            << QStringList{"%F/sub", "%F/a.avi"} << "" << false << "%F/old.avi";
        QTest::newRow("web address refused")
            << QStringList{"https://example.com/a.avi"} << "" << false << "%F/old.avi";
        QTest::newRow("plain text refused") << QStringList{} << "%F/a.avi" << false << "%F/old.avi";
    }

    // Plays a full drag over a shown window, then compares the name, the buttons and the strip.
    void drops()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, plainText);
        QFETCH(bool, accepted);
        QFETCH(QString, fileName);
        Touch(m_folder + "/a.avi");
        Touch(m_folder + "/b c.avi");
        Touch(m_folder + "/\"q\" 100% 片段.avi");
        QVERIFY(QDir(m_folder).mkdir("sub"));
        fileName.replace("%F", m_folder);

        QWidget window;
        window.resize(Ui::Px(9150), Ui::Px(420));
        auto* row = new MediaFile(&window);
        // old.avi does not exist, so the row starts yellow with play disabled. An accepted drop
        // has to reverse both and a refused one has to leave them, which is why the last checks
        // can use accepted directly.
        row->setFileName(m_folder + "/old.avi");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Parts p = Find(*row);
        QVERIFY(StripYellow(p));

        QMimeData mime;
        QList<QUrl> list;
        // The loop copies each string because replace() changes it in place. fromLocalFile() takes
        // the path literally, so the percent sign in "100%" is not read as an escape.
        for (QString url : urls)
            list.append(url.startsWith("%F") ? QUrl::fromLocalFile(url.replace("%F", m_folder)) : QUrl(url));
        if (!list.isEmpty())
            mime.setUrls(list);
        if (!plainText.isEmpty())
            mime.setData("text/plain", QString(plainText).replace("%F", m_folder).toUtf8());

        // Through the window, as the desktop delivers it: over the path box, which
        // must not insert the drop into its text.
        QWindow* handle = window.windowHandle();
        QVERIFY(handle);
        // The events go to the window's handle, so the position has to be in window coordinates
        // and not in those of the text box.
        const QPoint over = p.txt->mapTo(&window, p.txt->rect().center());
        QDragEnterEvent enter(over, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (accepted) {
            // The source offers both copy and move, and the row has to settle on copy.
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
            QDragMoveEvent move(over, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
            QVERIFY(move.isAccepted());
            QDropEvent drop(over, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            // Imitates a desktop that proposes a move at the moment of the drop; the row must
            // still accept it.
            drop.setDropAction(Qt::MoveAction);
            QCoreApplication::sendEvent(handle, &drop);
            QVERIFY(drop.isAccepted());
        } else {
            // Ends the drag as a desktop does after a refusal. The drop that follows goes straight
            // to the row, past the window, so the row's own drop handler has to refuse it.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(handle, &leave);
            // Even a drop delivered regardless changes nothing.
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &drop);
            QVERIFY(!drop.isAccepted());
        }
        QCOMPARE(row->FileName(), fileName);
        // The path check ran as for typed text.
        QCOMPARE(p.play->isEnabled(), accepted);
        QCOMPARE(StripYellow(p), !accepted);
    }

    // Covers both cases: a source that offers only a move is refused at enter and at drop, and one
    // that proposes a move but also allows a copy is accepted with the action switched to copy.
    void dropIsAlwaysACopy()
    {
        // A source that honoured a move would delete the user's file.
        Touch(m_folder + "/a.avi");
        MediaFile row;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(m_folder + "/a.avi")});
        QDragEnterEvent moveOnly(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&row, &moveOnly);
        QVERIFY(!moveOnly.isAccepted());
        QDropEvent moveOnlyDrop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&row, &moveOnlyDrop);
        QVERIFY(!moveOnlyDrop.isAccepted());
        // Still the empty name of a new row, so the refused drop left no trace.
        QCOMPARE(row.FileName(), QString());

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(&row, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QCoreApplication::sendEvent(&row, &drop);
        QVERIFY(drop.isAccepted());
        // The source reads this action after the drop to decide whether to remove its original, so
        // acceptance alone is not enough.
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QCOMPARE(row.FileName(), m_folder + "/a.avi");
    }

private:
    // One temporary directory for the whole run, deleted together with the test object; cleanup()
    // empties it between tests.
    QTemporaryDir m_dir;
    // Resolved path of m_dir, set by init() and without a trailing slash, so tests append "/name"
    // to it.
    QString m_folder;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, and it has to come after that class.
QTEST_MAIN(TestMediaFile)
#include "tst_media_file.moc"
