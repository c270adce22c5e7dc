/*
 * Tests the export of waiting queue jobs as shell scripts with tab-separated lists for GNU
 * parallel. A test builds jobs in memory, has them turned into a plan of groups, and then either
 * checks the plan, list and summary text or writes the pair to a temporary folder and runs it.
 * Runs use a helper that records its arguments when the command line matters, and real ffmpeg when
 * the result does. The converter path is shared application state that is reset before each test,
 * so a test needing another converter sets it before it plans.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include "AppState.h"
#include "FileBytes.h"
#include "JobCommand.h"
#include "Media.h"
#include "MediaStreams.h"
#include "RunProgram.h"
#include "ShellQuote.h"
#include "StreamFixtures.h"
#include "QueueExport.h"
#include "QueueJob.h"
#include "TestPaths.h"

namespace {

// The values are positional: 0 is the input, 1 the output, 2 and 3 the clip times, 5 the video
// options and 11 the audio options. Tests overwrite some of them by index afterwards, so a change
// of order here has to be followed there. Two jobs built with the default formats differ in their
// names alone, which is what lets them share a group.
QueueJob Job(const QString& input, const QString& output, const QString& videoFormat = "libx264 -crf 30",
             const QString& audioFormat = "aac")
{
    return QueueJob({input, output, "-1", "-1", "", videoFormat, "", "", "", "96", "", audioFormat});
}

// Each job's line of the list run with sh in place of GNU parallel, as parallel
// --colsep '\t' would hand the two columns over.
int RunWithSh(const QString& folder, const QString& script, const QString& list, QString* output)
{
    // Standard error is merged into standard output because the script's refusals and ffmpeg's
    // messages go to the former, and the callers search one log for both.
    QProcess sh;
    sh.setWorkingDirectory(folder);
    sh.setProcessChannelMode(QProcess::MergedChannels);
    // printf makes a real tab, since sh has no portable way to write one in a string. IFS is set
    // for read alone, and -r keeps backslashes in names. The script reads /dev/null, because a
    // converter reading standard input would swallow the rest of the list. A failing job sets
    // status to 1 and the loop goes on, so one result covers the whole list. With two variables, a
    // third column would end up inside out, so this suits lists without extra inputs.
    const QString loop = QStringLiteral(
        "tab=$(printf '\\t'); status=0\n"
        "while IFS=\"$tab\" read -r in out; do ./%1 \"$in\" \"$out\" </dev/null || status=1; done < %2\n"
        "exit $status\n").arg(script, list);
    sh.start("sh", {"-c", loop});
    // Running out of time gives -1, as does an abnormal end below, so neither can be mistaken for
    // an exit code of the loop, which is 0 or 1.
    if (!sh.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(sh.readAll());
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

// Runs the script with the two names in folder; its exit code (-1 when it did not
// exit) and its standard error.
int RunScript(const QString& folder, const QString& script, const QString& in, const QString& out,
              const QString& argvFile, QString* error = nullptr)
{
    // The channels stay separate here, unlike in RunWithSh, so that error holds the script's
    // complaints without anything written to standard output.
    QProcess sh;
    sh.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the argv_recorder helper where to write its record when it stands in for the
    // converter. Tests also read it the other way round: no such file after a run means that the
    // converter was not started.
    env.insert("TRELVANO_ARGV_OUT", argvFile);
    sh.setProcessEnvironment(env);
    // The names are handed over as separate arguments with no shell line in between, so quoting
    // mistakes can come only from the script under test. Relative names are resolved against
    // folder, the working directory.
    sh.start("sh", {"./" + script, in, out});
    if (!sh.waitForFinished(30000))
        return -1;
    if (error)
        *error = QString::fromUtf8(sh.readAllStandardError());
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

// The job is taken by value, so the caller's own copy keeps its id. Ids matter where a test passes
// Choices, whose skip and replace sets refer to jobs by id.
QueueJob WithId(QueueJob job, quint64 id)
{
    job.id = id;
    return job;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and the slots ending in _data, which
// supply the rows for the test of the same name.
class TestQueueExport : public QObject {
    Q_OBJECT

private:
    // Plans with default choices and the converter path as it is at the moment of the call. A test
    // that wants another converter must therefore set AppState::ConverterPath() before calling
    // this, not after.
    QueueExport::Plan Plan(const QList<QueueJob>& jobs)
    {
        return QueueExport::MakePlan(jobs, AppState::ConverterPath());
    }

private slots:
    // Qt Test calls this before each test function, and again before each data row. It undoes the
    // converter paths that other tests leave behind, so the tests do not depend on their order.
    // The path need not exist for tests that only look at the plan.
    void init()
    {
        AppState::Reset();
        AppState::ConverterPath() = "/usr/bin/ffmpeg";
    }

    void groupsByOptions()
    {
        // Groups are numbered by the first job that needs them: a.avi opens group 1, b.avi with
        // other formats opens group 2, and c.avi joins group 1 although it comes after b.avi. The
        // finished job appears in neither, hence 2 jobs and 1 job out of the four.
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
        // The list is compared as bytes: input, tab, output, and a line feed after the last line
        // too. The read loop in RunWithSh depends on that final line feed, because read reports
        // failure on an unterminated line and its job would be dropped.
        QCOMPARE(QueueExport::List(plan.groups[0]), QByteArray("/v/a.avi\t/v/a.mp4\n/v/c.avi\t/v/c.mp4\n"));
        QCOMPARE(plan.FileNames(), QStringList({"jobs-1.tsv", "job-1.sh", "jobs-2.tsv", "job-2.sh"}));
        const QString summary = QueueExport::Summary("/x", plan);
        QVERIFY2(summary.contains("options differ"), qPrintable(summary));
        QVERIFY(summary.contains("job-1.sh with jobs-1.tsv (2 jobs)"));
        QVERIFY(summary.contains("job-2.sh with jobs-2.tsv (1 job)"));

        // The same options: one pair with the plain names.
        const QueueExport::Plan one = Plan({Job("/v/a.avi", "/v/a.mp4"), Job("/v/c.avi", "/v/c.mp4")});
        // With a single group the number is left out of both names. Other tests rely on this when
        // they run job.sh directly.
        QCOMPARE(one.FileNames(), QStringList({"jobs.tsv", "job.sh"}));
        // The run line is part of the text the user copies, so it is compared word for word,
        // including the \t that must stay as backslash and t for parallel to interpret.
        QVERIFY(QueueExport::Summary("/x", one)
                    .startsWith("Exported 2 waiting jobs to /x: jobs.tsv and job.sh.\nRun them with GNU parallel in "
                                "that folder:\nparallel --colsep '\\t' ./job.sh {1} {2} :::: jobs.tsv\n"));
        QVERIFY(QueueExport::Summary("/x", one).endsWith("\n" + QueueExport::RemoteRunLine(one, one.groups[0])));
    }

    void refusals_data()
    {
        // A tab separates the columns of the list and a line break separates its jobs, so a name
        // holding one cannot be listed. The expected text shows the character as a visible tag,
        // such as <TAB>, since the raw character would be invisible in a message.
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
        // The first job is fine on purpose: one unusable name refuses the whole plan instead of
        // quietly exporting the rest.
        const QueueExport::Plan plan = Plan({Job("/v/ok.avi", "/v/ok.mp4"), Job(input, output)});
        QVERIFY(plan.problem.contains("tab or a line break"));
        QVERIFY2(plan.problem.contains(problem), qPrintable(plan.problem));
        QTemporaryDir dir;
        QString error;
        // A plan with a problem is not written. Write passes the plan's own message on and leaves
        // the folder empty, so no half of a pair can be run by mistake.
        QVERIFY(!QueueExport::Write(dir.path(), plan, &error));
        QCOMPARE(error, plan.problem);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void nothingWaiting()
    {
        // A queue holding only finished jobs is reported as a problem of its own rather than
        // giving an empty list.
        QueueJob done = Job("/v/a.avi", "/v/a.mp4");
        done.state = QueueJob::State::Done;
        QCOMPARE(Plan({done}).problem, QStringLiteral("The queue has no waiting jobs to export."));
    }

    void badClipTimeIsNoScript()
    {
        QueueJob job = Job("/v/a.avi", "/v/a.mp4");
        // Value 3 is a clip time and has to be a number. The word makes the command impossible to
        // build, and the plan must say so instead of writing a script with the bad value in it.
        job.values[3] = "ten";
        QVERIFY(Plan({job}).problem.contains("could not be made into a script"));
    }

    // The script hands the converter exactly the words Convert would, with the two
    // names in their places, whatever the names hold.
    void scriptRunsTheConvertCommand_data()
    {
        // These names replace the planned ones when the script is run. The second row would run a
        // command, expand a variable or match files if the script left a name unquoted anywhere.
        // The last row would be read as an option by the converter if it were passed on as it is.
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
        // The quoted preset contains a space, so it has to stay one word on its way through the
        // option parser, the script's quoting and the shell. The plan is made for /v/x.avi and
        // /v/x.mp4 while the script runs with the row's names, which shows that the names come
        // from its arguments.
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

        // The record is the argument count followed by the arguments, each ended by a NUL. For
        // example 2, a, b splits at its three NULs into four fields, the last one empty. Dropping
        // that and taking the count off the front leaves the two arguments, which must agree with
        // the count.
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
        // The script puts ./ before an output that starts with a dash, so -out.mp4 is expected as
        // ./-out.mp4, which names the same file and cannot be taken for an option.
        job.values[1] = output.startsWith('-') ? "./" + output : output;
        // The job's command (Convert's for the same values: tst_converter_exec compares
        // it with the rows'), but that the script never overwrites: -n where Convert's
        // audio options say -y.
        QStringList expected = JobCommand::Words(job, AppState::ConverterPath());
        // The replacement below changes one occurrence, so the comparison holds only if there is
        // exactly one -y to begin with.
        QCOMPARE(expected.count("-y"), 1);
        expected.replace(expected.indexOf("-y"), "-n");
        QCOMPARE(got, expected);
        QVERIFY(expected.contains("very fast"));
    }

    // Jobs the user chose to skip are not listed; those whose outputs the user chose to
    // replace keep -y, in a pair of their own; every other job says -n.
    void choicesMakeTheGroups()
    {
        // The four jobs have the same options, so only the choices can separate them. Job 2 is
        // skipped and counted, job 3 gets the replacing group, and jobs 1 and 4 share the group
        // that refuses existing files, which comes first because job 1 does.
        const QList<QueueJob> jobs{WithId(Job("/v/a.avi", "/v/a.mp4"), 1), WithId(Job("/v/b.avi", "/v/b.mp4"), 2),
                                   WithId(Job("/v/c.avi", "/v/c.mp4"), 3), WithId(Job("/v/d.avi", "/v/d.mp4"), 4)};
        QueueExport::Choices choices;
        choices.skip = {2};
        choices.replace = {3};
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, "ffmpeg", choices, "trelvano-test");
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 2);
        QCOMPARE(plan.skipped, 1);
        QCOMPARE(QueueExport::List(plan.groups[0]), QByteArray("/v/a.avi\t/v/a.mp4\n/v/d.avi\t/v/d.mp4\n"));
        QCOMPARE(QueueExport::List(plan.groups[1]), QByteArray("/v/c.avi\t/v/c.mp4\n"));
        QVERIFY(!plan.groups[0].replace);
        QVERIFY(plan.groups[1].replace);
        QCOMPARE(plan.groups[0].words.count("-y"), 0);
        QCOMPARE(plan.groups[0].words.count("-n"), 1);
        QCOMPARE(plan.groups[1].words.count("-y"), 1);
        QCOMPARE(plan.groups[1].words.count("-n"), 0);
        // Only the list of jobs that never overwrite brings nothing back over a file.
        QVERIFY(QueueExport::RemoteRunLine(plan, plan.groups[0]).contains("--ignore-existing"));
        QVERIFY(!QueueExport::RemoteRunLine(plan, plan.groups[1]).contains("--ignore-existing"));
        QVERIFY(QueueExport::Summary("/x", plan).contains("Left out, as asked: 1 job whose output exists."));

        // Leaving out the whole queue is a problem with its own wording, distinct from a queue
        // that had nothing waiting.
        choices.skip = {1, 2, 3, 4};
        QVERIFY(QueueExport::MakePlan(jobs, "ffmpeg", choices).problem.contains("every waiting job was left out"));
    }

    // A job whose output is its input by another spelling is left out, as Start
    // refuses it, and the summary says so.
    void sameFileLeftOut_data()
    {
        // The paths are relative to the test's temporary folder, where L is a symlink to S.
        // Resolving the path is enough to unmask the first two rows, but a hard link is a true
        // path of its own, so only comparing the files' identity finds the third.
        QTest::addColumn<QString>("output");
        QTest::newRow("through a symlinked folder") << "L/in.mp4";
        QTest::newRow("with a dot") << "S/./in.mp4";
        QTest::newRow("a hard link") << "S/hard.mp4";
    }

    void sameFileLeftOut()
    {
        QFETCH(QString, output);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("S"));
        // The input has to exist on disk, because both the hard link and the comparison of the two
        // files need a real file.
        FileBytes::WriteAll(dir.filePath("S/in.mp4"), "input");
        QVERIFY(QFile::link(dir.filePath("S"), dir.filePath("L")));
        QVERIFY(::link(QFile::encodeName(dir.filePath("S/in.mp4")).constData(),
                       QFile::encodeName(dir.filePath("S/hard.mp4")).constData()) == 0);
        // The second job writes elsewhere and keeps the plan usable. Leaving out the first is then
        // a note in sameFile and the summary, not a problem.
        const QList<QueueJob> jobs{Job(dir.filePath("S/in.mp4"), dir.filePath(output)),
                                   Job(dir.filePath("S/in.mp4"), dir.filePath("S/other.mp4"))};
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, "ffmpeg");
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 1);
        QCOMPARE(plan.groups[0].jobs.size(), 1);
        QCOMPARE(plan.sameFile, QStringList{dir.filePath("S/in.mp4") + " → " + dir.filePath(output)});
        QVERIFY(QueueExport::Summary(dir.path(), plan).contains("their output is their input"));
        // Without the second job nothing is left to export, and the same finding becomes the
        // plan's problem. Write must refuse it even when the caller passes no place for the error
        // text.
        const QueueExport::Plan none = QueueExport::MakePlan({jobs[0]}, "ffmpeg");
        QVERIFY(none.problem.contains("Their output is their input"));
        QVERIFY(!QueueExport::Write(dir.path(), none, nullptr));
    }

    // The script never writes over a file it was not told to replace, nor over its
    // input: it ends with 1 before the converter starts. A script of replaced jobs
    // does replace.
    void scriptNeverOverwritesUnasked()
    {
        QTemporaryDir dir;
        const QString recorder = TestPaths::Helper("argv_recorder");
        QVERIFY(QFileInfo(recorder).isExecutable());
        FileBytes::WriteAll(dir.filePath("in.avi"), "input");
        FileBytes::WriteAll(dir.filePath("out.mp4"), "theirs");
        QVERIFY(QFile::link(dir.filePath("in.avi"), dir.filePath("alias.mp4")));
        // Job 2 is marked for replacement, so the plan has two scripts: group 0 refuses existing
        // outputs and group 1 replaces them. The planned outputs are not the files tried below.
        // The checks under test are those the script makes itself when it runs.
        QueueExport::Choices choices;
        choices.replace = {2};
        const QList<QueueJob> jobs{WithId(Job(dir.filePath("in.avi"), dir.filePath("new.mp4")), 1),
                                   WithId(Job(dir.filePath("in.avi"), dir.filePath("out2.mp4")), 2)};
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, recorder, choices);
        QCOMPARE(plan.groups.size(), 2);
        QString error;
        QVERIFY2(QueueExport::Write(dir.path(), plan, &error), qPrintable(error));
        const QString never = plan.groups[0].script;
        const QString replace = plan.groups[1].script;
        const QString argv = dir.filePath("argv");

        // Exit code 1 alone could also come from a converter that failed. The missing record shows
        // that the script stopped before the converter, and the content check shows that the file
        // was left alone.
        QCOMPARE(RunScript(dir.path(), never, "in.avi", "out.mp4", argv, &error), 1);
        QVERIFY2(error.contains("out.mp4 exists; it is not overwritten"), qPrintable(error));
        QVERIFY(!QFile::exists(argv));
        QCOMPARE(FileBytes::ReadAll(dir.filePath("out.mp4")), QByteArray("theirs"));
        // A dangling symlink would be written through.
        QVERIFY(QFile::link(dir.filePath("nowhere.mp4"), dir.filePath("dangling.mp4")));
        QCOMPARE(RunScript(dir.path(), never, "in.avi", "dangling.mp4", argv), 1);
        QVERIFY(!QFile::exists(argv));

        // alias.mp4 is a symlink to the input. Permission to replace an output does not extend to
        // the input, since the converter would truncate the file it is reading, so both scripts
        // have to refuse.
        for (const QString& script : {never, replace}) {
            QCOMPARE(RunScript(dir.path(), script, "in.avi", "alias.mp4", argv, &error), 1);
            QVERIFY2(error.contains("is the input file"), qPrintable(error));
            QVERIFY(!QFile::exists(argv));
        }
        QCOMPARE(FileBytes::ReadAll(dir.filePath("in.avi")), QByteArray("input"));

        QCOMPARE(RunScript(dir.path(), replace, "in.avi", "out.mp4", argv), 0);
        QVERIFY(FileBytes::ReadAll(argv).contains(QByteArray("-y\0out.mp4\0")));
        QFile::remove(argv);
        // The folder sub does not exist beforehand, so this run also shows that the script creates
        // the output's folder before it starts the converter.
        QCOMPARE(RunScript(dir.path(), never, "in.avi", "sub/fresh.mp4", argv), 0);
        QVERIFY(FileBytes::ReadAll(argv).contains(QByteArray("-n\0")));
        QVERIFY(QFileInfo(dir.filePath("sub")).isDir());
    }

    // Jobs whose outputs are one file (another spelling, a symlinked folder) are
    // exported once: the later ones are left out, and the summary says so.
    void oneOutputIsExportedOnce()
    {
        QTemporaryDir dir;
        const QString w = dir.filePath("w");
        QVERIFY(QDir().mkpath(w));
        QVERIFY(QFile::link(w, dir.filePath("wlink")));
        // out.mkv does not exist yet, so there is no file whose identity could be compared; the
        // folder has to be resolved instead. Jobs 2 and 3 reach the folder through a dot and
        // through the symlink and so collide with job 1, while job 4 has a file name of its own
        // and stays.
        const QList<QueueJob> jobs{WithId(Job("/v/a.avi", w + "/out.mkv"), 1),
                                   WithId(Job("/v/b.avi", w + "/./out.mkv"), 2),
                                   WithId(Job("/v/c.avi", dir.filePath("wlink") + "/out.mkv"), 3),
                                   WithId(Job("/v/d.avi", w + "/other.mkv"), 4)};
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, "/usr/bin/ffmpeg");
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 1);
        QStringList listed;
        for (const QueueJob& job : plan.groups[0].jobs)
            listed << job.Input();
        QCOMPARE(listed, QStringList({"/v/a.avi", "/v/d.avi"}));
        QCOMPARE(plan.sameOutput.size(), 2);
        const QString summary = QueueExport::Summary(dir.path(), plan);
        // The summary shows the names as the job spells them, not the resolved path, so that the
        // user recognises the job.
        QVERIFY2(summary.contains("Left out, an earlier job writes their output:\n/v/b.avi → " + w + "/./out.mkv"),
                 qPrintable(summary));
    }

    // ffmpeg told -n, finding the output there after the script looked (a file saved
    // meanwhile, made here by the converter's wrapper just before ffmpeg opens it):
    // the job ends with 1 on every ffmpeg (7.1 itself ends with 0), and the file
    // stays as it was.
    void refusalOfAnOutputThatAppearedFails()
    {
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        const QString wrapper = dir.filePath("saves-first");
        // The loop runs through the arguments and leaves the final one, the output, in last.
        // Writing there comes after the script's own check has passed, which is the gap this test
        // is about. exec then puts ffmpeg in the wrapper's place, so its arguments, messages and
        // exit code reach the script unchanged.
        FileBytes::WriteAll(wrapper, QStringLiteral("#!/bin/sh\nfor last; do :; done\nprintf 'the user' > \"$last\"\n"
                                                    "exec %1 \"$@\"\n").arg(ShellQuote::Quote(ffmpeg)).toUtf8());
        // A newly written file has no execute permission, and the script starts the wrapper as a
        // program.
        QVERIFY(QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFile::ExeOwner));
        QProcess make;
        make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1",
                            dir.filePath("in.wav")});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        const QueueJob job({dir.filePath("in.wav"), dir.filePath("out.ogg"), "-1", "-1", "", "", "", "", "", "64", "",
                            "libvorbis"});
        const QueueExport::Plan plan = QueueExport::MakePlan({job}, wrapper);
        QString error;
        QVERIFY2(QueueExport::Write(dir.path(), plan, &error), qPrintable(error));
        QCOMPARE(RunScript(dir.path(), plan.groups[0].script, "in.wav", "out.ogg", dir.filePath("argv"), &error), 1);
        QVERIFY2(error.contains("already exists"), qPrintable(error));
        // The text written by the wrapper must survive, which shows that ffmpeg refused the output
        // instead of opening it.
        QCOMPARE(FileBytes::ReadAll(dir.filePath("out.ogg")), QByteArray("the user"));
        // Without the file saved meanwhile the same script converts, and ends with 0.
        QFile::remove(dir.filePath("out.ogg"));
        // The second plan also has one group, so Write puts its job.sh and jobs.tsv in place of
        // the first pair in the same folder.
        const QueueExport::Plan direct = QueueExport::MakePlan({job}, ffmpeg);
        QVERIFY2(QueueExport::Write(dir.path(), direct, &error), qPrintable(error));
        QCOMPARE(RunScript(dir.path(), direct.groups[0].script, "in.wav", "out.ogg", dir.filePath("argv"), &error), 0);
        QVERIFY(Media::Duration(dir.filePath("out.ogg")) > 0.5);
    }

    void wrongArgumentCount()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(QueueExport::Write(dir.path(), Plan({Job("/v/a.avi", "/v/a.mp4")}), &error));
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        // The script requires both names. Its usage error ends with 2, which keeps a wrong call
        // distinguishable from the 1 of a refused output.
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
        // The quotes, space and dollar sign pass through the list, the read loop and the script,
        // so a missing quote in the script would show up as an input that cannot be found or an
        // output under another name.
        const QString b = Media::MakeClip(media.path(), "b 'quoted' $x.mp4", 1.0);
        const QString c = Media::MakeClip(media.path(), "c.mp4", 1.0);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // Every option given, so that the jobs run on any ffmpeg the suite uses.
        auto full = [](const QString& in, const QString& o, const QString& video, const QString& audio) {
            return QueueJob({in, o, "-1", "-1", "320*240", video, "25", "4:3", "2", "96", "48000", audio});
        };
        // The first and third jobs have equal options and the second uses other codecs, so two
        // groups are expected, and the codec checks below tell whether each output got the options
        // of its own group.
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
        // The clip is one second long. The lower limit leaves room for rounding to whole frames
        // while still catching a file that was cut short.
        QVERIFY(Media::Duration(out.filePath("c.mkv")) > 0.8);

        // Run again, every output is there: each job fails before ffmpeg starts (ffmpeg
        // 7.1 would end 0 on -n, and GNU parallel would count the job as done), and no
        // output changes.
        QHash<QString, QByteArray> before;
        // The outputs are kept byte for byte, because a second conversion could give a file with
        // the same codecs and length that the checks above would accept.
        for (const QueueJob& job : jobs)
            before.insert(job.Output(), FileBytes::ReadAll(job.Output()));
        for (const QueueExport::Group& group : plan.groups) {
            QString log;
            QCOMPARE(RunWithSh(out.path(), group.script, group.list, &log), 1);
            QVERIFY2(log.contains("exists; it is not overwritten"), qPrintable(log));
            // ffmpeg prints its version when it starts, and the log includes standard error, so
            // the missing line shows that the script refused by itself.
            QVERIFY2(!log.contains("ffmpeg version"), qPrintable(log));
        }
        for (const QueueJob& job : jobs)
            QCOMPARE(FileBytes::ReadAll(job.Output()), before.value(job.Output()));
    }

    // A subtitle file is a further input: a column of the list after the output, its
    // name quoted by the script, read where it lies and never changed; one drawn into
    // the picture too, whatever its name holds.
    void subtitleFilesAreInputs()
    {
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg or ffprobe is not installed");
        QVERIFY2(!TestPaths::Program("parallel").isEmpty(), "GNU parallel is missing (scripts/deps installs it)");
        AppState::ConverterPath() = ffmpeg;
        QTemporaryDir media, out;
        const QString input = Media::MakeClip(media.path(), "in 'a'.mp4", 3.0);
        const QString other = Media::MakeClip(media.path(), "other.mp4", 3.0);
        QVERIFY(!input.isEmpty() && !other.isEmpty());
        // The names of the kept subtitles hold both kinds of quotes, a dollar sign and spaces,
        // which the shell would act on. The name of the burnt one also holds a colon, commas,
        // brackets, a semicolon and a backslash, which have a meaning in ffmpeg's filter syntax
        // and need a second layer of escaping.
        const QString kept = StreamFixtures::WriteSrt(media.filePath("subs \"q\" 'x' $y.srt"), "Kept words");
        const QString keptToo = StreamFixtures::WriteSrt(media.filePath("second one.srt"), "Other words");
        const QString burnt = StreamFixtures::WriteSrt(media.filePath("it's: a, [b]; c\\d \"e\"  f.srt"), "Burnt words");
        QVERIFY(!kept.isEmpty() && !keptToo.isEmpty() && !burnt.isEmpty());
        QHash<QString, QByteArray> before;
        for (const QString& file : {kept, keptToo, burnt})
            before.insert(file, FileBytes::ReadAll(file));

        // The video codec is ffv1, which is lossless, so two outputs made from the same input can
        // be compared pixel by pixel and differ only where a subtitle was drawn.
        auto job = [](const QString& in, const QString& o, const QString& subtitle, bool burn) {
            QueueJob j({in, o, "-1", "-1", "", "ffv1", "", "", "", "", "", "aac"});
            j.streams.externals << ExternalSubtitle{subtitle, "deu", false, false};
            if (burn)
                j.streams.burnIn = BurnInSubtitle{true, 0};
            return j;
        };
        const QList<QueueJob> jobs{job(input, out.filePath("kept.mkv"), kept, false),
                                   job(other, out.filePath("kept too.mkv"), keptToo, false),
                                   job(input, out.filePath("burnt.mkv"), burnt, true),
                                   job(input, out.filePath("none.avi"), kept, false)};
        // MakePlan does not look into the media itself. It asks this callback for the streams of
        // an input, which are read here from the JSON that ffprobe prints.
        const QueueExport::StreamsOf streamsOf = [](const QString& file) {
            QString json;
            RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(file), &json);
            return MediaStreams::FromJson(json.toUtf8());
        };
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, ffmpeg, {}, "work", streamsOf);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        // The two kept files share a script; the burn-in and the AVI (no subtitles) differ.
        QCOMPARE(plan.groups.size(), 3);
        const QueueExport::Group& keeping = plan.groups[0];
        QCOMPARE(keeping.jobs.size(), 2);
        QCOMPARE(keeping.ExtraInputCount(), 1);
        // The inputs of a job are its media file followed by its subtitle files, without the
        // output. The list has the output between them, as the columns input, output, subtitle,
        // which is the order of the arguments {1} {2} {3}.
        QCOMPARE(QueueExport::JobInputs(keeping, 1), (QStringList{other, keptToo}));
        QCOMPARE(QueueExport::List(keeping),
                 QFile::encodeName(input + '\t' + out.filePath("kept.mkv") + '\t' + kept + '\n' + other + '\t'
                                   + out.filePath("kept too.mkv") + '\t' + keptToo + '\n'));
        QVERIFY2(QueueExport::RunLine(keeping).contains("./job-1.sh {1} {2} {3} :::: jobs-1.tsv"),
                 qPrintable(QueueExport::RunLine(keeping)));
        QCOMPARE(plan.groups[1].ExtraInputCount(), 1);
        // An AVI output takes no subtitle stream, so the job drops its extra input. Its list has
        // two columns and does not name the file.
        QCOMPARE(plan.groups[2].ExtraInputCount(), 0);
        QVERIFY(!QueueExport::List(plan.groups[2]).contains(QFile::encodeName(kept)));
        // The words are shared by the jobs of a group, so a path from the media folder in them
        // would tie the script to one job's files.
        for (const QueueExport::Group& group : plan.groups) {
            for (const QString& word : group.words)
                QVERIFY2(!word.contains(media.path()), qPrintable(word));
        }
        QString error;
        QVERIFY2(QueueExport::Write(out.path(), plan, &error), qPrintable(error));
        for (const QueueExport::Group& group : plan.groups) {
            QString log;
            // Runs the line shown to the user as it stands, through a shell and GNU parallel,
            // because the loop in RunWithSh reads only two columns.
            const int status = RunProgram("sh", {"-c", QueueExport::RunLine(group)}, &log, 120000, out.path());
            QVERIFY2(status == 0, qPrintable(QueueExport::RunLine(group) + "\n" + log.right(3000)));
        }

        for (const char* name : {"kept.mkv", "kept too.mkv"}) {
            const QList<StreamFixtures::Stream> subs = StreamFixtures::ProbeFile(out.filePath(name)).OfType("subtitle");
            QCOMPARE(subs.size(), 1);
            QCOMPARE(subs[0].codec, QStringLiteral("subrip"));
            QCOMPARE(subs[0].language, QStringLiteral("deu"));
        }
        // A burnt-in subtitle is part of the picture, so the file must not carry it as a stream as
        // well.
        QCOMPARE(StreamFixtures::ProbeFile(out.filePath("burnt.mkv")).OfType("subtitle").size(), 0);
        QVERIFY(StreamFixtures::ProbeFile(out.filePath("none.avi")).ok);
        const QRect area(0, 150, 320, 90);
        // A time in seconds is turned into a frame number at 25 frames a second. A lower PSNR
        // means a greater difference, so a value under 40 while the cue is on shows that text was
        // drawn. At a time without a cue the strips must be identical, which the helper reports as
        // 1e9.
        const double shown = StreamFixtures::AreaPsnr(out.filePath("burnt.mkv"), out.filePath("kept.mkv"),
                                                      int(StreamFixtures::CueShows * 25), area);
        QVERIFY2(shown > 0 && shown < 40, qPrintable(QString::number(shown)));
        QCOMPARE(StreamFixtures::AreaPsnr(out.filePath("burnt.mkv"), out.filePath("kept.mkv"),
                                          int(StreamFixtures::NoCue * 25), area),
                 1e9);
        for (const QString& file : {kept, keptToo, burnt})
            QCOMPARE(FileBytes::ReadAll(file), before.value(file));
    }

    // A burn-in of the input's own subtitle names the input inside the filter: the
    // script escapes whatever name it is given there, so jobs of other inputs share it.
    void burnInOfTheInputsSubtitle()
    {
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg or ffprobe is not installed");
        AppState::ConverterPath() = ffmpeg;
        QTemporaryDir media, out;
        const QString fixture = StreamFixtures::MakeMkv(media.path());
        QVERIFY(!fixture.isEmpty());
        // Both inputs are copies of one fixture under different names. The first holds characters
        // that the shell or the filter syntax would act on, so a name that is escaped wrongly
        // makes the filter fail to open its file.
        const QStringList inputs{media.filePath("it's: a, [b]; c\\d \"e\"  f.mkv"), media.filePath("-plain.mkv")};
        for (const QString& input : inputs)
            QVERIFY(QFile::copy(fixture, input));
        auto job = [](const QString& in, const QString& o, bool burn) {
            QueueJob j({in, o, "-1", "-1", "", "ffv1", "", "", "", "", "", "aac"});
            // Unlike the burn-in from an external file, this one refers to a subtitle stream of
            // the input itself, so the job needs no further file.
            if (burn)
                j.streams.burnIn = BurnInSubtitle{false, 3};
            return j;
        };
        const QueueExport::StreamsOf streamsOf = [](const QString& file) {
            QString json;
            RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(file), &json);
            return MediaStreams::FromJson(json.toUtf8());
        };
        // The two burn-ins differ only in their names and must share a group. The third job,
        // without a burn-in, is the reference picture for the comparison at the end.
        const QueueExport::Plan plan = QueueExport::MakePlan(
            {job(inputs[0], out.filePath("a.mkv"), true), job(inputs[1], out.filePath("b.mkv"), true),
             job(inputs[0], out.filePath("plain.mkv"), false)},
            ffmpeg, {}, "work", streamsOf);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 2);
        QCOMPARE(plan.groups[0].jobs.size(), 2);
        QCOMPARE(plan.groups[0].ExtraInputCount(), 0);
        // The shared words hold a mark where the filter needs the file name. The script fills in
        // the name it is given, escaped for the filter, which is how one script can serve both
        // inputs. No extra column is needed, so RunWithSh can run the list.
        QVERIFY(plan.groups[0].words.join(' ').contains(QueueExport::FilterMark(0)));
        QString error;
        QVERIFY2(QueueExport::Write(out.path(), plan, &error), qPrintable(error));
        for (const QueueExport::Group& group : plan.groups) {
            QString log;
            QVERIFY2(RunWithSh(out.path(), group.script, group.list, &log) == 0, qPrintable(log.right(3000)));
        }
        const QRect area(0, 150, 320, 90);
        for (const char* name : {"a.mkv", "b.mkv"}) {
            const QString burnt = out.filePath(name);
            const double shown = StreamFixtures::AreaPsnr(burnt, out.filePath("plain.mkv"),
                                                          int(StreamFixtures::CueShows * 25), area);
            QVERIFY2(shown > 0 && shown < 40, qPrintable(QString("%1: %2").arg(name).arg(shown)));
            QCOMPARE(StreamFixtures::AreaPsnr(burnt, out.filePath("plain.mkv"), int(StreamFixtures::NoCue * 25), area),
                     1e9);
        }
    }

    // A job with a target size is both passes on one line of its own script; one it
    // cannot reach is left out and told, as is one whose length is not known.
    void targetPlan()
    {
        // The length and the sound's bit rate are what the size calculation works from, so a short
        // JSON text is enough and no media file has to exist.
        const QByteArray json = R"({"streams": [{"index": 0, "codec_type": "video", "codec_name": "h264"},
            {"index": 1, "codec_type": "audio", "codec_name": "aac", "bit_rate": "128000"}],
            "format": {"duration": "60.0"}})";
        const std::optional<MediaStreams> media = MediaStreams::FromJson(json);
        QVERIFY(media);
        const auto streamsOf = [&](const QString& input) {
            return input == "/v/known.mp4" ? media : std::nullopt;
        };
        // The first two jobs have the same source, options and target and share a script. The
        // target of 8 gives a different bit rate and so a script of its own, and the plain job has
        // no analysis pass, which makes three groups.
        QueueJob five = WithId(Job("/v/known.mp4", "/o/five.mp4", "libx264 -crf 23"), 1);
        five.targetMegabytes = 5;
        QueueJob again = WithId(Job("/v/known.mp4", "/o/again.mp4", "libx264 -crf 23"), 2);
        again.targetMegabytes = 5;
        QueueJob eight = WithId(Job("/v/known.mp4", "/o/eight.mp4", "libx264 -crf 23"), 3);
        eight.targetMegabytes = 8;
        QueueJob tiny = WithId(Job("/v/known.mp4", "/o/tiny.mp4", "libx264"), 4);
        // Half a megabyte is 500000 bytes, which over 60 seconds allows about 67 kbit/s for
        // picture and sound together. That is less than the sound alone takes, so the job is left
        // out.
        tiny.targetMegabytes = 0.5;
        QueueJob unknown = WithId(Job("/v/unknown.mp4", "/o/unknown.mp4", "libx264"), 5);
        unknown.targetMegabytes = 5;
        const QueueJob plain = WithId(Job("/v/known.mp4", "/o/plain.mp4", "libx264 -crf 23"), 6);
        const QueueExport::Plan plan = QueueExport::MakePlan({five, again, eight, tiny, unknown, plain},
                                                             AppState::ConverterPath(), {}, "work", streamsOf);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 3);
        QCOMPARE(plan.groups[0].jobs.size(), 2);
        QCOMPARE(plan.groups[1].jobs.size(), 1);
        QVERIFY(plan.groups[2].analysis.isEmpty());
        QCOMPARE(plan.outOfReach.size(), 2);
        QVERIFY2(plan.outOfReach[0].startsWith("/v/known.mp4 → /o/tiny.mp4: Cannot fit into 0.5 MB: the audio alone"),
                 qPrintable(plan.outOfReach[0]));
        QVERIFY2(plan.outOfReach[1].contains("the clip's length is unknown"), qPrintable(plan.outOfReach[1]));
        QVERIFY(QueueExport::Summary("/x", plan).contains("Left out, their size cannot be reached:\n" + plan.outOfReach[0]));

        // Both passes on one line, the first into nothing, both with the job's log.
        const QString script = QueueExport::Script(plan, plan.groups[0]);
        // Finds the command line by its first-pass option. If no line matches, last stays empty
        // and the checks after it fail.
        QString last;
        for (const QString& line : script.split('\n'))
            if (line.contains(" -pass 1 "))
                last = line;
        // The analysis takes the output's frame-rate mode and encodes the sound, for its size.
        QVERIFY2(last.contains(" -pass 1 -fps_mode ") && last.contains(" -sn -dn -f null /dev/null && "), qPrintable(last));
        QVERIFY2(last.contains(" -pass 2 \"$out\""), qPrintable(last));
        // The second pass reads the statistics that the first one wrote, so both must be given the
        // same log prefix, quoted because the temporary folder may have spaces in its name.
        QCOMPARE(last.count("-passlogfile \"$log\"/x"), 2);
        // A target size works through a bit rate, so the constant quality asked for in the job's
        // options has to be dropped.
        QVERIFY(!last.contains("-crf"));
        QCOMPARE(last.count(" -n "), 1);   // the second pass's: the first writes nothing of the user's
        QVERIFY(script.contains("log=$(mktemp -d"));
        // The output is checked before the log folder is made, so a refused job has nothing to
        // clean up.
        QVERIFY(script.indexOf("exists; it is not overwritten") < script.indexOf("mktemp"));
        QCOMPARE(QueueExport::CommandLines(plan.groups[0]), script.mid(script.indexOf("# Two passes")));
        QVERIFY(!QueueExport::Script(plan, plan.groups[2]).contains("trelvano-pass-"));
    }

    // The script with real ffmpeg, two jobs of one input at once through GNU parallel:
    // both in range, each with its own log, none left; run again, it refuses before a
    // log is made; stopped, it leaves none either.
    void targetScriptRuns()
    {
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg or ffprobe is not installed");
        if (QStandardPaths::findExecutable("parallel").isEmpty())
            QSKIP("GNU parallel is not installed");
        AppState::ConverterPath() = ffmpeg;
        QTemporaryDir media;
        QTemporaryDir out;
        QTemporaryDir temp;
        // The folder name contains a space, so an unquoted use of the log path in the script would
        // break the run.
        const QString tmp = QDir(temp.path()).filePath("tmp dir");
        QVERIFY(QDir().mkpath(tmp));
        const QString clip = Media::MakeKeyframedClip(media.path(), "in.mp4", 60, 10, "1280x720", "ultrafast");
        QVERIFY(!clip.isEmpty());
        QString probeOut;
        QProcess probe;
        probe.start(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(clip));
        QVERIFY(probe.waitForFinished(60000));
        const std::optional<MediaStreams> streams = MediaStreams::FromJson(probe.readAllStandardOutput());
        QVERIFY(streams);
        QList<QueueJob> jobs;
        for (const char* name : {"one.mp4", "two.mp4"}) {
            QueueJob job({clip, out.filePath(name), "-1", "-1", "", "libx264 -preset veryfast", "", "", "", "", "", "aac"});
            job.targetMegabytes = 5;
            jobs << WithId(job, jobs.size() + 1);
        }
        // Both jobs read the same clip, so the callback returns the streams probed once above,
        // whatever input it is asked about.
        const QueueExport::Plan plan = QueueExport::MakePlan(jobs, ffmpeg, {}, "work",
                                                             [&](const QString&) { return streams; });
        QCOMPARE(plan.groups.size(), 1);
        QString error;
        QVERIFY2(QueueExport::Write(out.path(), plan, &error), qPrintable(error));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the script's temporary folders to a place this test owns, so that listing it shows
        // exactly what a run left behind. Hidden entries are listed as well.
        env.insert("TMPDIR", tmp);
        const auto logsLeft = [&] { return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
        QProcess parallel;
        parallel.setWorkingDirectory(out.path());
        parallel.setProcessEnvironment(env);
        parallel.setProcessChannelMode(QProcess::MergedChannels);
        // With -j2 both jobs run at the same time on one input from one folder. If they shared a
        // pass log, they would overwrite each other's statistics.
        parallel.start("parallel", {"-j2", "--colsep", "\\t", "./job.sh", "{1}", "{2}", "::::", "jobs.tsv"});
        QVERIFY(parallel.waitForFinished(600000));
        const QString said = QString::fromUtf8(parallel.readAll());
        QVERIFY2(parallel.exitStatus() == QProcess::NormalExit && parallel.exitCode() == 0, qPrintable(said.right(3000)));
        for (const QueueJob& job : jobs) {
            const qint64 size = QFileInfo(job.Output()).size();
            qInfo("%s: %lld bytes", qPrintable(QFileInfo(job.Output()).fileName()), size);
            // The target of 5 means 5000000 bytes and is an upper limit. The lower limit, a tenth
            // below it, catches a result that fits only because it wastes much of the allowed
            // size.
            QVERIFY2(size >= 4500000 && size <= 5000000, qPrintable(job.Output() + ": " + QString::number(size)));
        }
        QCOMPARE(logsLeft(), QStringList());
        // Two-pass encoding puts its statistics in the working directory unless told otherwise, so
        // the output folder is checked as well as the temporary one.
        QCOMPARE(QDir(out.path()).entryList({"*.log", "*.mbtree", "*-analysis.*"}, QDir::Files), QStringList());

        // Again: the outputs exist, so the script ends 1 before it makes a log.
        QProcess again;
        again.setWorkingDirectory(out.path());
        again.setProcessEnvironment(env);
        again.start("sh", {"./job.sh", clip, jobs[0].Output()});
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 1);
        QVERIFY(QString::fromUtf8(again.readAllStandardError()).contains("exists; it is not overwritten"));
        QCOMPARE(logsLeft(), QStringList());

        // A failed pass: an input that is not there.
        QProcess failed;
        failed.setWorkingDirectory(out.path());
        failed.setProcessEnvironment(env);
        // The output is free, so the script passes its check and makes the log folder before
        // ffmpeg fails on the input. The clean-up must therefore work after an error too, and the
        // failure must still reach the exit code.
        failed.start("sh", {"./job.sh", media.filePath("missing.mp4"), out.filePath("never.mp4")});
        QVERIFY(failed.waitForFinished(60000));
        QVERIFY(failed.exitCode() != 0);
        QVERIFY(!QFileInfo::exists(out.filePath("never.mp4")));
        QCOMPARE(logsLeft(), QStringList());

        // Stopped while the first pass runs, as GNU parallel stops a job: its group gets SIGTERM.
        QProcess stopped;
        stopped.setWorkingDirectory(out.path());
        stopped.setProcessEnvironment(env);
        // setsid makes the shell the leader of a new process group with its own process id as the
        // group's number. The signal below can then reach the script and its ffmpeg together
        // without hitting the test program.
        stopped.start("setsid", {"sh", "./job.sh", clip, out.filePath("stopped.mp4")});
        QVERIFY(stopped.waitForStarted(10000));
        // Waits in two steps, for the log folder and then for a file inside it. Stopping after the
        // folder alone could come before ffmpeg has begun, and the clean-up of a running pass
        // would go untested.
        QTRY_VERIFY_WITH_TIMEOUT(!logsLeft().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(QDir(tmp).filePath(logsLeft().value(0))).isEmpty(), 30000);
        // A negative process id addresses the whole group, so the shell and the converter are
        // signalled at once. The script then has to end with a failure and still remove its log
        // folder.
        QCOMPARE(::kill(-pid_t(stopped.processId()), SIGTERM), 0);
        QVERIFY(stopped.waitForFinished(60000));
        QVERIFY(stopped.exitCode() != 0);
        QCOMPARE(logsLeft(), QStringList());
    }

};

// Supplies main() for the test program. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestQueueExport)
#include "tst_queue_export.moc"
