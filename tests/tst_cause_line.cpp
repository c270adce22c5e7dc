// The cause line of a failed run and the other end-of-run readings, on what the
// ffmpeg under test really prints for each kind of failure. The command lines are
// the converter's own, run as the runner runs them (no stdin), so the output is the
// one the program will read.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CauseLine.h"
#include "ConverterCommand.h"
#include "Media.h"
#include "ProgressParser.h"
#include "TestPaths.h"

namespace {

// A tmpfs too small for the output, mounted for the life of this object.
struct SmallDisk {
    // The mount point. The constructor creates the folder and the destructor leaves it there,
    // empty again once unmounted.
    QString path;
    // True only if mount ran and exited 0. QProcess::execute gives a negative value when the
    // program can't start or crashes, so those count as not mounted too.
    bool mounted = false;

    // Mounting usually needs privileges, so a failure is not reported here: the caller must look
    // at mounted before it relies on the size limit.
    explicit SmallDisk(const QString& at) : path(at)
    {
        // mount needs an existing folder. If the mount then fails, this stays a plain folder on
        // the ordinary disk, with no 64k limit.
        QDir().mkpath(path);
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", path}) == 0;
    }
    // Unmounts only what this object mounted. It has to happen before the temporary folder around
    // it is deleted, or the removal would meet a live mount.
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute("umount", {path});
    }
};

} // namespace

// Tests in two kinds: those that run ffmpeg on a clip shared by all rows, and those that give
// fixed text to the same readers. Files made by one row stay in the shared folder for later rows,
// so each row uses names of its own or removes the old file first.
class TestCauseLine : public QObject {
    Q_OBJECT

    QString m_ffmpeg;
    // Picks the exact cause a failure is compared with: 5 and 7 have a column each, and with
    // another version only the common phrase is checked.
    int m_major = -1;
    // Deleted with its contents when the test object goes, after the last test.
    QTemporaryDir m_dir;
    QString m_media; // a folder with a blank in its name
    QString m_clip;

private slots:
    // Runs once, before the tests. A skip or a failure here keeps all of them from running, the
    // ones on fixed text included.
    void initTestCase()
    {
        m_ffmpeg = TestPaths::Ffmpeg();
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        m_major = Media::MajorVersionUnderTest();
        QVERIFY2(m_major > 0, qPrintable(m_ffmpeg));
        m_media = m_dir.filePath("my media");
        QVERIFY(QDir().mkpath(m_media));
        // The input of the real runs. It must survive them all: even the row that names it as
        // output counts on ffmpeg refusing to write over its own input.
        m_clip = Media::MakeClip(m_media, "in.mp4", 2);
        QVERIFY(!m_clip.isEmpty());
    }

    // Each row is one way to fail. failures() prepares the files a row needs by looking at its
    // output name and code, so renaming an output here can silently drop that preparation. The
    // codes 3 and 4 both ask for media info, 3 about the input and 4 about the output, which is
    // why the last row's cause names <out>.
    void failures_data()
    {
        QTest::addColumn<int>("code");          // the converter's execution type
        QTest::addColumn<QString>("output");    // file name in the media folder; <in> the input itself
        QTest::addColumn<QStringList>("boxes"); // video format, audio format
        QTest::addColumn<QString>("cause5");    // the cause on ffmpeg 5; <in>, <out> the paths
        QTest::addColumn<QString>("cause7");    // the cause on ffmpeg 7
        QTest::addColumn<QString>("phrase");    // what the cause holds on any generation

        QTest::newRow("unknown encoder") << 0 << "out.mkv" << QStringList{"nosuch", "aac"}
                                         << "Unknown encoder 'nosuch'" << "Unknown encoder 'nosuch'"
                                         << "Unknown encoder 'nosuch'";
        // wmav2 is the audio format, so the message speaks of stream #1, the one after the video.
        const QString noTag = "Could not find tag for codec wmav2 in stream #1, codec not currently supported in container";
        QTest::newRow("codec the container can't hold") << 0 << "out.mp4" << QStringList{"mpeg4", "wmav2"} << noTag
                                                        << noTag << "Could not find tag for codec wmav2";
        // The "small disk/" prefix makes failures() mount the tmpfs. The two versions differ in
        // naming the file, so the phrase keeps only the system's reason.
        QTest::newRow("full disk") << 0 << "small disk/out.avi" << QStringList{"mpeg4", "mp2"}
                                   << "Error closing file <out>: No space left on device"
                                   << "Error closing file: No space left on device" << "No space left on device";
        QTest::newRow("missing output folder") << 0 << "no such folder/out.avi" << QStringList{"mpeg4", "mp2"}
                                               << "<out>: No such file or directory"
                                               << "Error opening output <out>: No such file or directory"
                                               << "No such file or directory";
        QTest::newRow("input named as output") << 0 << "<in>" << QStringList{"mpeg4", "mp2"}
                                               << "Output <in> same as Input #0 - exiting"
                                               << "Output <in> same as Input #0 - exiting" << "same as Input #0";
        // With no stdin the question gets no answer and ffmpeg refuses. Question and refusal stand
        // on one line, so the cause is the whole of it, and its "[y/N]" must not be taken for a
        // context tag.
        const QString notOverwriting = "File '<out>' already exists. Overwrite? [y/N] Not overwriting - exiting";
        QTest::newRow("copy onto an existing file") << 2 << "existing.mp4" << QStringList{} << notOverwriting
                                                    << notOverwriting << "Not overwriting - exiting";
        QTest::newRow("media info, no such file") << 3 << "out.avi" << QStringList{} << "<in>: No such file or directory"
                                                  << "Error opening input: No such file or directory"
                                                  << "No such file or directory";
        QTest::newRow("media info, not media") << 4 << "not media.txt" << QStringList{}
                                               << "<out>: Invalid data found when processing input"
                                               << "Error opening input: Invalid data found when processing input"
                                               << "Invalid data found when processing input";
    }

