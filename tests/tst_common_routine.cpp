// The shared routines: settings under joined keys, byte and text file routines on
// real files and folders, the file test, path parts.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "AppState.h"
#include "FileBytes.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"

using namespace ModCommonRoutine;

using FileBytes::ReadAll;
using FileBytes::WriteAll;

namespace {

// Each digit equals its own offset, so an expected result shows directly which positions were read
// or overwritten.
const QByteArray kTen = "0123456789";

} // namespace

// Each test and data row gets a fresh folder and reset settings. Files are prepared and checked
// with ReadAll and WriteAll from FileBytes, so a routine under test is not judged by its own
// counterpart.
class TestCommonRoutine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settings();
    void settingKeysAreJoinedUnescaped();

    void readBytes_data();
    void readBytes();
    void readBytesOfFifoDoesNotBlock();
    void writeBytes_data();
    void writeBytes();
    void writeBytesRefusals_data();
    void writeBytesRefusals();
    void writeText_data();
    void writeText();
    void writeTextRefusesReadOnlyAndFolders();

    void fileExists_data();
    void fileExists();
    void removeEmptyFile_data();
    void removeEmptyFile();
    void pathParts_data();
    void pathParts();

private:
    // Created in init and deleted in cleanup, so Path may be used only between the two and not in
    // the _data slots, which run before init.
    QTemporaryDir* m_dir = nullptr;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
};

void TestCommonRoutine::init()
{
    // The settings live in state shared by the whole process, so values written by one test would
    // otherwise be seen by the next.
    AppState::Reset();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestCommonRoutine::cleanup()
{
    // Destroying the QTemporaryDir also deletes the folder on disk with what the test left in it.
    delete m_dir;
    m_dir = nullptr;
}

void TestCommonRoutine::settings()
{
    // Nothing is stored under this key yet, so the default comes back.
    QCOMPARE(ReadSetting("Converter", "Options", "AutoPlay", "0"), QString("0"));
    WriteSetting("Converter", "Options", "AutoPlay", "1");
    QCOMPARE(ReadSetting("Converter", "Options", "AutoPlay", "0"), QString("1"));
    // Lookups ignore case in all three parts of the key.
    QCOMPARE(ReadSetting("converter", "OPTIONS", "autoplay", "0"), QString("1"));
    WriteSetting("Converter", "Options", "AutoPlay", "");
    QCOMPARE(ReadSetting("Converter", "Options", "AutoPlay", "0"), QString("")); // stored empty, not the default

    WriteSetting("Converter", "Form", "Input", "/a/in.avi");
    WriteSetting("CONVERTER", "form", "INPUT", "/a/other.avi"); // replaces in place
    const NameValueCollection& settings = AppState::ConverterSettings();
    // Two keys after four writes, in the order first written. The write in other case changed the
    // value but kept the first spelling.
    QCOMPARE(settings.Keys(), (QStringList{"Converter_Options_AutoPlay", "Converter_Form_Input"}));
    QCOMPARE(settings.Item("Converter_Form_Input"), QString("/a/other.avi"));
    QVERIFY(settings.FileName().isEmpty()); // memory only; nothing written
}

// The parts are joined with underscores, so A_B, C, D and A, B_C, D both become A_B_C_D and share
// one entry. Parts that contain an underscore can therefore collide.
void TestCommonRoutine::settingKeysAreJoinedUnescaped()
{
    WriteSetting("A_B", "C", "D", "first");
    QCOMPARE(ReadSetting("A", "B_C", "D", "default"), QString("first"));
    QCOMPARE(AppState::ConverterSettings().Keys(), QStringList{"A_B_C_D"});
}

// The last column is what the caller's array holds afterwards: the bytes read on success, its old
// content on failure.
void TestCommonRoutine::readBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty file") << QByteArray() << 0 << true << QByteArray();
    QTest::newRow("whole file") << kTen << 0 << true << kTen;
    QTest::newRow("from an offset") << kTen << 4 << true << QByteArray("456789");
    // Offset 10 in a ten-byte file is still valid and reads nothing, which empties the array.
    // Offset 11 in the next row is refused.
    QTest::newRow("offset at the length") << kTen << 10 << true << QByteArray();
    QTest::newRow("offset past the length") << kTen << 11 << false << QByteArray("untouched");
    QTest::newRow("negative offset") << kTen << -1 << false << QByteArray("untouched");
    // The length is given because the data starts with a zero byte, where a plain literal would
    // end. The line end in it must not be translated.
    QTest::newRow("binary bytes") << QByteArray("\0\xff\r\n\x80", 5) << 0 << true << QByteArray("\0\xff\r\n\x80", 5);
}

