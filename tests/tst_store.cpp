// The name/value store: its file format read and written, the order and case rules of
// names, lookups with defaults, and how saving treats the file on disk.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "AppError.h"
#include "FileBytes.h"
#include "FileIdentity.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"
#include "StoreLines.h"

using FileBytes::ReadAll;
using FileBytes::WriteAll;

namespace {

// The result of LoadContents is dropped here, so a load that fails hands back an empty store.
// Callers notice a failure only through their own checks on keys, values or Count. The file name
// has to be set first, since LoadContents reads whatever name the store holds at that moment.
NameValueCollection Loaded(const QString& path)
{
    NameValueCollection store;
    store.setFileName(path);
    store.LoadContents();
    return store;
}

// The keys drive the loop, so values must hold at least as many items as keys. Keys that differ
// only in case end up as one entry, because setItem assigns to the name already there.
NameValueCollection Filled(const QStringList& keys, const QStringList& values)
{
    NameValueCollection store;
    for (int i = 0; i < keys.size(); ++i)
        store.setItem(keys[i], values[i]);
    return store;
}

// The character U+0001. A raw pair of them reads back as one backslash, so the tests put it beside
// backslashes and beside itself to see that neither is mistaken for the other.
const QChar kOne(1);
const QString kHan = QString::fromUtf8("\u4E2D");       // outside code page 1252
const QString kEmoji = QString::fromUtf8("\U0001F600");  // outside the BMP too
const QString kCyrillic = QString::fromUtf8("\u0412\u0438\u0434\u0435\u043E");

// A file size limit makes writes past it fail as a full disk would, without needing
// a small file system or the rights to mount one.
class FileSizeLimit {
public:
    // The limit and the signal handler belong to the whole process, so every regular file written
    // meanwhile is under the limit, a redirected test log included. Keep the object in a scope
    // that holds little more than the save under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // SIGXFSZ ends the process by default when a write passes the limit. Once it is ignored,
        // the write call returns an error instead, which is the failure the store has to handle.
        // This must happen before the limit takes effect.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from the old limits keeps the hard limit as it was. Only the soft one is
        // lowered, so an ordinary user may raise it again in the destructor.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit goes back before the handler does. The other order would leave a moment in which a
    // write past the limit meets the default action and ends the test run.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // False means setrlimit refused, and the save would then run with no limit at all. Check this
    // before relying on a failed write.
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// QtTest runs the private slots as tests, taking the rows for a function from the slot of the same
// name ending in _data. Before each row it calls init, which gives that row a new, empty m_case,
// while m_dir lasts for the whole run. Most functions set up a file, drive a NameValueCollection
// through load, change and save, then compare the raw bytes on disk and often a second store
// loaded from them. A failed check returns from the function at once, so permissions changed on a
// folder are put back before the checks on the outcome.
class TestStore : public QObject {
    Q_OBJECT

private slots:
    void init();

    void reading_data();
    void reading();
    void writing_data();
    void writing();
    void roundTrip_data();
    void roundTrip();
    void plainWriterFilesReadBackAsWritten();
    void everyCp1252ByteSurvives();
    void longLineLoads();
    void skippedLinesAreToldWithFileAndLine();
    void aFileOfJunkIsToldInFewLines();

    void assigningKeepsPositionAndFirstSpelling();
    void itemByPositionAndByName();
    void positionBelowOneIsAnError_data();
    void positionBelowOneIsAnError();
    void removeShiftsLaterEntriesAndRefusesAbsentOnes();
    void getItemDefaults();

    void loadFailuresKeepTheStore_data();
    void loadFailuresKeepTheStore();
    void reloadReplacesUnsavedChanges();
    void emptyStoreWritesZeroBytes();
    void autoSaveWritesAfterEveryAssignment();
    void readOnlyFileIsLeftAlone();
    void readOnlyFolderWritesTheFileInPlace();
    void saveOntoFolderOrMissingFolderFails();
    void failedWriteLeavesTheOldFileWhole();
    void saveKeepsPermissions();

    void encodingOfTheFileIsKept_data();
    void encodingOfTheFileIsKept();
    void codePageTextThatReadsAsUtf8IsWrittenAsUtf8();
    void hardLinksAndSymlinksAreKept_data();
    void hardLinksAndSymlinksAreKept();
    void failedInPlaceWritePutsTheOldBytesBack();
    void failedSaveSaysWhy_data();
    void failedSaveSaysWhy();
    void aFileWithoutAnyEntryIsNotReplaced_data();
    void aFileWithoutAnyEntryIsNotReplaced();

    void mergeKeepsWhatOthersWrote();
    void mergeAppliesOnlyThisStoresChanges();
    void mergeKeepsLinesAppendedWithOtherLineEnds();
    void mergeOfAnUnreadableFileWritesNothing();
    void mergeWaitsForTheLock();

private:
    // Files made here stay for all later tests. A test either uses a name of its own or overwrites
    // what it finds. A file left read-only here, as MyCliplist.ini is by one test, would get in
    // the way of another test using that name, so the merge tests take theirs from CasePath.
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // A folder of the current test function alone.
    std::unique_ptr<QTemporaryDir> m_case;
    // Valid only once init has run, since m_case is null until then.
    QString CasePath(const QString& name) const { return m_case->filePath(name); }
};

void TestStore::init()
{
    QVERIFY(m_dir.isValid());
    // Assigning the new folder destroys the previous QTemporaryDir, which deletes its folder and
    // contents. That removal needs write permission on the subfolders, one more reason for tests
    // to restore the modes they change.
    m_case = std::make_unique<QTemporaryDir>();
    QVERIFY(m_case->isValid());
}

void TestStore::reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    // Line syntax.
    QTest::newRow("two entries around a comment, CR LF")
        << QByteArray("A = \"1\"\r\n# a comment\r\nB = \"2\"\r\n") << QStringList{"A", "B"} << QStringList{"1", "2"};
    QTest::newRow("blank, space-only and no-equals lines skipped")
        << QByteArray("\r\n    \r\nno equals here\r\nA = \"1\"\r\n") << QStringList{"A"} << QStringList{"1"};
    // Spaces outside the quotes are trimmed and those inside kept, so the value here is two
    // spaces, v, two spaces. Spaces within the name stay too.
    QTest::newRow("spaces around name, equals and value")
        << QByteArray("   My Name   =    \"  v  \"   \r\n") << QStringList{"My Name"} << QStringList{"  v  "};
    // Only the first equals sign splits the line. The rest, x=y = "z", does not begin with a
    // quote, so it is an unquoted value and keeps its quotes.
    QTest::newRow("later equals belong to the value")
        << QByteArray("A = x=y = \"z\"\r\n") << QStringList{"A"} << QStringList{"x=y = \"z\""};
    // Escapes count only inside quotes. Here the \n of C:\new stays a backslash and an n instead
    // of becoming a line feed.
    QTest::newRow("unquoted value taken as it stands")
        << QByteArray("P = C:\\new\r\n") << QStringList{"P"} << QStringList{"C:\\new"};
    QTest::newRow("equals with nothing after it")
        << QByteArray("A =\r\n") << QStringList{"A"} << QStringList{""};
    QTest::newRow("two double quotes give empty text")
        << QByteArray("A = \"\"\r\n") << QStringList{"A"} << QStringList{""};
    QTest::newRow("inner double quote kept")
        << QByteArray("A = \"say \"hi\" now\"\r\n") << QStringList{"A"} << QStringList{"say \"hi\" now"};
    // A value that begins with a quote loses its first and last characters, whatever the last one
    // is. From "abc without a closing quote, the opening quote and the c go, leaving ab.
    QTest::newRow("missing closing quote loses the last character")
        << QByteArray("A = \"abc\r\n") << QStringList{"A"} << QStringList{"ab"};

