/*
 * Checks the keyframe helpers twice over: on literal ffprobe output and lists of times, and on
 * clips encoded for the run. The data-driven slots take parsing, lookup, clock text, the copy note
 * and whole-second rounding one at a time. The slots on real clips chain them: build arguments,
 * run ffprobe, parse the times, pick a keyframe, then make a copy and compare its first picture
 * with the source. They share one temporary folder and the clip made in initTestCase, which must
 * run first and skips the whole program where the tools are missing.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "Keyframes.h"
#include "Media.h"
#include "RunProgram.h"
#include "RunRequest.h"
#include "TestPaths.h"

using Times = QList<double>;

class TestKeyframes : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_clip;   // 40 s of H.264, a keyframe every 10 s and nowhere else

    // Runs ffprobe with the given arguments and parses what it prints. A failed run gives the list
    // {-1}, not an empty one, so it can't pass for a file in which no keyframe was found. The
    // folder is where ffprobe runs, which matters once the input is a relative name.
    Times Probe(const QStringList& arguments, const QString& folder = QString())
    {
        QString out;
        const int code = RunProgram(TestPaths::Ffprobe(), arguments, &out, 60000, folder);
        if (code != 0)
            qWarning("ffprobe failed (%d): %s", code, qPrintable(out));
        return code == 0 ? Keyframes::Parse(out) : Times{-1};
    }

private slots:
    void initTestCase()
    {
        // QSKIP in initTestCase skips the remaining slots too, so none of them has to check for
        // the tools again.
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_dir.isValid());
        // 40 s with a keyframe every 10 s gives 0, 10, 20 and 30, the list the slots on this clip
        // expect.
        m_clip = Media::MakeKeyframedClip(m_dir.path(), "in.mp4", 40, 10);
        QVERIFY(!m_clip.isEmpty());
    }

    void Parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Times>("expected");
        // What 5.1 prints for this very kind of file: a comma after the first time and
        // a blank line where the frame's side data would stand.
        QTest::newRow("5.1") << "0.000000,\n\n10.000000\n20.000000\n30.000000\n" << Times{0, 10, 20, 30};
        QTest::newRow("7.1") << "0.000000\n10.000000\n20.000000\n30.000000\n" << Times{0, 10, 20, 30};
        QTest::newRow("no final line end") << "0.000000\n10.000000" << Times{0, 10};
        QTest::newRow("carriage returns") << "0.000000,\r\n\r\n2.002000\r\n" << Times{0, 2.002};
        // A frame without a time is dropped and leaves no 0 in its place, which would look like a
        // keyframe at the beginning.
        QTest::newRow("N/A") << "N/A\n0.040000\nN/A,\n4.040000\n" << Times{0.04, 4.04};
        QTest::newRow("blanks and commas everywhere") << "\n  \n 1.5 ,,\n,\n3\n" << Times{1.5, 3};
        // The result is sorted and free of repeats whatever the order of the output: 20, 0, 10, 10
        // becomes 0, 10, 20.
        QTest::newRow("out of order, twice") << "20\n0\n10\n10\n" << Times{0, 10, 20};
        QTest::newRow("warnings are no times") << "[h264 @ 0x1] something\n5.000000\n" << Times{5};
        QTest::newRow("nothing") << "" << Times{};
        // A stream may start slightly before 0, so a negative time is kept and not taken for a
        // failure.
        QTest::newRow("a negative first time") << "-0.080000\n9.920000\n" << Times{-0.08, 9.92};
    }

    void Parse()
    {
        QFETCH(QString, output);
        QFETCH(Times, expected);
        QCOMPARE(Keyframes::Parse(output), expected);
    }

    void AtOrBefore_data()
    {
        QTest::addColumn<Times>("keyframes");
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("expected");   // -1: none
        const Times tens{0, 10, 20, 30};
        QTest::newRow("between") << tens << 25.0 << 20.0;
        QTest::newRow("on one") << tens << 20.0 << 20.0;
        // The lookup has a small tolerance, so a time that lost a little to rounding still finds
        // its keyframe: 0.0001 s short of 20 counts as 20, while 0.1 s short, in the next row,
        // falls back to 10.
        QTest::newRow("a hair before one") << tens << 19.9999 << 20.0;
        QTest::newRow("just before one") << tens << 19.9 << 10.0;
        QTest::newRow("after the last") << tens << 95.0 << 30.0;
        QTest::newRow("the beginning") << tens << 0.0 << 0.0;
        // A start of -1 means that no start was set, so the answer is the keyframe at 0 and not
        // "none".
        QTest::newRow("no start limit") << tens << -1.0 << 0.0;
        // The first keyframe is at 2.002, after the asked 1.0, so there is nothing to begin on.
        // That differs from the row above, where a negative start counts as the beginning.
        QTest::newRow("before the first") << Times{2.002, 12.012} << 1.0 << -1.0;
        QTest::newRow("none known") << Times{} << 25.0 << -1.0;
    }

    void AtOrBefore()
    {
        QFETCH(Times, keyframes);
        QFETCH(double, asked);
        QFETCH(double, expected);
        const std::optional<double> found = Keyframes::AtOrBefore(keyframes, asked);
        // An empty optional becomes -1 here, a value that is no keyframe in these rows, so one
        // column can hold both outcomes.
        QCOMPARE(found.value_or(-1), expected);
    }

    void ClockText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0.0 << "0:00.0";
        QTest::newRow("25") << 25.0 << "0:25.0";
        QTest::newRow("tenths") << 2.002 << "0:02.0";
        // Rounding to tenths has to come before the split into minutes: 59.96 becomes 60.0 and
        // carries to 1:00.0. Splitting first would give 0:60.0.
        QTest::newRow("rounds up to a minute") << 59.96 << "1:00.0";
        // Minutes run on past 59 without an hours field: 4530.25 s is 75 minutes and 30.25 s,
        // shown as 30.3.
        QTest::newRow("past an hour") << 4530.25 << "75:30.3";
        QTest::newRow("below 0") << -3.0 << "0:00.0";
    }

    void ClockText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(Keyframes::ClockText(seconds), expected);
    }

    void CopyNote_data()
    {
        QTest::addColumn<Times>("keyframes");
        QTest::addColumn<double>("asked");
        QTest::addColumn<QString>("expected");
        const Times tens{0, 10, 20, 30};
        QTest::newRow("5 s early") << tens << 25.0
                                   << "A copy starts at the keyframe at 0:20.0, 5.0 s before the asked start";
        QTest::newRow("on a keyframe") << tens << 20.0
                                       << "A copy starts at the keyframe at 0:20.0, 0.0 s before the asked start";
        // The lead is counted from 0 when no start is set. Counted from -1 it would come out as a
        // negative number of seconds.
        QTest::newRow("no start limit") << tens << -1.0
                                        << "A copy starts at the keyframe at 0:00.0, 0.0 s before the asked start";
        // Both numbers are rounded for display only: the keyframe at 4.004 shows as 0:04.0, and
        // the lead of 0.996 s as 1.0.
        QTest::newRow("odd times") << Times{0, 2.002, 4.004} << 5.0
                                   << "A copy starts at the keyframe at 0:04.0, 1.0 s before the asked start";
        QTest::newRow("late") << Times{0, 540, 600} << 599.0
                              << "A copy starts at the keyframe at 9:00.0, 59.0 s before the asked start";
        // With no keyframe to begin on the note is empty, so nothing is claimed about where a copy
        // starts.
        QTest::newRow("none before") << Times{2.002} << 1.0 << "";
        QTest::newRow("none known") << Times{} << 25.0 << "";
    }

    void CopyNote()
    {
        QFETCH(Times, keyframes);
        QFETCH(double, asked);
        QFETCH(QString, expected);
        QCOMPARE(Keyframes::CopyNote(keyframes, asked), expected);
    }

    void ArgumentsEndWithTheInput()
    {
        // The name starts with a dash and holds a blank. It must stay one word directly after -i,
        // where ffprobe reads it as the input and not as an option.
        const QString name = "-a clip.mp4";
        const QStringList whole = Keyframes::ProbeArguments(name);
        const QStringList part = Keyframes::ProbeArguments(name, 15, 35);
        for (const QStringList& arguments : {whole, part}) {
            QCOMPARE(arguments.last(), name);
            QCOMPARE(arguments.at(arguments.size() - 2), QStringLiteral("-i"));
            QCOMPARE(arguments.count(name), 1);
        }
        QVERIFY(!whole.contains("-read_intervals"));
        // The window is written as start%end, in seconds with three decimals.
        QCOMPARE(part.at(part.indexOf("-read_intervals") + 1), QStringLiteral("15.000%35.000"));
        // A window reaching before the beginning starts there.
        const QStringList early = Keyframes::ProbeArguments(name, -20, 5);
        QCOMPARE(early.at(early.indexOf("-read_intervals") + 1), QStringLiteral("0.000%5.000"));
    }

    void RealFile()
    {
        const Times keyframes = Probe(Keyframes::ProbeArguments(m_clip));
        QCOMPARE(keyframes, (Times{0, 10, 20, 30}));
        QCOMPARE(Keyframes::CopyNote(keyframes, 25),
                 QStringLiteral("A copy starts at the keyframe at 0:20.0, 5.0 s before the asked start"));
        QCOMPARE(Keyframes::AtOrBefore(keyframes, 25).value_or(-1), 20.0);
    }

    void RealFileAroundAStart_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<Times>("expected");
        // ffprobe seeks to the keyframe at or before the window's start, so the one
        // a copy from there would begin on is always among them.
        QTest::newRow("25 s, 1 s ahead") << 25.0 << 26.0 << Times{20};
        // The window opens at 15, between two keyframes. The seek goes back to 10, and reading on
        // to 35 adds 20 and 30.
        QTest::newRow("15 s to 35 s") << 15.0 << 35.0 << Times{10, 20, 30};
        QTest::newRow("on a keyframe") << 20.0 << 21.0 << Times{20};
        QTest::newRow("from the beginning") << 0.0 << 12.0 << Times{0, 10};
    }

    void RealFileAroundAStart()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(Times, expected);
        QCOMPARE(Probe(Keyframes::ProbeArguments(m_clip, from, to)), expected);
    }

    // The note tells the truth: Copy (Sub Clip) from 0:25 into an MKV, which plays the
    // lead-in, begins with the picture of the keyframe at 0:20.
    void CopyBeginsWhereTheNoteSays()
    {
        const Times keyframes = Probe(Keyframes::ProbeArguments(m_clip));
        const double keyframe = Keyframes::AtOrBefore(keyframes, 25).value_or(-1);
        QCOMPARE(keyframe, 20.0);
        RunRequest request;
        request.operation = Operation::CopyClip;
        request.converterPath = TestPaths::Ffmpeg();
        request.inputFile = m_clip;
        request.outputFile = QDir(m_dir.path()).filePath("copy.mkv");
        request.replaceOutput = true;
        request.clipStart = "25";
        request.clipDuration = "5";
        // The command line is built as one string and split again, so the run also shows that its
        // quoting survives the trip. The first word is the program, the rest are its arguments.
        const QStringList words = Platform::SplitCommandLine(BuildCommandLine(request));
        QCOMPARE(RunProgram(words.first(), words.mid(1)), 0);
        // The source's frames 500 (0:20) and 625 (0:25) against the copy's first one.
        const QList<double> atKeyframe = Media::FirstFramePsnr(*request.outputFile, m_clip, 500, 1);
        // The clip has 25 frames a second, so 20 s is frame 500 and 25 s is frame 625.
        const QList<double> atStart = Media::FirstFramePsnr(*request.outputFile, m_clip, 625, 1);
        QCOMPARE(atKeyframe.size(), 1);
        QCOMPARE(atStart.size(), 1);
        QVERIFY2(atKeyframe[0] >= 40, qPrintable(QString::number(atKeyframe[0])));
        // The counter-check: the picture at the asked start must not match. Without it, a clip
        // whose pictures all look alike would pass the check above wherever the copy began.
        QVERIFY2(atStart[0] < 40, qPrintable(QString::number(atStart[0])));
    }

    void WholeSecondStart_data()
    {
        QTest::addColumn<Times>("keyframes");
        QTest::addColumn<double>("chosen");
        QTest::addColumn<qint64>("expected");
        // Multiples of 2.52 s, which is 63 frames at 25 a second. Past 0 none falls on a whole
        // second, so rounding to the nearest one can land before the keyframe.
        const Times off{0, 2.52, 5.04, 7.56, 10.08};
        QTest::newRow("no keyframes known, nearest") << Times{} << 4.6 << qint64(5);
        QTest::newRow("between keyframes, nearest") << Times{0, 10, 20} << 14.4 << qint64(14);
        QTest::newRow("on a whole-second keyframe") << Times{0, 10, 20} << 20.0 << qint64(20);
        // The nearest second to 5.04 is 5, but a copy from 5 would begin at 2.52. Going up to 6
        // keeps it on 5.04.
        QTest::newRow("keyframe after the whole second before it") << off << 5.04 << qint64(6);
        QTest::newRow("keyframe rounding up already") << off << 7.56 << qint64(8);
        QTest::newRow("just past a keyframe") << off << 2.6 << qint64(3);
        // Nearest would be 10, just before the keyframe at 10.08, and a copy from there would
        // begin at 7.56. So 11 is taken.
        QTest::newRow("rounding down would leave the keyframe") << off << 10.3 << qint64(11);
        QTest::newRow("below 0 is the beginning") << off << -3.0 << qint64(0);
    }

    // The boxes hold whole seconds: the second they take for a chosen start keeps a copy
    // on the keyframe a copy from the chosen start begins at.
    void WholeSecondStart()
    {
        QFETCH(Times, keyframes);
        QFETCH(double, chosen);
        QFETCH(qint64, expected);
        const qint64 whole = Keyframes::WholeSecondStart(keyframes, chosen);
        QCOMPARE(whole, expected);
        // This is the rule itself, whatever number the row expects: the whole second and the
        // chosen time lead to the same keyframe, or both to none.
        QCOMPARE(Keyframes::AtOrBefore(keyframes, double(whole)), Keyframes::AtOrBefore(keyframes, chosen));
    }

    // With keyframes off the whole seconds (every 63 frames at 25 a second), a copy from
    // the second taken for the keyframe at 5.04 s begins with that keyframe's picture.
    void CopyFromTheWholeSecondOfAKeyframe()
    {
        const QString clip = QDir(m_dir.path()).filePath("off.mkv");
        // A keyframe interval of exactly 63 frames needs scene-cut detection off as well, since a
        // cut would put in extra keyframes and shift the times.
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(),
                            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=25:duration=12", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                             "-g", "63", "-keyint_min", "63", "-sc_threshold", "0", clip}),
                 0);
        const Times keyframes = Probe(Keyframes::ProbeArguments(clip));
        // The size is checked first, so index 2 exists when it is read. The message uses value(2),
        // which gives 0 for a short list.
        QVERIFY2(keyframes.size() >= 3 && qAbs(keyframes[2] - 5.04) < 0.001,
                 qPrintable(QString::number(keyframes.value(2))));
        const qint64 whole = Keyframes::WholeSecondStart(keyframes, keyframes[2]);
        QCOMPARE(whole, qint64(6));
        RunRequest request;
        request.operation = Operation::CopyClip;
        request.converterPath = TestPaths::Ffmpeg();
        request.inputFile = clip;
        request.outputFile = QDir(m_dir.path()).filePath("off-copy.mkv");
        request.replaceOutput = true;
        request.clipStart = QString::number(whole);
        request.clipDuration = "3";
        const QStringList words = Platform::SplitCommandLine(BuildCommandLine(request));
        QCOMPARE(RunProgram(words.first(), words.mid(1)), 0);
        // Frame 126 is 5.04 s at 25 frames a second, the third keyframe.
        const QList<double> atKeyframe = Media::FirstFramePsnr(*request.outputFile, clip, 126, 1);
        QCOMPARE(atKeyframe.size(), 1);
        QVERIFY2(atKeyframe[0] >= 40, qPrintable(QString::number(atKeyframe[0])));
    }

    // A name that looks like an option is still the input.
    void NameWithADash()
    {
        // ffprobe runs inside the folder so that the bare name, dash first, is what it gets. An
        // absolute path would start with a slash and prove nothing.
        const QString name = "-k clip.mp4";
        QVERIFY(QFile::copy(m_clip, QDir(m_dir.path()).filePath(name)));
        QCOMPARE(Probe(Keyframes::ProbeArguments(name), m_dir.path()), (Times{0, 10, 20, 30}));
    }
};

QTEST_GUILESS_MAIN(TestKeyframes)
#include "tst_keyframes.moc"
