/*
 * Drives the open dialog of CommonDialog through its real widgets and checks the OpenFileResult it
 * returns, along with the arithmetic that centres it over its owner. A dialog test registers a
 * callback with ModalDriver first and calls ShowOpenDialog second, because that call returns only
 * when the dialog has closed. Inside the callback the test finds child widgets, types, clicks or
 * rejects, and keeps what it saw in locals captured by reference, which are checked after the
 * call. The tests share one temporary folder and one owner window; init shows the window, and
 * cleanup hides it and empties the folder.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cfenv>
#include <unistd.h>

#include "CommonDialog.h"
#include "ModalDriver.h"

namespace {

// A failed QVERIFY2 returns from this helper only: the test is marked as failed, but its caller
// runs on.
void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // The QFile destructor closes the file, so the byte is on disk before a dialog lists the
    // folder.
    file.write("x");
}

// Relies on the object name Qt's own widget-based file dialog gives its name field. Returns null
// when there is no such child.
QLineEdit* NameEdit(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Returns null both when the dialog has no button box and when the box has no Open button.
QPushButton* OpenButton(QWidget* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// Gives the dialog the keyboard, as it has when a user works in it.
void Activate(QWidget* dialog)
{
    // Activation is only a request to the window system, so the wait is needed: a child gets the
    // keyboard focus only once its window is active.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
}

// Types a name into the dialog and confirms it with Enter, as a user would.
void TypeAndConfirm(QWidget* dialog, const QString& text)
{
    QLineEdit* edit = NameEdit(dialog);
    if (!edit)
        return;
    Activate(dialog);
    edit->setFocus();
    // setText replaces the whole field, so a name filled in from the initial path does not mix
    // with the typed one.
    edit->setText(text);
    // The key is handled before keyClick returns. Any question that Enter brings up has been
    // answered by then, so callers can look at the dialog's state straight away.
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

// Qt Test runs the private slots in order, with init and cleanup around each test and each data
// row. A slot ending in _data fills the table for the slot of the same name without the suffix.
class TestCommonDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Tests compare Fired() with exact counts such as 1 or 2, so nothing may carry over from
        // the test before.
        ModalDriver::Reset();
        QVERIFY(m_dir.isValid());
        // Folder paths are compared as strings, so symbolic links in the temporary path are
        // resolved once here; otherwise one folder could appear under two spellings.
        m_folder = QDir(m_dir.path()).canonicalPath();
        m_owner.setGeometry(100, 80, 700, 500);
        m_owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_owner));
    }

    // On each axis the expected corner is the owner's start plus half its size minus half the
    // dialog's size, and a result ending in .5 goes to the even neighbour.
    void centerOnOwner_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("dialog");
        QTest::addColumn<QPoint>("expected");
        // x = 100 + 310.5 - 250 = 160.5 -> 160; y = 0 + 200 - 150 = 50.
        QTest::newRow("half to even below") << QRect(100, 0, 621, 400) << QRect(0, 0, 500, 300) << QPoint(160, 50);
        // 161.5 -> 162.
        QTest::newRow("half to even above") << QRect(101, 0, 621, 400) << QRect(0, 0, 500, 300) << QPoint(162, 50);
        // The dialog's current position, 7 and 9, plays no part: 100 + 300 - 250 = 150 and 40 +
        // 200 - 150 = 90.
        QTest::newRow("even difference") << QRect(100, 40, 600, 400) << QRect(7, 9, 500, 300) << QPoint(150, 90);
        // y = 10 + 150.5 - 100 = 60.5 -> 60; with top 11, 61.5 -> 62.
        QTest::newRow("odd height below") << QRect(0, 10, 400, 301) << QRect(0, 0, 400, 200) << QPoint(0, 60);
        QTest::newRow("odd height above") << QRect(0, 11, 400, 301) << QRect(0, 0, 400, 200) << QPoint(0, 62);
        // The dialog's own odd size counts as much as the owner's: 50 - 150.5 = -100.5 -> -100.
        QTest::newRow("odd dialog, larger than owner") << QRect(0, 0, 100, 100) << QRect(0, 0, 301, 100) << QPoint(-100, 0);
        // Off to the left of the screen: -300 + 50.5 - 50 = -299.5 -> -300; -298.5 -> -298.
        QTest::newRow("negative half below") << QRect(-300, 0, 101, 100) << QRect(0, 0, 100, 100) << QPoint(-300, 0);
        QTest::newRow("negative half above") << QRect(-299, 0, 101, 100) << QRect(0, 0, 100, 100) << QPoint(-298, 0);
        // 0 + 51.5 - 50 = 1.5, which goes to its even neighbour 2.
        QTest::newRow("not a half") << QRect(0, 0, 103, 100) << QRect(0, 0, 100, 100) << QPoint(2, 0);
    }

    void centerOnOwner()
    {
        QFETCH(QRect, owner);
        QFETCH(QRect, dialog);
        QFETCH(QPoint, expected);
        QCOMPARE(CommonDialog::CenterOnOwner(owner, dialog), expected);
        // The result must not depend on the rounding mode someone else left set.
        const int saved = std::fegetround();
        for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            std::fesetround(mode);
            const QPoint got = CommonDialog::CenterOnOwner(owner, dialog);
            // Restored before the comparison, because a failing QCOMPARE returns at once and would
            // leave the odd mode to the tests that follow.
            std::fesetround(saved);
            QCOMPARE(got, expected);
        }
    }

    // The path of an existing file is split into the start folder and the name in the field, so
    // Enter alone returns that same file.
    void oneFileStartsInItsFolderWithTheNameFilledIn()
    {
        Touch(m_folder + "/a.avi");
        Touch(m_folder + "/b.avi");
        QString startFolder, startName;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            startFolder = dialog->directory().absolutePath();
            startName = NameEdit(dialog) ? NameEdit(dialog)->text() : QString();
            QTest::keyClick(NameEdit(dialog), Qt::Key_Return);
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/a.avi");
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(startFolder, m_folder);
        QCOMPARE(startName, QStringLiteral("a.avi"));
        QCOMPARE(result.Cancelled, false);
        QCOMPARE(result.FileCount, qint16(1));
        // FolderPath ends with a slash, so a caller gets the full path by appending a name from
        // FileNames.
        QCOMPARE(result.FolderPath, m_folder + "/");
        QCOMPARE(result.FileNames, QStringList{"a.avi"});
    }

    // Names that quoting, trimming or expansion would damage. Each exists on disk, so it must come
    // back exactly as typed and without the create question.
    void typedNameOfAnExistingFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and shell characters") << "my clip 'x' $1.avi";
        QTest::newRow("inner double quotes") << "say \"hi\" 100%.avi";
        // The quotes belong to the file's name here. An existing file of that literal name wins
        // over reading the quotes as delimiters, which is how severalFilesTyped uses them.
        QTest::newRow("wholly in double quotes") << "\"x\"";
        QTest::newRow("other scripts") << "片段 🎬.avi";
        QTest::newRow("trailing blank") << "end .avi ";
    }

    void typedNameOfAnExistingFile()
    {
        QFETCH(QString, name);
        Touch(m_folder + "/" + name);
        bool asked = false;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            // A tripwire that is not expected to run. If the question does appear, it is noted and
            // rejected instead of staying open.
            ModalDriver::WhenModal(QStringLiteral("CommonDialogCreatePrompt"), [&](QWidget* box) {
                asked = true;
                static_cast<QDialog*>(box)->reject();
            }, 3000);
            TypeAndConfirm(dialog, name);
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/");
        QVERIFY(!asked);
        QCOMPARE(result.FileCount, qint16(1));
        QCOMPARE(result.FolderPath, m_folder + "/");
        QCOMPARE(result.FileNames, QStringList{name});
    }

    // Quoted names separated by a blank form a list. They come back in the order typed, c before
    // a, and the initial b.avi is not among them.
    void severalFilesTyped()
    {
        Touch(m_folder + "/a.avi");
        Touch(m_folder + "/b.avi");
        Touch(m_folder + "/c.avi");
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            TypeAndConfirm(dialog, QStringLiteral("\"c.avi\" \"a.avi\""));
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/b.avi");
        QCOMPARE(result.Cancelled, false);
        QCOMPARE(result.FileCount, qint16(2));
        QCOMPARE(result.FolderPath, m_folder + "/");
        QCOMPARE(result.FileNames, (QStringList{"c.avi", "a.avi"}));
    }

    void severalFilesPickedInTheList()
    {
        // More than the old limit of 200 names, picked with the mouse.
        QStringList expected;
        for (int i = 0; i < 205; ++i) {
            // Zero padding to three digits gives f000.avi to f204.avi, so creation order is also
            // sorted order and the list can be compared directly below.
            const QString name = QStringLiteral("f%1.avi").arg(i, 3, 10, QLatin1Char('0'));
            Touch(m_folder + "/" + name);
            expected.append(name);
        }
        bool listed = false;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            // The list and the detail view share one selection; work in the one shown.
            QAbstractItemView* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            if (!view || !view->isVisible())
                view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!view || !view->isVisible())
                return;
            // Qt's file system model fills in the background. Selecting before the 205 rows are
            // there would pick only those loaded so far.
            listed = QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 205; }, 5000);
            Activate(dialog);
            view->setFocus();
            view->selectAll();
            if (QPushButton* open = OpenButton(dialog))
                open->click();
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/f000.avi");
        QVERIFY(listed);
        QCOMPARE(result.Cancelled, false);
        QCOMPARE(result.FileCount, qint16(205));
        QCOMPARE(result.FolderPath, m_folder + "/");
        QStringList names = result.FileNames;
        // The order of a selection is not part of what is tested, so the names are sorted before
        // comparing.
        names.sort();
        QCOMPARE(names, expected);
    }

    // For a file directly in the root the folder part is a single slash, not an empty string or a
    // doubled one.
    void fileInTheRootFolder()
    {
        QString name;
        // An existing file is preferred, since ordinary accounts can rarely create one in the
        // root. The first entry will do.
        for (const QString& entry : QDir("/").entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            name = entry;
            break;
        }
        QString created;
        if (name.isEmpty()) {
            // The process id keeps test runs going on at the same time from using the same name.
            name = QStringLiteral("trelvano-tst-%1.avi").arg(::getpid());
            QFile file("/" + name);
            if (!file.open(QIODevice::WriteOnly))
                QSKIP("no file in / and / is not writable");
            created = "/" + name;
        }
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            // The typed path is absolute, so it does not matter where the dialog starts for the
            // empty initial path.
            TypeAndConfirm(dialog, "/" + name);
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, QString());
        // Removed before the checks, as a failing QCOMPARE would leave the function and cleanup
        // empties only m_folder.
        if (!created.isEmpty())
            QFile::remove(created);
        QCOMPARE(result.FileCount, qint16(1));
        QCOMPARE(result.FolderPath, QStringLiteral("/"));
        QCOMPARE(result.FileNames, QStringList{name});
    }

    void cancel()
    {
        Touch(m_folder + "/a.avi");
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            // A valid name is in the field when Escape arrives, which shows that cancelling drops
            // it and returns a result without folder or names.
            NameEdit(dialog)->setText(QStringLiteral("a.avi"));
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/a.avi");
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(result.Cancelled, true);
        QCOMPARE(result.FileCount, qint16(0));
        QVERIFY(result.FileNames.isEmpty());
        QVERIFY(result.FolderPath.isEmpty());
    }

    // Enter and the Open button are separate ways to accept, and both must lead through the
    // question.
    void newNameAcceptedAfterTheQuestion_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Enter in the name field") << false;
        QTest::newRow("the Open button") << true;
    }

    void newNameAcceptedAfterTheQuestion()
    {
        QFETCH(bool, byButton);
        QString question;
        bool buttonEnabled = false;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            // Registered before the name is confirmed, because confirming does not return until
            // the question has been answered.
            ModalDriver::WhenModal(QStringLiteral("CommonDialogCreatePrompt"), [&](QWidget* w) {
                auto* box = static_cast<QMessageBox*>(w);
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            });
            if (byButton) {
                Activate(dialog);
                NameEdit(dialog)->setFocus();
                // keyClicks adds to what the field holds, so the expected result also needs the
                // field to start empty for an initial path ending in a slash.
                QTest::keyClicks(NameEdit(dialog), QStringLiteral("new clip.mp4"));
                // A disabled button ignores the click, so its state is read first: Open has to be
                // usable for a name that has no file yet.
                buttonEnabled = OpenButton(dialog) && OpenButton(dialog)->isEnabled();
                QTest::mouseClick(OpenButton(dialog), Qt::LeftButton);
            } else {
                TypeAndConfirm(dialog, QStringLiteral("new clip.mp4"));
            }
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/");
        if (byButton)
            QVERIFY(buttonEnabled);
        QCOMPARE(ModalDriver::Fired(), 2);
        QVERIFY2(question.contains("new clip.mp4") && question.contains("does not exist"), qPrintable(question));
        QCOMPARE(result.Cancelled, false);
        QCOMPARE(result.FileCount, qint16(1));
        QCOMPARE(result.FolderPath, m_folder + "/");
        QCOMPARE(result.FileNames, QStringList{"new clip.mp4"});
        // The dialog only names the file; making it is the caller's affair.
        QVERIFY(!QFile::exists(m_folder + "/new clip.mp4"));
    }

    void newNameRefusedKeepsTheDialogOpen()
    {
        bool stillOpen = false;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            ModalDriver::WhenModal(QStringLiteral("CommonDialogCreatePrompt"), [&](QWidget* w) {
                static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
            });
            TypeAndConfirm(dialog, QStringLiteral("missing.mp4"));
            // The No has already been given here, so this shows whether the refusal led back to
            // the dialog.
            stillOpen = dialog->isVisible();
            // Closes the dialog by hand, since after the refusal nothing else would let
            // ShowOpenDialog return.
            static_cast<QDialog*>(dialog)->reject();
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/");
        QCOMPARE(ModalDriver::Fired(), 2);
        QVERIFY(stillOpen);
        QCOMPARE(result.Cancelled, true);
        QCOMPARE(result.FileCount, qint16(0));
    }

    // The first Enter moves the dialog into sub and leaves it open; the second returns a file.
    // FolderPath then names the folder entered, not the one the dialog started in.
    void typedFolderIsEnteredNotReturned()
    {
        QVERIFY(QDir(m_folder).mkdir("sub"));
        Touch(m_folder + "/sub/inner.avi");
        QString folderAfterEnter;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            TypeAndConfirm(dialog, QStringLiteral("sub"));
            folderAfterEnter = dialog->directory().absolutePath();
            TypeAndConfirm(dialog, QStringLiteral("inner.avi"));
        });
        const OpenFileResult result = CommonDialog::ShowOpenDialog(&m_owner, m_folder + "/");
        QCOMPARE(folderAfterEnter, m_folder + "/sub");
        QCOMPARE(result.FileCount, qint16(1));
        QCOMPARE(result.FolderPath, m_folder + "/sub/");
        QCOMPARE(result.FileNames, QStringList{"inner.avi"});
    }

    // When the folder part does not exist the field shows the full path, not just x.avi, so the
    // user can see and correct it.
    void initialNameInMissingFolderIsKeptWhole()
    {
        const QString initial = m_folder + "/no such folder/x.avi";
        QString shown;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            shown = NameEdit(dialog)->text();
            static_cast<QDialog*>(dialog)->reject();
        });
        CommonDialog::ShowOpenDialog(&m_owner, initial);
        QCOMPARE(shown, initial);
    }

    void centredOverItsOwnerWhenShown_data()
    {
        QTest::addColumn<bool>("childOwner");
        QTest::addColumn<QRect>("ownerGeometry");
        QTest::newRow("window") << false << QRect(100, 80, 621, 501);
        QTest::newRow("window, even sizes") << false << QRect(40, 60, 800, 600);
        // A child's geometry is relative to its window: with the window at 200, 150 the row lies
        // at 213, 391 on the screen.
        QTest::newRow("row inside a window") << true << QRect(13, 241, 611, 27);
    }

    void centredOverItsOwnerWhenShown()
    {
        QFETCH(bool, childOwner);
        QFETCH(QRect, ownerGeometry);
        QWidget window;
        QWidget* owner = &window;
        if (childOwner) {
            window.setGeometry(200, 150, 640, 400);
            // Created before the window is shown, so it appears along with it; the parent deletes
            // it when the window goes out of scope.
            owner = new QWidget(&window);
            owner->setGeometry(ownerGeometry);
        } else {
            window.setGeometry(ownerGeometry);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A child has no frame, so its own rectangle in screen coordinates counts. A top-level
        // window counts with its frame and title bar.
        const QRect ownerOuter = childOwner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size())
                                            : window.frameGeometry();
        QPoint placed, expected;
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* dialog) {
            const QRect outer = dialog->frameGeometry();
            placed = outer.topLeft();
            // The rounding is covered by centerOnOwner. This checks which two rectangles are used
            // and that the dialog really appears at the result.
            expected = CommonDialog::CenterOnOwner(ownerOuter, outer);
            static_cast<QDialog*>(dialog)->reject();
        });
        CommonDialog::ShowOpenDialog(owner, QString());
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(placed, expected);
    }

    // Runs after a failed test too. It removes the entries but keeps the folder itself, which
    // m_dir holds for the whole run.
    void cleanup()
    {
        m_owner.hide();
        for (const QString& entry : QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            QFileInfo info(m_folder + "/" + entry);
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }

private:
    QTemporaryDir m_dir;
    // Canonical path of m_dir, without a trailing slash; tests add one before a name.
    QString m_folder;
    // A QWidget needs a running QApplication. It can be a member because QTEST_MAIN creates the
    // application before the test object.
    QWidget m_owner;
};

QTEST_MAIN(TestCommonDialog)
#include "tst_common_dialog.moc"