    // Escapes.
    QTest::newRow("two backslashes and n give backslash and n")
        << QByteArray("A = \"\\\\n\"\r\n") << QStringList{"A"} << QStringList{"\\n"};
    QTest::newRow("backslash n, r, t")
        << QByteArray("A = \"1\\n2\\r3\\t4\"\r\n") << QStringList{"A"} << QStringList{"1\n2\r3\t4"};
    // Only known sequences are translated, so \V and \x keep their backslash. The backslash just
    // before the closing quote does not escape that quote either: the value ends in a backslash.
    QTest::newRow("other backslash sequences unchanged")
        << QByteArray("A = \"C:\\Video\\x\\\"\r\n") << QStringList{"A"} << QStringList{"C:\\Video\\x\\"};
    // Escapes are read from left to right. The first two backslashes make one, then the third
    // joins the n as a line feed, giving two characters in all.
    QTest::newRow("three backslashes and n")
        << QByteArray("A = \"\\\\\\n\"\r\n") << QStringList{"A"} << QStringList{"\\\n"};
    QTest::newRow("two 0x01 characters read as one backslash")
        << QByteArray("A = \"a\x01\x01z\"\r\n") << QStringList{"A"} << QStringList{"a\\z"};

    // Tabs.
    QTest::newRow("tabs around equals and inside the value dropped")
        << QByteArray("\tA\t=\t\"a\tb\"\t\r\n") << QStringList{"A"} << QStringList{"ab"};
    // Tabs are dropped wherever they stand raw in a line, names included. A tab within a value
    // survives only as the escape \t, which is how the store writes it.
    QTest::newRow("tab inside a name dropped")
        << QByteArray("A\tB = \"1\"\r\n") << QStringList{"AB"} << QStringList{"1"};

    // Line ends.
    QTest::newRow("LF only") << QByteArray("A = \"1\"\nB = \"2\"\n") << QStringList{"A", "B"} << QStringList{"1", "2"};
    QTest::newRow("CR only") << QByteArray("A = \"1\"\rB = \"2\"\r") << QStringList{"A", "B"} << QStringList{"1", "2"};
    // Any line end ends a line, whatever else the file holds: lines appended with
    // LF ends to a CR LF file (echo >>) are lines of their own.
    QTest::newRow("CR LF file with LF lines appended")
        << QByteArray("A = \"1\"\r\nB = \"2\"\r\nC = \"3\"\nD = \"4\"\n") << QStringList{"A", "B", "C", "D"}
        << QStringList{"1", "2", "3", "4"};
    // The last line has no line end at all and still counts as a line.
    QTest::newRow("a lone LF in a CR LF file ends its line")
        << QByteArray("A = 1\nB = 2\r\nC = \"3\"") << QStringList{"A", "B", "C"} << QStringList{"1", "2", "3"};
    QTest::newRow("a lone CR in an LF file ends its line")
        << QByteArray("A = \"1\"\rB = \"2\"\nC = 3") << QStringList{"A", "B", "C"} << QStringList{"1", "2", "3"};
    // LF followed by CR is two line ends with a blank line between them, and CR CR LF is a lone CR
    // and then a pair. The blank lines this creates are skipped, so just the six entries remain.
    QTest::newRow("every kind in one file")
        << QByteArray("A = 1\r\nB = 2\nC = 3\rD = 4\n\rE = 5\r\r\nF = 6") << QStringList{"A", "B", "C", "D", "E", "F"}
        << QStringList{"1", "2", "3", "4", "5", "6"};
    // The value text of the first line is "x, two characters. Both go as if they were the quotes,
    // which leaves an empty value, and the next line is read as usual.
    QTest::newRow("a CR LF pair is one line end, not two")
        << QByteArray("A = \"x\r\nB = \"y\"\r\n") << QStringList{"A", "B"} << QStringList{"", "y"};
    QTest::newRow("no line break at all is one line")
        << QByteArray("A = \"1\"") << QStringList{"A"} << QStringList{"1"};
    QTest::newRow("no line break, two pairs written on it")
        << QByteArray("A = 1 B = 2") << QStringList{"A"} << QStringList{"1 B = 2"};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
    QTest::newRow("comments only") << QByteArray("# one\r\n  # two\r\n") << QStringList{} << QStringList{};

    // Comments and "#".
    QTest::newRow("hash inside the quotes belongs to the value")
        << QByteArray("F = \"/home/me/Track #1/a.avi\"\r\n") << QStringList{"F"} << QStringList{"/home/me/Track #1/a.avi"};
    QTest::newRow("comment after a quoted value")
        << QByteArray("A = \"v\"   # note\r\n") << QStringList{"A"} << QStringList{"v"};
    QTest::newRow("comment after a quoted value holding a hash")
        << QByteArray("A = \"#1\" # note\r\n") << QStringList{"A"} << QStringList{"#1"};
    // The closing quote is the last one on the line, so the hash before it is text and the value
    // is a" # b. In the row above, no quote follows the second hash, and that one starts a
    // comment. This is what lets the writer leave quotes and hashes as they are.
    QTest::newRow("quote, hash and quote as the writer writes them")
        << QByteArray("A = \"a\" # b\"\r\n") << QStringList{"A"} << QStringList{"a\" # b"};
    QTest::newRow("hash in an unquoted value starts a comment")
        << QByteArray("A = x # y\r\n") << QStringList{"A"} << QStringList{"x"};
    // With no quote after the hash the comment is cut off first. What remains is "abc, which then
    // loses its first and last characters and gives ab.
    QTest::newRow("hash without a closing quote starts a comment")
        << QByteArray("A = \"abc # y\r\n") << QStringList{"A"} << QStringList{"ab"};
    // A hash before the equals sign turns the equals sign into part of the comment, so the first
    // two lines hold no entry.
    QTest::newRow("hash before the equals sign")
        << QByteArray("A # = \"1\"\r\n#B = \"2\"\r\nC = \"3\"\r\n") << QStringList{"C"} << QStringList{"3"};

    // Lines that cannot be added are skipped and reading goes on.
    QTest::newRow("duplicate name in other case skipped")
        << QByteArray("Name = \"1\"\r\nNAME = \"2\"\r\nname = \"3\"\r\nB = \"4\"\r\n")
        << QStringList{"Name", "B"} << QStringList{"1", "4"};
    // One quote cannot both open and close a value. The line is skipped rather than read as an
    // empty value, which takes two quotes.
    QTest::newRow("lone double quote value skipped")
        << QByteArray("A = \"\r\nB = \"2\"\r\n") << QStringList{"B"} << QStringList{"2"};
    QTest::newRow("lone double quote left after a comment skipped")
        << QByteArray("A = \" # c\r\nB = \"2\"\r\n") << QStringList{"B"} << QStringList{"2"};
    QTest::newRow("empty name skipped")
        << QByteArray("= \"1\"\r\n   = x\r\nB = \"2\"\r\n") << QStringList{"B"} << QStringList{"2"};

    // Code page 1252, every byte of it.
    QTest::newRow("cp1252 letters")
        << QByteArray("Caf\xe9 = \"\x80 \x9f \xe9 \x85\"\r\n")
        << QStringList{QString::fromUtf8("Caf\u00e9")} << QStringList{QString::fromUtf8("\u20ac \u0178 \u00e9 \u2026")};
    // Code page 1252 gives these five bytes no character. They decode to the code points of the
    // same number, 0x81 to U+0081 and so on, so no byte of a file is lost in reading.
    QTest::newRow("undefined cp1252 bytes")
        << QByteArray("A = \"\x81\x8d\x8f\x90\x9d\"\r\n") << QStringList{"A"}
        << QStringList{QString::fromUtf8("\u0081\u008d\u008f\u0090\u009d")};
    QTest::newRow("valid UTF-8 with a letter beyond ASCII read as UTF-8")
        << QByteArray("A = \"\xc3\xa9\"\r\n") << QStringList{"A"} << QStringList{QString::fromUtf8("\u00e9")};
    // The encoding is chosen for the file as a whole. The byte E9 followed by a quote is not
    // UTF-8, so the C3 A9 on the first line, an é when alone in the row above, becomes the two
    // characters Ã and ©.
    QTest::newRow("one byte that is not UTF-8 makes the whole file cp1252")
        << QByteArray("A = \"\xc3\xa9\"\r\nB = \"\xe9\"\r\n") << QStringList{"A", "B"}
        << QStringList{QString::fromUtf8("\u00c3\u00a9"), QString::fromUtf8("\u00e9")};

