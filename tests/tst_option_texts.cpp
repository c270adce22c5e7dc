// Option texts typed into the boxes reach the converter as the rows build them, blanks
// splitting arguments, but never a shell: the named program alone runs, and the file
// names stay one argument each whatever the boxes hold. The converter here is a helper
// that records its argv.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "AppState.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// The option boxes in the order of the rows' values.
const QStringList OptionBoxes = {"CmbQualityVideo", "CmbFormatVideo", "CmbFrameRateVideo", "CmbAspect",
                                 "CmbChannels",     "CmbQualityAudio", "CmbHz",           "CmbFormatAudio"};
const QStringList ClipBoxes = {"CmbStartMin", "cmbStart", "CmbClipEndMin", "CmbClipEndSec"};
const QStringList Plain = {"640*480", "mpeg4", "25", "4:3", "2", "64", "48000", "mp3"};

// The arguments after the program for the plain options, without a clip window.
QStringList PlainArguments()
{
    return {"-i", "<in>", "-y", "-ac", "2", "-ab", "64k", "-ar", "48000", "-acodec", "mp3",
            "-s", "640*480", "-vcodec", "mpeg4", "-r", "25", "-aspect", "4:3", "<out>"};
}

QStringList Replaced(QStringList list, int at, int count, const QStringList& with)
{
    for (int i = 0; i < count; ++i)
        list.removeAt(at);
    for (int i = 0; i < with.size(); ++i)
        list.insert(at + i, with[i]);
    return list;
}

QStringList Typed(int index, const QString& text)
{
    QStringList boxes = Plain;
    boxes[index] = text;
    return boxes;
}

// Records of the argv recorder: argc, then that many arguments, each NUL-terminated.
QList<QStringList> Records(const QByteArray& bytes)
{
    QList<QStringList> records;
    QList<QByteArray> pieces = bytes.split('\0');
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    for (int i = 0; i < pieces.size();) {
        const int argc = pieces[i++].toInt();
        QStringList argv;
        for (int k = 0; k < argc && i < pieces.size(); ++k)
            argv << QString::fromUtf8(pieces[i++]);
        records << argv;
    }
    return records;
}

void Type(QComboBox* box, const QString& text)
{
    QLineEdit* edit = box->lineEdit();
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class OptionTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reachTheConverterOnly_data();
    void reachTheConverterOnly();
    void cleanup();

private:
    QString m_recorder;
    QString m_startFolder;
};

void OptionTexts::initTestCase()
{
    m_recorder = TestPaths::Helper("argv_recorder");
    QVERIFY(QFileInfo(m_recorder).isExecutable());
    m_startFolder = QDir::currentPath();
}

void OptionTexts::cleanup()
{
    ResetProcess();
    QDir::setCurrent(m_startFolder);
    qunsetenv("TRELVANO_ARGV_OUT");
}

void OptionTexts::reachTheConverterOnly_data()
{
    QTest::addColumn<QStringList>("boxes");     // typed into the eight option boxes
    QTest::addColumn<QStringList>("clipBoxes"); // typed into the clip boxes; none: no clip window
    QTest::addColumn<QString>("converter");     // "" the recorder; "blanks" a copy in a folder with blanks;
                                                // "options", "open quote": the recorder followed by
                                                // options of its own
    QTest::addColumn<QStringList>("arguments"); // after the program; none: only the file names are checked

    const QStringList none;
    const QStringList plain = PlainArguments();

    QTest::newRow("plain") << Plain << none << "" << plain;
    QTest::newRow("prefixes of choices stay as typed")
        << QStringList{"640", "mpeg", "2", "4", "1", "6", "4800", "mp"} << none << ""
        << QStringList{"-i", "<in>", "-y", "-ac", "1", "-ab", "6k", "-ar", "4800", "-acodec", "mp",
                       "-s", "640", "-vcodec", "mpeg", "-r", "2", "-aspect", "4", "<out>"};
    QTest::newRow("semicolon") << Typed(0, "640*480; touch x") << none << ""
                               << Replaced(plain, 12, 1, {"640*480;", "touch", "x"});
    QTest::newRow("command substitution")
        << Typed(2, "`touch y`").replaceInStrings("mpeg4", "$(touch x)") << none << ""
        << Replaced(Replaced(plain, 14, 1, {"$(touch", "x)"}), 17, 1, {"`touch", "y`"});
    QTest::newRow("pipes and ampersands") << Typed(7, "mp3 | touch x && touch y &") << none << ""
                                          << Replaced(plain, 10, 1, {"mp3", "|", "touch", "x", "&&", "touch", "y", "&"});
    QTest::newRow("redirections") << Typed(6, "48000 >x 2>&1 <y").replaceInStrings(QRegularExpression("^64$"), "64 >>x")
                                  << none << ""
                                  << Replaced(plain, 6, 3, {"64", ">>xk", "-ar", "48000", ">x", "2>&1", "<y"});
    QTest::newRow("runs of blanks") << Typed(4, "  2   ") << none << "" << plain;
    QTest::newRow("balanced quotes group")
        << Typed(3, "\"4:3\"").replaceInStrings("mpeg4", "mpeg4 \"-x  y\"") << none << ""
        << Replaced(plain, 14, 1, {"mpeg4", "-x  y"});
    // A quote left open ends with its box instead of swallowing the output file name.
    QTest::newRow("unbalanced quote in the last box") << Typed(3, "4:3\"") << none << "" << plain;
    QTest::newRow("unbalanced quote in an audio box") << Typed(7, "mp3\"") << none << "" << plain;
    QTest::newRow("unbalanced quotes everywhere")
        << QStringList{"640\"480", "\"mpeg4", "25\"", "\"", "2", "64\"", "\"48000", "mp3"} << none << "" << none;
    // Only the numbers the boxes begin with reach the clip options; the start seeks the input.
    QTest::newRow("clip boxes holding text") << Plain << QStringList{"1", "35; touch x", "2", "5 $(touch y)"} << ""
                                             << Replaced(Replaced(plain, 2, 0, {"-t", "30"}), 0, 0, {"-ss", "95"});
    // An empty box is left out, keyword and all, wherever it stands.
    QTest::newRow("empty boxes left out") << QStringList{"", "mpeg4", "", "4:3", "", "", "48000", "mp3"} << none << ""
                                          << QStringList{"-i", "<in>", "-y", "-ar", "48000", "-acodec", "mp3",
                                                         "-vcodec", "mpeg4", "-aspect", "4:3", "<out>"};
    QTest::newRow("converter path with blanks") << Plain << none << "blanks" << plain;
    QTest::newRow("converter path carrying options")
        << Plain << none << "options" << Replaced(plain, 0, 0, {"-hide_banner", "-loglevel", "error"});
    QTest::newRow("converter options with an open quote")
        << Plain << none << "open quote" << Replaced(plain, 0, 0, {"-metadata", "title=a  b"});
}

