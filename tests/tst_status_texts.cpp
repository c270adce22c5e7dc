// The status line's texts for the life of a run, as the window writes them.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "RunResult.h"
#include "RunVerdict.h"
#include "StatusTexts.h"

using StatusTexts::Completion;

// Checks the wording of the status line from the start of a run to its end, and the judgement the
// closing text rests on. Slots ending in _data fill a table, and Qt Test runs the slot of the same
// name once per row. Closing texts are reached by two paths: ended() has JudgeRun weigh a
// hand-made outcome and the printed output, while judgedOnce() has JudgeRunEnd weigh a RunEnd that
// points at real files on disk. Both then hand the verdict to StatusTexts::Ended and compare the
// whole string, with the elapsed time fixed at 7 seconds. The two metatype declarations let the
// kind enums serve as column types in ended_data().
Q_DECLARE_METATYPE(RunOutcome::Kind)
Q_DECLARE_METATYPE(ChildExit::Kind)

namespace {

// Takes the exit code and the signal side by side so that a table row can give both; callers pass
// 0 for the one that does not apply.
RunOutcome Outcome(RunOutcome::Kind kind, Operation operation, ChildExit::Kind exit, int code, int signal)
{
    RunOutcome outcome;
    outcome.kind = kind;
    outcome.operation = operation;
    outcome.exit.kind = exit;
    outcome.exit.code = code;
    outcome.exit.signal = signal;
    return outcome;
}

// The closing statistics as ffmpeg prints them: output that holds no complaint. The line break at
// its end matters little alone, but it keeps the text a line of its own when a row puts an error
// line before it.
const QString Summary = "video:23kB audio:9kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1.9%\n";

} // namespace

class TestStatusTexts : public QObject {
    Q_OBJECT

private slots:
    // The checks for no text use isNull(), which is stricter than isEmpty(): an empty but non-null
    // string would fail them. A null text is how a caller can tell "leave the line alone" from a
    // text to show.
    void starting()
    {
        QCOMPARE(StatusTexts::Starting(Operation::Convert), QString("Starting Conversion... "));
        QCOMPARE(StatusTexts::Starting(Operation::CopyClip), QString("Starting copy... "));
        // The queries leave the line as it was.
        QVERIFY(StatusTexts::Starting(Operation::InputInformation).isNull());
        QVERIFY(StatusTexts::Starting(Operation::OutputInformation).isNull());
        // 1 is a number that no row of the tables below uses as an operation. It must give null as
        // well, not fall through to the wording of a conversion or a copy.
        QVERIFY(StatusTexts::Starting(Operation(1)).isNull());
    }

    // The time is told in whole seconds however long the run: 125 stays "125 seconds" and is not
    // split into minutes. A query has no progress text, whatever the time given.
    void inProgress()
    {
        QCOMPARE(StatusTexts::InProgress(Operation::Convert, 0), QString("Conversion in progress :0 seconds"));
        QCOMPARE(StatusTexts::InProgress(Operation::CopyClip, 125), QString("Copy in progress :125 seconds"));
        QVERIFY(StatusTexts::InProgress(Operation::InputInformation, 3).isNull());
    }

    void completed_data()
    {
        // -1 marks a size that could not be had, and 0 is a real size. So an empty output is told
        // as "0 bytes", while one missing size, of either file, drops both sizes from the text.
        QTest::addColumn<bool>("copy");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("conversion with sizes")
            << false << qint64(20) << qint64(300)
            << "Clip conversion completed in  :7 seconds, Clip Size: 20 bytes,\r\nSource Full Length: 300 bytes.";
        QTest::newRow("conversion, empty output")
            << false << qint64(0) << qint64(300)
            << "Clip conversion completed in  :7 seconds, Clip Size: 0 bytes,\r\nSource Full Length: 300 bytes.";
        QTest::newRow("conversion, output missing") << false << qint64(-1) << qint64(300)
                                                   << "Clip conversion completed in  :7 seconds";
        QTest::newRow("conversion, input missing") << false << qint64(20) << qint64(-1)
                                                  << "Clip conversion completed in  :7 seconds";
        // The copy wording differs in more than its verb: it names the source length before the
        // clip size and has no line break, where the conversion wording puts the clip size first
        // and breaks the line with CR LF.
        QTest::newRow("copy with sizes")
            << true << qint64(20) << qint64(300)
            << "Clip copy completed in  :7 secondsSource Full Length: 300 bytes, Clip Size: 20 bytes.";
        QTest::newRow("copy, a size missing") << true << qint64(-1) << qint64(300) << "Clip copy completed in  :7 seconds";
    }

