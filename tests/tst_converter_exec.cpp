// The converter row's execution with real children: command line assembly, the
// events of a run, widening, stopping, refusal of a second run, and real ffmpeg
// on media generated here.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

#include "AppError.h"
#include "AppState.h"
#include "CommandBuilder.h"
#include "JobCommand.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "DOSOutputs.h"
#include "Desktop.h"
#include "ChildHelper.h"
#include "ConverterRig.h"
#include "Media.h"
#include "MediaFile.h"
#include "NameValueCollection.h"
#include "ProcessChecks.h"
#include "ProgressParser.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "VideoControl.h"

namespace {

// Converter puts this block after the collected text in what it sends with Converted: a line
// break, 80 equals signs and another line break. It is not part of CollectedOutput(), so tests add
// it to the expected Converted text and leave it off the expected collection.
const QString Separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");
// The blanks at both ends count. commandLines compares whole strings, so this fragment followed by
// VideoFragment gives two blanks between "mp2" and "-s". The tests that join these fragments set
// no option boxes themselves; they expect what a new Rig holds.
const QString AudioFragment = QStringLiteral(" -y -ac 2 -ab 64k -ar 44100 -acodec mp2 ");
const QString VideoFragment = QStringLiteral(" -s 320x240 -vcodec mpeg4 -r 25 -aspect 4:3 ");

QString Helper()
{
    return TestPaths::Helper(QStringLiteral("child_helper"));
}

// child_helper's "write N" bytes.
QString Pattern(int n)
{
    // The letters run a to z and start again, so Pattern(28) ends in "zab". A lost, doubled or
    // swapped chunk therefore shifts the text and shows up in a comparison.
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

// Looks for the "pgid N" that the helper's "ids" action prints. The result is -1 while that text
// has not arrived, so progress handlers can call this on each chunk and act once it turns
// positive.
int GroupFrom(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("pgid (\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Lists direct children only. During a run that is the watchdog, not the program it runs; after a
// run an empty list shows that the watchdog has ended and been reaped as well.
QList<int> OurChildren()
{
    return ProcessChecks::ChildrenOf(int(QCoreApplication::applicationPid()));
}

// A run's child is the child of its watchdog.
QList<int> OurDescendants()
{
    return ProcessChecks::DescendantsOf(int(QCoreApplication::applicationPid()));
}

using ChildHelper::GroupKiller;

using ConverterRig::Event;
using Rig = ConverterRig::Rig;

// video: Quality, Format, FrameRate, AspectRatio; audio: Channels, Quality, Hz, Format.
// The whole clip is converted.
void FillBoxes(Rig& rig, const QStringList& video, const QStringList& audio)
{
    // Both lists are read by position and need four entries each, even where a box is to stay
    // empty: pass an empty string, not a shorter list.
    rig.video->setQuality(video[0]);
    rig.video->setFormat(video[1]);
    rig.video->setFrameRate(video[2]);
    rig.video->setAspectRatio(video[3]);
    rig.audio->setChannels(audio[0]);
    rig.audio->setQuality(audio[1]);
    rig.audio->setHz(audio[2]);
    rig.audio->setFormat(audio[3]);
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
}

} // namespace

// Qt Test runs the private slots in order, with initTestCase first, and calls each slot once per
// row of the _data slot that shares its name. Each test builds its own Rig, so collected text,
// events and box contents do not pass between rows. What they do share is the converter path in
// AppState and the members below. KeyframedClip and RunFinished are no slots, so they are not run
// as tests.
class TestConverterExec : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void commandLines_data();
    void commandLines();
    void negativeDurationAddsNoLimit();
    void jobCommandIsTheRowsCommand_data();
    void jobCommandIsTheRowsCommand();
    void converterPathWithBlankStaysOneProgram();
    void fileNamesStayOneArgument_data();
    void fileNamesStayOneArgument();

    void chunksAndProgress();
    void widening_data();
    void widening();
    void twoRunsInARow();
    void boundedTail();
    void otherCodes_data();
    void otherCodes();
    void programNotFound_data();
    void programNotFound();
    void failuresInExecute_data();
    void failuresInExecute();
    void missingPartners();

    void stopDuringRun_data();
    void stopDuringRun();
    void stopBeforeChildStarts();
    void stopWhileIdleDropsRunner();
    void secondExecuteRefused();
    void destroyedDuringRun();

    void ffmpegConvert_data();
    void ffmpegConvert();
    void ffmpegCopyClip();
    void ffmpegInformation_data();
    void ffmpegInformation();
    void ffmpegHostileNames();
    void ffmpegStop();
    void ffmpegFirstFrameIsTheStart_data();
    void ffmpegFirstFrameIsTheStart();
    void ffmpegCopyHasPictureForTheWindow_data();
    void ffmpegCopyHasPictureForTheWindow();
    void ffmpegShippedChoices_data();
    void ffmpegShippedChoices();
    void ffmpegEmptyBoxes_data();
    void ffmpegEmptyBoxes();

private:
    // 24 s of H.264 with keyframes at 0, 10 and 20 s only, made once.
    QString KeyframedClip();
    // Whether ffmpeg's own report of the latest run says it finished without a failure.
    static bool RunFinished(const Rig& rig);

    // Empty when no ffmpeg was found; the ffmpeg tests then skip themselves, while the tests that
    // use child_helper still run.
    QString m_ffmpeg;
    // Lives as long as the test object, so the clip made in it is still there for later rows and
    // tests. The directories local to a test vanish with each row.
    QTemporaryDir m_shared;
    // Path of the clip inside m_shared, empty until KeyframedClip() first makes it.
    QString m_keyframed;
};

void TestConverterExec::initTestCase()
{
    // A failure in initTestCase makes Qt Test leave out the other test functions, so a helper that
    // was not built gives one clear failure instead of one for each run.
    QVERIFY(QFileInfo(Helper()).isExecutable());
    // The helper's path goes unquoted in front of its actions.
    QVERIFY(!Helper().contains(u' '));
    m_ffmpeg = TestPaths::Program("ffmpeg");
}

// ---- the command lines ----------------------------------------------------------

void TestConverterExec::commandLines_data()
{
    // Expected lines are compared character by character, doubled blanks included. Code 0
    // converts, 2 copies the streams, 3 and 4 ask about the input and the output file, and any
    // other code gives an empty line. No process is started here, so the /media files need not
    // exist.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The input's streams not known: every video and audio stream, the chapters and
    // the metadata, before the output.
    const QString Map = " -map 0:V? -map 0:a? -map_metadata 0 -map_chapters 0 ";

    const QString ff = TestPaths::Ffmpeg();
    const QString in = "\"/media/in.avi\"";
    const QString out = "\"/media/out.avi\"";
    QTest::newRow("0 no limits") << 0 << "Full" << "Full" << "/media/in.avi" << ff
                                 << ff + " -i " + in + " " + AudioFragment + VideoFragment + Map + out;
    // "-ss" stands before "-i", which makes ffmpeg seek in the input, and "-t" stands after it,
    // where it limits the length of the output. Swapping them would change what is converted, not
    // just how the line looks.
    QTest::newRow("0 start 95 duration 30")
        << 0 << "95" << "30" << "/media/in.avi" << ff
        << ff + " -ss 95  -i " + in + "  -t 30 " + AudioFragment + VideoFragment + Map + out;
    // A start of 0 still writes "-ss 0"; only "Full" leaves the option out. Duration is treated
    // differently: in the next row 0 adds no "-t" at all.
    QTest::newRow("0 start 0") << 0 << "0" << "Full" << "/media/in.avi" << ff
                               << ff + " -ss 0  -i " + in + " " + AudioFragment + VideoFragment + Map + out;
    QTest::newRow("0 duration 0") << 0 << "10" << "0" << "/media/in.avi" << ff
                                  << ff + " -ss 10  -i " + in + " " + AudioFragment + VideoFragment + Map + out;
    QTest::newRow("0 only a duration") << 0 << "Full" << "30" << "/media/in.avi" << ff
                                       << ff + " -i " + in + "  -t 30 " + AudioFragment + VideoFragment + Map + out;
    QTest::newRow("2 copy") << 2 << "1" << "2" << "/media/in.avi" << ff
                            << ff + " -ss 1  -i " + in + "  -t 2  -vcodec copy -acodec copy" + Map + out;
    QTest::newRow("2 copy no limits") << 2 << "Full" << "Full" << "/media/in.avi" << ff
                                      << ff + " -i " + in + "  -vcodec copy -acodec copy" + Map + out;
    // Codes 3 and 4 take no clip limits and no output: the 95 and 30 given here must not show up
    // in the line.
    QTest::newRow("3 input") << 3 << "95" << "30" << "/media/in.avi" << ff << ff + " -i " + in;
    QTest::newRow("4 output") << 4 << "95" << "30" << "/media/in.avi" << ff << ff + " -i " + out;
    QTest::newRow("1") << 1 << "Full" << "Full" << "/media/in.avi" << ff << "";
    QTest::newRow("5") << 5 << "Full" << "Full" << "/media/in.avi" << ff << "";
    QTest::newRow("-1") << -1 << "Full" << "Full" << "/media/in.avi" << ff << "";
    // A quote inside a file name is written twice within the quoted argument.
    // fileNamesStayOneArgument checks the other half, that splitting the line gives back the
    // single quote.
    QTest::newRow("quote doubled") << 3 << "Full" << "Full" << "/media/a\"b.avi" << ff
                                   << ff + " -i \"/media/a\"\"b.avi\"";
    // An empty path still leaves the blank that follows it, so the line is not empty. That is why
    // programNotFound expects a different message from the one otherCodes gets for a line that
    // really is empty.
    QTest::newRow("empty converter path") << 3 << "Full" << "Full" << "/media/in.avi" << "" << " -i " + in;
    // The path goes in as it stands, so options written after the program remain words of their
    // own.
    QTest::newRow("converter path with options stays unquoted")
        << 3 << "Full" << "Full" << "/media/in.avi" << ff + " -threads 1"
        << ff + " -threads 1 -i " + in;
}

void TestConverterExec::commandLines()
{
    QFETCH(int, code);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(QString, input);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Rig rig;
    // ConverterPath() hands out a reference, so this assignment changes the path for the whole
    // process, not just for this Rig. A test that depends on the path has to set it itself.
    AppState::ConverterPath() = path;
    rig.input->setFileName(input);
    rig.converter->setConvertStart(start);
    rig.converter->setConvertDuration(duration);
    QCOMPARE(rig.converter->BuildCommandLine(qint16(code)), expected);
}

void TestConverterExec::negativeDurationAddsNoLimit()
{
    Rig rig;
    AppState::ConverterPath() = "ffmpeg";
    rig.converter->setConvertStart("100");
    // The end is typed into its boxes instead of going through setConvertDuration. 1 min 0 s is 60
    // s, and 60 minus the start of 100 gives the "-40" checked below. BuildCommandLine must then
    // leave out "-t", as it does for 0, while "-ss 100" stays.
    rig.converter->findChild<QComboBox*>("CmbClipEndMin")->setEditText("1");
    rig.converter->findChild<QComboBox*>("CmbClipEndSec")->setEditText("0");
    QCOMPARE(rig.converter->ConvertDuration(), QString("-40"));
    QCOMPARE(rig.converter->BuildCommandLine(2),
             QString("ffmpeg -ss 100  -i \"/media/in.avi\"  -vcodec copy -acodec copy -map 0:V? -map 0:a? -map_metadata 0 "
                     "-map_chapters 0 \"/media/out.avi\""));
}

// A queued job's values give, without any row, the command line Convert gives once
// the rows hold them, odd clip values included; values a setter rejects make none.
void TestConverterExec::jobCommandIsTheRowsCommand_data()
{
    // Twelve values in a fixed order: input, output, start, duration, then size, video format,
    // frame rate, aspect ratio, channels, audio bit rate, frequency and audio format. The rows
    // carry no expected line, since what the converter rows build is the measure.
    QTest::addColumn<QStringList>("values");
    const QStringList files{"/media/in.avi", "/media/out.mp4"};
    const QStringList options{"320x240", "libx264 -crf 23", "25", "4:3", "2", "96", "44100", "aac"};
    // An empty list means the defaults above. Eight empty strings are not an empty list, so "every
    // option empty" reaches the job as written and does not fall back to the defaults.
    auto row = [&](const char* name, const QString& start, const QString& duration,
                   const QStringList& opts = {}, const QStringList& names = {}) {
        QTest::newRow(name) << (names.isEmpty() ? files : names) + QStringList{start, duration}
                                   + (opts.isEmpty() ? options : opts);
    };
    row("no limits", "-1", "-1");
    row("a window", "95", "30");
    row("Full", "Full", "Full");
    // Both values lie exactly between two whole numbers, where rounding rules differ: 2.5 goes to
    // 2 when halves go to the even number and to 3 when they go up. The job and the rows have to
    // choose alike.
    row("halves to even", "2.5", "3.5");
    row("fractions", "5.4", "2.6");
    row("start that is no number", "abc", "10");
    row("negative start", " -5 ", "10");
    row("duration below half a second after no start", "-1", "0.3");
    row("duration zero", "5", "0");
    row("empty start", "", "-1");
    row("empty duration", "5", "");
    row("duration that is no number", "5", "ten");
    // Values that are numbers but do not fit 32 bits. Whether they are taken or refused is not
    // stated here; the test demands that the job and the rows agree on it.
    row("start beyond 32 bits", "1e+999", "-1");
    row("duration beyond 32 bits", "0", "3000000000");
    row("every option empty", "-1", "-1", QStringList(8, QString()));
    row("blank options", "-1", "-1", QStringList(8, QStringLiteral("  ")));
    row("quoted words", "-1", "-1",
        {"", "libx264 -preset \"very fast\"", "", "", "", "", "", "aac -metadata title=\"a b\""});
    row("a quote left open", "-1", "-1", {"", "", "", "", "", "", "", "aac -vf \"scale=1:2"});
    row("hostile names", "-1", "-1", {}, {"/m/a \"b\" $(x) `y`.avi", "-out 'z'.mp4"});
}

void TestConverterExec::jobCommandIsTheRowsCommand()
{
    QFETCH(QStringList, values);
    ConverterRig::Rows rows(true);
    AppState::ConverterPath() = "/usr/bin/ffmpeg -threads 1";
    const QueueJob job(values);
    // There are four outcomes and two are right: both sides give a command line and the lines
    // match, or both throw AppError. This flag carries the rows' outcome into the second try
    // block, where a command from the job needs it true and a refusal needs it false.
    bool rowsTakeThem = true;
    QString rowsLine;
    try {
        rows.SetValues(values);
        rowsLine = rows.converter->BuildCommandLine(0);
    } catch (const AppError&) {
        rowsTakeThem = false;
    }
    try {
        const RunRequest request = JobCommand::Request(job, AppState::ConverterPath());
        // Has to come before the comparison: when the rows refused, rowsLine is still empty and
        // comparing it would report a misleading difference.
        QVERIFY2(rowsTakeThem, "the job made a command the rows refuse");
        QCOMPARE(BuildCommandLine(request), rowsLine);
        // The same line once more as separate words, so that the job's splitting is held to the
        // rows' splitting and not just the joined text.
        QCOMPARE(JobCommand::Words(job, AppState::ConverterPath()), rows.ConvertWords());
    } catch (const AppError& error) {
        QVERIFY2(!rowsTakeThem, qPrintable("the rows take what the job refuses: " + error.Message()));
    }
}

void TestConverterExec::converterPathWithBlankStaysOneProgram()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("my tools"));
    // The blank sits in a directory name of a file that exists. Although the path goes into the
    // line without quotes, splitting has to give it back as one program and not as ".../my" and
    // "tools/conv".
    const QString program = dir.filePath("my tools/conv");
    QVERIFY(QFile::copy(Helper(), program));
    // The copy must be executable, as it is really started further down.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    Rig rig;
    AppState::ConverterPath() = program;
    const QStringList args = Platform::SplitCommandLine(rig.converter->BuildCommandLine(3));
    QCOMPARE(args, QStringList({program, "-i", "/media/in.avi"}));
    // And it really runs: the helper rejects "-i" as an action on its stderr.
    rig.converter->Execute(3);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(rig.converter->CollectedOutput().contains("unknown action -i"),
             qPrintable(rig.converter->CollectedOutput()));
}

