// How command lines are written and read: one argument quoted so that the splitter
// gives it back whole, and the converter's command lines built from a request.

#include <QTemporaryDir>
#include <QtTest>

#include "AppError.h"
#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "FileBytes.h"
#include "RunRequest.h"

using Platform::LeadingDash;
using Platform::QuoteArgument;
using Platform::SplitCommandLine;

namespace {

// Both fragments begin and end with a blank, which lets them be joined to their neighbours without
// a separator. The doubled blanks this causes are part of the exact texts in builtLines.
const QString Audio = QStringLiteral(" -ac 2 -ab 64k ");
const QString Video = QStringLiteral(" -s 320x240 -vcodec mpeg4 ");

// Fills in both file names and both fragments, so each test changes just the part it is about.
RunRequest Request(Operation operation)
{
    RunRequest request;
    request.operation = operation;
    request.converterPath = QStringLiteral("/usr/bin/ffmpeg");
    request.inputFile = QStringLiteral("/media/in.avi");
    request.outputFile = QStringLiteral("/media/out.avi");
    request.audioFragment = Audio;
    request.videoFragment = Video;
    return request;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // The rows hold what could break the quoting: blanks, quotes at each position, shell
    // characters, backslashes, and an empty argument, which must still count as a word.
    void quotedArgumentSplitsBackWhole_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("plain") << "/media/in.avi";
        QTest::newRow("blanks and a tab") << "/my videos/a\tb .avi";
        QTest::newRow("one quote") << "a\"b.avi";
        QTest::newRow("quotes at both ends") << "\"x\"";
        QTest::newRow("only quotes") << "\"\"\"";
        QTest::newRow("shell characters") << "$(rm -rf ~); `x` & y | z > w";
        QTest::newRow("backslashes") << "C:\\dir\\\"quoted\\\"";
        QTest::newRow("other scripts") << QString::fromUtf8("Видео 中文 \U0001F600.mkv");
        QTest::newRow("empty") << "";
        QTest::newRow("leading dash") << "-y.avi";
    }

    void quotedArgumentSplitsBackWhole()
    {
        QFETCH(QString, argument);
        // Each argument is tried in both modes between two plain words. Exactly three words must
        // come back, so text that spills over or vanishes is noticed even if the middle looks
        // right.
        for (const LeadingDash dash : {LeadingDash::AsIs, LeadingDash::AsPath}) {
            const QStringList words = SplitCommandLine("player " + QuoteArgument(argument, dash) + " -x");
            QCOMPARE(words.size(), 3);
            // Only a leading dash in path mode changes the text: "-y.avi" comes back as
            // "./-y.avi", which a program cannot mistake for an option.
            const QString expected = dash == LeadingDash::AsPath && argument.startsWith('-') ? "./" + argument : argument;
            QCOMPARE(words[1], expected);
        }
    }