void TestCommonRoutine::readBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(int, offset);
    QFETCH(bool, result);
    QFETCH(QByteArray, bytes);

    WriteAll(Path("r.bin"), content);
    // A starting value that no row has as file content, so a failure that left the array alone
    // differs from a success that emptied it.
    QByteArray got("untouched");
    QCOMPARE(ReadBytesFromFile(Path("r.bin"), got, offset), result);
    QCOMPARE(got, bytes);
    // Reading must leave the file as it was.
    QCOMPARE(ReadAll(Path("r.bin")), content);

    QByteArray other("untouched");
    // A folder, a missing file and an empty path are refused even at offset 0.
    QVERIFY(!ReadBytesFromFile(m_dir->path(), other, 0));
    QVERIFY(!ReadBytesFromFile(Path("missing.bin"), other, 0));
    QVERIFY(!ReadBytesFromFile(QString(), other, 0));
}

void TestCommonRoutine::readBytesOfFifoDoesNotBlock()
{
    const QString fifo = Path("pipe");
    // Nobody opens the other end of this pipe, so an ordinary blocking open would wait for ever.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    QVERIFY(!ReadBytesFromFile(fifo, got, 0));
    NameValueCollection store;
    store.setFileName(fifo);
    QVERIFY(!store.LoadContents());
    // The writers are held to the same rule as the readers: a pipe is refused, not waited for.
    QVERIFY(!WriteBytesToFile(fifo, "x", true, -1, -1));
    QVERIFY(!WriteTextToFile(fifo, "x"));
    QVERIFY(timer.elapsed() < 5000); // returned at all: opening a FIFO would wait for a peer
}

// With replace the old content goes and the offset is ignored. Without it the bytes are laid over
// the file from the offset, where -1 means the end. A count of -1 means the whole array.
void TestCommonRoutine::writeBytes_data()
{
    QTest::addColumn<QByteArray>("before"); // "<none>": no file
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("after");

    const QByteArray none = "<none>";
    QTest::newRow("replace ignores the offset") << QByteArray(100, 'x') << QByteArray("abc") << true << 50 << -1 << QByteArray("abc");
    // Replace with count 0 still drops the old content. Without replace, as in a later row, count
    // 0 changes nothing.
    QTest::newRow("replace with count 0 empties") << kTen << QByteArray("abc") << true << -1 << 0 << QByteArray();
    QTest::newRow("replace creates") << none << QByteArray("abc") << true << -1 << -1 << QByteArray("abc");
    QTest::newRow("append at -1") << kTen << QByteArray("abc") << false << -1 << -1 << QByteArray("0123456789abc");
    // Offsets 2 to 4 are overwritten, and 56789 stays because the file is not cut after the write.
    QTest::newRow("overwrite inside keeps the rest") << kTen << QByteArray("abc") << false << 2 << -1 << QByteArray("01abc56789");
    // Two of the five bytes fall on 8 and 9 and three extend the file, so it grows from 10 to 13
    // bytes.
    QTest::newRow("overwrite past the end grows") << kTen << QByteArray("abcde") << false << 8 << -1 << QByteArray("01234567abcde");
    QTest::newRow("count shorter than the array") << kTen << QByteArray("abcde") << false << 0 << 2 << QByteArray("ab23456789");
    QTest::newRow("count 0 keeps an existing file") << kTen << QByteArray("abc") << false << 3 << 0 << kTen;
    QTest::newRow("new file at -1 starts at 0") << none << QByteArray("abc") << false << -1 << -1 << QByteArray("abc");
    // The gap from 0 to 3 is filled with zero bytes, giving 4 + 3 = 7. The length is explicit
    // because the expected data begins with zeros.
    QTest::newRow("new file at an offset is zero-filled") << none << QByteArray("abc") << false << 4 << -1
                                                         << QByteArray("\0\0\0\0abc", 7);
    QTest::newRow("empty array") << kTen << QByteArray() << false << -1 << -1 << kTen;
}

void TestCommonRoutine::writeBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, replace);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(QByteArray, after);

    const QString path = Path("w.bin");
    // The marker row writes nothing, and as the folder is new for each row, the file really is
    // absent.
    if (before != "<none>")
        WriteAll(path, before);
    QVERIFY(WriteBytesToFile(path, bytes, replace, offset, count));
    QCOMPARE(ReadAll(path), after);
}