void TestConverterExec::fileNamesStayOneArgument_data()
{
    QTest::addColumn<QString>("name");
    // Each name holds characters that a shell or a careless split would act on: quotes, runs of
    // blanks, substitutions, pipes, backslashes. None holds a line feed, which matters because the
    // test reads the helper's answer line by line.
    QTest::newRow("double quote") << "a\"b.avi";
    QTest::newRow("leading quote") << "\"lead.avi";
    QTest::newRow("trailing quote") << "trail\".avi";
    QTest::newRow("doubled quotes") << "\"\"x\"\".avi";
    QTest::newRow("only a quote") << "\"";
    QTest::newRow("blanks") << "with  two blanks .avi";
    QTest::newRow("tab") << "tab\there.avi";
    QTest::newRow("dollar and semicolon") << "$HOME; rm -rf x.avi";
    QTest::newRow("command substitution") << "$(touch pwned) `touch pwned2`.avi";
    QTest::newRow("shell operators") << "a & b | c > d < e.avi";
    QTest::newRow("backslash before quote") << "a\\\"b\\.avi";
    QTest::newRow("other scripts") << QString::fromUtf8("видео 视频 🎬.avi");
}

void TestConverterExec::fileNamesStayOneArgument()
{
    QFETCH(QString, name);
    Rig rig;
    // The prefix ends in a blank, so every row tests a path with a blank in it besides its own
    // special characters. The row "only a quote" becomes a path that ends in a blank and one
    // quote.
    const QString in = "/media/in " + name;
    const QString out = "/media/out " + name;
    rig.input->setFileName(in);
    rig.output->setFileName(out);
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    // The options, then the mapping of an input whose streams are not known.
    const QStringList options = {"-y", "-ac", "2", "-ab", "64k", "-ar", "44100", "-acodec", "mp2",
                                 "-s", "320x240", "-vcodec", "mpeg4", "-r", "25", "-aspect", "4:3",
                                 "-map", "0:V?", "-map", "0:a?", "-map_metadata", "0", "-map_chapters", "0"};
    AppState::ConverterPath() = "ffmpeg";
    // Tested twice: first through Platform::SplitCommandLine, with no process involved, then below
    // with a child that prints what it received. A failure in just the second points to the start
    // of the child instead of to the quoting.
    QCOMPARE(Platform::SplitCommandLine(rig.converter->BuildCommandLine(0)),
             QStringList({"ffmpeg", "-i", in}) + options + QStringList{out});

    // A real child sees the same arguments.
    rig.RunHelper("args", 0);
    // The helper prints a line "argc N", then each argument in square brackets on a line of its
    // own. Taking off the first and last character gives the argument back with its blanks intact.
    QStringList seen;
    const QStringList lines = rig.converter->CollectedOutput().split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.startsWith(u'['))
            seen << line.mid(1, line.size() - 2);
    QCOMPARE(seen, QStringList({"-i", in}) + options + QStringList{out});
    // The count guards against arguments that the bracket filter would miss. The 25 option words
    // plus "-i", the input and the output make 28.
    QCOMPARE(lines.value(0), QString("argc %1").arg(options.size() + 3));
    QVERIFY(rig.desktop.messages.isEmpty());
}