    // Each failure is known as one (by its exit code, or by its output where ffmpeg
    // exits 0 anyway), and the cause line names it, without context tags.
    void failures()
    {
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QStringList, boxes);
        QFETCH(QString, cause5);
        QFETCH(QString, cause7);
        QFETCH(QString, phrase);

        // Not const, as the row with code 3 points it at a missing file below; the expected cause
        // is then filled with that path.
        QString in = m_clip;
        const QString out = output == "<in>" ? m_clip : m_media + "/" + output;
        // Declared outside the if so that the mount lasts through the run and is undone on every
        // way out, including the early return of a failed check.
        std::unique_ptr<SmallDisk> disk;
        if (output.startsWith("small disk/")) {
            disk = std::make_unique<SmallDisk>(m_media + "/small disk");
            // On the ordinary disk the conversion would have room and succeed, so the row would
            // test nothing.
            if (!disk->mounted)
                QSKIP("cannot mount a small tmpfs here");
        }
        // QFile::copy never overwrites, so this works only while no other row or test makes
        // existing.mp4.
        if (output == "existing.mp4")
            QVERIFY(QFile::copy(m_clip, out));
        if (output == "not media.txt") {
            QFile text(out);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("hello\n");
        }
        if (code == 3)
            in = m_media + "/no such input.mp4";

        int exitCode = -1;
        const QString printed = Run(code, in, out, boxes, &exitCode);
        const QString cause = CauseLine(printed);
        // The cause and the output go in with one arg() call, so a "%3" inside the cause is not
        // taken for a placeholder. Only the end of a long output is shown.
        const QString context = QString("exit %1, cause \"%2\", output:\n%3").arg(exitCode).arg(cause, printed.right(3000));

