/*
 * Checks, through a real frmVideoConvert window, how a set of twelve form values is saved under a
 * name, written to MyCliplist.ini, listed in the clip menu and put back into the form. init gives
 * each test a fresh program folder, an emptied desktop recorder and a new window. Dialog answers
 * are queued in the recorder before an action is triggered, and the prompts, questions and
 * messages it gathered are checked afterwards. The list in memory, the file and the menu can
 * differ, so a test that changes the list or the file directly has to refresh or reload the menu
 * before it applies a clip.
 */
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "StoreLines.h"
#include "AppState.h"
#include "ClipMenu.h"
#include "Converter.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "SettingKeys.h"
#include "frmVideoConvert.h"

namespace {

// The values stand in the order of the form's indexes: 0 is the input file, 2 the start, 3 the
// duration, 4 the frame size. Joined with "|" they make the stored form of a clip.
const QStringList Sample{"/video/in put.avi", "/video/out.mpg", "95",   "30", "640*480", "mpeg4",
                         "25",                "1.7777",         "2",    "128", "44100",  "mp2"};
// Differs from Sample in all twelve places, so a field that was not applied, or applied by
// mistake, shows up in a comparison. The "-1" for start and duration appears as "Full" in the
// boxes.
const QStringList Other{"/other/a.mkv", "/other/b.mkv", "-1", "-1", "320*240", "h264",
                        "15",           "1.3333",       "1",  "64", "22050",   "aac"};

} // namespace

class TestClipList : public QObject {
    Q_OBJECT

private:
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Goes null by itself once the window is destroyed, so no test is left with a dangling
    // pointer.
    QPointer<frmVideoConvert> m_window;

    ClipMenu* Menu() const { return m_window->ClipsMenu(); }

    QStringList Values() const
    {
        QStringList values;
        for (int i = 0; i < SettingKeys::FormValues().size(); ++i)
            values << m_window->FormValue(i);
        return values;
    }

    // Sets the fields in rising order, start before duration. A list shorter than twelve leaves
    // the remaining controls as they were.
    void SetValues(const QStringList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(i, values[i]);
    }

    // The captions of the clip entries, top to bottom, the visible ones only.
    QStringList Shown() const
    {
        QStringList shown;
        // Counting starts at entry 0, the "&Empty List" placeholder, so an empty list yields that
        // caption and a filled one just the clips.
        for (int i = 0; i < Menu()->ItemCount(); ++i) {
            QAction* item = Menu()->Item(i);
            if (item->isVisible())
                shown << item->text();
        }
        return shown;
    }

    // The answer has to be queued before the trigger, because the name is asked for while the
    // action runs. An empty name acts as a cancelled dialog.
    void SaveAs(const QString& name)
    {
        m_desktop.inputAnswers = QStringList{name};
        Menu()->mnuSaveAs->trigger();
    }

    // Index 0 is the placeholder and 1 the newest clip; with "C", "B", "A" shown, 3 applies "A".
    void Apply(int index) { Menu()->Item(index)->trigger(); }

    void Open()
    {
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

private slots:
    // The window is opened last, once the folder is fresh and the recorder holds nothing from an
    // earlier test, so each recorded entry belongs to the test that is running.
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_desktop.messages.clear();
        m_desktop.inputRequests.clear();
        m_desktop.inputAnswers.clear();
        m_desktop.questions.clear();
        m_desktop.questionAnswers.clear();
        m_desktop.openedInEditor.clear();
        // Takes back the fixed date that proposal sets.
        m_desktop.today = QDate();
        Open();
    }

    // The process is reset while its folder still exists; the folder goes only after that.
    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void entries()
    {
        QCOMPARE(Menu()->title(), QStringLiteral("My Clips"));
        QCOMPARE(Menu()->objectName(), QStringLiteral("mnuClips"));
        QStringList captions;
        // A separator has no caption to compare, so it is written as "-" in the list and its
        // position is checked along with the commands.
        for (QAction* action : Menu()->actions())
            captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The presets' submenu stands beside the commands, so the clips still start
        // right below the separator.
        QCOMPARE(captions, QStringList({"&Open", "&Save As", "&Manage", "&Reload", "Presets", "-", "&Empty List"}));
        for (const char* name : {"mnuOpen", "mnuSaveAs", "mnuManage", "mnuReload", "mnuOpenItem_0"})
            QVERIFY2(m_window->findChild<QAction*>(name), name);
        // Hidden: never in a menu bar.
        QVERIFY(!Menu()->isVisible());
    }