// ---- events of a run ---------------------------------------------------------------

void TestConverterExec::chunksAndProgress()
{
    Rig rig;
    // 600 characters cannot come in one read of at most 256, so the run needs at least three reads
    // with text, for example 256 + 256 + 88. The read that finds the end adds a fourth Progress.
    rig.RunHelper("write 600 exit 0", 3);

    // Kinds() folds neighbouring events of one kind into a single entry, which is why one
    // "progress" stands for the four or more counted below. Tests that care about the number use
    // Of() or events.size().
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 3);
    QCOMPARE(rig.events.first().executionType, qint16(3));
    const QList<Event> progress = rig.Of("progress");
    // At least 256 + 256 + 88, then the last, empty read.
    QVERIFY2(progress.size() >= 4, qPrintable(QString::number(progress.size())));
    QString previous;
    for (const Event& e : progress) {
        // Each Progress carries the whole collection so far, not just the new chunk. So every text
        // must begin with the one before it and be at most 256 characters longer.
        QVERIFY(e.text.startsWith(previous));
        QVERIFY(e.text.size() - previous.size() <= 256);
        QCOMPARE(e.executionType, qint16(3));
        previous = e.text;
    }
    // The last read is empty: one more Progress with the text unchanged.
    QCOMPARE(progress.last().text, progress.at(progress.size() - 2).text);
    QCOMPARE(progress.last().text, Pattern(600));
    QCOMPARE(rig.converter->CollectedOutput(), Pattern(600));
    QCOMPARE(rig.Of("converted").value(0).text, Pattern(600) + Separator);
    QCOMPARE(rig.Of("converted").value(0).executionType, qint16(3));
    // -1 means that no operation is under way. The other tests use it too, to see that a run or a
    // refusal left nothing behind.
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY(OurChildren().isEmpty());
}

void TestConverterExec::widening_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("collected");
    QTest::newRow("lone cr") << "text a\\rb" << "a\r\nb";
    // Every "\r" becomes "\r\n", also the one of a "\r\n" already there.
    QTest::newRow("cr lf") << "text a\\r\\nb" << "a\r\n\nb";
    QTest::newRow("cr at the end") << "text 10%\\r" << "10%\r\n";
    QTest::newRow("several") << "text \\r\\r\\rx" << "\r\n\r\n\r\nx";
    QTest::newRow("line feed alone") << "text a\\nb" << "a\nb";
    // The pause puts "\r" and "\n" into different reads. The "\r" is widened as soon as it arrives
    // and the later "\n" is kept, so the result has the same "\r\n\n" as the row where both come
    // together.
    QTest::newRow("cr, then lf in the next chunk") << "text x\\r sleep 0.3 text \\ny" << "x\r\n\ny";
    QTest::newRow("stderr joined") << "text out\\r err err\\r" << "out\r\nerr\r\n";
    // The euro sign takes three bytes in UTF-8 and follows 255 one-byte letters, so a read of 256
    // bytes ends after its first byte. The decoder has to hold that byte back until the next read;
    // decoding each read by itself would give replacement characters.
    QTest::newRow("character split across reads")
        << "split-utf8" << QString(255, u'a') + QString::fromUtf8("\u20ac|end\n");
}