    // The escape for characters outside code page 1252.
    QTest::newRow("escape in a quoted value")
        << QByteArray("A = \"x\\u{4E2D}y\"\r\n") << QStringList{"A"} << QStringList{"x" + kHan + "y"};
    QTest::newRow("escape in lower-case hex")
        << QByteArray("A = \"\\u{4e2d}\"\r\n") << QStringList{"A"} << QStringList{kHan};
    // One escape names one code point, which takes two UTF-16 units in the QString.
    QTest::newRow("escape beyond the BMP")
        << QByteArray("A = \"\\u{1F600}\"\r\n") << QStringList{"A"} << QStringList{kEmoji};
    QTest::newRow("escape of 0x01")
        << QByteArray("A = \"\\u{1}\\\\\"\r\n") << QStringList{"A"} << QStringList{QString(kOne) + "\\"};
    // The doubled backslash is consumed first and gives one backslash. The u{4E2D} after it is
    // then ordinary text, which lets a value hold the text of an escape.
    QTest::newRow("escaped backslash before u is a literal backslash")
        << QByteArray("A = \"\\\\u{4E2D}\"\r\n") << QStringList{"A"} << QStringList{"\\u{4E2D}"};
    // An escape is recognised only for a character the writer would need it for. 41 and E9 both
    // have a byte in code page 1252, so the text stays as it is.
    QTest::newRow("escape of a cp1252 character is not one")
        << QByteArray("A = \"\\u{41}\\u{E9}\"\r\n") << QStringList{"A"} << QStringList{"\\u{41}\\u{E9}"};
    // In turn: no digits, one past the last code point 10FFFF, no closing brace, no braces, and
    // seven digits. None of them is an escape, and the characters come through untouched.
    QTest::newRow("malformed escapes unchanged")
        << QByteArray("A = \"\\u{} \\u{110000} \\u{4E2D \\u4E2D \\u{1234567}\"\r\n") << QStringList{"A"}
        << QStringList{"\\u{} \\u{110000} \\u{4E2D \\u4E2D \\u{1234567}"};
    QTest::newRow("escape in an unquoted value unchanged")
        << QByteArray("A = \\u{4E2D}\r\n") << QStringList{"A"} << QStringList{"\\u{4E2D}"};
    QTest::newRow("escaped name after a leading tab")
        << QByteArray("\tClip \\u{4E2D} \\\\ = \"x\"\r\n") << QStringList{"Clip " + kHan + " \\"} << QStringList{"x"};
    QTest::newRow("escape in a name without the leading tab unchanged")
        << QByteArray("Clip \\u{4E2D} \\\\ = \"x\"\r\n") << QStringList{"Clip \\u{4E2D} \\\\"} << QStringList{"x"};
    // The tab alone is not enough. Without a valid escape in the name, both backslashes stay, so a
    // hand-indented line keeps its name.
    QTest::newRow("tab-indented name without an escape unchanged")
        << QByteArray("\tC:\\\\x = \"1\"\r\n") << QStringList{"C:\\\\x"} << QStringList{"1"};
    // U+0412 and U+0432 are the capital and small form of one Cyrillic letter. Names are compared
    // after the escapes are resolved, so the second line is a duplicate and the first value
    // stands.
    QTest::newRow("escaped names collide by case like any other")
        << QByteArray("\t\\u{412} = \"1\"\r\n\t\\u{432} = \"2\"\r\n")
        << QStringList{QString::fromUtf8("\u0412")} << QStringList{"1"};
}

// Each row overwrites the same file. LoadContents has to return true for every row, also where
// lines are skipped or the file is empty: unusable lines do not make a load fail.
void TestStore::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    const QString path = Path("read.ini");
    WriteAll(path, file);
    NameValueCollection store;
    store.setFileName(path);
    QVERIFY(store.LoadContents());
    QCOMPARE(store.Keys(), keys);
    QCOMPARE(store.Values(), values);
    QCOMPARE(store.Count(), keys.size());
}

void TestStore::writing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("one entry") << QStringList{"Converter_Options_AutoPlay"} << QStringList{"1"}
                               << QByteArray("Converter_Options_AutoPlay = \"1\"\r\n");
    QTest::newRow("order of entry, CR LF after the last")
        << QStringList{"b", "A", "c"} << QStringList{"1", "2", "3"}
        << QByteArray("b = \"1\"\r\nA = \"2\"\r\nc = \"3\"\r\n");
    // A quoted value cannot carry these characters raw: a line feed or CR would end the line, a
    // tab would be dropped, and a backslash could join the next character into an escape.
    QTest::newRow("backslash, LF, CR, tab escaped")
        << QStringList{"P"} << QStringList{"C:\\a\nb\rc\td\\"} << QByteArray("P = \"C:\\\\a\\nb\\rc\\td\\\\\"\r\n");
    // The result A = ""#1" x" looks ambiguous but reads back exactly, as the reader strips only
    // the outer pair of quotes and takes the hash before the last quote as text.
    QTest::newRow("quote and hash written unchanged")
        << QStringList{"A"} << QStringList{"\"#1\" x"} << QByteArray("A = \"\"#1\" x\"\r\n");
    QTest::newRow("empty value") << QStringList{"A"} << QStringList{""} << QByteArray("A = \"\"\r\n");
    QTest::newRow("name written as it is")
        << QStringList{"C:\\x y"} << QStringList{"v"} << QByteArray("C:\\x y = \"v\"\r\n");
    // U+0081 has no character in the code page yet goes out as the byte 0x81, the reverse of what
    // the reader does with it.
    QTest::newRow("cp1252 characters as their bytes")
        << QStringList{QString::fromUtf8("\u00e9")} << QStringList{QString::fromUtf8("\u20ac\u0178\u00ff\u0081")}
        << QByteArray("\xe9 = \"\x80\x9f\xff\x81\"\r\n");
    // The emoji takes two units in the QString but goes out as one escape, 1F600, not as two
    // surrogate escapes.
    QTest::newRow("value outside cp1252")
        << QStringList{"A"} << QStringList{"/v/" + kCyrillic + "/" + kEmoji}
        << QByteArray("A = \"/v/\\u{412}\\u{438}\\u{434}\\u{435}\\u{43E}/\\u{1F600}\"\r\n");
    // A single character outside the code page changes how the whole name is written: a tab goes
    // in front and backslashes are doubled. The name C:\x y a few rows up needs no escape and is
    // written with its single backslash and no tab.
    QTest::newRow("name outside cp1252: leading tab, backslashes doubled")
        << QStringList{"Clip " + kHan + " \\"} << QStringList{"C:\\" + kHan}
        << QByteArray("\tClip \\u{4E2D} \\\\ = \"C:\\\\\\u{4E2D}\"\r\n");
    QTest::newRow("0x01 escaped") << QStringList{"A"} << QStringList{QString(kOne) + "\\"}
                                  << QByteArray("A = \"\\u{1}\\\\\"\r\n");
}

// Each row after the first saves over the file the previous row left. The store never loaded that
// file, but it is made of entries, so the save may replace it.
void TestStore::writing()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, file);

    NameValueCollection store = Filled(keys, values);
    store.setFileName(Path("write.ini"));
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(ReadAll(Path("write.ini")), file);
}

void TestStore::roundTrip_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("settings") << QStringList{"Converter_Form_Input", "Converter_Form_Left"}
                              << QStringList{"/home/me/in.avi", "1200"};
    // Covers a backslash followed by a real line feed, a CR LF pair, and two backslashes followed
    // by an n. The last must come back as three characters, not as a backslash and a line feed.
    QTest::newRow("every escaped character")
        << QStringList{"A"} << QStringList{"a\\b\nc\rd\te\r\n\\\\n\\"};
    // The value of B is a single quote, written as three quotes in a row. Stripping the first and
    // last gives the one back, so it is not taken for the lone quote that makes a line unusable.
    QTest::newRow("hash, quotes, equals, spaces")
        << QStringList{"A", "B", "C", "D"}
        << QStringList{"/x/Track #1/a b.avi", "\"", "\" # \"", "  = x =  "};
    QTest::newRow("empty and blank values") << QStringList{"A", "B"} << QStringList{"", "   "};
    QTest::newRow("code page 1252 letters")
        << QStringList{QString::fromUtf8("Caf\u00e9 \u20ac")} << QStringList{QString::fromUtf8("\u00e0\u00ff\u0178\u2122")};
    QTest::newRow("letters of other scripts in names and values")
        << QStringList{"Clip " + kHan, kCyrillic, "Smile " + kEmoji}
        << QStringList{"/media/" + kCyrillic + "/" + kHan + ".mkv", kEmoji + "\\" + kHan, "x"};
    // The first name is plain ASCII, so it is written without a tab and read literally. The second
    // holds a real character outside the code page beside the text of an escape, so the doubled
    // backslashes must keep the two apart.
    QTest::newRow("escape text itself in names and values")
        << QStringList{"\\u{4E2D}", kHan + "\\u{4E2D}\\", "\\\\u{41}"}
        << QStringList{"\\u{4E2D}", "\\\\u{4E2D}", "\\u{1}"};
    QTest::newRow("0x01 next to backslashes")
        << QStringList{"A", "B", "C"}
        << QStringList{QString(kOne) + "\\", QString(kOne) + kOne, "\\" + QString(kOne) + "\\\\" + kOne};
    // Half of a surrogate pair has no byte in code page 1252 and no valid UTF-8 form, so a plain
    // conversion to either would lose it.
    QTest::newRow("lone surrogate") << QStringList{"A"} << QStringList{QString(QChar(0xD800)) + "x"};
    // The bytes 80, 85 and 9F stand for the euro sign, the ellipsis and Ÿ in code page 1252. The
    // characters U+0080, U+0085 and U+009F therefore cannot be written as the bytes of the same
    // number.
    QTest::newRow("C1 characters outside cp1252")
        << QStringList{QString(QChar(0x80))} << QStringList{QString(QChar(0x85)) + QChar(0x9F)};
}