// The array passed is always abc, three bytes long, so a count of 4 asks for one byte too many.
void TestCommonRoutine::writeBytesRefusals_data()
{
    QTest::addColumn<QString>("target"); // "file" (10 bytes), "readonly", "folder", "nofolder"
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");

    QTest::newRow("count past the array") << "file" << false << 0 << 4;
    // The count has to be checked before the file is emptied, since the ten old bytes must survive
    // the refusal.
    QTest::newRow("count past the array, replace") << "file" << true << 0 << 4;
    // -1 is the only negative value with a meaning, for the count as for the offset in the next
    // row.
    QTest::newRow("count below -1") << "file" << false << 0 << -2;
    QTest::newRow("offset below -1") << "file" << false << -2 << -1;
    QTest::newRow("folder, replace") << "folder" << true << -1 << -1;
    QTest::newRow("folder, no replace") << "folder" << false << -1 << -1;
    QTest::newRow("missing folder") << "nofolder" << false << -1 << -1;
    QTest::newRow("read-only file, replace") << "readonly" << true << -1 << -1;
    QTest::newRow("read-only file, no replace") << "readonly" << false << 0 << -1;
}

void TestCommonRoutine::writeBytesRefusals()
{
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(int, offset);
    QFETCH(int, count);

    QString path = Path("w.bin");
    if (target == "folder")
        path = m_dir->path();
    else if (target == "nofolder")
        path = Path("no/such/w.bin");
    else
        WriteAll(path, kTen);
    if (target == "readonly")
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));

    QVERIFY(!WriteBytesToFile(path, "abc", replace, offset, count));
    // A refused write leaves the content whole, not shortened or partly overwritten. The read-only
    // file can still be read for this check.
    if (target == "file" || target == "readonly")
        QCOMPARE(ReadAll(path), kTen);
    if (target == "folder")
        QVERIFY(QFileInfo(path).isDir());
    // The missing folders are not created on the way, so even the topmost one must be absent.
    if (target == "nofolder")
        QVERIFY(!QFileInfo::exists(Path("no")));
}

// Text is stored as cp1252 without a byte order mark, and line ends are written as they are.
void TestCommonRoutine::writeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty text over 100 bytes") << QString() << QByteArray();
    QTest::newRow("ASCII and line ends") << QString("a\r\nb\n") << QByteArray("a\r\nb\n");
    // The euro sign becomes 80, U+0178 becomes 9F and U+2122 becomes 99. U+0081 has no assigned
    // character in cp1252 and is written as the byte 81.
    QTest::newRow("cp1252, one byte a character")
        << QString::fromUtf8("\u20ac\u00e9\u0178\u2122\u0081") << QByteArray("\x80\xe9\x9f\x99\x81");
    // The emoji takes two QChar units in a QString yet yields one question mark, so replacement
    // goes by character and the result has four bytes.
    QTest::newRow("outside cp1252 becomes a question mark")
        << QString::fromUtf8("a\u4E2D\U0001F600b") << QByteArray("a??b");
}

void TestCommonRoutine::writeText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const QString path = Path("t.txt");
    // The old content is longer than any of the new texts, so a write that did not replace the
    // file would leave a tail of x.
    WriteAll(path, QByteArray(100, 'x'));
    QVERIFY(WriteTextToFile(path, text));
    QCOMPARE(ReadAll(path), bytes);
    // Replaced by renaming a complete copy: nothing is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.txt"});
}

void TestCommonRoutine::writeTextRefusesReadOnlyAndFolders()
{
    const QString path = Path("ro.txt");
    WriteAll(path, "old");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    // Renaming over a file needs write permission on its folder only, so the rename alone would
    // not stop this. The refusal has to come from the file's own permissions.
    QVERIFY(!WriteTextToFile(path, "new"));
    QCOMPARE(ReadAll(path), QByteArray("old"));
    QVERIFY(!WriteTextToFile(m_dir->path(), "new"));
    QVERIFY(!WriteTextToFile(Path("missing/x.txt"), "new"));
    QVERIFY(!WriteTextToFile(QString(), "new"));
    // A file that does not exist yet is no obstacle, provided its folder does.
    QVERIFY(WriteTextToFile(Path("created.txt"), "new"));
    QCOMPARE(ReadAll(Path("created.txt")), QByteArray("new"));
}

void TestCommonRoutine::fileExists_data()
{
    // Rows carry a keyword instead of a path because the temporary folder does not exist yet when
    // this slot runs. The test maps the keyword to a path.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("exists");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("empty file") << "emptyfile" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("empty path") << "empty" << false;
    // Links are followed: the answer depends on the target, so a link to a folder and one without
    // a target both count as no file.
    QTest::newRow("link to a file") << "filelink" << true;
    QTest::newRow("link to a folder") << "folderlink" << false;
    QTest::newRow("dangling link") << "dangling" << false;
    QTest::newRow("name with blanks and quotes") << "odd" << true;
}