void TestConverterExec::widening()
{
    QFETCH(QString, actions);
    QFETCH(QString, collected);
    Rig rig;
    rig.RunHelper(actions + " exit 0");
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.converter->CollectedOutput(), collected);
    QCOMPARE(rig.Of("converted").value(0).text, collected + Separator);
    QVERIFY(rig.desktop.messages.isEmpty());
}

void TestConverterExec::twoRunsInARow()
{
    Rig rig;
    rig.RunHelper("text first\\n exit 0");
    QCOMPARE(rig.Of("converted").value(0).text, "first\n" + Separator);
    // Clears only the rig's record of events. The converter keeps its collected text, and the rest
    // of the test relies on that.
    rig.events.clear();
    rig.RunHelper("text second\\r exit 0", 4);
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 4);
    const QList<Event> progress = rig.Of("progress");
    // Every text of the second run begins with all of the first, without its separator.
    for (const Event& e : progress) {
        QVERIFY(e.text.startsWith("first\n"));
        // The separator is made of equals signs and neither run writes one, so a single "=" would
        // show that the first run's separator had slipped into the collection.
        QVERIFY(!e.text.contains(u'='));
    }
    QCOMPARE(progress.last().text, QString("first\nsecond\r\n"));
    // "first\n" has six characters, so the second run's own text begins at index 6. RunFinished
    // uses this position to look at the latest run alone.
    QCOMPARE(rig.converter->RunStart(), qsizetype(6));
    QCOMPARE(rig.Of("converted").value(0).text, "first\nsecond\r\n" + Separator);
}

void TestConverterExec::boundedTail()
{
    // 64 different characters, none of them "\r" or "\n". Nothing is widened, so characters
    // collected equal bytes written, and the index of a character tells which one it must be.
    const QString unit = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+";
    // Past the bound once, by less than what a drop frees: exactly one drop.
    const qint64 total = Converter::MaxCollected + (Converter::MaxCollected - Converter::KeptAfterDrop) / 2;
    Rig rig;
    // Each Progress carries all the text so far, and this run has a great many of them. The sizes
    // are followed in onProgress instead of being read from the recorded events.
    rig.keepProgressText = false;
    qsizetype largest = 0;
    int drops = 0;
    qsizetype previous = 0;
    rig.onProgress = [&](const QString& text) {
        largest = qMax(largest, text.size());
        // Within a run the text can become shorter only through a drop, so each decrease counts as
        // one.
        if (text.size() < previous)
            ++drops;
        previous = text.size();
    };
    rig.RunHelper(QStringLiteral("flood-noline %1 exit 0").arg(total));

    const QString& kept = rig.converter->CollectedOutput();
    QVERIFY(largest <= Converter::MaxCollected);
    // Dropped rarely, in one large step, not per chunk.
    QCOMPARE(drops, 1);
    QVERIFY(kept.size() >= Converter::KeptAfterDrop);
    // Every character the child wrote is either still held or counted as dropped; nothing
    // disappears without being counted.
    QCOMPARE(kept.size() + rig.converter->DroppedCount(), total);
    // This is the first run, so it starts at 0, and the drop must leave the position at 0 instead
    // of moving it below the start of the text.
    QCOMPARE(rig.converter->RunStart(), qsizetype(0));
    // The kept text is exactly the newest part of what the child wrote.
    QString expected;
    expected.reserve(kept.size());
    // DroppedCount() is also the position, in all that was written, of the first character kept.
    // With 130 dropped, the kept text would begin with unit[130 % 64], which is unit[2], the "2".
    for (qint64 i = rig.converter->DroppedCount(); i < total; ++i)
        expected += unit.at(i % unit.size());
    QVERIFY(kept == expected);
    QVERIFY(rig.Of("converted").value(0).text == expected + Separator);
}

void TestConverterExec::otherCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("1") << 1;
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
}

void TestConverterExec::otherCodes()
{
    QFETCH(int, code);
    Rig rig;
    // An ordinary run first, so that there is collected text which the run without a command line
    // must keep and send with Converted.
    rig.RunHelper("text earlier\\n exit 0");
    rig.events.clear();
    rig.converter->Execute(qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "message", "converted"}));
    QCOMPARE(rig.events.at(0).code, code);
    QCOMPARE(rig.events.at(1).text, QString("Command Line empty"));
    // The meaning of an event's code depends on its kind: for "start" it is the operation that was
    // asked for, for "message" the icon shown.
    QCOMPARE(rig.events.at(1).code, 1);
    // The previous collection plus the separator.
    QCOMPARE(rig.events.at(2).text, "earlier\n" + Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
}

void TestConverterExec::programNotFound_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    // With an empty path the line begins with a blank and the options. It is not empty, so the
    // attempt goes on to starting a program and fails there, with the same message as a path to a
    // missing file.
    QTest::newRow("empty path, convert") << "" << 0;
    QTest::newRow("empty path, copy") << "" << 2;
    QTest::newRow("empty path, input") << "" << 3;
    QTest::newRow("empty path, output") << "" << 4;
    QTest::newRow("missing program") << "/nonexistent/ffmpeg" << 0;
}

void TestConverterExec::programNotFound()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    Rig rig;
    AppState::ConverterPath() = path;
    rig.converter->Execute(qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "message", "converted"}));
    QCOMPARE(rig.events.at(1).text, QString("File or command not found"));
    QCOMPARE(rig.events.at(1).code, 1);
    // Converted is raised even though no child ever ran. Its text is just the separator, since a
    // new Rig has collected nothing.
    QCOMPARE(rig.events.at(2).text, Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(OurChildren().isEmpty());
}

void TestConverterExec::failuresInExecute_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("box2");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // 1e400 is beyond the largest double, about 1.8e308. The limit is worked out even for code 3,
    // whose command line does not use it, so the information row fails in the same way.
    QTest::newRow("start beyond every number") << "cmbStart" << "1e400" << "" << "" << 0
                                               << "Overflow - Converter - 6";
    QTest::newRow("start beyond every number, information") << "cmbStart" << "1e400" << "" << "" << 3
                                                            << "Overflow - Converter - 6";
    QTest::newRow("end beyond every number") << "CmbClipEndSec" << "1e400" << "" << "" << 2
                                             << "Overflow - Converter - 6";
    // Minus infinity minutes and plus infinity seconds add up to no number at all, which is
    // reported as a type mismatch and not as an overflow.
    QTest::newRow("start not a number") << "CmbStartMin" << "-1e400" << "cmbStart" << "1e400" << 0
                                        << "Type mismatch - Converter - 13";
}