void TestStore::roundTrip()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);

    NameValueCollection store = Filled(keys, values);
    store.setFileName(Path("round.ini"));
    QVERIFY(store.SaveCollectionToFile());
    const NameValueCollection back = Loaded(Path("round.ini"));
    QCOMPARE(back.Keys(), keys);
    QCOMPARE(back.Values(), values);
}

// Random stores over an alphabet full of the format's special characters, written by
// the plain writer: the store reads them back exactly (no value holds 0x01, no name
// breaks the format's conditions), so the added escapes never change such a file.
void TestStore::plainWriterFilesReadBackAsWritten()
{
    const QString valueAlphabet = QStringLiteral("\\\\\\u{}4E2Dn rt\t\r\n\"#=x") + QString::fromUtf8("\u00e9\u20ac");
    const QString nameAlphabet = QStringLiteral("\\\\\\u{}4E2Dnx\"'") + QString::fromUtf8("\u00e9");
    // The fixed seed gives the same stores on each run, so a failing round can be repeated.
    QRandomGenerator random(20240611);
    // The length runs from 0 to maxLength inclusive, since the upper bound of bounded is itself
    // left out. Empty values therefore occur.
    auto pick = [&](const QString& alphabet, int maxLength) {
        QString s;
        const int n = random.bounded(maxLength + 1);
        for (int i = 0; i < n; ++i)
            s += alphabet[random.bounded(int(alphabet.size()))];
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        QStringList keys, values;
        QSet<QString> seen;
        for (int i = random.bounded(1, 6); i > 0; --i) {
            // The k at both ends keeps a name from being empty. The name alphabet has no equals
            // sign, hash, space, tab or line end, which would change how the line is split or
            // trimmed.
            const QString name = "k" + pick(nameAlphabet, 12) + "k";
            if (seen.contains(name.toCaseFolded()))
                continue;
            // A second line with a name the store already knows would be skipped on reading, and
            // the key lists would differ. Dropping repeats here means a round may have fewer
            // entries than drawn, but at least one.
            seen.insert(name.toCaseFolded());
            keys << name;
            values << pick(valueAlphabet, 16);
        }
        const QByteArray file = StoreLines::Lines(keys, values);
        NameValueCollection store;
        // The text is decoded as code page 1252 directly, without the choice of encoding a load
        // from disk makes. That matters with this alphabet: é€€ is E9 80 80, which is also valid
        // UTF-8 for a single other character.
        store.ParseContents(ModCommonRoutine::DecodeCp1252(file));
        QCOMPARE(store.Keys(), keys);
        QCOMPARE(store.Values(), values);
        // And this store writes the same bytes back.
        QCOMPARE(ModCommonRoutine::EncodeCp1252(store.BuildContents()), file);
    }
}

// Decoding and encoding again must give back all 256 bytes, so no two bytes may share a character.
// The second half adds the file format: the value then contains quotes, backslashes, both line end
// characters, a zero and 0x01.
void TestStore::everyCp1252ByteSurvives()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QCOMPARE(ModCommonRoutine::EncodeCp1252(ModCommonRoutine::DecodeCp1252(all)), all);

    // A value holding all 256 characters comes back through a file.
    NameValueCollection store;
    store.setItem("All", ModCommonRoutine::DecodeCp1252(all));
    store.setFileName(Path("all.ini"));
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(Loaded(Path("all.ini")).Item("All"), ModCommonRoutine::DecodeCp1252(all));
}

// One line of a little over ten million characters has to load whole. The short entry after it
// shows that reading goes on in the right place.
void TestStore::longLineLoads()
{
    const QByteArray big(10 * 1024 * 1024, 'x');
    WriteAll(Path("big.ini"), "A = \"" + big + "\"\r\nB = \"2\"\r\n");
    const NameValueCollection store = Loaded(Path("big.ini"));
    QCOMPARE(store.Count(), 2);
    QCOMPARE(store.Item("A").size(), big.size());
    QCOMPARE(store.Item("B"), QString("2"));
}

// For the developer, on the store's logging category; comments and blank lines are no news.
void TestStore::skippedLinesAreToldWithFileAndLine()
{
    const QString path = Path("skips.ini");
    WriteAll(path, "a = \"1\"\r\n# a comment\r\n\r\nno equals here\r\n = \"no name\"\r\nA = \"again\"\r\n"
                   "b = \"\r\nc # = \"1\"\r\n");
    // The path is escaped because its dots and other signs would otherwise act as pattern
    // characters.
    const QString at = "^" + QRegularExpression::escape(path) + ":";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(at + "4: line skipped, no \"=\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(at + "5: line skipped, no name before its \"=\"$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(at + "6: line skipped, its name is there already"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(at + "7: line skipped, its value is a lone double quote$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(at + "8: line skipped, a \"#\" before its \"=\"$"));
    // Each message announced above must arrive, or the test fails. This line adds the reverse: any
    // further warning fails it too, which covers the comment and the blank line.
    QTest::failOnWarning(QRegularExpression("."));
    const NameValueCollection store = Loaded(path);
    QCOMPARE(store.Keys(), QStringList{"a"});
    QCOMPARE(store.Values(), QStringList{"1"});
}

void TestStore::aFileOfJunkIsToldInFewLines()
{
    const QString path = Path("junk.ini");
    // Of the 25 unusable lines the first 10 are reported one by one and the other 15 in one
    // closing message.
    WriteAll(path, QByteArray("junk\n").repeated(25));
    for (int line = 1; line <= 10; ++line)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString(":%1: line skipped, no \"=\"$").arg(line)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path) + ": 15 more lines skipped$"));
    QTest::failOnWarning(QRegularExpression("."));
    QCOMPARE(Loaded(path).Count(), 0);
}

void TestStore::assigningKeepsPositionAndFirstSpelling()
{
    NameValueCollection store;
    store.setItem("Converter_Form_Input", "a.avi");
    store.setItem("Second", "2");
    store.setItem("Third", "3");
    // Assigning under another spelling changes only the value. Position 1 and the spelling of the
    // first assignment stay, and both reach the file. Reading differs: there the first line of a
    // name keeps its value and later ones are skipped.
    store.setItem("converter_form_input", "b.avi");
    QCOMPARE(store.Count(), 3);
    QCOMPARE(store.Keys(), (QStringList{"Converter_Form_Input", "Second", "Third"}));
    QCOMPARE(store.Item(1), QString("b.avi"));
    QCOMPARE(store.Item("CONVERTER_FORM_INPUT"), QString("b.avi"));
    QCOMPARE(store.Add("New", "n"), QString("n"));
    QCOMPARE(store.Keys().last(), QString("New"));

    store.setFileName(Path("spelling.ini"));
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(ReadAll(Path("spelling.ini")),
             QByteArray("Converter_Form_Input = \"b.avi\"\r\nSecond = \"2\"\r\nThird = \"3\"\r\nNew = \"n\"\r\n"));
}