    void quotedArgumentText_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("asPath");
        QTest::addColumn<QString>("quoted");
        // A quote inside is written twice within the enclosing pair, so a"b becomes "a""b", the
        // form that SplitCommandLine reads back as one quote.
        QTest::newRow("inner quote doubled") << "a\"b" << false << "\"a\"\"b\"";
        QTest::newRow("dash kept") << "-i" << false << "\"-i\"";
        QTest::newRow("dash as a path") << "-i" << true << "\"./-i\"";
        QTest::newRow("absolute path untouched as a path") << "/-i" << true << "\"/-i\"";
        QTest::newRow("dash inside untouched") << "a-b" << true << "\"a-b\"";
    }

    void quotedArgumentText()
    {
        QFETCH(QString, argument);
        QFETCH(bool, asPath);
        QFETCH(QString, quoted);
        QCOMPARE(QuoteArgument(argument, asPath ? LeadingDash::AsPath : LeadingDash::AsIs), quoted);
    }

    // The numbers are pinned because other tests here build operations from them. No operation has
    // the code 1, which builtLines uses for the case without a command line.
    void operationCodes()
    {
        QCOMPARE(Code(Operation::Convert), qint16(0));
        QCOMPARE(Code(Operation::CopyClip), qint16(2));
        QCOMPARE(Code(Operation::InputInformation), qint16(3));
        QCOMPARE(Code(Operation::OutputInformation), qint16(4));
        QCOMPARE(Code(Operation::Ended), qint16(-1));
    }

    void builtLines_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("line");
        // The start seeks the input, before "-i"; the length stays after it.
        const QString ff = "/usr/bin/ffmpeg";
        const QString in = " -i \"/media/in.avi\" ";
        // The input's streams unknown: every video and audio stream, the chapters and
        // the metadata, before the output's name.
        const QString map = " -map 0:V? -map 0:a? -map_metadata 0 -map_chapters 0 ";
        QTest::newRow("convert, no limits") << 0 << "-1" << "-1" << ff + in + Audio + Video + map + "\"/media/out.avi\"";
        // With both limits given, "-ss 95" stands before "-i" and "-t 30" after it. A value of
        // "-1" leaves its option out altogether, as in the row above.
        QTest::newRow("convert, a window")
            << 0 << "95" << "30" << ff + " -ss 95 " + in + " -t 30 " + Audio + Video + map + "\"/media/out.avi\"";
        // The two zeros are treated differently: a start of 0 is still written as "-ss 0", while a
        // duration of 0 leaves "-t" out.
        QTest::newRow("convert, start 0, duration 0")
            << 0 << "0" << "0" << ff + " -ss 0 " + in + Audio + Video + map + "\"/media/out.avi\"";
        // A copy ignores both fragments and names "copy" for video and audio, yet keeps the time
        // window and the stream mapping.
        QTest::newRow("copy") << 2 << "1" << "2"
                              << ff + " -ss 1 " + in + " -t 2  -vcodec copy -acodec copy" + map + "\"/media/out.avi\"";
        // The information lines take no window, fragments or mapping. For code 4 the output file
        // is the one that stands behind "-i".
        QTest::newRow("input information") << 3 << "95" << "30" << "/usr/bin/ffmpeg -i \"/media/in.avi\"";
        QTest::newRow("output information") << 4 << "95" << "30" << "/usr/bin/ffmpeg -i \"/media/out.avi\"";
        // A code that is no runnable operation gives an empty line and no error.
        QTest::newRow("code 1") << 1 << "-1" << "-1" << "";
        QTest::newRow("code -1") << -1 << "-1" << "-1" << "";
    }

    void builtLines()
    {
        QFETCH(int, code);
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(QString, line);
        // The cast also lets through 1, which has no named operation, so that case can be tested.
        RunRequest request = Request(Operation(code));
        request.clipStart = start;
        request.clipDuration = duration;
        // Compared as whole text, so order and blanks are fixed too, not just the words.
        QCOMPARE(BuildCommandLine(request), line);
    }

    // A row the operation needs and nobody gave: the error the converter reports.
    void missingParts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("fails");
        // A conversion needs all four parts; the rows after these show that the other operations
        // demand just the parts they use.
        for (const QString part : {"input", "output", "audio", "video"})
            QTest::addRow("convert without %s", qPrintable(part)) << 0 << part << true;
        QTest::newRow("copy without input") << 2 << "input" << true;
        QTest::newRow("copy without output") << 2 << "output" << true;
        QTest::newRow("copy needs no audio") << 2 << "audio" << false;
        QTest::newRow("input information without input") << 3 << "input" << true;
        QTest::newRow("input information needs no output") << 3 << "output" << false;
        QTest::newRow("output information without output") << 4 << "output" << true;
        QTest::newRow("output information needs no input") << 4 << "input" << false;
        QTest::newRow("code 1 needs nothing") << 1 << "input" << false;
    }

    void missingParts()
    {
        QFETCH(int, code);
        QFETCH(QString, missing);
        QFETCH(bool, fails);
        // Starts complete, then the conditional picks one field and reset leaves it without a
        // value, which is not the same as an empty string.
        RunRequest request = Request(Operation(code));
        (missing == "input"    ? request.inputFile
         : missing == "output" ? request.outputFile
         : missing == "audio"  ? request.audioFragment
                               : request.videoFragment)
            .reset();
        // Both outcomes are checked: a line built although a part was required fails in the try
        // block, and an error where none was due fails in the handler.
        try {
            BuildCommandLine(request);
            QVERIFY(!fails);
        } catch (const AppError& error) {
            QVERIFY(fails);
            QCOMPARE(error.Message(), QString("Object variable or With block variable not set - Converter - 91"));
        }
    }

    void clipValueThatIsNoNumber()
    {
        RunRequest request = Request(Operation::Convert);
        // The duration is read as a number when the line is built, so the text has to surface as a
        // type mismatch from the converter and not land behind "-t".
        request.clipDuration = "letters";
        try {
            BuildCommandLine(request);
            QFAIL("no error");
        } catch (const AppError& error) {
            QCOMPARE(error.Number(), AppError::TypeMismatch);
            QCOMPARE(error.Source(), QString("Converter"));
        }
    }

    // The converter path stays unquoted (it may carry options), unless it names an
    // existing file that the splitter would cut apart.
    void converterPath()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath("my ffmpeg");
        // The file must really exist, because its presence decides whether a path with a blank is
        // quoted as one word.
        FileBytes::WriteAll(program, "#!/bin/sh\n");
        RunRequest request = Request(Operation::InputInformation);
        request.converterPath = program;
        // Compared after splitting, since what matters is that the program name arrives as one
        // word, however it was quoted.
        QCOMPARE(SplitCommandLine(BuildCommandLine(request)), (QStringList{program, "-i", "/media/in.avi"}));
        // No file has this name, so the text stays unquoted and "-threads 1" remains separate
        // words.
        request.converterPath = "/usr/bin/ffmpeg -threads 1";
        QCOMPARE(BuildCommandLine(request), QString("/usr/bin/ffmpeg -threads 1 -i \"/media/in.avi\""));
    }

    // A quote an option text leaves open is closed before the file names behind it.
    void openQuoteInAFragment()
    {
        // Left open, the quote would swallow the rest of the line. The output file must still be
        // the last word of its own, and the filter text must come back as exactly "scale=1:2",
        // without the fragment's trailing blank.
        RunRequest request = Request(Operation::Convert);
        request.videoFragment = QStringLiteral(" -vf \"scale=1:2 ");
        const QStringList words = SplitCommandLine(BuildCommandLine(request));
        QCOMPARE(words.last(), QString("/media/out.avi"));
        QVERIFY(words.contains("scale=1:2"));
    }
};

// These tests work on text and a temporary file, so they run without an application object.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