void TestConverterExec::failuresInExecute()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, box2);
    QFETCH(QString, text2);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    Rig rig;
    // One good run brings ExecutionType() to -1 before the failure. The same check afterwards then
    // shows that the failed Execute left no operation marked as running.
    rig.RunHelper("exit 0");
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    rig.events.clear();

    rig.converter->findChild<QComboBox*>(box)->setEditText(text);
    if (!box2.isEmpty())
        rig.converter->findChild<QComboBox*>(box2)->setEditText(text2);
    // The first thing the child would do is create the marker file, so a missing file proves that
    // no child ran, whatever the events say.
    rig.RunHelper("touch " + marker + " exit 0", qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"message"}));
    // Needed besides Kinds(), which would show two messages in a row as one.
    QCOMPARE(rig.events.size(), 1);
    QCOMPARE(rig.events.value(0).text, message);
    QCOMPARE(rig.events.value(0).code, 0);   // no icon
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
    QVERIFY(!QFile::exists(marker));

    // Nothing is left stuck: with sound boxes the next run goes ahead.
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    rig.events.clear();
    rig.RunHelper("touch " + marker + " exit 0", qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QVERIFY(QFile::exists(marker));
}

void TestConverterExec::missingPartners()
{
    // No Rig here, so the test brings its own recording desktop. Without it the message of the
    // failing Execute would not be there to check.
    RecordingDesktop desktop;
    AppState::ConverterPath() = Helper();
    // A converter that was given no file, video or audio rows. Execute has to report this as a
    // message and return before it raises StartOperation or Converted.
    Converter c;
    int events = 0;
    connect(&c, &Converter::StartOperation, &c, [&] { ++events; });
    connect(&c, &Converter::Converted, &c, [&] { ++events; });
    c.Execute(0);
    QCOMPARE(events, 0);
    QCOMPARE(desktop.messages.size(), 1);
    QCOMPARE(desktop.messages.first().text, QString("Object variable or With block variable not set - Converter - 91"));
    QCOMPARE(desktop.messages.first().icon, Platform::MessageIcon::None);
    // 0 here, not the -1 that is seen after a run has gone through to its end.
    QCOMPARE(c.ExecutionType(), qint16(0));
    QVERIFY(!c.IsRunning());
}

// ---- stopping and refusing ------------------------------------------------------------

void TestConverterExec::stopDuringRun_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("fromTimer");
    // The two ways of stopping differ in where the call comes from. A child that floods keeps
    // calling the progress handler, so the stop can come from inside it. A silent child causes no
    // more calls, so a timer has to fire while Execute waits.
    QTest::newRow("chatty, stopped from a progress handler")
        << "ids grandchild 30 flood 4000000000" << false;
    QTest::newRow("silent, stopped while waiting") << "ids grandchild 30 silent 30" << true;
    // The child ignores SIGTERM, so ending it within the second takes something stronger. The
    // grandchild, which would live for 30 s, has to go as well.
    QTest::newRow("silent, ignoring SIGTERM") << "ignore-term ids grandchild 30 silent 30" << true;
}

void TestConverterExec::stopDuringRun()
{
    QFETCH(QString, actions);
    QFETCH(bool, fromTimer);
    Rig rig;
    GroupKiller killer;
    QElapsedTimer sinceStop;
    int progressAtStop = -1;
    // Notes the number of Progress events before it calls StopConvert, so that the check after the
    // run can show that not one more came in.
    auto stop = [&] {
        progressAtStop = int(rig.Of("progress").size());
        sinceStop.start();
        rig.converter->StopConvert();
    };
    rig.onProgress = [&](const QString& text) {
        // The handler sees the whole text each time, so "pgid" is found again in every later call.
        // The test on killer.pgid keeps this to the first time; otherwise each chunk would set
        // another timer.
        if (killer.pgid < 0 && GroupFrom(text) > 0) {
            killer.pgid = GroupFrom(text);
            if (fromTimer)
                QTimer::singleShot(200, rig.converter.data(), stop);
        }
        // Waits for 50 Progress events, so the stop comes in the middle of a steady flow.
        // progressAtStop is -1 until then, which makes the handler stop once and not again.
        if (!fromTimer && progressAtStop < 0 && rig.Of("progress").size() >= 50)
            stop();
    };
    rig.RunHelper(actions + " exit 0", 0);

    // RunHelper comes back when the run is over. An invalid timer here would mean that the run
    // ended without any stop, and the checks below would prove nothing.
    QVERIFY(sinceStop.isValid());
    // The time runs from the stop until after Execute has returned. The child by itself would have
    // stayed for 30 s or written 4 GB.
    QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(killer.pgid > 0);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(killer.pgid));
    QVERIFY(OurChildren().isEmpty());
    // No chunk after the stop; the run ends as usual.
    QCOMPARE(int(rig.Of("progress").size()), progressAtStop);
    QCOMPARE(rig.events.last().kind, QString("converted"));
    QCOMPARE(rig.events.last().text, rig.converter->CollectedOutput() + Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(rig.desktop.messages.isEmpty());
    // The dropped runner is gone once its run returned; the next run gets a new one.
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.events.clear();
    rig.onProgress = nullptr;
    rig.RunHelper("text again exit 0");
    // Only the end is compared, because the collection still begins with the output of the stopped
    // run.
    QVERIFY(rig.converter->CollectedOutput().endsWith("again"));
}

void TestConverterExec::stopBeforeChildStarts()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    Rig rig;
    // Pending before Execute, so it runs in Execute's first yield.
    QTimer::singleShot(0, rig.converter.data(), [&] { rig.converter->StopConvert(); });
    rig.RunHelper("touch " + marker + " text x exit 0", 0);
    // No "progress" at all: the stop was noticed before a child was started, yet StartOperation is
    // still answered by Converted.
    QCOMPARE(rig.Kinds(), QStringList({"start", "converted"}));
    QCOMPARE(rig.events.last().text, Separator);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));

    rig.events.clear();
    // The stop applied to that one run. The same actions now create the marker, so no stop request
    // was left waiting for the next run.
    rig.RunHelper("touch " + marker + " text x exit 0", 0);
    QVERIFY(QFile::exists(marker));
    QCOMPARE(rig.Of("converted").value(0).text, "x" + Separator);
}

void TestConverterExec::stopWhileIdleDropsRunner()
{
    Rig rig;
    // The runner is made by the first run that needs one, so this first StopConvert has nothing to
    // drop and must do no harm.
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.converter->StopConvert();
    rig.RunHelper("text one exit 0");
    QCOMPARE(rig.converter->findChildren<DOSOutputs*>().size(), 1);
    QPointer<DOSOutputs> first = rig.converter->findChild<DOSOutputs*>();
    rig.converter->StopConvert();
    // With no run in progress the runner is deleted inside StopConvert itself, not later from the
    // event loop. During a run it has to live until the run has returned, as stopDuringRun shows.
    QVERIFY(first.isNull());
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.RunHelper("text two exit 0");
    QCOMPARE(rig.converter->findChildren<DOSOutputs*>().size(), 1);
    // The collected text belongs to the converter and not to the runner, so it outlives the
    // exchange of runners.
    QCOMPARE(rig.converter->CollectedOutput(), QString("onetwo"));
}