void TestCommonRoutine::fileExists()
{
    QFETCH(QString, what);
    QFETCH(bool, exists);

    WriteAll(Path("f.bin"), kTen);
    WriteAll(Path("e.bin"), QByteArray());
    QVERIFY(QDir().mkpath(Path("sub")));
    QVERIFY(QFile::link(Path("f.bin"), Path("fl")));
    QVERIFY(QFile::link(Path("sub"), Path("dl")));
    // The target gone is never created. On Unix a symbolic link can be made without it.
    QVERIFY(QFile::link(Path("gone"), Path("dangle")));
    WriteAll(Path("a \"b\" $(c).avi"), kTen);

    // A keyword missing from this table would yield an empty string and so test the empty path
    // instead.
    const QHash<QString, QString> paths{
        {"file", Path("f.bin")}, {"emptyfile", Path("e.bin")}, {"folder", Path("sub")},
        {"missing", Path("none")}, {"empty", QString()}, {"filelink", Path("fl")},
        {"folderlink", Path("dl")}, {"dangling", Path("dangle")}, {"odd", Path("a \"b\" $(c).avi")}};
    QCOMPARE(FileExists(paths.value(what)), exists);
}

void TestCommonRoutine::removeEmptyFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("removed");
    QTest::newRow("empty file") << "emptyfile" << true;
    QTest::newRow("file with bytes") << "file" << false;
    // Unlike FileExists, this routine looks at the link itself, which is not an empty regular
    // file.
    QTest::newRow("link to an empty file") << "emptylink" << false;
    QTest::newRow("empty folder") << "folder" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("empty path") << "empty" << false;
}

// Only an empty regular file goes; a link to one stays, and so does its target.
void TestCommonRoutine::removeEmptyFile()
{
    QFETCH(QString, what);
    QFETCH(bool, removed);
    WriteAll(Path("f.bin"), kTen);
    WriteAll(Path("e.bin"), QByteArray());
    QVERIFY(QDir().mkpath(Path("sub")));
    QVERIFY(QFile::link(Path("e.bin"), Path("el")));
    const QHash<QString, QString> paths{{"file", Path("f.bin")}, {"emptyfile", Path("e.bin")},
                                        {"emptylink", Path("el")}, {"folder", Path("sub")},
                                        {"missing", Path("none")}, {"empty", QString()}};
    const QString path = paths.value(what);
    QCOMPARE(RemoveEmptyFile(path), removed);
    // exists() follows links, so isSymLink() is needed to notice a link whose target has gone. The
    // missing and empty paths are left out, because nothing was removed there and yet nothing
    // exists.
    if (!path.isEmpty() && what != "missing")
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    QCOMPARE(QFileInfo::exists(Path("f.bin")), true);
    // Of these rows only the one that names e.bin itself may remove it. This catches a removal
    // that went through the link el.
    QCOMPARE(QFileInfo::exists(Path("e.bin")), what != "emptyfile");
}

// The folder part runs up to and including the last separator, and the name part is what follows
// it.
void TestCommonRoutine::pathParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    QTest::newRow("windows path") << "C:\\a\\b.avi" << QChar('\\') << "C:\\a\\" << "b.avi";
    // Without a separator both parts are the whole text, so a caller cannot take a non-empty
    // folder part as proof that a folder was given.
    QTest::newRow("bare name") << "b.avi" << QChar('\\') << "b.avi" << "b.avi";
    QTest::newRow("ends with the separator") << "C:\\a\\" << QChar('\\') << "C:\\a\\" << "";
    QTest::newRow("posix path") << "/home/me/in file.avi" << QChar('/') << "/home/me/" << "in file.avi";
    QTest::newRow("root") << "/x" << QChar('/') << "/" << "x";
    QTest::newRow("other separator absent") << "/home/me/x" << QChar('\\') << "/home/me/x" << "/home/me/x";
    QTest::newRow("empty") << "" << QChar('/') << "" << "";
    // The separator is matched by case. Ignoring case would split at the later x and give aXbx and
    // c.
    QTest::newRow("exact comparison") << "aXbxc" << QChar('X') << "aX" << "bxc";
}

void TestCommonRoutine::pathParts()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    // When the separator occurs, folder and name joined give the text again. When it does not,
    // joining them would double it.
    QCOMPARE(GetFolderPart(text, separator), folder);
    QCOMPARE(GetNamePart(text, separator), name);
}

QTEST_MAIN(TestCommonRoutine)
#include "tst_common_routine.moc"