void TestStore::itemByPositionAndByName()
{
    NameValueCollection store;
    // The name 3 sits at position 1, so a mix-up of number and text would return the wrong one of
    // these values.
    store.setItem("3", "name three");
    store.setItem("x", "second");
    store.setItem("y", "third");
    QCOMPARE(store.Item(3), QString("third"));          // a number is a position
    QCOMPARE(store.Item(QString("3")), QString("name three")); // text is a name
    // One position past the end, like an absent name, gives empty text and no error. Only
    // positions below one raise an error in Item.
    QCOMPARE(store.Item(store.Count() + 1), QString());
    QCOMPARE(store.Item(QString("absent")), QString());
    QCOMPARE(store.Keys().size(), store.Values().size());
}

void TestStore::positionBelowOneIsAnError_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
}

void TestStore::positionBelowOneIsAnError()
{
    QFETCH(int, position);
    NameValueCollection store;
    store.setItem("A", "1");
    try {
        store.Item(position);
        // Reached only when Item returns normally. QFAIL then leaves the function, and an error of
        // a type other than AppError is not caught here and fails the test as well.
        QFAIL("no error raised");
    } catch (const AppError& e) {
        QCOMPARE(e.Number(), 9);
        QCOMPARE(e.Source(), QString("NameValueCollection"));
        QCOMPARE(e.Description(), QString("Subscript out of range"));
    }
}

void TestStore::removeShiftsLaterEntriesAndRefusesAbsentOnes()
{
    NameValueCollection store;
    store.setItem("A", "1");
    store.setItem("B", "2");
    store.setItem("C", "3");
    // The name is found in any case. The later entry moves up, so C is now at position 2, and
    // after the next removal at position 1.
    store.Remove(QString("b"));
    QCOMPARE(store.Keys(), (QStringList{"A", "C"}));
    QCOMPARE(store.Item(2), QString("3"));
    store.Remove(1);
    QCOMPARE(store.Keys(), QStringList{"C"});
    QCOMPARE(store.Item("c"), QString("3"));
    // The removed entry leaves nothing behind: the name comes back at the end, with the spelling
    // given now and not the earlier capital A.
    store.setItem("a", "again");
    QCOMPARE(store.Keys(), (QStringList{"C", "a"}));

    // Gives the error number if the call raises an AppError from the store, -1 if the AppError has
    // another source, and 0 if nothing is raised.
    auto numberOf = [](auto&& call) {
        try {
            call();
        } catch (const AppError& e) {
            return e.Source() == "NameValueCollection" ? e.Number() : -1;
        }
        return 0;
    };
    QCOMPARE(numberOf([&] { store.Remove(QString("absent")); }), 5);
    QCOMPARE(numberOf([&] { store.Remove(0); }), 9);
    // Two entries are left, so 3 is one past the end. Remove refuses that with error 9, where Item
    // would return empty text. An absent name is error 5.
    QCOMPARE(numberOf([&] { store.Remove(3); }), 9);
    QCOMPARE(store.Count(), 2);
}

void TestStore::getItemDefaults()
{
    NameValueCollection store;
    store.setItem("Empty", "");
    store.setItem("Full", "v");

    bool status = false;
    QCOMPARE(store.GetItem("absent", status, "def"), QString("def"));
    QCOMPARE(status, false);
    // GetItem sets the flag to true when the name is found and does not touch it otherwise. A
    // caller must set it to false before the call, or an earlier true will look like a hit.
    status = true;
    QCOMPARE(store.GetItem("absent", status, "def"), QString("def"));
    QCOMPARE(status, true); // left as the caller passed it

    status = false;
    // An entry with an empty value counts as found, so the default is not used.
    QCOMPARE(store.GetItem("EMPTY", status, "def"), QString(""));
    QCOMPARE(status, true);
    status = false;
    QCOMPARE(store.GetItem("full", status, "def"), QString("v"));
    QCOMPARE(status, true);
}

void TestStore::loadFailuresKeepTheStore_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("empty file name") << "empty";
}

void TestStore::loadFailuresKeepTheStore()
{
    QFETCH(QString, what);
    // Stays empty for the third row, which tests a store with no file name.
    QString path;
    if (what == "missing")
        path = Path("no-such.ini");
    else if (what == "folder")
        path = m_dir.path();

    NameValueCollection store;
    store.setItem("Kept", "1");
    store.setFileName(path);
    // A load that fails must leave the entries alone, so a missing file does not wipe what the
    // store already holds.
    QVERIFY(!store.LoadContents());
    QCOMPARE(store.Keys(), QStringList{"Kept"});
    QCOMPARE(store.Item("Kept"), QString("1"));
}

void TestStore::reloadReplacesUnsavedChanges()
{
    WriteAll(Path("reload.ini"), "A = \"1\"\r\n");
    NameValueCollection store = Loaded(Path("reload.ini"));
    store.setItem("A", "changed");
    store.setItem("B", "new");
    // Loading replaces the contents and does not merge: the changed A goes back to the file's
    // value and the unsaved B is gone.
    QVERIFY(store.LoadContents());
    QCOMPARE(store.Keys(), QStringList{"A"});
    QCOMPARE(store.Item("A"), QString("1"));

    // A file that exists but is empty loads successfully and empties the store. A missing file, by
    // contrast, is a failure that keeps the entries.
    WriteAll(Path("reload.ini"), "");
    QVERIFY(store.LoadContents());
    QCOMPARE(store.Count(), 0);
}

void TestStore::emptyStoreWritesZeroBytes()
{
    // The old content is longer than the new, so bytes left behind by a save that did not shorten
    // the file would show in its size.
    WriteAll(Path("zero.ini"), "A = \"" + QByteArray(100, 'x') + "\"\r\n");
    NameValueCollection store;
    store.setFileName(Path("zero.ini"));
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(QFileInfo(Path("zero.ini")).size(), 0);
}

void TestStore::autoSaveWritesAfterEveryAssignment()
{
    NameValueCollection store;
    store.setFileName(Path("auto.ini"));
    store.setItem("A", "1");
    QVERIFY(!QFileInfo::exists(Path("auto.ini"))); // off by default

    store.setAutoSaveToFile(true);
    // The save writes the whole store with the new value. Add goes the same way as setItem.
    store.setItem("A", "2");
    QCOMPARE(ReadAll(Path("auto.ini")), QByteArray("A = \"2\"\r\n"));
    store.Add("B", "3");
    QCOMPARE(ReadAll(Path("auto.ini")), QByteArray("A = \"2\"\r\nB = \"3\"\r\n"));
}

void TestStore::readOnlyFileIsLeftAlone()
{
    const QString path = Path("MyCliplist.ini");
    WriteAll(path, "Old = \"1\"\r\n");
    // The folder is still writable, so replacing the file by renaming a new one over it would
    // succeed whatever the file's own mode is. The store has to respect that mode itself. Like the
    // other permission tests, this needs an ordinary user, because root is not held back by mode
    // bits.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    NameValueCollection store;
    store.setItem("New", "2");
    store.setFileName(path);
    QVERIFY(!store.SaveCollectionToFile());
    QCOMPARE(ReadAll(path), QByteArray("Old = \"1\"\r\n"));
    QCOMPARE(store.Keys(), QStringList{"New"});

    // Another store beside it is still written.
    NameValueCollection other;
    other.setItem("S", "x");
    other.setFileName(Path("ConverterSettings.ini"));
    QVERIFY(other.SaveCollectionToFile());
    QCOMPARE(ReadAll(Path("ConverterSettings.ini")), QByteArray("S = \"x\"\r\n"));
}

void TestStore::readOnlyFolderWritesTheFileInPlace()
{
    const QString folder = CasePath("locked");
    QVERIFY(QDir().mkpath(folder));
    WriteAll(folder + "/kept.ini", "Old = \"1\"\r\n");
    // Taken before the save, to tell afterwards whether the same file was written or a new one
    // took its name.
    const FileIdentity before = IdentifyFile(folder + "/kept.ini");
    // Read and enter, but not write: no file can be created, renamed or deleted in the folder,
    // while kept.ini itself stays writable.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));

    NameValueCollection store;
    store.setItem("New", "2");
    store.setFileName(folder + "/kept.ini");
    const bool replaced = store.SaveCollectionToFile();
    store.setFileName(folder + "/created.ini");
    const bool created = store.SaveCollectionToFile();
    // Hidden files are listed too, so a temporary file left behind by a save would show. The list
    // is taken and the folder unlocked before the first check, since a failed check would leave a
    // folder that cannot be cleaned up.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The file itself is writable: it takes the new bytes, as the same file.
    QVERIFY(replaced);
    QCOMPARE(ReadAll(folder + "/kept.ini"), QByteArray("New = \"2\"\r\n"));
    QVERIFY(IdentifyFile(folder + "/kept.ini").SameFileAs(before));
    // A new file the folder refuses.
    QVERIFY(!created);
    QCOMPARE(entries, QStringList{"kept.ini"});
}