    void manageListPopsTheMenuUp()
    {
        QTest::mouseClick(m_window->findChild<QPushButton*>("cmdManageList"), Qt::LeftButton);
        // The menu may take a few turns of the event loop to appear, hence the retrying check. It
        // is hidden again so that no open popup is left for cleanup.
        QTRY_VERIFY(Menu()->isVisible());
        Menu()->hide();
    }

    void emptyListShowsThePlaceholder()
    {
        QCOMPARE(Shown(), QStringList{"&Empty List"});
        SetValues(Sample);
        // Neither the placeholder nor the Open command may touch the form or the list, so the
        // values set just before must still be there.
        Apply(0);
        Menu()->mnuOpen->trigger();
        QCOMPARE(Values(), Sample);
        QCOMPARE(AppState::ClipList().Count(), 0);
    }

    // The proposal is year, month and day without padding, then "::", a blank and the file name
    // without its folder: 9 January 2021 with "/a/b/c d.mkv" gives "2021_1_9:: c d.mkv". Without
    // an input file the text ends in the blank.
    void proposal_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("proposal");
        QTest::newRow("4 July 2009") << QDate(2009, 7, 4) << "/video/clip.avi" << "2009_7_4:: clip.avi";
        QTest::newRow("no leading zeros") << QDate(2021, 1, 9) << "/a/b/c d.mkv" << "2021_1_9:: c d.mkv";
        QTest::newRow("two-digit month and day") << QDate(2024, 12, 25) << "/x.avi" << "2024_12_25:: x.avi";
        QTest::newRow("no input file") << QDate(2010, 3, 1) << "" << "2010_3_1:: ";
        QTest::newRow("a name without a folder") << QDate(2010, 3, 1) << "clip.avi" << "2010_3_1:: clip.avi";
    }

    void proposal()
    {
        QFETCH(QDate, today);
        QFETCH(QString, input);
        QFETCH(QString, proposal);
        // A fixed date makes the proposed name predictable on whatever day the test runs.
        m_desktop.today = today;
        m_window->SetFormValue(0, input);
        SaveAs(QString()); // cancelled
        QCOMPARE(m_desktop.inputRequests.size(), 1);
        const RecordingDesktop::InputRequest request = m_desktop.inputRequests.first();
        QCOMPARE(request.title, QStringLiteral("Clip Name"));
        QCOMPARE(request.prompt, QStringLiteral("Give name to store your configuration"));
        QCOMPARE(request.defaultAnswer, proposal);
        // Cancel or an empty answer saves nothing and says nothing.
        QCOMPARE(AppState::ClipList().Count(), 0);
        QVERIFY(m_desktop.messages.isEmpty());
        QCOMPARE(Shown(), QStringList{"&Empty List"});
    }

    // The list keeps the order of saving, A, B, C, while the menu shows it reversed. Replacing a
    // clip changes its value but moves it in neither.
    void newestFirst()
    {
        SetValues(Sample);
        SaveAs("A");
        QCOMPARE(Shown(), QStringList{"A"});
        SetValues(Other);
        SaveAs("B");
        SaveAs("C");
        QCOMPARE(Shown(), QStringList({"C", "B", "A"}));
        QCOMPARE(AppState::ClipList().Keys(), QStringList({"A", "B", "C"}));
        QCOMPARE(AppState::ClipList().Item("A"), Sample.join('|'));
        // Saving B again keeps its place; applying it gives the new settings.
        QStringList changed = Sample;
        // One changed field is enough to tell the new B from A, which holds plain Sample.
        changed[0] = "/video/changed.avi";
        SetValues(changed);
        // B exists by now, so saving it raises a question, and the agreement must be queued before
        // SaveAs.
        m_desktop.questionAnswers = {true};
        SaveAs("B");
        QCOMPARE(Shown(), QStringList({"C", "B", "A"}));
        SetValues(Other);
        // The menu reads C, B, A, so entry 2 is B with its new values and entry 3 is A, which must
        // be unaffected.
        Apply(2);
        QCOMPARE(Values(), changed);
        Apply(3);
        QCOMPARE(Values(), Sample);
        // Another letter case is the same clip; the stored spelling stays.
        SetValues(Other);
        m_desktop.questionAnswers = {true};
        SaveAs("a");
        QCOMPARE(Shown(), QStringList({"C", "B", "A"}));
        // The clip is still found as "A", but now holds what was saved under "a".
        QCOMPARE(AppState::ClipList().Item("A"), Other.join('|'));
    }

    void existingNameAsksBeforeReplacing_data()
    {
        QTest::addColumn<QString>("stored");   // the clip already there
        QTest::addColumn<bool>("onDiskOnly");  // saved by another instance or by hand
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answer");
        QTest::newRow("same name, No") << "Holiday" << false << "Holiday" << false;
        QTest::newRow("same name, Yes") << "Holiday" << false << "Holiday" << true;
        QTest::newRow("other letter case, No") << "Holiday" << false << "hOLIDAY" << false;
        QTest::newRow("other letter case, Yes") << "Holiday" << false << "HOLIDAY" << true;
        // Needs case folding beyond ASCII: folding just the plain letters would leave the accented
        // ones different and store a second clip.
        QTest::newRow("non-ASCII letters in other case, No") << QString::fromUtf8("Été") << false
                                                             << QString::fromUtf8("éTÉ") << false;
        QTest::newRow("only in the file, No") << "Holiday" << true << "holiday" << false;
        QTest::newRow("only in the file, Yes") << "Holiday" << true << "holiday" << true;
    }

    void existingNameAsksBeforeReplacing()
    {
        QFETCH(QString, stored);
        QFETCH(bool, onDiskOnly);
        QFETCH(QString, typed);
        QFETCH(bool, answer);

        if (onDiskOnly) {
            // The line goes into the file after the window has opened, and nothing is reloaded.
            // The question can therefore come only from a look at the file during the save.
            QVERIFY(m_folder->Write("MyCliplist.ini", StoreLines::Line(stored, Other.join('|'))));
        } else {
            SetValues(Other);
            SaveAs(stored);
            // The first save of a name must not ask, otherwise the count of one question below
            // would prove nothing.
            QVERIFY(m_desktop.questions.isEmpty());
        }
        const QByteArray before = m_folder->Read("MyCliplist.ini");
        SetValues(Sample);
        m_desktop.questionAnswers = {answer};
        SaveAs(typed);

        QCOMPARE(m_desktop.questions.size(), 1);
        // The question shows the stored spelling, not the typed one: typing "hOLIDAY" asks about
        // "Holiday".
        QCOMPARE(m_desktop.questions.first().text, "A clip named \"" + stored + "\" exists. Replace it?");
        QCOMPARE(m_desktop.questions.first().owner, static_cast<QWidget*>(m_window.data()));
        if (answer) {
            // One key in the stored spelling shows that the clip was replaced in place and not
            // added next to the old one.
            QCOMPARE(AppState::ClipList().Keys(), QStringList{stored});
            QCOMPARE(AppState::ClipList().Item(stored), Sample.join('|'));
            QCOMPARE(m_folder->Read("MyCliplist.ini"), StoreLines::Line(stored, Sample.join('|')));
        } else {
            // Nothing changes, in memory or in the file.
            QCOMPARE(m_folder->Read("MyCliplist.ini"), before);
            // After a No, a clip that was just in the file has still not been taken into memory,
            // so looking it up gives an empty string.
            QCOMPARE(AppState::ClipList().Item(stored), onDiskOnly ? QString() : Other.join('|'));
        }
    }

    // A save must merge with the file as it is now. Writing out the list in memory alone would
    // lose the line added in between.
    void saveAsWritesAtOnceAndKeepsWhatIsOnDisk()
    {
        SetValues(Sample);
        SaveAs("mine");
        QCOMPARE(m_folder->Read("MyCliplist.ini"), StoreLines::Line("mine", Sample.join('|')));
        // Added by hand (or by another instance) while this one runs; the editor keeps
        // the file's line ends.
        QVERIFY(m_folder->Write("MyCliplist.ini", m_folder->Read("MyCliplist.ini") + "edited = \"by hand\"\r\n"));
        SetValues(Other);
        SaveAs("second");
        // The line found on disk comes before the new clip: "mine", "edited", "second". The menu
        // then shows the same three reversed.
        QCOMPARE(m_folder->Read("MyCliplist.ini"), StoreLines::Line("mine", Sample.join('|'))
                                                       + StoreLines::Line("edited", "by hand")
                                                       + StoreLines::Line("second", Other.join('|')));
        // The menu shows the file's clips, the hand-made one included.
        QCOMPARE(Shown(), QStringList({"second", "edited", "mine"}));
    }

    // A clip that cannot be written is told at once, with the file and the reason.
    void saveAsThatCannotWriteSaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only clip list") << "readonly" << "Permission denied";
        QTest::newRow("not a clip list") << "foreign" << "it is not a store file";
    }

    void saveAsThatCannotWriteSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QString list = m_folder->File("MyCliplist.ini");
        // The read-only case needs a valid store, so that the permission is what stops the write;
        // the other case is a text with no name and value in it.
        const QByteArray old = how == "readonly" ? StoreLines::Line("Old", Other.join('|')) : QByteArray("a letter\n");
        QVERIFY(m_folder->Write("MyCliplist.ini", old));
        if (how == "readonly")
            QVERIFY(QFile::setPermissions(list, QFile::ReadOwner | QFile::ReadGroup));
        SetValues(Sample);
        SaveAs("New clip");
        // Write permission is given back before the checks, because a failing check leaves the
        // function at once and would leave the file locked.
        QFile::setPermissions(list, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(m_folder->Read("MyCliplist.ini"), old);
        QCOMPARE(m_desktop.messages.size(), 1);
        const QString text = m_desktop.messages[0].text;
        // The message has to name the clip in quotes and give the full path directly followed by
        // the reason.
        QVERIFY2(text.contains("\"New clip\"") && text.contains(list + ": " + reason), qPrintable(text));
        QCOMPARE(m_desktop.messages[0].icon, Platform::MessageIcon::Error);
    }

    void applyingPutsValuesBackExactly()
    {
        // Chosen to be awkward: backslashes, double quotes inside a path and an empty frame size.
        // The start of 95 and duration of 30 must also give an end of 125.
        const QStringList values{"C:\\Video\\in.avi", "/v/out \"1\".mpg", "95", "30", "", "mpeg",
                                 "15",                "1.3333",            "2",  "64", "48000", "mp3"};
        // The clip goes straight into the list, past the menu, so RefreshClipMenu is needed before
        // entry 1 exists.
        AppState::ClipList().setItem("exact", values.join('|'));
        m_window->RefreshClipMenu();
        Apply(1);
        QCOMPARE(Values(), values);
        // Start went in before the duration.
        QCOMPARE(AppFixture::PartsOf(m_window).converter->ConvertEnd(), QStringLiteral("125"));
        // Reading the form back has to give the same text, so applying a clip and saving it again
        // changes nothing.
        QCOMPARE(m_window->BuildClipValue(), values.join('|'));
    }

    void partialValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        // The ten fields the stored value lacks keep what the form held before, which is Other.
        QStringList two = Other;
        two[0] = "/x/in.avi";
        two[1] = "/x/out.avi";
        QTest::newRow("two fields") << "/x/in.avi|/x/out.avi" << two;
        // Splitting an empty string gives one empty field rather than none, so the input file is
        // cleared and the rest stays.
        QStringList one = Other;
        one[0] = "";
        QTest::newRow("an empty value is one empty field") << "" << one;
        QTest::newRow("fields past the twelfth are ignored") << Sample.join('|') + "|extra|more" << Sample;
        // A "|" inside a field: everything after it moves one place on, the last drops.
        QStringList shifted = Sample;
        shifted[4] = "640";
        for (int i = 5; i < 12; ++i)
            shifted[i] = Sample[i - 1];
        // Splitting "640|480" makes thirteen fields. Index 4 is "640", 5 is "480", 6 takes "mpeg4"
        // and 11 takes "44100"; "mp2" falls off the end. The loop had put "640*480" at 5, which
        // this line overwrites.
        shifted[5] = "480";
        QStringList withBar = Sample;
        withBar[4] = "640|480";
        QTest::newRow("a bar inside a field") << withBar.join('|') << shifted;
    }

    void partialValues()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        // Filling the form with Other first makes untouched fields recognizable in the result.
        SetValues(Other);
        AppState::ClipList().setItem("partial", value);
        m_window->RefreshClipMenu();
        Apply(1);
        QCOMPARE(Values(), expected);
    }

    void rejectedFieldLeavesThatControl()
    {
        SetValues(Other); // start and duration "-1": every clip box shows "Full"
        QStringList value = Sample;
        value[2] = "10";
        // The start is valid and the duration is not, so the two neighbouring fields show that a
        // refusal stays with its own control.
        value[3] = "abc";
        AppState::ClipList().setItem("bad duration", value.join('|'));
        m_window->RefreshClipMenu();
        Apply(1);
        auto* converter = AppFixture::PartsOf(m_window).converter;
        QCOMPARE(converter->ConvertStart(), QStringLiteral("10"));
        // Both the duration and the end box keep "Full", which they showed before the clip was
        // applied.
        QCOMPARE(converter->findChild<QComboBox*>("cmbDuration")->currentText(), QStringLiteral("Full"));
        QCOMPARE(converter->findChild<QComboBox*>("CmbClipEndSec")->currentText(), QStringLiteral("Full"));
        // The fields after it were still applied.
        QCOMPARE(m_window->FormValue(4), Sample[4]);
        QCOMPARE(m_window->FormValue(11), Sample[11]);
        QVERIFY(m_desktop.messages.isEmpty());
    }

    // Each name is paired with a word the refusal must contain, so the user learns which character
    // is at fault. A name of blanks alone is refused with a message, unlike an empty answer, which
    // counts as a cancel.
    void namesTheFileCannotKeep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mentioned");
        QTest::newRow("equals sign") << "a=b" << "\"=\"";
        QTest::newRow("hash") << "take #2" << "\"#\"";
        QTest::newRow("leading blank") << " clip" << "blank";
        QTest::newRow("trailing blank") << "clip " << "blank";
        QTest::newRow("tab") << "a\tb" << "tab";
        QTest::newRow("line feed") << "a\nb" << "line break";
        QTest::newRow("carriage return") << "a\rb" << "line break";
        QTest::newRow("only blanks") << "   " << "blank";
    }

    void namesTheFileCannotKeep()
    {
        QFETCH(QString, name);
        QFETCH(QString, mentioned);
        // A good clip is saved first, to show that a refused name leaves the existing list and
        // menu as they are.
        SaveAs("kept");
        SaveAs(name);
        QCOMPARE(m_desktop.messages.size(), 1);
        QVERIFY2(m_desktop.messages.first().text.contains(mentioned), qPrintable(m_desktop.messages.first().text));
        QCOMPARE(m_desktop.messages.first().owner, static_cast<QWidget*>(m_window.data()));
        QCOMPARE(AppState::ClipList().Keys(), QStringList{"kept"});
        QCOMPARE(Shown(), QStringList{"kept"});
    }

    void namesThatComeBackIntact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("inner blanks and colons") << "2009_7_4:: my clip.avi" << "2009_7_4:: my clip.avi";
        QTest::newRow("double quotes") << "the \"good\" one" << "the \"good\" one";
        // A single "&" in a menu caption marks a shortcut letter, so it has to be doubled to be
        // seen. The stored name keeps one.
        QTest::newRow("ampersand, shown as itself") << "Tom & Jerry" << "Tom && Jerry";
        QTest::newRow("backslash") << "C:\\clips" << "C:\\clips";
        QTest::newRow("beyond code page 1252") << QString::fromUtf8("Видео 中文") << QString::fromUtf8("Видео 中文");
    }

    void namesThatComeBackIntact()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        SetValues(Sample);
        SaveAs(name);
        QVERIFY(m_desktop.messages.isEmpty());
        QCOMPARE(Shown(), QStringList{caption});
        // Through the file and back.
        QVERIFY(AppState::ClipList().SaveCollectionToFile());
        // The form is moved away from Sample before the reload, so the last comparison passes only
        // if the reloaded clip really brings the values back.
        SetValues(Other);
        Menu()->mnuReload->trigger();
        QCOMPARE(AppState::ClipList().Keys(), QStringList{name});
        QCOMPARE(Shown(), QStringList{caption});
        Apply(1);
        QCOMPARE(Values(), Sample);
    }

    void manageOpensTheFile()
    {
        Menu()->mnuManage->trigger();
        // The recorder notes the path that would be opened, so the test needs no editor on the
        // machine.
        QCOMPARE(m_desktop.openedInEditor, QStringList{m_folder->File("MyCliplist.ini")});
    }

    void reload()
    {
        // This clip shows that a reload replaces the list and does not merge: it is gone once the
        // file holds "first" and "second" instead.
        SaveAs("only in memory");
        QVERIFY(m_folder->Write("MyCliplist.ini", StoreLines::Line("first", Sample.join('|'))
                                                      + StoreLines::Line("second", Other.join('|'))));
        Menu()->mnuReload->trigger();
        QCOMPARE(Shown(), QStringList({"second", "first"}));
        Apply(2);
        QCOMPARE(Values(), Sample);
        // Emptied by hand: the placeholder shows again.
        QVERIFY(m_folder->Write("MyCliplist.ini", QByteArray()));
        Menu()->mnuReload->trigger();
        QCOMPARE(Shown(), QStringList{"&Empty List"});
        // The entries of the two earlier clips must be removed, not just hidden; the placeholder
        // alone remains.
        QCOMPARE(Menu()->ItemCount(), 1);
        // A file that cannot be read leaves the list in memory; the menu is rebuilt anyway.
        SaveAs("kept");
        QVERIFY(QFile::remove(m_folder->File("MyCliplist.ini")));
        Menu()->mnuReload->trigger();
        QCOMPARE(Shown(), QStringList{"kept"});
    }

    void moreClipsThanTheMenuHolds()
    {
        ClipMenu menu;
        QStringList names;
        // Three names more than fit. The newest, MaxClips + 3, becomes entry 1, so entry MaxClips
        // is "4" and the names 1 to 3 are dropped. The count is one higher than MaxClips because
        // of the placeholder.
        for (int i = 1; i <= ClipMenu::MaxClips + 3; ++i)
            names << QString::number(i);
        menu.Refresh(names);
        // The newest 32767 are listed, newest first; the placeholder stays hidden.
        QCOMPARE(menu.ItemCount(), ClipMenu::MaxClips + 1);
        QCOMPARE(menu.Item(1)->text(), QString::number(ClipMenu::MaxClips + 3));
        QCOMPARE(menu.Item(ClipMenu::MaxClips)->text(), QStringLiteral("4"));
        QVERIFY(!menu.Item(0)->isVisible());
        // Fewer again: the extra entries go.
        menu.Refresh(names.mid(0, 2));
        // The placeholder and the two names left, "1" and "2", with "2" on top as the newer.
        QCOMPARE(menu.ItemCount(), 3);
        QCOMPARE(menu.Item(1)->text(), QStringLiteral("2"));
    }
};

// The window and menus are widgets, so this program needs a full QApplication.
QTEST_MAIN(TestClipList)
#include "tst_clip_list.moc"
