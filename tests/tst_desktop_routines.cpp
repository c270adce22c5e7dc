// The routines of ModCommonRoutine that reach widgets or the desktop: list filling
// and the file manager.

#include <QComboBox>
#include <QtTest>

#include "DesktopRoutines.h"
#include "RecordingDesktop.h"

using namespace ModCommonRoutine;

namespace {

// Reads the rows by index, so comparing the result checks order and duplicates as well as content.
QStringList Items(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

// Keeps the owner window that the file manager request came with.
class OwnerRecordingDesktop : public RecordingDesktop {
public:
    QList<QWidget*> owners;
    void SelectInFileManager(QWidget* owner, const QString& path, const NoAnswer& nobodyAnswered = {}) override
    {
        owners.append(owner);
        // Passing the call on keeps the base class's own record, from which fileManager() reads
        // selectedFiles.
        RecordingDesktop::SelectInFileManager(owner, path, nobodyAnswered);
    }
};

} // namespace

class TestDesktopRoutines : public QObject {
    Q_OBJECT

private slots:
    void fillCombo_data();
    void fillCombo();
    void fillSortedCombo_data();
    void fillSortedCombo();

    void fileManager();
};

void TestDesktopRoutines::fillCombo_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty piece kept") << "a||||b" << QStringList{"a", "", "b"};
    // Splitting an empty string in Qt gives one empty piece, so this row pins the special case: no
    // item at all, not one blank item.
    QTest::newRow("empty text leaves the box empty") << "" << QStringList{};
    QTest::newRow("no separator, one item") << "640*480" << QStringList{"640*480"};
    QTest::newRow("trailing separator") << "a||" << QStringList{"a", ""};
    QTest::newRow("only a separator") << "||" << QStringList{"", ""};
    QTest::newRow("single bars are text") << "a|b||c" << QStringList{"a|b", "c"};
    // Separators are taken from the left: the first two bars split, and the third is left over as
    // the start of "|b".
    QTest::newRow("three bars") << "a|||b" << QStringList{"a", "|b"};
    QTest::newRow("order kept, not sorted") << "b||A||a" << QStringList{"b", "A", "a"};
}

void TestDesktopRoutines::fillCombo()
{
    QFETCH(QString, list);
    QFETCH(QStringList, items);

    for (const bool editable : {true, false}) {
        QComboBox box;
        box.setEditable(editable);
        // The old rows must be gone afterwards; a fill that appended would leave "old1" and "old2"
        // in front of the expected items.
        box.addItems({"old1", "old2"});
        if (editable)
            box.setEditText("typed");
        FillComboFromList(&box, list);
        QCOMPARE(Items(box), items);
        QCOMPARE(box.currentText(), QString()); // cleared, and adding sets no text
        // Qt makes the first row current when rows go into an empty combo box, so -1 holds only if
        // the fill prevents or undoes that.
        QCOMPARE(box.currentIndex(), -1);
    }
    FillComboFromList(nullptr, list); // no box, nothing to do
}

void TestDesktopRoutines::fillSortedCombo_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    // "A" and "a" compare as equal and keep their order from the list, so the sort has to be
    // stable.
    QTest::newRow("case ignored, equal ones in order") << "b||A||c||a" << QStringList{"A", "a", "b", "c"};
    // A case-sensitive sort would put "MJPEG" first, since capitals come before small letters.
    QTest::newRow("codec names") << "mpeg4||libx264||MJPEG||ffv1" << QStringList{"ffv1", "libx264", "MJPEG", "mpeg4"};
    QTest::newRow("empty piece first") << "b||||a" << QStringList{"", "a", "b"};
    QTest::newRow("empty text") << "" << QStringList{};
}

void TestDesktopRoutines::fillSortedCombo()
{
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    QComboBox box;
    box.setEditable(true);
    FillComboFromList(&box, list, true);
    QCOMPARE(Items(box), items);
    QCOMPARE(box.currentText(), QString());

    // Unsorted through the same overload.
    FillComboFromList(&box, "b||a", false);
    // The box still holds the rows of the sorted fill, so this also shows that a second fill
    // replaces them.
    QCOMPARE(Items(box), (QStringList{"b", "a"}));
}

void TestDesktopRoutines::fileManager()
{
    // The routines are handed no desktop, so the recorder has to exist before they are called.
    OwnerRecordingDesktop desktop;
    QWidget owner;
    OpenFolderInExplorer("/home/me/My Videos/");
    SelectInExplorer(&owner, "/home/me/My Videos/a \"b\".avi");
    QCOMPARE(desktop.openedFolders, QStringList{"/home/me/My Videos/"});
    QCOMPARE(desktop.selectedFiles, QStringList{"/home/me/My Videos/a \"b\".avi"});
    // A single owner is recorded for two calls: opening a folder does not go through
    // SelectInFileManager.
    QCOMPARE(desktop.owners, QList<QWidget*>{&owner});
    QVERIFY(desktop.startedDetached.isEmpty());
}

QTEST_MAIN(TestDesktopRoutines)
#include "tst_desktop_routines.moc"