// Three targets that cannot be written: a folder, a file in a folder that does not exist, and no
// name at all. Each save returns false, and the missing folders are not created to make it work.
void TestStore::saveOntoFolderOrMissingFolderFails()
{
    NameValueCollection store;
    store.setItem("A", "1");
    store.setFileName(m_dir.path());
    QVERIFY(!store.SaveCollectionToFile());
    QVERIFY(QFileInfo(m_dir.path()).isDir());
    store.setFileName(Path("no/such/folder/a.ini"));
    QVERIFY(!store.SaveCollectionToFile());
    store.setFileName(QString());
    QVERIFY(!store.SaveCollectionToFile());
}

void TestStore::failedWriteLeavesTheOldFileWhole()
{
    const QString folder = Path("full");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/ConverterSettings.ini";
    // The old file is 2010 bytes: 7 before the value, 2000 in it and 3 after. The new text is
    // 20010 bytes, so the limit of 8192 lies between the two and stops only the new one, part way
    // through.
    const QByteArray old = "Old = \"" + QByteArray(2000, 'o') + "\"\r\n";
    WriteAll(path, old);

    NameValueCollection store;
    store.setItem("New", QString(20000, QLatin1Char('n')));
    store.setFileName(path);
    // Starts as true so that the check below can pass only if the save really ran and reported
    // failure.
    bool saved = true;
    {
        FileSizeLimit limit(8192); // the new text does not fit, as on a full disk
        QVERIFY(limit.ok());
        saved = store.SaveCollectionToFile();
    }
    QVERIFY(!saved);
    QCOMPARE(ReadAll(path), old);
    // No partly written temporary file may stay beside the old one.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"ConverterSettings.ini"});

    // Without the limit the same save goes through.
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(Loaded(path).Item("New").size(), 20000);
}

void TestStore::saveKeepsPermissions()
{
    const QString path = Path("perm.ini");
    WriteAll(path, "A = \"1\"\r\n");
    // Owner may read and write, group may read, others nothing. Adding B must not reset this to
    // the mode a newly created file would get.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    NameValueCollection store = Loaded(path);
    store.setItem("B", "2");
    QVERIFY(store.SaveCollectionToFile());
    // On Unix, QFileInfo also reports what the current user may do, in the three User flags. They
    // are masked out because mode holds only owner and group flags.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mode);
    QCOMPARE(ReadAll(path), QByteArray("A = \"1\"\r\nB = \"2\"\r\n"));
}

void TestStore::encodingOfTheFileIsKept_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("value");     // what the file's entry A reads as
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("written"); // after B is added and the store saved

    const QByteArray utf8 = QString::fromUtf8("/home/u/Vid\u00e9os/a.mp4").toUtf8();
    const QString videos = QString::fromUtf8("/home/u/Vid\u00e9os/a.mp4");
    // Entry B gets this character because its form on disk shows the encoding: raw UTF-8 bytes in
    // a UTF-8 file, an escape in a code page 1252 file.
    const QByteArray hanUtf8 = kHan.toUtf8();
    using E = NameValueCollection::Encoding;
    // A UTF-8 editor writes LF line ends; the store writes CR LF.
    QTest::newRow("UTF-8 as an editor writes it")
        << "A = \"" + utf8 + "\"\n" << videos << int(E::Utf8)
        << "A = \"" + utf8 + "\"\r\nB = \"" + hanUtf8 + "\"\r\n";
    // The literal is split after the BOM because a hex escape takes as many hex digits as follow.
    // Joined, the A would be read as part of \xBF.
    QTest::newRow("UTF-8 with a BOM")
        << "\xEF\xBB\xBF" "A = \"" + utf8 + "\"\r\n" << videos << int(E::Utf8WithBom)
        << "\xEF\xBB\xBF" "A = \"" + utf8 + "\"\r\nB = \"" + hanUtf8 + "\"\r\n";
    // The BOM alone makes the file UTF-8. The last row has the same text without it and counts as
    // code page 1252, since pure ASCII gives no sign of UTF-8.
    QTest::newRow("a BOM and nothing but ASCII")
        << QByteArray("\xEF\xBB\xBF" "A = \"x\"\r\n") << "x" << int(E::Utf8WithBom)
        << "\xEF\xBB\xBF" "A = \"x\"\r\nB = \"" + hanUtf8 + "\"\r\n";
    // E9 followed by the letter o is not valid UTF-8, so the file is read as code page 1252 and
    // that byte is written back unchanged.
    QTest::newRow("cp1252, valid UTF-8 only in its ASCII")
        << QByteArray("A = \"/home/u/Vid\xe9os/a.mp4\"\r\n") << videos << int(E::Cp1252)
        << QByteArray("A = \"/home/u/Vid\xe9os/a.mp4\"\r\nB = \"\\u{4E2D}\"\r\n");
    QTest::newRow("ASCII only stays cp1252")
        << QByteArray("A = \"x\"\r\n") << "x" << int(E::Cp1252) << QByteArray("A = \"x\"\r\nB = \"\\u{4E2D}\"\r\n");
}

void TestStore::encodingOfTheFileIsKept()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, value);
    QFETCH(int, encoding);
    QFETCH(QByteArray, written);

    const QString path = CasePath("edited.ini");
    WriteAll(path, file);
    NameValueCollection store = Loaded(path);
    QCOMPARE(store.Keys(), QStringList{"A"});
    QCOMPARE(store.Item("A"), value);
    QCOMPARE(int(store.FileEncoding()), encoding);
    store.setItem("B", kHan);
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(ReadAll(path), written);
    // A second load proves that the written bytes lead to the same choice of encoding and so to
    // the same values.
    const NameValueCollection back = Loaded(path);
    QCOMPARE(back.Values(), QStringList({value, kHan}));
}

void TestStore::codePageTextThatReadsAsUtf8IsWrittenAsUtf8()
{
    // "Ã©" in code page 1252 is the UTF-8 of "é": written so, it would come back changed.
    const QString tricky = QString::fromUtf8("/x/\u00c3\u00a9.mp4");
    NameValueCollection store = Filled({"A"}, {tricky});
    store.setFileName(CasePath("tricky.ini"));
    QVERIFY(store.SaveCollectionToFile());
    // A new store with such text cannot use code page 1252, since the bytes C3 A9 would load as é.
    // In UTF-8, Ã becomes C3 83 and © becomes C2 A9, and these load as the two characters that
    // were set.
    QCOMPARE(ReadAll(CasePath("tricky.ini")), "A = \"" + tricky.toUtf8() + "\"\r\n");
    QCOMPARE(Loaded(CasePath("tricky.ini")).Item("A"), tricky);
}

void TestStore::hardLinksAndSymlinksAreKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("hard link") << "hard" << false;
    QTest::newRow("symlink") << "sym" << false;
    QTest::newRow("hard link, read-only folder") << "hard" << true;
    QTest::newRow("symlink into a read-only folder") << "sym" << true;
}

