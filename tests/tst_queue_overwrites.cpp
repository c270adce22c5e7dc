// What the queue replaces, with the real ffmpeg: only files the user let it replace at
// Start. A later job of the same output (however spelled), a file saved at a waiting
// job's output after Start, and a file put in place of the one a run writes are never
// taken for the job's work, and nothing of the user's is lost.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "AppState.h"
#include "ConverterRun.h"
#include "ExistingOutputs.h"
#include "FileBytes.h"
#include "JobCommand.h"
#include "Media.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueStore.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"

namespace {

// An audio job: light, so that it runs the same on one core as on many.
QueueJob AudioJob(const QString& input, const QString& output)
{
    return QueueJob({input, output, "-1", "-1", "", "", "", "", "", "64", "", "libvorbis"});
}

QStringList States(const QueueModel& model)
{
    QStringList states;
    for (const QueueJob& job : model.List().Jobs())
        states << job.StateSummary();
    return states;
}

} // namespace

class TstQueueOverwrites : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;
    QTemporaryDir m_media;
    QString m_one;     // 1 s of sine
    QString m_three;   // 3 s
    QString m_converter;

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        for (int seconds : {1, 3}) {
            const QString path = m_media.filePath(QStringLiteral("sine%1.wav").arg(seconds));
            QProcess make;
            make.start(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), path});
            QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
            (seconds == 1 ? m_one : m_three) = path;
        }
    }

    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        m_desktop->AdoptRunOrphans();
        m_converter = AppState::ConverterPath();
        AppState::ConverterPath() = TestPaths::Ffmpeg();
    }

    void cleanup()
    {
        AppState::ConverterPath() = m_converter;
        m_desktop.reset();
    }

    // Three spellings of one file (a "." in the path, a symlinked folder), as a queue's
    // file may hold them: the first job writes it, the two after it fail with the
    // reason and leave the first one's output as it was.
    void oneFileUnderThreeNames()
    {
        QTemporaryDir dir;
        const QString w = dir.filePath("w");
        QVERIFY(QDir().mkpath(w));
        QVERIFY(QFile::link(w, dir.filePath("wlink")));
        QueueModel model;
        model.AddJob(AudioJob(m_one, w + "/out.ogg"));
        model.AddJob(AudioJob(m_three, w + "/./out.ogg"));
        model.AddJob(AudioJob(m_three, dir.filePath("wlink") + "/out.ogg"));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(3);
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        const QStringList states = States(model);
        QVERIFY2(states[0].startsWith("done"), qPrintable(states.join(" / ")));
        for (int row : {1, 2})
            QCOMPARE(states[row], QStringLiteral("failed: another job of this queue wrote this output, which was "
                                                 "left as it is"));
        // The first job's output, 1 s long, not a later job's 3 s.
        const double seconds = Media::Duration(w + "/out.ogg");
        QVERIFY2(seconds > 0.5 && seconds < 1.5, qPrintable(QString::number(seconds)));
    }

    // A file saved at a waiting job's output after Start is the user's: that job fails
    // and the file stays. One that existed at Start and was let go is replaced.
    void fileThatAppearsAfterStart_data()
    {
        QTest::addColumn<bool>("thereAtStart");
        QTest::addColumn<QString>("secondState");
        QTest::newRow("saved after Start")
            << false << "failed: the output file appeared after Start and was left as it is";
        QTest::newRow("there at Start, Replace all") << true << "done";
    }

    void fileThatAppearsAfterStart()
    {
        QFETCH(bool, thereAtStart);
        QFETCH(QString, secondState);
        QTemporaryDir dir;
        const QString second = dir.filePath("second.ogg");
        const QByteArray users = "the user's own file";
        if (thereAtStart)
            FileBytes::WriteAll(second, users);
        QueueModel model;
        model.AddJob(AudioJob(m_one, dir.filePath("first.ogg")));
        model.AddJob(AudioJob(m_one, second));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(1);
        int asked = 0;
        runner.askAboutExisting = [&](const QString&) {
            ++asked;
            return int(ExistingOutputs::ReplaceAll);
        };
        // Saved while the first job runs, the second waiting.
        connect(&runner, &QueueRunner::JobStarted, this, [&](int ordinal) {
            if (ordinal == 1 && !thereAtStart)
                FileBytes::WriteAll(second, users);
        });
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QCOMPARE(asked, thereAtStart ? 1 : 0);
        const QStringList states = States(model);
        QVERIFY2(states[0].startsWith("done"), qPrintable(states.join(" / ")));
        QVERIFY2(states[1].startsWith(secondState), qPrintable(states.join(" / ")));
        QCOMPARE(FileBytes::ReadAll(second) == users, !thereAtStart);
    }

    // A job stopped and retried replaces its own partial output at the next Start,
    // unasked.
    void retriedJobReplacesItsOwnPartial()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.ogg");
        QueueModel model;
        model.AddJob(AudioJob(m_three, first));
        model.AddJob(AudioJob(m_one, dir.filePath("second.ogg")));
        QueueRunner runner(&model);
        runner.SetJobsAtOnce(1);
        bool stopped = false;
        for (ConverterRun* run : runner.Runs()) {
            connect(run, &ConverterRun::OutputAppended, this, [&] {
                if (!stopped && runner.CurrentRow() == 0 && QFileInfo(first).size() > 0) {
                    stopped = true;
                    runner.StopCurrent();
                }
            });
        }
        connect(&runner, &QueueRunner::JobEnded, this, [&](int row) {
            if (row == 0 && model.List().At(0).state == QueueJob::State::Stopped)
                QVERIFY(model.Retry(0));
        });
        int asked = 0;
        runner.askAboutExisting = [&](const QString&) {
            ++asked;
            return int(ExistingOutputs::SkipThose);
        };
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QVERIFY(stopped);
        QCOMPARE(model.List().At(0).state, QueueJob::State::Waiting);
        QVERIFY(QFileInfo(first).size() > 0);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 120000);
        QCOMPARE(asked, 0);
        const QStringList states = States(model);
        QVERIFY2(states[0].startsWith("done") && states[1].startsWith("done"), qPrintable(states.join(" / ")));
        QVERIFY(std::abs(Media::Duration(first) - 3.0) < 0.2);
    }

    // ffmpeg told not to overwrite, finding a file there after all: both versions end
    // the job failed (7.1 exits 0 then), and the file is untouched.
    void refusalToOverwriteIsAFailure()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath("out.ogg");
        const QByteArray users = "the user's own file";
        FileBytes::WriteAll(output, users);
        ConverterRun run;
        const RunRequest request
            = JobCommand::Request(AudioJob(m_one, output), TestPaths::Ffmpeg(), JobCommand::Overwrite::Never);
        QSignalSpy finished(&run, &ConverterRun::Finished);
        run.Start(request);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        const RunResult result = finished.at(0).at(0).value<RunResult>();
        QVERIFY2(result.verdict == RunResult::Verdict::Failed,
                 qPrintable(QString::number(int(result.verdict)) + " " + result.runnerFailure + " "
                            + (result.error ? result.error->Description() : QString())));
        QVERIFY2(result.cause.contains("already exists") || result.cause.contains("Error opening output"),
                 qPrintable(result.cause));
        QCOMPARE(FileBytes::ReadAll(output), users);
    }

    // The output's folder removed and made again, with a small file of the same name,
    // while the run writes: the row does not call that file the job's output.
    void replacedOutputFolderIsNotTheOutput()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("out");
        QVERIFY(QDir().mkpath(folder));
        const QString output = folder + "/job.ogg";
        QueueModel model;
        model.AddJob(AudioJob(m_three, output));
        QueueRunner runner(&model);
        bool replaced = false;
        for (ConverterRun* run : runner.Runs()) {
            connect(run, &ConverterRun::OutputAppended, this, [&] {
                if (replaced || !QFileInfo(output).isFile())
                    return;
                replaced = true;
                QVERIFY(QDir(folder).removeRecursively());
                QVERIFY(QDir().mkpath(folder));
                FileBytes::WriteAll(output, "6 byte");
            });
        }
        QSignalSpy finished(&runner, &QueueRunner::Finished);
        runner.Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QVERIFY(replaced);
        QCOMPARE(States(model), QStringList{"failed: the output file was replaced during the run"});
        QCOMPARE(FileBytes::ReadAll(output), QByteArray("6 byte"));
    }
};

QTEST_MAIN(TstQueueOverwrites)
#include "tst_queue_overwrites.moc"
