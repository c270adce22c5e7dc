#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "AppState.h"
#include "Converter.h"
#include "Desktop.h"
#include "FileBytes.h"
#include "ConverterRig.h"
#include "Media.h"
#include "QueueExport.h"
#include "QueueJob.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"

namespace {

QueueJob Job(const QString& input, const QString& output, const QString& videoFormat = "libx264 -crf 30",
             const QString& audioFormat = "aac")
{
    return QueueJob({input, output, "-1", "-1", "", videoFormat, "", "", "", "96", "", audioFormat});
}

// Each job's line of the list run with sh in place of GNU parallel, as parallel
// --colsep '\t' would hand the two columns over.
int RunWithSh(const QString& folder, const QString& script, const QString& list, QString* output)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.setProcessChannelMode(QProcess::MergedChannels);
    const QString loop = QStringLiteral(
        "tab=$(printf '\\t'); status=0\n"
        "while IFS=\"$tab\" read -r in out; do ./%1 \"$in\" \"$out\" </dev/null || status=1; done < %2\n"
        "exit $status\n").arg(script, list);
    sh.start("sh", {"-c", loop});
    if (!sh.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(sh.readAll());
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

} // namespace

class TestQueueExport : public QObject {
    Q_OBJECT

private:
    RecordingDesktop m_desktop;

    QueueExport::Plan Plan(const QList<QueueJob>& jobs)
    {
        return QueueExport::MakePlan(jobs, AppState::ConverterPath());
    }

private slots:
    void init()
    {
        AppState::Reset();
        AppState::ConverterPath() = "/usr/bin/ffmpeg";
    }

    void groupsByOptions()
    {
        QueueJob done = Job("/v/done.avi", "/v/done.mp4");
        done.state = QueueJob::State::Done;
        const QList<QueueJob> jobs{Job("/v/a.avi", "/v/a.mp4"), Job("/v/b.avi", "/v/b.webm", "libvpx-vp9", "libopus"),
                                   done, Job("/v/c.avi", "/v/c.mp4")};
        const QueueExport::Plan plan = Plan(jobs);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 2);
        QCOMPARE(plan.groups[0].script, QStringLiteral("job-1.sh"));
        QCOMPARE(plan.groups[0].list, QStringLiteral("jobs-1.tsv"));
        QCOMPARE(plan.groups[0].jobs.size(), 2);
        QCOMPARE(plan.groups[1].jobs.size(), 1);
        QCOMPARE(QueueExport::List(plan.groups[0]), QByteArray("/v/a.avi\t/v/a.mp4\n/v/c.avi\t/v/c.mp4\n"));
        QCOMPARE(plan.FileNames(), QStringList({"jobs-1.tsv", "job-1.sh", "jobs-2.tsv", "job-2.sh"}));
        const QString summary = QueueExport::Summary("/x", plan);
        QVERIFY2(summary.contains("options differ"), qPrintable(summary));
        QVERIFY(summary.contains("job-1.sh with jobs-1.tsv (2 jobs)"));
        QVERIFY(summary.contains("job-2.sh with jobs-2.tsv (1 job)"));

        // The same options: one pair with the plain names.
        const QueueExport::Plan one = Plan({Job("/v/a.avi", "/v/a.mp4"), Job("/v/c.avi", "/v/c.mp4")});
        QCOMPARE(one.FileNames(), QStringList({"jobs.tsv", "job.sh"}));
        QCOMPARE(QueueExport::Summary("/x", one),
                 QStringLiteral("Exported 2 waiting jobs to /x: jobs.tsv and job.sh.\nRun them with GNU parallel in "
                                "that folder:\nparallel --colsep '\\t' ./job.sh {1} {2} :::: jobs.tsv"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("problem");
        QTest::newRow("tab in the input") << "/v/a\tb.avi" << "/v/a.mp4" << "/v/a<TAB>b.avi";
        QTest::newRow("line feed in the output") << "/v/a.avi" << "/v/a\nb.mp4" << "/v/a<LF>b.mp4";
        QTest::newRow("carriage return") << "/v/a\r.avi" << "/v/a.mp4" << "/v/a<CR>.avi";
    }

    void refusals()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, problem);
        const QueueExport::Plan plan = Plan({Job("/v/ok.avi", "/v/ok.mp4"), Job(input, output)});
        QVERIFY(plan.problem.contains("tab or a line break"));
        QVERIFY2(plan.problem.contains(problem), qPrintable(plan.problem));
        QTemporaryDir dir;
        QString error;
        QVERIFY(!QueueExport::Write(dir.path(), plan, &error));
        QCOMPARE(error, plan.problem);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void nothingWaiting()
    {
        QueueJob done = Job("/v/a.avi", "/v/a.mp4");
        done.state = QueueJob::State::Done;
        QCOMPARE(Plan({done}).problem, QStringLiteral("The queue has no waiting jobs to export."));
    }

    void badClipTimeIsNoScript()
    {
        QueueJob job = Job("/v/a.avi", "/v/a.mp4");
        job.values[3] = "ten";
        QVERIFY(Plan({job}).problem.contains("could not be made into a script"));
    }