void TestStore::hardLinksAndSymlinksAreKept()
{
    QFETCH(QString, kind);
    QFETCH(bool, folderReadOnly);

    const QString real = CasePath("real");
    QVERIFY(QDir().mkpath(real));
    const QString target = real + "/ConverterSettings.ini";
    WriteAll(target, "Old = \"1\"\r\n");
    const QString named = CasePath("ConverterSettings.ini");
    // The hard link is a second name for the same file, the symlink a file of its own that points
    // to it. Replacing the given name by a new file would break either: the hard link would part
    // from the target, or the symlink would become an ordinary file.
    if (kind == "hard")
        QVERIFY(::link(qPrintable(target), qPrintable(named)) == 0);
    else
        QVERIFY(QFile::link(target, named));
    const FileIdentity before = IdentifyFile(target);
    const auto folderMode = QFile::permissions(real);
    // Only the target's folder is locked. The folder holding the given name stays writable, so a
    // replacement there would be possible and is caught by the checks below.
    if (folderReadOnly)
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::ExeOwner));

    NameValueCollection store = Loaded(named);
    store.setItem("New", "2");
    const bool saved = store.SaveCollectionToFile();
    const QStringList entries = QDir(real).entryList(QDir::Files | QDir::Hidden);
    // Restored before any check, after the listing was taken, so that a failing row still leaves a
    // folder that can be deleted.
    QFile::setPermissions(real, folderMode);

    QVERIFY2(saved, qPrintable(store.LastSaveError()));
    QCOMPARE(ReadAll(target), QByteArray("Old = \"1\"\r\nNew = \"2\"\r\n"));
    QCOMPARE(ReadAll(named), ReadAll(target));
    QCOMPARE(QFileInfo(named).isSymLink(), kind == "sym");
    QVERIFY(IdentifyFile(named).SameFileAs(IdentifyFile(target)));
    // A hard link stays one file with the other name; where the folder takes no new
    // entry the file is the same one too. (Through a symlink into a writable folder the
    // target is replaced as any file is.)
    if (kind == "hard" || folderReadOnly)
        QVERIFY(IdentifyFile(target).SameFileAs(before));
    QCOMPARE(entries, QStringList{"ConverterSettings.ini"});
}

void TestStore::failedInPlaceWritePutsTheOldBytesBack()
{
    // A folder marked read-only is written in place; a write that then falls short
    // must not leave the file cut or mixed.
    const QString folder = CasePath("inplace");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/ConverterSettings.ini";
    const QByteArray old = "Old = \"" + QByteArray(2000, 'o') + "\"\r\n";
    WriteAll(path, old);
    const FileIdentity before = IdentifyFile(path);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    NameValueCollection store = Loaded(path);
    store.setItem("New", QString(20000, QLatin1Char('n')));
    bool saved = true;
    {
        // The text now holds Old and New, over 22000 bytes, so a write in place stops after it has
        // already overwritten part of the file. The old content is smaller than the limit and can
        // still be put back while the limit holds.
        FileSizeLimit limit(8192);
        QVERIFY(limit.ok());
        saved = store.SaveCollectionToFile();
    }
    // Read before the next save, because a save that succeeds clears the reason.
    const QString reason = store.LastSaveError();
    const QByteArray afterFailure = ReadAll(path);
    // The folder is still read-only here, so this save also goes in place, and the identity check
    // below covers it.
    const bool savedWithoutLimit = store.SaveCollectionToFile();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!saved);
    QCOMPARE(reason, QStringLiteral("File too large"));
    QCOMPARE(afterFailure, old);
    QVERIFY(savedWithoutLimit);
    QVERIFY(IdentifyFile(path).SameFileAs(before));
    QCOMPARE(Loaded(path).Item("New").size(), 20000);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"ConverterSettings.ini"});
}

void TestStore::failedSaveSaysWhy_data()
{
    // The reasons are the system's own error texts, compared word for word. A system that gives
    // them in another language would fail these rows.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only file") << "readonly" << "Permission denied";
    QTest::newRow("a folder of that name") << "folder" << "Is a directory";
    QTest::newRow("missing folder") << "nofolder" << "No such file or directory";
    QTest::newRow("new file in a read-only folder") << "lockedfolder" << "Permission denied";
}

void TestStore::failedSaveSaysWhy()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QString path = CasePath("why.ini");
    const QString locked = CasePath("locked");
    if (setup == "readonly") {
        WriteAll(path, "A = \"1\"\r\n");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (setup == "nofolder") {
        path = CasePath("no/such/why.ini");
    } else {
        QVERIFY(QDir().mkpath(locked));
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        path = locked + "/why.ini";
    }
    NameValueCollection store = Filled({"B"}, {"2"});
    store.setFileName(path);
    const bool saved = store.SaveCollectionToFile();
    // Done for every row. Where the folder was never made the call just fails, and its result is
    // ignored.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!saved);
    QCOMPARE(store.LastSaveError(), reason);
    // A failed save keeps the changes marked as pending, so a later save or merge can still carry
    // them. The save under another name below clears both the reason and the mark.
    QVERIFY(store.HasPendingChanges());
    // A save that goes through clears the reason.
    store.setFileName(CasePath("fine.ini"));
    QVERIFY(store.SaveCollectionToFile());
    QCOMPARE(store.LastSaveError(), QString());
    QVERIFY(!store.HasPendingChanges());
}

namespace {

// What Debian's /etc/skel/.bashrc opens with, cut short: comments, shell lines, and a
// few lines with a "=" that read as entries.
QByteArray Bashrc()
{
    // Seven lines have an equals sign outside a comment, such as HISTSIZE=1000 and the two
    // aliases. Comments and blank lines aside, 23 others have none, so the lines that are no
    // entries clearly outnumber the entries.
    return "# ~/.bashrc: executed by bash(1) for non-login shells.\n\n"
           "# If not running interactively, don't do anything\ncase $- in\n    *i*) ;;\n      *) return;;\nesac\n\n"
           "# don't put duplicate lines or lines starting with space in the history.\nHISTCONTROL=ignoreboth\n\n"
           "# append to the history file, don't overwrite it\nshopt -s histappend\n\n"
           "HISTSIZE=1000\nHISTFILESIZE=2000\n\nshopt -s checkwinsize\n\n"
           "if [ -z \"${debian_chroot:-}\" ] && [ -r /etc/debian_chroot ]; then\n"
           "    debian_chroot=$(cat /etc/debian_chroot)\nfi\n\n"
           "case \"$TERM\" in\n    xterm-color|*-256color) color_prompt=yes;;\nesac\n\n"
           "if [ -x /usr/bin/dircolors ]; then\n    test -r ~/.dircolors && eval \"$(dircolors -b ~/.dircolors)\" || "
           "eval \"$(dircolors -b)\"\n    alias ls='ls --color=auto'\n    alias grep='grep --color=auto'\nfi\n\n"
           "if [ -f ~/.bash_aliases ]; then\n    . ~/.bash_aliases\nfi\n\n"
           "if ! shopt -oq posix; then\n  if [ -f /usr/share/bash-completion/bash_completion ]; then\n"
           "    . /usr/share/bash-completion/bash_completion\n  elif [ -f /etc/bash_completion ]; then\n"
           "    . /etc/bash_completion\n  fi\nfi\n";
}

} // namespace

void TestStore::aFileWithoutAnyEntryIsNotReplaced_data()
{
    QByteArray passwd;
    // Lines in the layout of a passwd file, without a single equals sign, so the store finds no
    // entry in them.
    for (int i = 0; i < 25; ++i)
        passwd += "user" + QByteArray::number(i) + ":x:" + QByteArray::number(1000 + i) + ":100::/home/u:/bin/sh\n";
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a symlink to a copy of /etc/passwd") << passwd << true << false << false;
    QTest::newRow("the same, merged as the clip list is") << passwd << true << true << false;
    QTest::newRow("a plain file of prose") << QByteArray("Dear diary,\ntoday\n") << false << false << false;
    // The equals sign stands inside a comment and makes no entry, so the file is refused although
    // it looks like a store with its one line switched off.
    QTest::newRow("only comments") << QByteArray("# A = \"1\"\r\n") << false << true << false;
    // The length is given because the data contains a zero byte, at which a plain literal would
    // end.
    QTest::newRow("binary without a line break") << QByteArray("\x89PNG\x1a\x00\x01", 7) << false << false << false;
    QTest::newRow("an empty file") << QByteArray() << false << false << true;
    // Empty files and files of blank lines hold nothing that could be lost, so they may be
    // replaced, through a symlink and by a merge as well.
    QTest::newRow("blank lines only") << QByteArray("\r\n  \r\n\t\n") << true << true << true;
    // One entry against two lines of prose: having an entry is not enough when the other lines
    // outnumber it.
    QTest::newRow("one entry among prose") << QByteArray("prose\nA = 1\nmore prose\n") << true << false << false;
    // A shell's start file: a few "=" lines among many that are not entries.
    QTest::newRow("a symlink to a copy of /etc/skel/.bashrc") << Bashrc() << true << false << false;
    QTest::newRow("the same, merged as the clip list is") << Bashrc() << true << true << false;
    // Two entries against one line that is none, so the file passes as a store. The merge then has
    // to carry the comment and the note over.
    QTest::newRow("entries with a note, merged")
        << QByteArray("# mine\nA = \"1\"\nnote: keep A\nB = \"2\"\n") << true << true << true;
}

