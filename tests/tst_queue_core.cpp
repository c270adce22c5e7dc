// The queue's rules without any widget: naming outputs, a job and its texts, how a
// job ended, the list's moves and states, and its file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "JobList.h"
#include "JobOutcome.h"
#include "ModCommonRoutine.h"
#include "OutputNames.h"
#include "QueueJob.h"
#include "QueueJobs.h"
#include "QueueStore.h"

using QueueJobs::Job;
using QueueJobs::Outputs;
using QueueJobs::States;

class TestQueueCore : public QObject {
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- naming

    void outputForInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outputBox");
        QTest::addColumn<QString>("output");
        QTest::newRow("folder and extension of the box") << "/in/clip.avi" << "/out/x.mkv" << "/out/clip.mkv";
        QTest::newRow("last extension only") << "/in/holiday.2024.mov" << "/out/x.mp4" << "/out/holiday.2024.mp4";
        QTest::newRow("input without extension") << "/in/raw" << "/out/x.webm" << "/out/raw.webm";
        QTest::newRow("blanks and quotes") << "/in/my \"best\" clip.avi" << "/o u t/x.mp4"
                                           << "/o u t/my \"best\" clip.mp4";
        QTest::newRow("hidden input") << "/in/.clip" << "/out/x.mp4" << "/out/.clip.mp4";
        QTest::newRow("box without extension") << "/in/clip.avi" << "/out/x" << "";
        QTest::newRow("box without folder") << "/in/clip.avi" << "x.mp4" << "";
        QTest::newRow("empty box") << "/in/clip.avi" << "" << "";
    }

    void outputForInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, outputBox);
        QFETCH(QString, output);
        QCOMPARE(OutputNames::ForInput(input, outputBox), output);
    }

    void freeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("result");
        QTest::newRow("free") << "/o/a.mp4" << QStringList{"/o/b.mp4"} << QStringList{"/o/c.mp4"} << "/o/a.mp4";
        QTest::newRow("on disk") << "/o/a.mp4" << QStringList{} << QStringList{"/o/a.mp4"} << "/o/a (1).mp4";
        QTest::newRow("in the queue") << "/o/a.mp4" << QStringList{"/o/a.mp4"} << QStringList{} << "/o/a (1).mp4";
        QTest::newRow("both, in turn") << "/o/a.mp4" << QStringList{"/o/a.mp4", "/o/a (2).mp4"}
                                       << QStringList{"/o/a (1).mp4", "/o/a (3).mp4"} << "/o/a (4).mp4";
        QTest::newRow("no extension") << "/o/a" << QStringList{"/o/a"} << QStringList{} << "/o/a (1)";
        QTest::newRow("dotted folder") << "/o.d/a" << QStringList{"/o.d/a"} << QStringList{} << "/o.d/a (1)";
        QTest::newRow("a name with a number already") << "/o/a (1).mp4" << QStringList{"/o/a (1).mp4"}
                                                      << QStringList{} << "/o/a (1) (1).mp4";
        QTest::newRow("letter case differs") << "/o/A.mp4" << QStringList{"/o/a.mp4"} << QStringList{}
                                             << "/o/A.mp4";
    }

    void freeName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, onDisk);
        QFETCH(QString, result);
        const QSet<QString> takenSet(taken.begin(), taken.end());
        QCOMPARE(OutputNames::Free(name, takenSet, [&](const QString& n) { return onDisk.contains(n); }), result);
    }

    void freeNameOnTheRealDisk()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("clip.mp4");
        auto exists = [](const QString& path) { return ModCommonRoutine::FileExists(path); };
        QCOMPARE(OutputNames::Free(name, {}, exists), name);
        FileBytes::WriteAll(name, "x");
        QCOMPARE(OutputNames::Free(name, {}, exists), dir.filePath("clip (1).mp4"));
        // A folder of that name is no file, but it still cannot be written as one.
        QVERIFY(QDir(dir.path()).mkdir("clip (1).mp4"));
        QCOMPARE(OutputNames::Free(name, {}, [](const QString& p) { return QFileInfo::exists(p); }),
                 dir.filePath("clip (2).mp4"));
    }

    void freeNameGivesUp()
    {
        QCOMPARE(OutputNames::Free("/o/a.mp4", {}, [](const QString&) { return true; }), QString());
    }

    // ---------------------------------------------------------------- jobs

    void clipValueRoundTrip()
    {
        const QStringList values{"/v/in put.avi", "/v/out.mkv", "95", "30", "1280*720", "libx264 -crf 23",
                                 "25",            "16:9",       "2",  "128", "48000",  "aac"};
        const QueueJob job(values);
        QCOMPARE(job.ClipValue(), values.join('|'));
        QueueJob back;
        QVERIFY(QueueJob::FromClipValue(job.ClipValue() + "|extra", back));
        QCOMPARE(back.values, values);
        QVERIFY(!QueueJob::FromClipValue("a|b|c", back));
        QCOMPARE(QueueJob(QStringList{"/in", "/out|x"}).ValuesWithBar(), QStringList{"Output"});
    }

    void summaries_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("options");
        QTest::newRow("video and audio")
            << QStringList{"/i", "/o", "-1", "-1", "1280*720", "libx264 -crf 23", "25", "16:9", "2", "128", "48000", "aac"}
            << "libx264 -crf 23 1280*720 25 fps 16:9, aac 128k 48000 Hz 2 ch";
        QTest::newRow("audio only, clip window")
            << QStringList{"/i", "/o", "95", "30", "", "", "", "", "", "192", "", "libmp3lame -vn"}
            << "libmp3lame -vn 192k, from 95 s for 30 s";
        QTest::newRow("nothing chosen") << QStringList{"/i", "/o", "-1", "-1", "", "", "", "", "", "", "", ""}
                                        << "ffmpeg's choices";
    }

    void summaries()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, options);
        QCOMPARE(QueueJob(values).OptionsSummary(), options);
    }

    void stateTexts()
    {
        QueueJob job = Job("/i.avi", "/o.mp4");
        QCOMPARE(job.StateSummary(), QStringLiteral("waiting"));
        job.state = QueueJob::State::Running;
        QCOMPARE(job.StateSummary(), QStringLiteral("running"));
        job.percent = 42.7;
        job.remainingMs = 12000;
        QCOMPARE(job.StateSummary(), QStringLiteral("running 42%, 0:12 left"));
        job.state = QueueJob::State::Done;
        job.outputSize = 1536 * 1024;
        QCOMPARE(job.StateSummary(), QStringLiteral("done, 1.50 MiB"));
        job.state = QueueJob::State::Failed;
        job.cause = "Unknown encoder 'nonesuch'";
        QCOMPARE(job.StateSummary(), QStringLiteral("failed: Unknown encoder 'nonesuch'"));
        job.state = QueueJob::State::Stopped;
        QCOMPARE(job.StateSummary(), QStringLiteral("stopped"));
    }

    // ---------------------------------------------------------------- outcomes

    void outcomes_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("kind");   // ChildExit::Kind
        QTest::addColumn<int>("code");   // exit code, or signal
        QTest::addColumn<QByteArray>("file"); // the output's bytes; "-" for no file
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("result"); // "done", "stopped", or "failed: <cause>"
        const int exited = int(ChildExit::Kind::Exited);
        const QString fine = "frame=   25 fps=0.0 q=-1.0 Lsize=      12kB time=00:00:01.00\nvideo:10kB audio:1kB\n";
        QTest::newRow("exit 0 with a file") << false << exited << 0 << QByteArray("data") << fine << "done";
        // One rule with Convert: no output file, or an empty one, is a failure.
        QTest::newRow("exit 0, empty file") << false << exited << 0 << QByteArray("") << fine
                                            << "failed: no output file was written";
        QTest::newRow("exit 0, no file, no lines") << false << exited << 0 << QByteArray("-") << ""
                                                   << "failed: no output file was written";
        QTest::newRow("exit 0, full disk") << false << exited << 0 << QByteArray("data")
                                           << "Error writing trailer of out.mp4: No space left on device\n"
                                           << "failed: Error writing trailer of out.mp4: No space left on device";
        QTest::newRow("unknown encoder") << false << exited << 1 << QByteArray("-")
                                         << "Unknown encoder 'nonesuch'\n"
                                         << "failed: Unknown encoder 'nonesuch'";
        QTest::newRow("exit code, nothing said") << false << exited << 234 << QByteArray("-") << ""
                                                 << "failed: ffmpeg exit code 234";
        QTest::newRow("a signal") << false << int(ChildExit::Kind::Signalled) << 11 << QByteArray("-") << ""
                                  << "failed: ffmpeg ended by signal 11";
        QTest::newRow("never started") << false << int(ChildExit::Kind::NeverStarted) << 0 << QByteArray("-") << ""
                                       << "failed: ffmpeg did not start";
        QTest::newRow("stopped by the runner") << false << int(ChildExit::Kind::Stopped) << 0 << QByteArray("part")
                                               << fine << "stopped";
        // ffmpeg exits 255 after a clean stop; the queue's own flag says what it was.
        QTest::newRow("stopped, exit 255") << true << exited << 255 << QByteArray("part") << "Exiting normally"
                                           << "stopped";
    }

    void outcomes()
    {
        QFETCH(bool, stopped);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QByteArray, file);
        QFETCH(QString, output);
        QFETCH(QString, result);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.mp4");
        if (file != "-")
            FileBytes::WriteAll(path, file);
        RunOutcome run;
        run.exit.kind = ChildExit::Kind(kind);
        run.exit.code = run.exit.kind == ChildExit::Kind::Exited ? code : 0;
        run.exit.signal = run.exit.kind == ChildExit::Kind::Signalled ? code : 0;
        switch (run.exit.kind) {
        case ChildExit::Kind::NeverStarted: run.kind = RunOutcome::Kind::NeverStarted; break;
        case ChildExit::Kind::Stopped: run.kind = RunOutcome::Kind::Stopped; break;
        default: run.kind = run.exit.Succeeded() ? RunOutcome::Kind::Done : RunOutcome::Kind::Failed; break;
        }
        RunEnd end;
        end.outcome = run;
        end.runOutput = output;
        end.outputFile = path;
        const JobOutcome outcome = OutcomeOf(stopped, JudgeRunEnd(end));
        QString got;
        switch (outcome.kind) {
        case JobOutcome::Kind::Done: got = "done"; break;
        case JobOutcome::Kind::Stopped: got = "stopped"; break;
        case JobOutcome::Kind::Failed: got = "failed: " + outcome.cause; break;
        }
        QCOMPARE(got, result);
        if (outcome.kind == JobOutcome::Kind::Done)
            QCOMPARE(outcome.outputSize, qint64(file.size()));
    }

    // ---------------------------------------------------------------- the list

    void move_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("destination");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("order");
        QTest::newRow("one down") << 0 << 1 << 2 << true << "BACDE";
        QTest::newRow("one up") << 3 << 1 << 2 << true << "ABDCE";
        QTest::newRow("to the end") << 1 << 1 << 5 << true << "ACDEB";
        QTest::newRow("to the top") << 4 << 1 << 0 << true << "EABCD";
        QTest::newRow("block down") << 1 << 2 << 4 << true << "ADBCE";
        QTest::newRow("block up") << 2 << 3 << 0 << true << "CDEAB";
        QTest::newRow("onto itself") << 1 << 2 << 2 << false << "ABCDE";
        QTest::newRow("right after itself") << 1 << 2 << 3 << false << "ABCDE";
        QTest::newRow("past the end") << 0 << 1 << 6 << false << "ABCDE";
        QTest::newRow("block past the end") << 4 << 2 << 0 << false << "ABCDE";
    }

    void move()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, destination);
        QFETCH(bool, moved);
        QFETCH(QString, order);
        JobList list;
        QList<quint64> ids;
        for (QChar c : QStringLiteral("ABCDE"))
            ids << list.Append(Job("/in/" + QString(c), QString(c)));
        QCOMPARE(list.Move(first, count, destination), moved);
        QCOMPARE(Outputs(list).join(QString()), order);
        // Each job keeps its id wherever it went.
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(list.At(list.RowOf(ids[i])).Output(), QString(QChar(u'A' + i)));
    }

    void runningJobIsKeptAndSkipped()
    {
        JobList list;
        const quint64 a = list.Append(Job("/a", "A"));
        list.Append(Job("/b", "B"));
        list.Append(Job("/c", "C"));
        list.SetRunning(1);
        QVERIFY(!list.CanRemove(1, 1));
        QVERIFY(!list.Remove(0, 2));
        QCOMPARE(list.Count(), 3);
        QVERIFY(list.Remove(2, 1));
        QCOMPARE(list.NextWaiting(), 0);
        QCOMPARE(list.NextWaiting({a}), -1);
        list.SetDone(1, 10);
        QCOMPARE(list.FinishedRows(), QList<int>{1});
        QCOMPARE(list.CountIn(QueueJob::State::Done), 1);
    }

    void resetBringsRunningBackWaiting()
    {
        QueueJob running = Job("/a", "A");
        running.state = QueueJob::State::Running;
        running.percent = 50;
        QueueJob done = Job("/b", "B");
        done.state = QueueJob::State::Done;
        done.outputSize = 7;
        JobList list;
        list.Reset({running, done});
        QCOMPARE(list.At(0).state, QueueJob::State::Waiting);
        QCOMPARE(list.At(0).percent, -1.0);
        QCOMPARE(list.At(1).state, QueueJob::State::Done);
        QCOMPARE(list.At(1).outputSize, qint64(7));
    }

    // ---------------------------------------------------------------- the file

    void storeFormat()
    {
        QueueJob failed = Job("C:\\in.avi", "/o/x.mp4");
        failed.state = QueueJob::State::Failed;
        failed.cause = "Unknown encoder 'x'";
        const QByteArray expected = "Job 1 = \"C:\\\\in.avi|/o/x.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                    "Job 1 state = \"failed|Unknown encoder 'x'\"\r\n";
        QCOMPARE(QueueStore::Build({failed}).toLatin1(), expected);
    }

    void storeRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QList<QueueJob> jobs;
        jobs << Job("/v/ä #1 \"q\".mkv", "/v/out 中.mp4");
        QueueJob running = Job("/v/b.avi", "/v/b.mp4", "libx265 -crf 26");
        running.state = QueueJob::State::Running;
        jobs << running;
        QueueJob done = Job("/v/c.avi", "/v/c.mp4");
        done.state = QueueJob::State::Done;
        done.outputSize = 123456789012;
        jobs << done;
        QueueJob failed = Job("/v/d.avi", "/v/d.mp4");
        failed.state = QueueJob::State::Failed;
        failed.cause = "Error opening output file /v/d.mp4 | with a bar";
        jobs << failed;
        QueueJob stopped = Job("/v/e\\f.avi", "/v/e.mp4");
        stopped.state = QueueJob::State::Stopped;
        jobs << stopped;
        QVERIFY(QueueStore::Save(path, jobs));

        bool ok = false;
        const QList<QueueJob> back = QueueStore::Load(path, &ok);
        QVERIFY(ok);
        QCOMPARE(back.size(), jobs.size());
        for (qsizetype i = 0; i < jobs.size(); ++i)
            QCOMPARE(back[i].values, jobs[i].values);
        QCOMPARE(States(back), QStringList({"waiting", "running", "done|123456789012",
                                            "failed|Error opening output file /v/d.mp4 | with a bar", "stopped"}));
    }

    void storeReadsHandEdits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        FileBytes::WriteAll(path, "# my queue\r\n"
                                       "Job 7 = \"/a.avi|/a.mp4|-1|-1||||||||\"\r\n"
                                       "Job 7 state = \"DONE|12\"\r\n"
                                       "Job 2 = \"too|few|fields\"\r\n"
                                       "Job 3 = \"/c.avi|/c.mp4|-1|-1||||||||\"\r\n"
                                       "Job 3 state = \"something else\"\r\n"
                                       "Other = \"x\"\r\n"
                                       "Job 9 = \"/d.avi|/d.mp4|-1|-1||||||||\"\r\n");
        const QList<QueueJob> jobs = QueueStore::Load(path);
        QCOMPARE(jobs.size(), 3);
        QCOMPARE(States(jobs), QStringList({"done|12", "waiting", "waiting"}));
        QCOMPARE(jobs[2].Output(), QStringLiteral("/d.mp4"));
        bool ok = true;
        QVERIFY(QueueStore::Load(dir.filePath("none.ini"), &ok).isEmpty());
        QVERIFY(!ok);
    }

};

QTEST_MAIN(TestQueueCore)
#include "tst_queue_core.moc"