    // The script hands the converter exactly the words Convert would, with the two
    // names in their places, whatever the names hold.
    void scriptRunsTheConvertCommand_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("plain") << "in.avi" << "out.mp4";
        QTest::newRow("shell characters") << "a $(echo x) `b` 'c' \"d\" ;&|*?.avi" << "o ~ !x $HOME.mp4";
        QTest::newRow("letters of any script") << "Видео 中 ä.avi" << "out ✓.mp4";
        QTest::newRow("output like an option") << "in.avi" << "-out.mp4";
    }

    void scriptRunsTheConvertCommand()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QTemporaryDir dir;
        const QString recorder = TestPaths::Helper("argv_recorder");
        QVERIFY(QFileInfo(recorder).isExecutable());
        AppState::ConverterPath() = recorder;
        QueueJob job = Job("/v/x.avi", "/v/x.mp4", "libx264 -crf 23 -preset \"very fast\"");
        job.values[2] = "5";
        job.values[3] = "3";
        const QueueExport::Plan plan = Plan({job});
        QString error;
        QVERIFY2(QueueExport::Write(dir.path(), plan, &error), qPrintable(error));
        QVERIFY(QFileInfo(dir.filePath("job.sh")).isExecutable());

        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TRELVANO_ARGV_OUT", dir.filePath("argv"));
        sh.setProcessEnvironment(env);
        sh.start("sh", {"./job.sh", input, output});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(sh.exitCode(), 0);

        const QByteArray record = FileBytes::ReadAll(dir.filePath("argv"));
        QList<QByteArray> fields = record.split('\0');
        QVERIFY(fields.size() > 2);
        fields.removeLast(); // after the last NUL
        const int argc = fields.takeFirst().toInt();
        QCOMPARE(argc, int(fields.size()));
        QStringList got;
        for (const QByteArray& f : fields)
            got << QString::fromUtf8(f);

        job.values[0] = input;
        job.values[1] = output.startsWith('-') ? "./" + output : output;
        // What Convert runs once the window's rows hold the same values.
        ConverterRig::Rows rows;
        rows.SetValues(job.values);
        const QStringList expected = rows.ConvertWords();
        QCOMPARE(got, expected);
        QVERIFY(expected.contains("very fast"));
    }

    void wrongArgumentCount()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(QueueExport::Write(dir.path(), Plan({Job("/v/a.avi", "/v/a.mp4")}), &error));
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        sh.start("sh", {"./job.sh", "only-one"});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(sh.exitCode(), 2);
        QVERIFY(sh.readAllStandardError().contains("usage:"));
    }

    // The export, run with sh where GNU parallel would run it, makes every output with
    // its group's options.
    void exportRunsWithSh()
    {
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg or ffprobe is not installed");
        AppState::ConverterPath() = ffmpeg;
        QTemporaryDir media;
        QTemporaryDir out;
        const QString a = Media::MakeClip(media.path(), "a clip.mp4", 1.0);
        const QString b = Media::MakeClip(media.path(), "b 'quoted' $x.mp4", 1.0);
        const QString c = Media::MakeClip(media.path(), "c.mp4", 1.0);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // Every option given, so that the jobs run on any ffmpeg the suite uses.
        auto full = [](const QString& in, const QString& o, const QString& video, const QString& audio) {
            return QueueJob({in, o, "-1", "-1", "320*240", video, "25", "4:3", "2", "96", "48000", audio});
        };
        const QList<QueueJob> jobs{
            full(a, out.filePath("a clip.mkv"), "libx264 -crf 30 -preset ultrafast", "aac"),
            full(b, out.filePath("b 'quoted' $x.webm"), "libvpx-vp9 -crf 40 -b:v 0 -deadline realtime", "libopus"),
            full(c, out.filePath("c.mkv"), "libx264 -crf 30 -preset ultrafast", "aac"),
        };
        const QueueExport::Plan plan = Plan(jobs);
        QCOMPARE(plan.groups.size(), 2);
        QString error;
        QVERIFY2(QueueExport::Write(out.path(), plan, &error), qPrintable(error));

        for (const QueueExport::Group& group : plan.groups) {
            QString log;
            QVERIFY2(RunWithSh(out.path(), group.script, group.list, &log) == 0, qPrintable(log.right(3000)));
        }
        QCOMPARE(Media::CodecName(out.filePath("a clip.mkv"), "v"), QStringLiteral("h264"));
        QCOMPARE(Media::CodecName(out.filePath("a clip.mkv"), "a"), QStringLiteral("aac"));
        QCOMPARE(Media::CodecName(out.filePath("c.mkv"), "v"), QStringLiteral("h264"));
        QCOMPARE(Media::CodecName(out.filePath("b 'quoted' $x.webm"), "v"), QStringLiteral("vp9"));
        QCOMPARE(Media::CodecName(out.filePath("b 'quoted' $x.webm"), "a"), QStringLiteral("opus"));
        QVERIFY(Media::Duration(out.filePath("c.mkv")) > 0.8);
    }
};

QTEST_MAIN(TestQueueExport)
#include "tst_queue_export.moc"