    void completed()
    {
        QFETCH(bool, copy);
        QFETCH(qint64, output);
        QFETCH(qint64, input);
        QFETCH(QString, text);
        // The size of the output comes before that of the input. Swapping the two would still
        // compile, as both are qint64; the unequal 20 and 300 in the table make such a swap show.
        QCOMPARE(StatusTexts::Completed(copy ? Completion::Copy : Completion::Conversion, 7, output, input), text);
    }

    // The outcome the runner saw and what the child printed, told as it went. The
    // sizes given are 20 and 300; a text that holds them told them.
    void ended_data()
    {
        using K = RunOutcome::Kind;
        using E = ChildExit::Kind;
        // The values of a row must follow in the order of these columns and have their exact
        // types, and QFETCH in ended() must name the same types.
        QTest::addColumn<RunOutcome::Kind>("kind");
        // The operation and the verdict travel as int because no metatype is declared for their
        // enums here; ended() casts the operation back and compares the verdict as a number.
        QTest::addColumn<int>("operation");
        QTest::addColumn<ChildExit::Kind>("exit");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("output");
        // Kept apart from the operation because the wording follows the Completion passed in.
        // "copy done" runs operation 2 with this false and expects the conversion text; the row
        // after it changes just this flag and gets the copy text.
        QTest::addColumn<bool>("copyWording");
        QTest::addColumn<int>("verdict"); // RunVerdict::Kind
        QTest::addColumn<QString>("text");
        const int ok = int(RunVerdict::Kind::Succeeded), failed = int(RunVerdict::Kind::Failed),
                  signalled = int(RunVerdict::Kind::Signalled), stopped = int(RunVerdict::Kind::Stopped),
                  notStarted = int(RunVerdict::Kind::NotStarted);
        const QString done = "Clip conversion completed in  :7 seconds, Clip Size: 20 bytes,\r\nSource Full Length: 300 bytes.";
        // Two complaints in a row, of which the first is the one to quote. Its bracketed tag holds
        // a memory address that means nothing to a user, so the expected cause starts at "Unknown
        // encoder".
        const QString unknown = "[vost#0:0 @ 0x5581e4b0] Unknown encoder 'x'\nError opening output files: Encoder not found\n";

        QTest::newRow("conversion done") << K::Done << 0 << E::Exited << 0 << 0 << Summary << false << ok << done;
        QTest::newRow("copy done") << K::Done << 2 << E::Exited << 0 << 0 << Summary << false << ok << done;
        QTest::newRow("copy done, copy wording") << K::Done << 2 << E::Exited << 0 << 0 << Summary << true << ok
                                                 << "Clip copy completed in  :7 secondsSource Full Length: 300 bytes, "
                                                    "Clip Size: 20 bytes.";
        QTest::newRow("exit 1, tag stripped") << K::Failed << 0 << E::Exited << 1 << 0 << unknown << false << failed
                                              << "Clip conversion failed after  :7 seconds (ffmpeg exit code 1): Unknown encoder 'x'";
        // copyWording is true here, yet the text says "Clip conversion failed": the copy wording
        // belongs to a successful end, and a failure reads the same for both.
        QTest::newRow("copy, exit 1") << K::Failed << 2 << E::Exited << 1 << 0 << "a.mp4: No such file or directory\n"
                                      << true << failed
                                      << "Clip conversion failed after  :7 seconds (ffmpeg exit code 1): a.mp4: No such file or directory";
        // Exit status 0 is not enough for success. The error line in the output turns the verdict
        // to Failed although the outcome is Done, and it is found even with the usual statistics
        // printed after it.
        QTest::newRow("exit 0, full disk (5.1)")
            << K::Done << 0 << E::Exited << 0 << 0
            << "Error closing file o.avi: No space left on device\n" + Summary << false << failed
            << "Clip conversion failed after  :7 seconds (ffmpeg exit code 0): Error closing file o.avi: No space left on device";
        QTest::newRow("exit 0, not overwriting (7.1)")
            << K::Done << 2 << E::Exited << 0 << 0 << "File 'o.mp4' already exists. Overwrite? [y/N] Not overwriting - exiting\n"
            << false << failed
            << "Clip conversion failed after  :7 seconds (ffmpeg exit code 0): File 'o.mp4' already exists. Overwrite? "
               "[y/N] Not overwriting - exiting";
        // With nothing printed there is no cause to quote, so the text ends at the exit code,
        // without a colon.
        QTest::newRow("exit 255, nothing printed") << K::Failed << 0 << E::Exited << 255 << 0 << "" << false << failed
                                                   << "Clip conversion failed after  :7 seconds (ffmpeg exit code 255)";
        // The signal number takes the place of the exit code in the text, and the printed
        // statistics are not quoted as a cause.
        QTest::newRow("signal") << K::Failed << 0 << E::Signalled << 0 << 11 << Summary << false << signalled
                                << "Clip conversion failed after  :7 seconds (ffmpeg ended by signal 11)";
        // A stop asked for by the user is not a failure, whatever code the child ends with: 255
        // appears neither in the verdict nor in the text. The next row expects the same words when
        // the child printed nothing.
        QTest::newRow("stopped, 255 from a clean stop") << K::Stopped << 0 << E::Stopped << 255 << 0 << Summary << false
                                                        << stopped << "Clip conversion stopped after  :7 seconds";
        QTest::newRow("stopped before the child started") << K::Stopped << 2 << E::Stopped << 0 << 0 << "" << false
                                                          << stopped << "Clip conversion stopped after  :7 seconds";
        QTest::newRow("never started") << K::NeverStarted << 0 << E::NeverStarted << 0 << 0 << "" << false << notStarted
                                       << "Clip conversion did not start";
        // A query names no output file, so ffmpeg ends with a complaint and exit code 1 even when
        // it has described the input. The description decides: these lines give Succeeded, while
        // "exit 0, nothing described" below gives Failed.
        const QString described = "Input #0, avi, from 'in.avi':\n  Duration: 00:00:04.00\n"
                                  "At least one output file must be specified\n";
        QTest::newRow("Media Info, exit 1, described") << K::Failed << 3 << E::Exited << 1 << 0 << described << false << ok
                                                       << "Media information shown in the log";
        QTest::newRow("Media Info of the output, exit 1, described") << K::Failed << 4 << E::Exited << 1 << 0 << described
                                                                     << false << ok << "Media information shown in the log";
        // A failed query has its own wording, with neither the seconds nor the exit code, followed
        // by the cause if one was printed.
        QTest::newRow("Media Info, not media") << K::Failed << 4 << E::Exited << 1 << 0
                                               << "x.txt: Invalid data found when processing input\n" << false << failed
                                               << "Media information failed: x.txt: Invalid data found when processing input";
        QTest::newRow("Media Info, exit 0, nothing described") << K::Done << 3 << E::Exited << 0 << 0 << "" << false
                                                               << failed << "Media information failed";
        // A signal outranks the description that was printed before it, and from here on the
        // queries share the wording of a conversion for signalled, stopped and never started runs.
        QTest::newRow("Media Info, signal") << K::Failed << 3 << E::Signalled << 0 << 9 << described << false << signalled
                                            << "Clip conversion failed after  :7 seconds (ffmpeg ended by signal 9)";
        QTest::newRow("Media Info, stopped") << K::Stopped << 3 << E::Stopped << 0 << 0 << "" << false << stopped
                                             << "Clip conversion stopped after  :7 seconds";
        QTest::newRow("Media Info, never started") << K::NeverStarted << 4 << E::NeverStarted << 0 << 0 << "" << false
                                                   << notStarted << "Clip conversion did not start";
    }