void OptionTexts::reachTheConverterOnly()
{
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, clipBoxes);
    QFETCH(QString, converter);
    QFETCH(QStringList, arguments);

    Folder program;
    Folder media;
    QVERIFY(program.CopyChoices());
    QString recorder = m_recorder;
    if (converter == "blanks") {
        QVERIFY(QDir(program.Path()).mkpath("my tools"));
        recorder = program.File("my tools/argv \"recorder\" copy");
        QVERIFY(QFile::copy(m_recorder, recorder));
    }
    QVERIFY(program.Write("ConverterSettings.ini", OptionLines(recorder)));
    const QString record = program.File("argv.bin");
    qputenv("TRELVANO_ARGV_OUT", record.toLocal8Bit());
    QVERIFY(QDir::setCurrent(media.Path()));
    const QString in = media.File("in put \"1\".mp4");
    const QString out = media.File("out put.mkv");

    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);
    QVERIFY(!app.OptionsShown());
    if (converter == "options")
        AppState::ConverterPath() = recorder + " -hide_banner -loglevel error";
    else if (converter == "open quote")
        AppState::ConverterPath() = recorder + " -metadata \"title=a  b";
    window->SetFormValue(0, in);
    window->SetFormValue(1, out);
    window->SetFormValue(2, "-1");
    window->SetFormValue(3, "-1");

    // Typed as a user types them, and kept exactly as typed.
    for (int i = 0; i < OptionBoxes.size(); ++i) {
        auto* box = window->findChild<QComboBox*>(OptionBoxes[i]);
        QVERIFY2(box, qPrintable(OptionBoxes[i]));
        Type(box, boxes[i]);
        QCOMPARE(box->currentText(), boxes[i]);
    }
    for (int i = 0; i < clipBoxes.size(); ++i) {
        auto* box = window->findChild<QComboBox*>(ClipBoxes[i]);
        QVERIFY2(box, qPrintable(ClipBoxes[i]));
        Type(box, clipBoxes[i]);
        QCOMPARE(box->currentText(), clipBoxes[i]);
    }
    for (int i = 0; i < OptionBoxes.size(); ++i)
        QCOMPARE(window->FormValue(4 + i), boxes[i]);

    const QMap<QString, Entry> before = Snapshot(media.Path());
    window->findChild<QPushButton*>("CmdConvert")->click();
    AppFixture::AwaitRuns();
    QVERIFY2(desktop.messages.isEmpty(), qPrintable(desktop.messages.value(0).text));

    // The recorder ran once, as the program named, and nothing else ran.
    QFile file(record);
    QVERIFY2(file.open(QIODevice::ReadOnly), "the converter never ran");
    const QList<QStringList> records = Records(file.readAll());
    QCOMPARE(records.size(), 1);
    const QStringList argv = records.first();
    QCOMPARE(argv.value(0), recorder);
    QCOMPARE(Differences(before, Snapshot(media.Path())), QStringList());
    for (const char* name : {"x", "y", "&1"}) {
        QVERIFY2(!QFileInfo::exists(media.File(name)), name);
        QVERIFY2(!QFileInfo::exists(program.File(name)), name);
    }

    // The file names are one argument each, whatever the boxes hold.
    const QStringList after = argv.mid(1);
    const qsizetype input = after.indexOf("-i");
    QVERIFY(input >= 0);
    QCOMPARE(after.value(input + 1), in);
    QCOMPARE(after.count(in), 1);
    QCOMPARE(after.last(), out);
    QCOMPARE(after.count(out), 1);

    if (!arguments.isEmpty()) {
        arguments.replaceInStrings(QRegularExpression("^<in>$"), in);
        arguments.replaceInStrings(QRegularExpression("^<out>$"), out);
        // The input is no media file: its streams are not known, and every video and
        // audio stream is mapped, with the chapters and metadata, before the output.
        if (arguments.last() == out)
            arguments = arguments.mid(0, arguments.size() - 1)
                        + QStringList{"-map", "0:V?", "-map", "0:a?", "-map_metadata", "0", "-map_chapters", "0", out};
        QCOMPARE(after, arguments);
    }
}

QTEST_MAIN(OptionTexts)
#include "tst_option_texts.moc"