        // A media query names no output file, so ffmpeg exits 1 even when it answered, as
        // successes() shows. Only the printed text can tell the two apart.
        if (code >= 3) {
            QVERIFY2(!MediaInfoSucceeded(printed), qPrintable(context));
        } else {
            QVERIFY2(exitCode != 0 || OutputReportsFailure(printed), qPrintable(context));
        }
        QVERIFY2(cause.contains(phrase), qPrintable(context));
        // Matches a tag such as "[mpeg4 @ 0x55b4" but not "[y/N]", which belongs to the message.
        QVERIFY2(!cause.contains(QRegularExpression("\\[[^\\]]* @ 0x")), qPrintable(context));
        // On version 6, for example, this is empty and the exact comparison is left out; the
        // phrase and tag checks above still hold.
        QString expected = m_major == 5 ? cause5 : m_major == 7 ? cause7 : QString();
        if (!expected.isEmpty()) {
            // The paths are known only now. "<out>: No such file or directory" becomes the full
            // path of out.avi followed by the same words, and the cause must equal it to the
            // letter.
            expected.replace("<in>", in).replace("<out>", out);
            QVERIFY2(cause == expected, qPrintable(context));
        }
    }

    // The other side: a conversion that worked, and a query that was answered.
    void successes()
    {
        int exitCode = -1;
        // Written by the conversion and then read by the query with code 4, so the conversion has
        // to come first.
        const QString out = m_media + "/fine.avi";
        const QString converted = Run(0, m_clip, out, {"mpeg4", "mp2"}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(!OutputReportsFailure(converted), qPrintable(converted));

        const QString input = Run(3, m_clip, out, {}, &exitCode);
        QCOMPARE(exitCode, 1); // "At least one output file must be specified"
        QVERIFY2(MediaInfoSucceeded(input), qPrintable(input));
        const QString output = Run(4, m_clip, out, {}, &exitCode);
        QCOMPARE(exitCode, 1);
        QVERIFY2(MediaInfoSucceeded(output), qPrintable(output));
    }

    // The input's metadata is echoed under "Metadata:", indented: a tag that holds a
    // failure phrase is the user's text, not ffmpeg's word on the run.
    void failurePhraseInATagIsNoFailure_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("refused overwrite") << "My holiday. Not overwriting - exiting";
        QTest::newRow("conversion failed") << "Conversion failed!";
        QTest::newRow("trailer") << "Error writing trailer of x: No space left on device";
        QTest::newRow("a second line") << "Intro\nNot overwriting - exiting";
    }

    // Copies the clip with the title set, converts the copy, and gives the output to
    // OutputReportsFailure, ProgressParser and CauseLine in turn: none may take the echoed title
    // for ffmpeg's own message.
    void failurePhraseInATagIsNoFailure()
    {
        QFETCH(QString, title);
        const QString tagged = m_media + "/tagged.mp4";
        // The rows share this name. Without the removal, a tagging that wrote nothing could leave
        // the previous row's title in place.
        QFile::remove(tagged);
        QProcess tag;
        // ffmpeg writes its errors to stderr; merged, they reach the readAll() that explains a
        // failed tagging.
        tag.setProcessChannelMode(QProcess::MergedChannels);
        tag.start(m_ffmpeg, {"-v", "error", "-y", "-i", m_clip, "-c", "copy", "-metadata", "title=" + title, tagged});
        QVERIFY(tag.waitForFinished(60000));
        QVERIFY2(tag.exitCode() == 0, tag.readAll().constData());

        // The aac encoder ends with "Qavg: ...", libx264 with its "kb/s:" statistics.
        ConverterCommand::Options options;
        options.video = QStringList{"320x240", "libx264", "25", ""};
        options.audio = QStringList{"2", "64", "44100", "aac"};
        const QString out = m_media + "/tagged-out.mp4";
        // A file left by the previous row could lead to a real refusal to overwrite, which is one
        // of the phrases under test.
        QFile::remove(out);
        int exitCode = -1;
        const QString printed = ConverterCommand::Run(m_ffmpeg, 0, tagged, out, options, &exitCode);
        const QString context = QString("exit %1, output:\n%2").arg(exitCode).arg(printed.right(4000));
        QCOMPARE(exitCode, 0);
        // Takes the last line of the title: "Intro\nNot overwriting - exiting" gives "Not
        // overwriting - exiting", and a title of one line gives itself. Without this check the
        // test would also pass if ffmpeg echoed nothing.
        QVERIFY2(printed.contains(title.section(u'\n', -1)), qPrintable(context)); // the tag was echoed
        QVERIFY2(!OutputReportsFailure(printed), qPrintable(context));
        ProgressParser parser;
        parser.Feed(printed);
        parser.End(false);
        QVERIFY2(!parser.FailureSeen() && parser.Finished(), qPrintable(context));
        // Should the run count as failed all the same, no summary line is its cause.
        const QString cause = CauseLine(printed);
        QVERIFY2(!cause.contains("Qavg") && !cause.contains("kb/s"), qPrintable("cause \"" + cause + "\"\n" + context));
    }

    // Pieces of output as they stand, for the rule's own edges.
    void rule_data()
    {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("cause");
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("only reports") << "Input #0, avi, from 'a.avi':\n  Duration: 00:00:01.00\n"
                                      << "";
        // Of four lines the second is the cause. The first is only a warning, the third tells what
        // followed from the cause, and the last is the wrap-up. The tag is cut from the result.
        QTest::newRow("a warning before the cause and a wrap-up after it")
            << "[mpeg4 @ 0x55b47752af80] too many threads/slices (16), reducing to 15\n"
               "[libx264 @ 0x55faafe09f80] width not divisible by 2 (161x121)\n"
               "[vost#0:0/libx264 @ 0x55557ca4bd00] Error while opening encoder - maybe incorrect parameters\n"
               "Conversion failed!\n"
            << "width not divisible by 2 (161x121)";
        QTest::newRow("nested tags") << "[vist#0:0/h264 @ 0x55] [dec:h264 @ 0x56] Invalid NAL unit size\nConversion failed!\n"
                                     << "Invalid NAL unit size";
        // "something odd" doesn't read as an error, so the wrap-up is better than no cause at all.
        QTest::newRow("no error words: the wrap-up") << "[x @ 0x1] something odd\nError opening output files: Invalid argument\n"
                                                     << "Error opening output files: Invalid argument";
        // The size summary comes last but is no error, so the reading has to pass over it.
        QTest::newRow("no wrap-up: the last line that reads as an error")
            << "Error writing trailer of a.avi: No space left on device\nvideo:1kB audio:1kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
            << "Error writing trailer of a.avi: No space left on device";
        QTest::newRow("brackets that are not a tag") << "File 'a.mp4' already exists. Overwrite? [y/N] Not overwriting - exiting\n"
                                                      << "File 'a.mp4' already exists. Overwrite? [y/N] Not overwriting - exiting";
        QTest::newRow("encoder statistics are no cause")
            << "[libx264 @ 0x5559] frame I:1     Avg QP:20.10  size:  6313\n"
               "[libx264 @ 0x5559] mb I  I16..4: 48.8% 22.3% 28.9%\n"
               "[libx264 @ 0x5559] final ratefactor: 21.33\n"
               "[libx264 @ 0x5559] kb/s:123.45\n"
               "[aac @ 0x55d0] Qavg: 112.310\n"
            << "";
        QTest::newRow("the cause before the statistics")
            << "Error writing trailer of a.mp4: No space left on device\n[aac @ 0x55d0] Qavg: 112.310\n"
            << "Error writing trailer of a.mp4: No space left on device";
        // The title is indented and the Qavg line is a statistic, so nothing is left to name and
        // the cause is empty.
        QTest::newRow("a failure phrase in the echoed metadata")
            << "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n  Metadata:\n"
               "    title           : x Not overwriting - exiting\n[aac @ 0x55d0] Qavg: 112.310\n"
            << "";
        // A lone CR ends a line too. Split at LF only, the progress text and "Invalid data" would
        // be one line; the CR before the final LF must not stay in the cause either.
        QTest::newRow("progress updates end in CR") << "frame=    1 fps=0.0 size=1kB time=00:00:00.04\rInvalid data\r\n"
                                                    << "Invalid data";
    }

    void rule()
    {
        QFETCH(QString, printed);
        QFETCH(QString, cause);
        QCOMPARE(CauseLine(printed), cause);
    }

    // Whether the output says the file was not written whole, wherever the line stands
    // and however it ends.
    void failureVerdict_data()
    {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("failed");
        // Has trailing blanks and no line end, so each row joins it to the next line in its own
        // way.
        const QString progress = "frame=  100 fps=250 q=2.0 size=    1234kB time=00:00:04.00 bitrate= 512.0kbits/s speed=10x    ";
        QTest::newRow("progress only") << QString(progress + "\r\n").repeated(3) << false;
        QTest::newRow("after progress, CR LF") << progress + "\r\nConversion failed!\r\n" << true;
        QTest::newRow("after progress, lone CR") << progress + "\rConversion failed!" << true;
        QTest::newRow("first, LF") << "Conversion failed!\n" + progress << true;
        QTest::newRow("last, no line end") << progress + "\r\n" + progress + "\r\nConversion failed!" << true;
        QTest::newRow("trailing blanks") << progress + "\nConversion failed!  \n" << true;
        QTest::newRow("tagged trailer error")
            << progress + "\r\n[out#0/mp4 @ 0x55d0c8a2c940] Error writing trailer: No space left on device\r\n" << true;
        QTest::newRow("closing error") << "Error closing file out.avi: No space left on device\n" << true;
        // The refusal counts here although it follows the prompt on the same line, while
        // "Conversion failed!" behind progress text, a few rows below, does not.
        QTest::newRow("not overwriting, after a prompt")
            << "File 'a.mp4' already exists. Overwrite? [y/N] Not overwriting - exiting\n" << true;
        QTest::newRow("not overwriting, tagged") << "[x @ 0x1] Not overwriting - exiting\r\n" << true;
        // The indentation alone marks this as echoed metadata. The same words at the start of a
        // line are a failure.
        QTest::newRow("indented: echoed metadata") << "    comment         : Conversion failed!\n" << false;
        QTest::newRow("in the middle of a line") << progress + " Conversion failed!\n" << false;
        QTest::newRow("empty") << QString() << false;
    }

    void failureVerdict()
    {
        QFETCH(QString, printed);
        QFETCH(bool, failed);
        QCOMPARE(OutputReportsFailure(printed), failed);
    }

private:
    // Runs the converter's command with only the two formats set; the other options keep their
    // defaults. value() gives an empty string for a missing entry, so the copy and media info rows
    // can pass an empty list.
    QString Run(int code, const QString& in, const QString& out, const QStringList& boxes, int* exitCode)
    {
        ConverterCommand::Options options;
        // Writes into an existing element: the default lists must already hold at least two video
        // and four audio entries.
        options.video[1] = boxes.value(0);
        options.audio[3] = boxes.value(1);
        return ConverterCommand::Run(m_ffmpeg, code, in, out, options, exitCode);
    }
};

QTEST_MAIN(TestCauseLine)
#include "tst_cause_line.moc"