    void ended()
    {
        QFETCH(RunOutcome::Kind, kind);
        QFETCH(int, operation);
        QFETCH(ChildExit::Kind, exit);
        QFETCH(int, code);
        QFETCH(int, signal);
        QFETCH(QString, output);
        QFETCH(bool, copyWording);
        QFETCH(int, verdict);
        QFETCH(QString, text);
        // The same output goes in twice: here to reach the verdict, and below into Ended, which
        // quotes the cause from it.
        const RunVerdict judged = JudgeRun(Outcome(kind, Operation(operation), exit, code, signal), output);
        // Compared before the text, because a failed QCOMPARE leaves the function: a wrong
        // judgement is then reported as such and not as an odd wording.
        QCOMPARE(int(judged.kind), verdict);
        QCOMPARE(StatusTexts::Ended(judged, copyWording ? Completion::Copy : Completion::Conversion, 7, output, 20, 300),
                 text);
    }

    // One endless line does not make an endless status line.
    void longCauseIsCut()
    {
        // A single line of 100007 characters: "Error: " and 100000 times x.
        const QString output = "Error: " + QString(100000, u'x') + "\n";
        const RunVerdict verdict = JudgeRun(Outcome(RunOutcome::Kind::Failed, Operation::Convert, ChildExit::Kind::Exited,
                                                    1, 0),
                                            output);
        const QString text = StatusTexts::Ended(verdict, Completion::Conversion, 7, output, -1, -1);
        const QString head = "Clip conversion failed after  :7 seconds (ffmpeg exit code 1): Error: xxx";
        QVERIFY(text.startsWith(head));
        // The cause with its ellipsis is exactly MaxCauseLength long. The ellipsis therefore
        // counts towards the limit, as does the leading "Error: "; the fixed words before the
        // cause do not.
        QCOMPARE(text.size(), qsizetype(QString("Clip conversion failed after  :7 seconds (ffmpeg exit code 1): ").size()
                                        + StatusTexts::MaxCauseLength));
        QVERIFY(text.endsWith(QChar(0x2026)));
    }