// A store never replaces a non-empty file in which it finds no entry at all, or more
// lines of something else than entries: that is somebody else's file (a symlink gone
// astray, a name typed wrong), and it stays whole.
void TestStore::aFileWithoutAnyEntryIsNotReplaced()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, symlink);
    QFETCH(bool, merge);
    QFETCH(bool, replaced);
    const QString target = CasePath("elsewhere.txt");
    const QString path = symlink ? CasePath("ConverterSettings.ini") : target;
    WriteAll(target, bytes);
    if (symlink)
        QVERIFY(QFile::link(target, path));
    // Loading such a file does not fail; its unusable lines are just skipped. The refusal comes
    // only with the save or merge.
    NameValueCollection store = Loaded(path);
    store.setItem("Converter_Form_Input", "/srv/in.mp4");
    const bool saved = merge ? store.MergeIntoFile() : store.SaveCollectionToFile();
    QCOMPARE(QFileInfo(path).isSymLink(), symlink);
    if (replaced) {
        QVERIFY2(saved, qPrintable(store.LastSaveError()));
        QVERIFY(ReadAll(target).contains("Converter_Form_Input = \"/srv/in.mp4\"\r\n"));
        // Its lines that are no entries stay, blank ones aside.
        for (const QByteArray& line : bytes.split('\n')) {
            // Picks the lines that must survive, such as the comment and the note in the last row.
            // They are looked for with CR LF, since the store rewrites the line ends.
            if (!line.trimmed().isEmpty() && !line.contains('='))
                QVERIFY2(ReadAll(target).contains(line + "\r\n"), line.constData());
        }
        return;
    }
    QVERIFY(!saved);
    QCOMPARE(ReadAll(target), bytes);
    // Only the start of the message is compared, because details in brackets follow.
    QVERIFY2(store.LastSaveError().startsWith("it is not a store file ("), qPrintable(store.LastSaveError()));
    QVERIFY(store.HasPendingChanges());
    // The whole folder is listed, hidden and system entries included, so a lock file or temporary
    // file left by the refused save would show.
    QCOMPARE(QDir(m_case->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             symlink ? QStringList({"ConverterSettings.ini", "elsewhere.txt"}) : QStringList{"elsewhere.txt"});
}

void TestStore::mergeKeepsWhatOthersWrote()
{
    const QString path = CasePath("MyCliplist.ini");
    WriteAll(path, "Mine = \"old\"\r\nTheirs = \"1\"\r\n");
    NameValueCollection mine = Loaded(path);
    // Meanwhile another instance adds a clip and the user edits one by hand.
    WriteAll(path, "# edited by hand\nMine = \"old\"\nTheirs = \"1 edited\"\nOthers = \"2\"\n");
    // The merge reads the file again and applies just this store's own two changes to it. MINE
    // finds the entry Mine and keeps its spelling and place, Added goes to the end. The store
    // loaded Theirs as 1 but never changed it, so the edited value in the file wins.
    mine.setItem("MINE", "new");
    mine.setItem("Added", "3");
    QVERIFY2(mine.MergeIntoFile(), qPrintable(mine.LastSaveError()));
    // The note written by hand stays where it was.
    QCOMPARE(ReadAll(path), QByteArray("# edited by hand\r\nMine = \"new\"\r\nTheirs = \"1 edited\"\r\nOthers = "
                                       "\"2\"\r\nAdded = \"3\"\r\n"));
    // The store now holds what the file holds.
    QCOMPARE(mine.Keys(), QStringList({"Mine", "Theirs", "Others", "Added"}));
    QCOMPARE(mine.Item("Theirs"), QStringLiteral("1 edited"));
    QVERIFY(!mine.HasPendingChanges());
    // The lock file exists only during the merge. One left behind could hold up the next.
    QVERIFY(!QFileInfo::exists(path + ".lock"));
}

void TestStore::mergeAppliesOnlyThisStoresChanges()
{
    const QString path = CasePath("MyCliplist.ini");
    WriteAll(path, "A = \"1\"\r\nB = \"2\"\r\nC = \"3\"\r\n");
    NameValueCollection mine = Loaded(path);
    mine.setItem("B", "two");
    // A removal counts as a change to be merged, like an assignment.
    mine.Remove("C");
    QVERIFY(mine.MergeIntoFile());
    // Merged changes are not applied twice: a later hand edit of B and a hand-made C
    // survive the next merge, which carries only what changed since.
    WriteAll(path, "A = \"1\"\r\nB = \"2 by hand\"\r\nC = \"back\"\r\n");
    mine.setItem("D", "4");
    // The first merge has used up the changes to B and C. If they were still on record, this merge
    // would set B to two again and delete the C that came back.
    QVERIFY(mine.MergeIntoFile());
    QCOMPARE(ReadAll(path), QByteArray("A = \"1\"\r\nB = \"2 by hand\"\r\nC = \"back\"\r\nD = \"4\"\r\n"));
    // Reloading drops what was not merged yet.
    mine.setItem("E", "5");
    // Reloading throws E away without writing it, so nothing is pending afterwards.
    QVERIFY(mine.LoadContents());
    QVERIFY(!mine.HasPendingChanges());
}

void TestStore::mergeKeepsLinesAppendedWithOtherLineEnds()
{
    // A CR LF clip list that got two clips appended by echo >> (LF ends).
    const QString path = CasePath("MyCliplist.ini");
    WriteAll(path, "One = \"1|a\"\r\nTwo = \"2|b\"\r\nThree = \"3|c\"\nFour = \"4|d\"\n");
    NameValueCollection mine = Loaded(path);
    QCOMPARE(mine.Keys(), QStringList({"One", "Two", "Three", "Four"}));
    mine.setItem("Five", "5|e");
    QVERIFY2(mine.MergeIntoFile(), qPrintable(mine.LastSaveError()));
    // The two appended lines are kept as entries, and the whole file comes out with CR LF,
    // whichever line end each line had before.
    QCOMPARE(ReadAll(path), QByteArray("One = \"1|a\"\r\nTwo = \"2|b\"\r\nThree = \"3|c\"\r\nFour = \"4|d\"\r\n"
                                       "Five = \"5|e\"\r\n"));
}

void TestStore::mergeOfAnUnreadableFileWritesNothing()
{
    // A store file that exists but is a folder: nothing is written over it and the
    // change stays for the next try.
    const QString path = CasePath("MyCliplist.ini");
    QVERIFY(QDir().mkpath(path));
    NameValueCollection mine;
    mine.setFileName(path);
    mine.setItem("A", "1");
    QVERIFY(!mine.MergeIntoFile());
    QVERIFY(!mine.LastSaveError().isEmpty());
    QVERIFY(mine.HasPendingChanges());
    QVERIFY(QDir().rmdir(path));
    // With the folder gone there is no file at all, which is no obstacle to a merge: it creates
    // the file from the change kept since the failed try.
    QVERIFY(mine.MergeIntoFile());
    QCOMPARE(ReadAll(path), QByteArray("A = \"1\"\r\n"));
}

void TestStore::mergeWaitsForTheLock()
{
    const QString path = CasePath("MyCliplist.ini");
    WriteAll(path, "A = \"1\"\r\n");
    NameValueCollection mine = Loaded(path);
    mine.setItem("B", "2");
    {
        // This object plays the other instance and holds the lock under the name the store uses,
        // the file's path plus .lock. It is released at the end of the block, so the second merge
        // finds the way free.
        QLockFile other(path + ".lock");
        QVERIFY(other.tryLock(0));
        QVERIFY(!mine.MergeIntoFile());
        QVERIFY2(mine.LastSaveError().contains("locked"), qPrintable(mine.LastSaveError()));
        // Without the lock the merge writes nothing and keeps its change, so the same call
        // succeeds later and adds B.
        QCOMPARE(ReadAll(path), QByteArray("A = \"1\"\r\n"));
    }
    QVERIFY(mine.MergeIntoFile());
    QCOMPARE(ReadAll(path), QByteArray("A = \"1\"\r\nB = \"2\"\r\n"));
}

// Provides a main with only a QCoreApplication, so the tests need no display. The moc file is
// included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