void TestConverterExec::secondExecuteRefused()
{
    Rig rig;
    GroupKiller killer;
    QList<int> childrenBefore;
    QList<int> childrenAfter;
    bool runningInside = false;
    qint16 typeAfterRefusal = 0;
    rig.onProgress = [&](const QString& text) {
        // Acts once, at the first chunk that holds the group id. The id is stored before Execute
        // is called, so a handler called again from inside those calls would return here.
        if (killer.pgid > 0 || GroupFrom(text) < 0)
            return;
        killer.pgid = GroupFrom(text);
        runningInside = rig.converter->IsRunning();
        // Descendants and not children: the helper hangs below the watchdog, so a list of direct
        // children would not contain it.
        childrenBefore = OurDescendants();
        // These calls are made while the first Execute is still on the stack. They have to return
        // at once without a message, a start event or a change of the execution type, which stays
        // at 4.
        rig.converter->Execute(0);
        rig.converter->Execute(3);
        typeAfterRefusal = rig.converter->ExecutionType();
        childrenAfter = OurDescendants();
    };
    // Also one that arrives in the yield before the child starts.
    QTimer::singleShot(0, rig.converter.data(), [&] { rig.converter->Execute(2); });
    rig.RunHelper("ids text one\\n silent 0.3 text two\\n exit 0", 4);

    QVERIFY(runningInside);
    QCOMPARE(typeAfterRefusal, qint16(4));
    // No second child was started.
    QVERIFY(childrenBefore.contains(killer.pgid));
    QCOMPARE(childrenAfter, childrenBefore);
    QCOMPARE(rig.Of("start").size(), 1);
    QCOMPARE(rig.Of("start").first().code, 4);
    QCOMPARE(rig.Of("converted").size(), 1);
    QCOMPARE(rig.events.last().kind, QString("converted"));
    // The running operation went on to its end.
    QVERIFY(rig.converter->CollectedOutput().endsWith("one\ntwo\n"));
    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
}

void TestConverterExec::destroyedDuringRun()
{
    Rig rig;
    GroupKiller killer;
    QElapsedTimer sinceDelete;
    rig.onProgress = [&](const QString& text) {
        if (killer.pgid < 0 && GroupFrom(text) > 0) {
            killer.pgid = GroupFrom(text);
            // The timer is tied to the window and not to the converter, because its function
            // deletes the converter. Execute is still on the stack at that moment and must not
            // touch the object once its event loop returns.
            QTimer::singleShot(200, &rig.window, [&] {
                sinceDelete.start();
                delete rig.converter.data();
            });
        }
    };
    rig.RunHelper("ids grandchild 30 silent 30 exit 0", 0);
    // The pointer in the rig has turned null by itself, so from here on nothing may be called
    // through it.
    QVERIFY(rig.converter.isNull());
    QVERIFY(sinceDelete.isValid());
    QVERIFY2(sinceDelete.elapsed() < 1000, qPrintable(QString::number(sinceDelete.elapsed())));
    QVERIFY(killer.pgid > 0);
    // Stopped at once, gone within the second.
    QVERIFY(ProcessChecks::WaitGroupGone(killer.pgid, 1000));
    // Its watchdog, let go of, is reaped once the event loop sees it end.
    QTRY_VERIFY_WITH_TIMEOUT(OurChildren().isEmpty(), 2000);
    QVERIFY(rig.Of("converted").isEmpty());
    QVERIFY(rig.desktop.messages.isEmpty());
}

// ---- real ffmpeg ---------------------------------------------------------------------

void TestConverterExec::ffmpegConvert_data()
{
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("videoFormat");
    QTest::addColumn<QString>("audioFormat");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    // The format columns hold the encoder name given to ffmpeg, the codec columns the name read
    // back from the file. They can differ: the encoder libx264 writes h264.
    QTest::newRow("avi mpeg4 mp2") << "out.avi" << "320x240" << "mpeg4" << "mp2" << "mpeg4" << "mp2";
    QTest::newRow("mkv libx264 aac") << "out.mkv" << "176x144" << "libx264" << "aac" << "h264" << "aac";
}

void TestConverterExec::ffmpegConvert()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(QString, outName);
    QFETCH(QString, size);
    QFETCH(QString, videoFormat);
    QFETCH(QString, audioFormat);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QTemporaryDir dir;
    // The input is 640x480 and both rows ask for something smaller, so a size option that was lost
    // would show in the frame size below.
    const QString in = Media::MakeClip(dir.path(), "in.avi", 2, "640x480");
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.video->setQuality(size);
    rig.video->setFormat(videoFormat);
    rig.audio->setFormat(audioFormat);
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    // Called without a code; the start event checked below shows that this means 0, a conversion.
    rig.converter->Execute();

    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 0);
    const QString log = rig.events.last().text;
    QVERIFY(log.contains("Input #0"));
    QVERIFY2(log.contains("Output #0"), qPrintable(log.right(2000)));
    QCOMPARE(Media::CodecName(out, "v"), videoCodec);
    const QStringList wh = size.split(u'x');
    QCOMPARE(Media::FrameSize(out), QSize(wh.at(0).toInt(), wh.at(1).toInt()));
    QCOMPARE(Media::CodecName(out, "a"), audioCodec);
    // The sample rate and the channel count are not set in this test; they come from the audio
    // boxes as the Rig fills them.
    QCOMPARE(Media::StreamEntry(out, "a", "sample_rate"), QString("44100"));
    QCOMPARE(Media::StreamEntry(out, "a", "channels"), QString("2"));
    QVERIFY(qAbs(Media::Duration(out) - 2.0) < 0.5);
}

void TestConverterExec::ffmpegCopyClip()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 6);
    QVERIFY(!in.isEmpty());
    // The clip must be clearly longer than the window from 1 s to 3 s, or a copy that ignored the
    // limits could have the right length by chance.
    QVERIFY(Media::Duration(in) > 5.5);
    const QString out = dir.filePath("clip.avi");
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->setConvertStart("1");
    rig.converter->setConvertDuration("2");
    rig.converter->Execute(2);
    QVERIFY(rig.desktop.messages.isEmpty());
    // A copy ends with Converted too; Copied is never raised.
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 2);
    const double length = Media::Duration(out);
    QVERIFY2(qAbs(length - 2.0) < 0.5, qPrintable(QString::number(length)));
    // Streams copied as they are.
    QCOMPARE(Media::CodecName(out, "v"), Media::CodecName(in, "v"));
    QCOMPARE(Media::FrameSize(out), QSize(320, 240));
}

void TestConverterExec::ffmpegInformation_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("3 input") << 3;
    QTest::newRow("4 output") << 4;
}

void TestConverterExec::ffmpegInformation()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 1);
    // The two files differ in container and frame size, so a mix-up of codes 3 and 4 shows in
    // both: avi with 320x240 for the input, matroska with 176x144 for the output.
    const QString out = Media::MakeClip(dir.path(), "out.mkv", 1, "176x144", false);
    QVERIFY(!in.isEmpty() && !out.isEmpty());
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->Execute(qint16(code));
    // ffmpeg ends with an error status when it is given an input and no output, although it has
    // described the file. That status must not bring up a message.
    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    const QString log = rig.events.last().text;
    const QString described = code == 3 ? in : out;
    QVERIFY2(log.contains("Input #0, " + QString(code == 3 ? "avi" : "matroska,webm") + ", from '" + described + "'"),
             qPrintable(log));
    QVERIFY(log.contains(code == 3 ? "320x240" : "176x144"));
    QVERIFY(log.endsWith(Separator));
    // Asking changes no file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestConverterExec::ffmpegHostileNames()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString inName = "in \"q\" $(touch pwned); `touch pwned2` & x.avi";
    const QString outName = "out 'single' \"\"double\"\" $HOME | y.avi";
    const QString in = Media::MakeClip(dir.path(), inName, 1);
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->Execute(0);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(QFile::exists(out), qPrintable(rig.converter->CollectedOutput().right(1500)));
    QCOMPARE(Media::CodecName(out, "v"), QString("mpeg4"));
    // The listing has to match exactly, hidden files included. It would reveal both a name that
    // was changed or cut short and a file created by a command inside a name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({inName, outName}));
    QVERIFY(!QFile::exists("pwned") && !QFile::exists("pwned2"));

    rig.converter->Execute(3);
    QVERIFY(rig.events.last().text.contains("from '" + in + "'"));
}