    // The one judgement of a run's end, and its report: the output file decides a
    // conversion's success as much as the exit status does.
    void judgedOnce_data()
    {
        using K = RunOutcome::Kind;
        using E = ChildExit::Kind;
        // Both kinds are plain int in this table, unlike in ended_data(), so the rows cast them
        // and judgedOnce() casts them back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exit");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("file");   // the output's bytes; "-" for none
        QTest::addColumn<bool>("supervisorLost");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        // Shared by the rows with no file and with an empty one: for a conversion that exits with
        // 0, zero bytes written count as no output at all.
        const QString noFile = "Clip conversion failed after  :7 seconds (ffmpeg exit code 0): no output file was written";
        // The sizes are read from disk: 5 is the length of "12345", and 3 is the "abc" that
        // judgedOnce() writes as the input.
        QTest::newRow("written") << int(K::Done) << int(E::Exited) << 0 << 0 << QByteArray("12345") << false << Summary
                                 << "Clip conversion completed in  :7 seconds, Clip Size: 5 bytes,\r\nSource Full Length: 3 bytes.";
        QTest::newRow("exit 0, no file") << int(K::Done) << int(E::Exited) << 0 << 0 << QByteArray("-") << false
                                         << Summary << noFile;
        QTest::newRow("exit 0, empty file") << int(K::Done) << int(E::Exited) << 0 << 0 << QByteArray("") << false
                                            << Summary << noFile;
        QTest::newRow("copy, exit 0, no file")
            << int(K::Done) << int(E::Exited) << 0 << 2 << QByteArray("-") << false << QString() << noFile;
        // A lost supervisor explains the end better than the signal does, so the text names it in
        // place of signal 9. The next row shows that it also overrides exit code 0 with a file
        // written.
        QTest::newRow("the watchdog died") << int(K::Failed) << int(E::Signalled) << 9 << 0 << QByteArray("12345")
                                           << true << Summary
                                           << "Clip conversion failed after  :7 seconds (the run's supervisor ended)";
        QTest::newRow("the watchdog died after exit 0") << int(K::Done) << int(E::Exited) << 0 << 0 << QByteArray("12345")
                                                        << true << Summary
                                                        << "Clip conversion failed after  :7 seconds (the run's supervisor ended)";
        // The user's stop outranks the lost supervisor, which is then not reported at all.
        QTest::newRow("stopped, then the watchdog died") << int(K::Stopped) << int(E::Stopped) << 0 << 0
                                                         << QByteArray("12") << true << Summary
                                                         << "Clip conversion stopped after  :7 seconds";
        // The rule that an output file must exist does not hold for a query: no file is there, yet
        // the run is a success.
        QTest::newRow("a query writes nothing") << int(K::Failed) << int(E::Exited) << 1 << 3 << QByteArray("-") << false
                                                << "Input #0, avi, from 'in.avi':\n" << "Media information shown in the log";
    }

