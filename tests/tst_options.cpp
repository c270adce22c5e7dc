/*
 * Tests the Options window from three sides: what a freshly built window shows, what it writes to
 * the settings store and publishes in AppState, and how it behaves when shown modally. Most tests
 * follow one path: put raw text into the store, build or show the window, act on its child
 * widgets, then read the store and AppState back. Store and AppState are shared by the whole
 * process, so every test starts from a fresh program folder and ends with a reset. A modal show
 * blocks its caller, so the handler that works the window has to be registered with ModalDriver
 * beforehand.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "AppFixture.h"
#include "AppState.h"
#include "FrmOptions.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "OptionSettings.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "Ui.h"

namespace {

// Reads one option straight from the store, past the window. The default "<absent>" keeps a
// missing key apart from one stored with an empty value, which is why found is not looked at.
QString Setting(const QString& key)
{
    bool found = false;
    const QString value = AppState::ConverterSettings().GetItem("Converter_Options_" + key, found, "<absent>");
    return value;
}

// Sets up what the window will load, so it has to run before the window is built or shown again.
// The value goes in as raw text, which lets tests store things no check box could produce.
void Store(const QString& key, const QString& value)
{
    AppState::ConverterSettings().setItem("Converter_Options_" + key, value);
}

// Looks through all descendants for one with both this object name and this type, and gives null
// when there is none. The match is case sensitive, and the names are not uniform: ChkAutoPlay but
// chkAutoSave.
template <typename T>
T* Child(QWidget* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Writes a shell script with no commands, enough to count as an executable file. The folder must
// exist already, since opening a file for writing does not create one.
void MakeExecutable(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

// Tests that only look at loaded values build a local FrmOptions; those about closing, unloading
// or CheckOptions go through the shared OptionsWindow(), whose loaded state outlasts a single
// call.
class TestOptions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row, not just once per function, so no row sees the
    // store or the files of another. Resetting ModalDriver lets the tests compare Fired() with an
    // absolute count.
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        ModalDriver::Reset();
    }

    // The process state is reset while the program folder is still there; the folder goes last.
    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // Positions are in twips and go through Ui::Px before they are compared. The caption column is
    // left empty for the label and the path boxes, where it is not checked.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        // The sentence on top moves the described rows down by 555 twips.
        QTest::newRow("LblAsk") << "LblAsk" << "" << QRect(30, 30, 6930, 495);
        // The top of 585 is 30 + 555, the first described row moved down by the height of the
        // sentence. The ampersand belongs to the caption and marks the Alt key.
        QTest::newRow("CmdConvert") << "CmdConvert" << "Choose &FFMPEG" << QRect(30, 585, 1470, 375);
        QTest::newRow("TxtConverter") << "TxtConverter" << "" << QRect(1605, 585, 5325, 360);
        QTest::newRow("CmdPlayer") << "CmdPlayer" << "Choose &Player" << QRect(30, 1035, 1440, 375);
        QTest::newRow("TxtPlayer") << "TxtPlayer" << "" << QRect(1605, 1035, 5325, 360);
        QTest::newRow("ChkAutoPlay") << "ChkAutoPlay" << "Auto play converted media" << QRect(1605, 1455, 2475, 255);
        // The two blanks before "in" are part of the caption and are compared as they stand.
        QTest::newRow("chkAutoSave") << "chkAutoSave" << "Auto save options  in clip list"
                                     << QRect(1590, 1755, 2475, 255);
        QTest::newRow("cmdContinue") << "cmdContinue" << "&Continue" << QRect(5730, 1755, 1215, 285);
    }

    // The window is built but not shown, so the geometry compared is what the constructor set,
    // without a window manager having a say.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        FrmOptions window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Options"));
        // The height is 1515 + 555 = 2070 twips. The lowest widget, cmdContinue, ends at 1755 +
        // 285 = 2040, which leaves 30 twips beneath it.
        QCOMPARE(window.size(), QSize(Ui::Px(6990), Ui::Px(1515 + 555)));
        auto* widget = window.findChild<QWidget*>(name);
        QVERIFY(widget);
        // Position and size are converted one by one, so a width is the converted width and not
        // the distance between two converted edges.
        QCOMPARE(widget->geometry(),
                 QRect(Ui::Px(twips.x()), Ui::Px(twips.y()), Ui::Px(twips.width()), Ui::Px(twips.height())));
        // Push buttons and check boxes both derive from QAbstractButton, so this one cast takes in
        // both; the line edits and the label skip the block.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), caption);
            // The caption must fit: the check box's whole hint, a push button's text.
            if (qobject_cast<QCheckBox*>(button))
                QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(name));
            else
                QVERIFY2(button->fontMetrics().horizontalAdvance(QString(caption).remove('&')) + 6 <= button->width(),
                         qPrintable(name));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Each of its sentences fits, wrapped, in the label.
            for (const QString& converter : {QString(), QStringLiteral("/opt/a/rather/long/folder/name/of/tools/bin/ffmpeg"),
                                             TestPaths::Ffmpeg()}) {
                // The three converters stand for no program, a long path and the ffmpeg found
                // here, so the label is measured with differently worded sentences and not just
                // the one it shows now.
                const QString text = FrmOptions::AskText(converter);
                // The height of 10000 leaves the wrapped text free to grow downwards, so the
                // result tells how tall it really is. The width is checked as well, because a long
                // path without a blank cannot be wrapped between words and may stick out.
                const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                                       Qt::TextWordWrap, text);
                QVERIFY2(needed.height() <= label->height() && needed.width() <= label->width(), qPrintable(text));
            }
        }
    }

    // The sentence says what the window asks and why, and what is missing.
    void askSentence_data()
    {
        QTest::addColumn<QString>("converter");
        QTest::addColumn<QString>("sentence");
        // The real ffmpeg path is used because the wording depends on whether the file exists; the
        // last row shows the other wording for a path that names nothing.
        QTest::newRow("found") << TestPaths::Ffmpeg()
                               << "Trelvano converts with ffmpeg and plays with ffplay (the ffprobe beside ffmpeg reads "
                                  "the streams): check the programs it is to run and press Continue.";
        QTest::newRow("none found") << ""
                                    << "ffmpeg was found neither on PATH nor in /usr/bin or /usr/local/bin: Trelvano "
                                       "needs it to convert, so choose it (or install ffmpeg) and press Continue.";
        QTest::newRow("not there") << "/x/ffmpeg"
                                   << "ffmpeg was not found at /x/ffmpeg: Trelvano needs it to convert, so choose it "
                                      "and press Continue.";
    }

    void askSentence()
    {
        QFETCH(QString, converter);
        QFETCH(QString, sentence);
        // The stored path differs from every row, so setting the box is a real change. With an
        // empty store the "none found" row would set an empty box to empty, QLineEdit would signal
        // nothing, and the label's following would go untested.
        Store("ConverterExecutable", "/somewhere/else/ffmpeg");
        FrmOptions window;
        auto* label = Child<QLabel>(&window, "LblAsk");
        // It follows the box as the user types or chooses.
        Child<QLineEdit>(&window, "TxtConverter")->setText(converter);
        QCOMPARE(label->text(), sentence);
    }

    // Enter in a path box presses Continue, which keeps what the boxes show; each
    // button has a key of its own.
    void enterPressesContinue()
    {
        Store("ConverterExecutable", "/before/ffmpeg");
        bool closed = false;
        // Registered before ShowModal, which returns only once the window has closed. Capturing
        // locals by reference works because this function is still waiting in ShowModal while the
        // handler runs.
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            auto* box = Child<QLineEdit>(w, "TxtConverter");
            box->setFocus();
            box->setText(TestPaths::Ffmpeg());
            QTest::keyClick(box, Qt::Key_Return);
            // Read right after the key press, before the fallback below can close the window. If
            // Enter did nothing, reject() ends the modal loop, so the test fails at
            // QVERIFY(closed) instead of hanging.
            closed = !w->isVisible();
            if (!closed)
                static_cast<QDialog*>(w)->reject();
        });
        OptionsWindow().ShowModal();
        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY(closed);
        QCOMPARE(Setting("ConverterExecutable"), TestPaths::Ffmpeg());
        QCOMPARE(AppState::ConverterPath(), TestPaths::Ffmpeg());

        FrmOptions window;
        QSet<QChar> keys;
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            const QString text = button->text();
            // A caption without an ampersand, like those of the check boxes, has no key of its own
            // and is passed over, as is an ampersand with nothing after it.
            const qsizetype amp = text.indexOf(u'&');
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            // Alt keys ignore case, so "&c" and "&C" would collide and are compared in upper case.
            const QChar key = text[amp + 1].toUpper();
            QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("Alt+%1 is taken twice (%2)").arg(key).arg(text)));
            keys.insert(key);
        }
        // F from "Choose &FFMPEG", P from "Choose &Player" and C from "&Continue". The exact count
        // also catches a button that lost its ampersand, which the duplicate check would let
        // through.
        QCOMPARE(keys.size(), 3);
    }

    // The two programs are treated differently when nothing is stored: the converter box stays
    // empty, while the player box gets a proposal. Building the window is enough to publish both
    // in AppState.
    void loadOnEmptyStore()
    {
        FrmOptions window;
        QCOMPARE(Child<QLineEdit>(&window, "TxtConverter")->text(), QString());
        // No ffplay in the program folder: the one on PATH is proposed.
        const QString player = QStandardPaths::findExecutable("ffplay");
        // Without ffplay on PATH the comparisons below would have no path to expect, so the test
        // states this need first.
        QVERIFY2(!player.isEmpty(), "ffplay is installed with ffmpeg");
        QCOMPARE(Child<QLineEdit>(&window, "TxtPlayer")->text(), player);
        QCOMPARE(Child<QCheckBox>(&window, "ChkAutoPlay")->checkState(), Qt::Unchecked);
        QCOMPARE(Child<QCheckBox>(&window, "chkAutoSave")->checkState(), Qt::Unchecked);
        QCOMPARE(AppState::ConverterPath(), QString());
        QCOMPARE(AppState::PlayerPath(), player);
        QCOMPARE(AppState::AutoPlayEnabled(), false);
        // Loading reads; it adds nothing to the store.
        QCOMPARE(AppState::ConverterSettings().Count(), 0);
    }

    // Stored numbers and Qt's check states are not the same scale: stored 1 means checked, which
    // is 2 in Qt, and stored 2 means grey, which is 1 in Qt. Any other text loads as clear.
    void loadStored_data()
    {
        QTest::addColumn<QString>("autoPlay");
        QTest::addColumn<QString>("autoSave");
        QTest::addColumn<int>("playState");
        QTest::addColumn<int>("saveState");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on, off") << "1" << "0" << 2 << 0 << true;
        QTest::newRow("off, on") << "0" << "1" << 0 << 2 << false;
        // Grey still counts as enabled for auto play, so enabled is true for every state but
        // clear.
        QTest::newRow("grey state 2") << "2" << "2" << 1 << 1 << true;
        QTest::newRow("7 reads as 0") << "7" << "7" << 0 << 0 << false;
        QTest::newRow("-1 reads as 0") << "-1" << "3" << 0 << 0 << false;
        QTest::newRow("letters read as 0") << "yes" << "on" << 0 << 0 << false;
        QTest::newRow("empty reads as 0") << "" << "" << 0 << 0 << false;
        QTest::newRow("blanks around a number") << " 1 " << "1" << 2 << 2 << true;
        QTest::newRow("a fraction reads as 0") << "1.5" << "0.0" << 0 << 0 << false;
    }

    // Neither stored path has to exist: loading shows and publishes them as they stand, blank in
    // the name included.
    void loadStored()
    {
        QFETCH(QString, autoPlay);
        QFETCH(QString, autoSave);
        QFETCH(int, playState);
        QFETCH(int, saveState);
        QFETCH(bool, enabled);
        Store("ConverterExecutable", "/opt/tools/ffmpeg");
        Store("PlayerExecutable", "/opt/tools/my player");
        Store("AutoPlay", autoPlay);
        Store("AutoSave", autoSave);
        FrmOptions window;
        QCOMPARE(Child<QLineEdit>(&window, "TxtConverter")->text(), QStringLiteral("/opt/tools/ffmpeg"));
        QCOMPARE(Child<QLineEdit>(&window, "TxtPlayer")->text(), QStringLiteral("/opt/tools/my player"));
        // Check states: 0 clear, 1 grey (Qt's partially checked), 2 checked.
        QCOMPARE(int(Child<QCheckBox>(&window, "ChkAutoPlay")->checkState()), playState);
        QCOMPARE(int(Child<QCheckBox>(&window, "chkAutoSave")->checkState()), saveState);
        QCOMPARE(AppState::ConverterPath(), QStringLiteral("/opt/tools/ffmpeg"));
        QCOMPARE(AppState::PlayerPath(), QStringLiteral("/opt/tools/my player"));
        // The published flag follows AutoPlay alone; the "off, on" row has AutoSave checked and
        // still expects false.
        QCOMPARE(AppState::AutoPlayEnabled(), enabled);
    }

    // A stored value goes through the check box and back. Known states survive, and 2 stays 2
    // although Qt numbers that state differently; anything else comes out as 0.
    void storedStateWrittenBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("1") << "1" << "1";
        QTest::newRow("2 stays 2") << "2" << "2";
        QTest::newRow("7 becomes 0") << "7" << "0";
        QTest::newRow("letters become 0") << "x" << "0";
    }

    void storedStateWrittenBack()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        Store("AutoPlay", stored);
        // The first call loads the stored value into the window and the second writes the boxes
        // back, so the value must be stored before either. The window is not shown in between.
        OptionsWindow();
        UnloadOptionsWindow();
        QCOMPARE(Setting("AutoPlay"), written);
    }

    // All three ways of closing expect the same result: Esc and the close box keep the edits just
    // as Continue does, so the window has no way to cancel.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Continue") << "continue";
        QTest::newRow("close box") << "close";
        QTest::newRow("Esc") << "escape";
    }

    void closing()
    {
        QFETCH(QString, how);
        Store("ConverterExecutable", "/old/ffmpeg");
        FrmOptions& window = OptionsWindow();
        QString publishedWhileOpen;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            Child<QLineEdit>(w, "TxtConverter")->setText("/new/ffmpeg");
            Child<QLineEdit>(w, "TxtPlayer")->setText("/new/player");
            // The store holds no value for either box, so both start clear, and one click makes
            // them checked, stored as 1.
            QTest::mouseClick(Child<QCheckBox>(w, "ChkAutoPlay"), Qt::LeftButton);
            QTest::mouseClick(Child<QCheckBox>(w, "chkAutoSave"), Qt::LeftButton);
            // Taken after the boxes were edited but before the window closes, the one moment that
            // shows whether editing alone publishes.
            publishedWhileOpen = AppState::ConverterPath();
            if (how == "continue")
                QTest::mouseClick(Child<QPushButton>(w, "cmdContinue"), Qt::LeftButton);
            else if (how == "close")
                w->close();
            else
                QTest::keyClick(w, Qt::Key_Escape);
        });
        window.ShowModal();
        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY(!window.isVisible());
        // Closing unloads the window but does not destroy it: the reference is still used here,
        // and the next test shows the same window a second time.
        QVERIFY(!window.IsLoaded());
        // Editing a box publishes nothing; closing stores and publishes.
        QCOMPARE(publishedWhileOpen, QStringLiteral("/old/ffmpeg"));
        QCOMPARE(Setting("ConverterExecutable"), QStringLiteral("/new/ffmpeg"));
        QCOMPARE(Setting("PlayerExecutable"), QStringLiteral("/new/player"));
        QCOMPARE(Setting("AutoPlay"), QStringLiteral("1"));
        QCOMPARE(Setting("AutoSave"), QStringLiteral("1"));
        QCOMPARE(AppState::ConverterPath(), QStringLiteral("/new/ffmpeg"));
        QCOMPARE(AppState::PlayerPath(), QStringLiteral("/new/player"));
        QCOMPARE(AppState::AutoPlayEnabled(), true);
    }

    // Closing writes the boxes back to the store, so the new values have to be stored after the
    // first ShowModal has returned; stored earlier, they would be overwritten.
    void showingAgainReloads()
    {
        FrmOptions& window = OptionsWindow();
        ModalDriver::WhenModal("FrmOptions", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
        window.ShowModal();
        QCOMPARE(ModalDriver::Fired(), 1);
        // The store changes behind the closed window; showing it again reads it anew.
        Store("ConverterExecutable", "/changed/ffmpeg");
        Store("AutoPlay", "1");
        QString shown;
        Qt::CheckState state = Qt::Unchecked;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            shown = Child<QLineEdit>(w, "TxtConverter")->text();
            state = Child<QCheckBox>(w, "ChkAutoPlay")->checkState();
            static_cast<QDialog*>(w)->accept();
        });
        window.ShowModal();
        // The count runs on across both shows, one for each handler.
        QCOMPARE(ModalDriver::Fired(), 2);
        QCOMPARE(shown, QStringLiteral("/changed/ffmpeg"));
        QCOMPARE(state, Qt::Checked);
    }

    // The store starts empty, so the order of its keys is the order in which unloading wrote them.
    // Comparing the whole list also shows that no further key was added.
    void shutdownUnloadsFirstRunKeysInOrder()
    {
        OptionsWindow();
        QVERIFY(OptionsWindowLoaded());
        UnloadOptionsWindow();
        QVERIFY(!OptionsWindowLoaded());
        const QStringList expected{"Converter_Options_ConverterExecutable", "Converter_Options_PlayerExecutable",
                                   "Converter_Options_AutoPlay", "Converter_Options_AutoSave"};
        QCOMPARE(AppState::ConverterSettings().Keys(), expected);
        // The key is there with an empty value; had it not been written, Setting would return
        // "<absent>".
        QCOMPARE(Setting("ConverterExecutable"), QString());
        // The player that was merely proposed becomes the stored one, though nobody chose it.
        QCOMPARE(Setting("PlayerExecutable"), QStandardPaths::findExecutable("ffplay"));
        QCOMPARE(Setting("AutoPlay"), QStringLiteral("0"));
        QCOMPARE(Setting("AutoSave"), QStringLiteral("0"));
    }

    void proposal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inFolder"); // "file", "folder" or ""
        QTest::addColumn<QString>("expected"); // "folder", "path" or "fallback"
        QTest::newRow("ffmpeg in the program folder") << "ffmpeg" << "file" << "folder";
        QTest::newRow("ffplay in the program folder") << "ffplay" << "file" << "folder";
        QTest::newRow("ffmpeg only on PATH") << "ffmpeg" << "" << "path";
        // A check for mere existence would take the folder for the program; the row expects the
        // search to go on to PATH.
        QTest::newRow("a folder named ffmpeg is not a program") << "ffmpeg" << "folder" << "path";
        QTest::newRow("nowhere") << "trelvano-no-such-tool" << "" << "fallback";
    }

    // The program folder comes first, then PATH, then a path in the program folder even though
    // nothing is there.
    void proposal()
    {
        QFETCH(QString, name);
        QFETCH(QString, inFolder);
        QFETCH(QString, expected);
        if (inFolder == "file")
            MakeExecutable(m_folder->File(name));
        else if (inFolder == "folder")
            QVERIFY(QDir().mkpath(m_folder->File(name)));
        const QString proposed = OptionSettings::ProposedProgram(name);
        if (expected == "fallback") {
            // Found nowhere: the program's folder, where Options says it is not.
            QCOMPARE(proposed, m_folder->File(name));
        } else if (expected == "folder") {
            // This is the same path as in the fallback case, but here the file exists and has to
            // win over a program of that name on PATH.
            QCOMPARE(proposed, m_folder->File(name));
        } else {
            QVERIFY(!proposed.startsWith(m_folder->Path()));
            // The slash makes the whole file name match, so a program whose name merely ends in
            // "ffmpeg" would not pass.
            QVERIFY2(proposed.endsWith("/" + name) && QFileInfo(proposed).isExecutable(), qPrintable(proposed));
        }
    }

    void checkOptions_data()
    {
        QTest::addColumn<QString>("stored"); // "file", "missing", "folder", "empty"
        QTest::addColumn<bool>("ffmpegInFolder");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("stored path names a file") << "file" << false << false;
        QTest::newRow("nothing stored") << "empty" << false << true;
        // A program lying ready in the folder does not spare the user the dialog: it is proposed
        // there and stored once Continue is pressed.
        QTest::newRow("nothing stored, ffmpeg in the folder") << "empty" << true << true;
        QTest::newRow("stored path names no file") << "missing" << false << true;
        QTest::newRow("stored path names a folder") << "folder" << false << true;
    }

    // CheckOptions shows the window only when the stored converter is not an existing file.
    // Otherwise it publishes the stored path and leaves the window loaded but hidden.
    void checkOptions()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ffmpegInFolder);
        QFETCH(bool, dialog);
        if (ffmpegInFolder)
            MakeExecutable(m_folder->File("ffmpeg"));
        // The name is deliberately not ffmpeg, so the proposal cannot find this file by itself.
        // Its folder serves two more rows: "folder" stores the folder itself, and "missing" stores
        // a name that does not exist inside it.
        const QString file = m_folder->File("tools/converter");
        QVERIFY(QDir().mkpath(m_folder->File("tools")));
        MakeExecutable(file);
        if (stored == "file")
            Store("ConverterExecutable", file);
        else if (stored == "missing")
            Store("ConverterExecutable", m_folder->File("tools/gone"));
        else if (stored == "folder")
            Store("ConverterExecutable", m_folder->File("tools"));

        // Worked out here without OptionSettings, so that the expected path does not come from the
        // code under test.
        const QString proposal = ffmpegInFolder ? m_folder->File("ffmpeg") : QStandardPaths::findExecutable("ffmpeg");
        QString shown;
        ModalDriver::WhenModal(
            "FrmOptions",
            [&](QWidget* w) {
                shown = Child<QLineEdit>(w, "TxtConverter")->text();
                QTest::mouseClick(Child<QPushButton>(w, "cmdContinue"), Qt::LeftButton);
            },
            dialog ? 10000 : 300);
        OptionsWindow().CheckOptions();
        if (!dialog) {
            // Waits longer than the 300 given to the handler above, so a dialog that came up late
            // would still be counted.
            QTest::qWait(400);
            QCOMPARE(ModalDriver::Fired(), 0);
            QCOMPARE(AppState::ConverterPath(), file);
            QVERIFY(OptionsWindowLoaded()); // still loaded, hidden
            return;
        }
        QCOMPARE(ModalDriver::Fired(), 1);
        // In the "missing" and "folder" rows the box shows the proposal and not the stored path,
        // so a path that names no file is replaced, not offered again.
        QCOMPARE(shown, proposal);
        QCOMPARE(Setting("ConverterExecutable"), proposal);
        QCOMPARE(AppState::ConverterPath(), proposal);
    }

    void chooseButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Choose FFMPEG") << "CmdConvert" << "TxtConverter" << false;
        QTest::newRow("Choose Player") << "CmdPlayer" << "TxtPlayer" << false;
        QTest::newRow("Choose FFMPEG cancelled") << "CmdConvert" << "TxtConverter" << true;
        QTest::newRow("Choose Player cancelled") << "CmdPlayer" << "TxtPlayer" << true;
    }

    // Two modal windows are nested: the handler for Options registers a second one for the file
    // dialog, then clicks the button. The click returns once the file dialog has closed, so the
    // box can be read on the next line.
    void chooseButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(bool, cancel);
        QVERIFY(QDir().mkpath(m_folder->File("my tools")));
        // Folder and file name both hold a blank, so the path must reach the box whole and without
        // added quotes.
        const QString picked = m_folder->File("my tools/ff tool");
        MakeExecutable(picked);
        Store("ConverterExecutable", "/before/converter");
        Store("PlayerExecutable", "/before/player");
        QString before, after;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(box);
            before = edit->text();
            ModalDriver::WhenModal("CommonDialogOpen", [&](QWidget* dialog) {
                if (cancel) {
                    static_cast<QDialog*>(dialog)->reject();
                    return;
                }
                // The dialog itself is tested on its own; here it only has to give a file
                // back. Open takes its name field, in its folder, so both are set as a
                // user would: selectFile leaves that field alone while it has the focus,
                // which depends on when the window became active.
                auto* files = static_cast<QFileDialog*>(dialog);
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(name);
                files->setDirectory(QFileInfo(picked).absolutePath());
                QTRY_COMPARE(files->directory().absolutePath(), QFileInfo(picked).absolutePath());
                name->setText(QFileInfo(picked).fileName());
                QTRY_COMPARE(name->text(), QFileInfo(picked).fileName());
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(files, "accept");
            });
            QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);
            after = edit->text();
            static_cast<QDialog*>(w)->accept();
        });
        OptionsWindow().ShowModal();
        // One for Options and one for the file dialog, which is shown in the cancelled rows too.
        QCOMPARE(ModalDriver::Fired(), 2);
        QCOMPARE(after, cancel ? before : picked);
    }

    void centredOnOwner()
    {
        QWidget owner;
        owner.setGeometry(150, 90, 700, 500);
        owner.show();
        // The frame around a window is known only once it is on screen, and the comparison below
        // uses frame geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QRect shown;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* w) {
            // Taken while the window is up, since its place after closing would prove nothing.
            shown = w->frameGeometry();
            static_cast<QDialog*>(w)->accept();
        });
        OptionsWindow().ShowModal(&owner);
        QCOMPARE(ModalDriver::Fired(), 1);
        const QPoint offset = shown.center() - owner.frameGeometry().center();
        // One pixel either way is allowed because QRect::center() rounds to whole pixels when a
        // side has an even length.
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QString("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

private:
    RecordingDesktop m_desktop;
    // Replaced for every data row, while m_desktop lives as long as the test object.
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
};

// Creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