void TestConverterExec::ffmpegStop()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 20);
    QVERIFY(!in.isEmpty());
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, dir.filePath("big.avi"));
    // Enlarging 20 s of video to 1280x960 keeps ffmpeg busy long enough for the stop to reach it
    // while it is still writing.
    rig.video->setQuality("1280x960");
    QList<int> leaders;
    QElapsedTimer sinceStop;
    rig.onProgress = [&](const QString& text) {
        // "Output #0" appears once ffmpeg has opened its output, so the stop meets a file that has
        // been begun. The timer also serves as a flag that keeps this to one stop.
        if (!sinceStop.isValid() && text.contains("Output #0")) {
            // The running ffmpeg, which leads a process group of its own.
            for (int pid : OurDescendants()) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                // A process leads its group when its own id is the group's id, so the group
                // numbered pid must contain pid itself. The watchdog is passed over because its
                // name is not ffmpeg.
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ffmpeg"
                    && ProcessChecks::GroupMembers(pid).contains(pid))
                    leaders << pid;
            }
            sinceStop.start();
            rig.converter->StopConvert();
        }
    };
    rig.converter->Execute(0);
    QVERIFY(sinceStop.isValid());
    // ffmpeg ended by itself on the one SIGINT, not by the SIGKILL after the grace: only
    // then does the AVI get its index, the trailer. How long the stop took is the stop
    // benchmark's business.
    QFile written(dir.filePath("big.avi"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("idx1"));
    QCOMPARE(leaders.size(), 1);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(leaders.first()));
    QVERIFY(OurChildren().isEmpty());
    QCOMPARE(rig.events.last().kind, QString("converted"));
    // Stopped before it got far: nowhere near the 20 s of the input.
    QVERIFY(!rig.converter->CollectedOutput().contains("Lsize="));
}

QString TestConverterExec::KeyframedClip()
{
    // Made by the first caller and kept for the rest. If making it fails, the path stays empty,
    // the caller's QVERIFY reports it and the next caller tries again.
    if (m_keyframed.isEmpty())
        m_keyframed = Media::MakeKeyframedClip(m_shared.path(), "keyframes 10 s.mp4", 24, 10);
    return m_keyframed;
}

bool TestConverterExec::RunFinished(const Rig& rig)
{
    ProgressParser parser;
    // Feeds the parser from RunStart() on, so that the report of an earlier run in the same
    // collection cannot pass for the result of this one.
    parser.Feed(rig.converter->CollectedOutput().mid(rig.converter->RunStart()));
    parser.End(false);
    return parser.Finished();
}

void TestConverterExec::ffmpegFirstFrameIsTheStart_data()
{
    QTest::addColumn<int>("start");
    // The keyframes lie at 0, 10 and 20 s. For 13 ffmpeg has to decode from 10 and throw away 3 s,
    // for 19 it throws away 9 s, and for 10 nothing.
    QTest::newRow("3 s after a keyframe") << 13;
    QTest::newRow("on a keyframe") << 10;
    QTest::newRow("just before a keyframe") << 19;
}

// A conversion from a start seeks exactly: its first frame is the input's frame at the
// start, the best match among the input frames around it.
void TestConverterExec::ffmpegFirstFrameIsTheStart()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(int, start);
    const QString in = KeyframedClip();
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath("from start.mkv");
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.video->setQuality("320x240");
    rig.video->setFormat("libx264");
    rig.audio->setFormat("aac");
    rig.converter->setConvertStart(QString::number(start));
    rig.converter->setConvertDuration("2");
    rig.converter->Execute(0);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(RunFinished(rig), qPrintable(rig.converter->CollectedOutput().right(1500)));

    const int around = 3;
    // The clip has 25 frames a second. A start of 13 s is frame 325, and the output's first frame
    // is compared with the seven input frames 322 to 328.
    const QList<double> psnr = Media::FirstFramePsnr(out, in, start * 25 - around, 2 * around + 1);
    // Must hold before the search below: with an empty list max_element returns the end, and the
    // index would mean nothing.
    QCOMPARE(psnr.size(), 2 * around + 1);
    // A higher PSNR means more alike. The best match has to be at index 3, the middle of the
    // seven; index 2 or 4 would mean that the cut was one frame early or late.
    const qsizetype best = std::max_element(psnr.begin(), psnr.end()) - psnr.begin();
    QStringList shown;
    for (double v : psnr)
        shown << QString::number(v, 'f', 2);
    QVERIFY2(best == around, qPrintable("PSNR of frames " + QString::number(start * 25 - around) + ".. : " + shown.join(", ")));
    QVERIFY(qAbs(Media::Duration(out) - 2.0) < 0.3);
}

void TestConverterExec::ffmpegCopyHasPictureForTheWindow_data()
{
    QTest::addColumn<QString>("outName");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("duration");
    // Keyframes 10 s apart: every window below starts between two of them.
    QTest::newRow("mp4, 5 s + 3 s") << "clip.mp4" << 5 << 3;
    // From 5 s to 13 s the window passes the keyframe at 10 s, so it also tests that the picture
    // goes on across a keyframe inside the clip.
    QTest::newRow("mp4, 5 s + 8 s") << "clip.mp4" << 5 << 8;
    QTest::newRow("mp4, 13 s + 4 s") << "clip.mp4" << 13 << 4;
    QTest::newRow("mkv, 5 s + 3 s") << "clip.mkv" << 5 << 3;
    QTest::newRow("mkv, 5 s + 8 s") << "clip.mkv" << 5 << 8;
    QTest::newRow("mkv, 13 s + 4 s") << "clip.mkv" << 13 << 4;
}

// A stream copy can only begin at a keyframe: the clip holds the whole window, with
// picture from its first moment to its last, and at most one keyframe interval before
// it (hidden by MP4's edit list, played by MKV).
void TestConverterExec::ffmpegCopyHasPictureForTheWindow()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(QString, outName);
    QFETCH(int, start);
    QFETCH(int, duration);
    const QString in = KeyframedClip();
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->setConvertStart(QString::number(start));
    rig.converter->setConvertDuration(QString::number(duration));
    rig.converter->Execute(2);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(RunFinished(rig), qPrintable(rig.converter->CollectedOutput().right(1500)));
    QCOMPARE(Media::CodecName(out, "v"), QString("h264"));

    // Where the window ends in the clip: MP4 shows it from 0, MKV after the lead-in from
    // the keyframe before the start.
    const double leadIn = outName.endsWith(".mkv") ? start % 10 : 0;
    const double windowEnd = leadIn + duration;
    const double length = Media::Duration(out);
    QList<double> video = Media::FrameTimes(out, "v");
    // The gap check below needs the times in order of display, whatever order they were read in.
    std::sort(video.begin(), video.end());
    const QList<double> audio = Media::FrameTimes(out, "a");
    // Serves as the message of several checks. value() with a default of -1 lets it be built for a
    // file without video frames too, where the last index would be -1.
    const QString seen = QString("length %1 s, %2 video frames from %3 to %4 s")
                             .arg(length).arg(video.size()).arg(video.value(0, -1)).arg(video.value(video.size() - 1, -1));
    QVERIFY2(!video.isEmpty() && video.first() <= 0.15, qPrintable(seen));
    QVERIFY2(video.last() >= windowEnd - 0.1, qPrintable(seen));
    qsizetype inWindow = 0;
    for (qsizetype i = 0; i < video.size() && video[i] <= windowEnd; ++i) {
        ++inWindow;
        if (i > 0)
            QVERIFY2(video[i] - video[i - 1] < 0.1, qPrintable(QString("a gap at %1 s; ").arg(video[i - 1]) + seen));
    }
    // Counts what the gap check cannot see, frames missing at the ends. For a window end of 7 s,
    // at least 173 frames are needed out of about 175.
    QVERIFY2(inWindow >= windowEnd * 25 - 2, qPrintable(seen));
    QVERIFY(!audio.isEmpty() && audio.last() >= windowEnd - 0.25);
    QVERIFY2(length >= windowEnd - 0.1 && length <= windowEnd + 0.5, qPrintable(seen));
}