    void judgedOnce()
    {
        QFETCH(int, kind);
        QFETCH(int, exit);
        QFETCH(int, code);
        QFETCH(int, operation);
        QFETCH(QByteArray, file);
        QFETCH(bool, supervisorLost);
        QFETCH(QString, output);
        QFETCH(QString, status);
        // A new folder for each row, so that an out.avi from an earlier row cannot stand in for
        // one that this row says is absent.
        QTemporaryDir dir;
        RunEnd end;
        // The code column serves two purposes: it is the exit code for an exited child and the
        // signal for a signalled one. Code 9 with Signalled gives code 0 and signal 9; a stopped
        // child gets 0 for both.
        end.outcome = Outcome(RunOutcome::Kind(kind), Operation(operation), ChildExit::Kind(exit),
                              exit == int(ChildExit::Kind::Exited) ? code : 0, exit == int(ChildExit::Kind::Signalled) ? code : 0);
        end.supervisorLost = supervisorLost;
        end.runOutput = output;
        end.elapsedSeconds = 7;
        end.outputFile = dir.filePath("out.avi");
        end.inputFile = dir.filePath("in.avi");
        QFile input(end.inputFile);
        QVERIFY(input.open(QIODevice::WriteOnly) && input.write("abc") == 3);
        input.close();
        // "-" writes no file, while an empty array creates one of zero bytes. The QFile lives in
        // this block so that its destructor flushes and closes it before JudgeRunEnd looks at the
        // size.
        if (file != "-") {
            QFile out(end.outputFile);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        }
        const RunResult result = JudgeRunEnd(end);
        QCOMPARE(result.supervisorLost, supervisorLost && kind != int(RunOutcome::Kind::Stopped));
        const Completion completion = operation == 2 ? Completion::Copy : Completion::Conversion;
        QCOMPARE(StatusTexts::Ended(result, completion), status);
        // Ties the flag to the wording: Succeeded() must be true for exactly the two openings that
        // tell of success, so callers that act on the flag cannot disagree with the line shown.
        QCOMPARE(result.Succeeded(), status.startsWith("Clip conversion completed") || status.startsWith("Media information shown"));
    }

    void elapsedAcrossMidnight_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("same second") << QTime(8, 0, 0) << QTime(8, 0, 0) << qint64(0);
        QTest::newRow("four seconds") << QTime(8, 0, 0) << QTime(8, 0, 4) << qint64(4);
        // A QTime has no date, so the plain difference is 3 - 86398 = -86395 seconds. Adding the
        // 86400 seconds of a day gives the expected 5.
        QTest::newRow("past midnight") << QTime(23, 59, 58) << QTime(0, 0, 3) << qint64(5);
    }

    void elapsedAcrossMidnight()
    {
        QFETCH(QTime, start);
        QFETCH(QTime, now);
        QFETCH(qint64, seconds);
        QCOMPARE(StatusTexts::ElapsedSeconds(start, now), seconds);
    }
};

// No application object is created: the tests need neither an event loop nor a window.
QTEST_APPLESS_MAIN(TestStatusTexts)
#include "tst_status_texts.moc"