void TestConverterExec::ffmpegShippedChoices_data()
{
    // Sizes are written with "*" as in the shipped lists, not with "x". The test splits at the "*"
    // to find the frame size that it expects in the file.
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QStringList>("video"); // Quality, Format, FrameRate, AspectRatio
    QTest::addColumn<QStringList>("audio"); // Channels, Quality, Hz, Format
    QTest::addColumn<QStringList>("codecs"); // video and audio codec as ffprobe names them
    QTest::newRow("H.264 and AAC in MP4") << "out.mp4" << QStringList{"1280*720", "libx264", "25", "16:9"}
                                          << QStringList{"2", "128", "48000", "aac"} << QStringList{"h264", "aac"};
    QTest::newRow("MPEG-4 and MP3 in AVI") << "out.avi" << QStringList{"640*480", "mpeg4", "25", "4:3"}
                                           << QStringList{"2", "64", "44100", "libmp3lame"}
                                           << QStringList{"mpeg4", "mp3"};
    QTest::newRow("VP9 and Opus in WebM") << "out.webm" << QStringList{"640*360", "libvpx-vp9", "30", "16:9"}
                                          << QStringList{"2", "96", "48000", "libopus"} << QStringList{"vp9", "opus"};
    QTest::newRow("MPEG-2 and MP2 in MPEG-PS") << "out.mpg" << QStringList{"720*576", "mpeg2video", "25", "1.3333"}
                                               << QStringList{"2", "224", "48000", "mp2"}
                                               << QStringList{"mpeg2video", "mp2"};
    QTest::newRow("FFV1 and FLAC in MKV") << "out.mkv" << QStringList{"320*240", "ffv1", "25", "4:3"}
                                          << QStringList{"1", "320", "96000", "flac"} << QStringList{"ffv1", "flac"};
}

// Choices picked from the shipped lists make a working command line for the installed
// ffmpeg, whichever generation it is.
void TestConverterExec::ffmpegShippedChoices()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(QString, outName);
    QFETCH(QStringList, video);
    QFETCH(QStringList, audio);
    QFETCH(QStringList, codecs);
    NameValueCollection shipped;
    shipped.setFileName(TestPaths::SourceDir() + "/data/FFMPEGSettings.ini");
    QVERIFY(shipped.LoadContents());
    // Looks up each choice in the shipped settings before using it, so that a row cannot go on
    // testing a value the lists no longer offer. Frame rate and channel count are not looked up.
    const QList<QPair<QString, QString>> picked{{"VideoQuality", video[0]}, {"VideoFormat", video[1]},
                                                {"Aspectratio", video[3]}, {"AudioQuality", audio[1]},
                                                {"Frequency", audio[2]}, {"AudioFormat", audio[3]}};
    for (const auto& [key, value] : picked)
        QVERIFY2(shipped.Item(key).split("||").contains(value), qPrintable(key + " does not offer " + value));

    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.mkv", 1);
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    // The choices go in through the same setters that the rows use, and Full is set at both ends
    // so that the whole second of the clip is converted.
    FillBoxes(rig, video, audio);
    rig.converter->Execute(0);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(RunFinished(rig), qPrintable(rig.converter->CollectedOutput().right(1500)));
    QCOMPARE(Media::CodecName(out, "v"), codecs[0]);
    QCOMPARE(Media::CodecName(out, "a"), codecs[1]);
    const QStringList wh = video[0].split(u'*');
    QCOMPARE(Media::FrameSize(out), QSize(wh[0].toInt(), wh[1].toInt()));
    // Compared as text, so the value in the box must be written as the file reports it: "48000",
    // without a unit.
    QCOMPARE(Media::StreamEntry(out, "a", "sample_rate"), audio[2]);
    QCOMPARE(Media::StreamEntry(out, "a", "channels"), audio[0]);
}

void TestConverterExec::ffmpegEmptyBoxes_data()
{
    QTest::addColumn<QStringList>("video"); // Quality, Format, FrameRate, AspectRatio
    QTest::addColumn<QStringList>("audio"); // Channels, Quality, Hz, Format
    QTest::newRow("channels and frequency empty") << QStringList{"176x144", "mpeg4", "25", "4:3"}
                                                  << QStringList{"", "64", "", "aac"};
    QTest::newRow("bit rate empty") << QStringList{"176x144", "mpeg4", "25", "4:3"} << QStringList{"1", "", "22050", "mp2"};
    QTest::newRow("every box empty") << QStringList{"", "", "", ""} << QStringList{"", "", "", ""};
    // Boxes with nothing but blanks have to act like empty ones. An option followed by a blank
    // value would make ffmpeg take the next word as its value.
    QTest::newRow("blanks only") << QStringList{" ", "  ", " ", " "} << QStringList{" ", " ", " ", " "};
}

// An empty box leaves its choice to ffmpeg: the source's or the container's.
void TestConverterExec::ffmpegEmptyBoxes()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(QStringList, video);
    QFETCH(QStringList, audio);
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 1);
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath("out.mkv");
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    FillBoxes(rig, video, audio);
    rig.converter->Execute(0);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(RunFinished(rig), qPrintable(rig.converter->CollectedOutput().right(1500)));
    const bool size = !video[0].trimmed().isEmpty();
    // When the size box is empty the output keeps the 320x240 of the source clip. Format and frame
    // rate are empty in the same rows, so ffmpeg picks the codecs that suit an MKV.
    QCOMPARE(Media::FrameSize(out), size ? QSize(176, 144) : QSize(320, 240));
    // An empty channel box must leave the source's two channels, and an empty frequency box its
    // 44100 Hz. The filled boxes in the second row, 1 and 22050, differ from both, so a value that
    // was ignored would be noticed.
    QCOMPARE(Media::StreamEntry(out, "a", "channels"), audio[0].trimmed().isEmpty() ? QString("2") : audio[0]);
    QCOMPARE(Media::StreamEntry(out, "a", "sample_rate"), audio[2].trimmed().isEmpty() ? QString("44100") : audio[2]);
    QVERIFY(qAbs(Media::Duration(out) - 1.0) < 0.3);
}

// Makes the application object that the widgets in a Rig need and runs the slots of the class. The
// moc file has to be included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestConverterExec)
#include "tst_converter_exec.moc"
