// The parts of a machine run that need no machine: the logins the list takes, the
// GNU parallel invocation and each job's shell command (run here by sh, with a
// stand-in ffmpeg that prints its arguments), the splitting of the tagged output and
// the job log reader.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "FileBytes.h"
#include "MachineInvocation.h"
#include "MachineJobLog.h"
#include "MachineList.h"
#include "MachineTags.h"
#include "QueueExport.h"
#include "QueueJob.h"

namespace {

// Names with a meaning to the shell, to printf, to GNU parallel's replacement strings or to option
// parsing, along with control characters and letters outside ASCII. None holds a tab or a line
// feed, the two separators of the job list.
const QStringList Hostile{"plain.mp4", "a b.mp4", "it's.mp4", "say \"hi\".mp4", "$HOME $(id) `id`.mp4",
                          "; rm -rf x &.mp4", "*?[a].mp4", "back\\slash.mp4", "-dash.mp4", "ünï ☃.mp4",
                          "{1} {} %s.mp4", "\x01\x7f.mp4"};

// A job with id 7 that reads folder/in/NAME and writes folder/out/NAME.mkv. The folder has to be
// absolute, because the tests form the name of a copy on a machine by putting a dot in front of
// the whole path. Nothing is created on disk here, so a caller that runs the script makes both
// folders and the input itself.
MachineInvocation::Job JobFor(const QString& folder, const QString& name)
{
    QueueJob job({folder + "/in/" + name, folder + "/out/" + name + ".mkv", "-1", "-1", "", "libx264", "", "", "",
                  "64", "", "aac"});
    MachineInvocation::Job one;
    one.id = 7;
    one.input = job.Input();
    one.output = job.Output();
    one.words = QueueExport::JobWords(job, "ffmpeg", false, std::nullopt).words;
    return one;
}

// Runs the job's command as GNU parallel would: sh -c SCRIPT with the copies' and the
// files' names, PARALLEL_SSHLOGIN set to login.
int RunScript(const QString& script, const QString& login, const QStringList& names, const QString& folder,
              QString* output)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The login reaches the script through the environment alone, as it does under GNU parallel,
    // so one script serves whichever machine picks the job up.
    env.insert("PARALLEL_SSHLOGIN", login);
    sh.setProcessEnvironment(env);
    // The progress goes to the error stream and the arguments to the normal one. Merged, a single
    // string holds both for the checks.
    sh.setProcessChannelMode(QProcess::MergedChannels);
    // With sh -c the first word after the script becomes $0, so a placeholder stands there and the
    // names start at $1.
    sh.start("sh", QStringList{"-c", script, "trelvano-job"} + names);
    sh.waitForFinished(30000);
    *output = QString::fromUtf8(sh.readAll());
    // A shell ended by a signal has no exit status of its own. It gives -1, which can't be
    // mistaken for a real status.
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
}

// A stand-in ffmpeg: each argument on a line of its own between < and >, a progress
// piece ended by a carriage return, and the status asked for.
QString FakeFfmpeg(const QString& folder, int status)
{
    // The blank in the program's own name is deliberate: the script has to quote the path of
    // ffmpeg as well as the file names.
    const QString path = folder + "/fake ffmpeg";
    FileBytes::WriteAll(path, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
                                             "printf 'frame=1 time=00:00:01.00\\rframe=2 time=00:00:02.00\\r' >&2\n"
                                             "exit %1\n")
                                  .arg(status)
                                  .toUtf8());
    // The file is written without the right to execute, and the shell could not start it without
    // this step.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TestMachineInvocation : public QObject {
    Q_OBJECT

private slots:
    void logins_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("taken");
        QTest::newRow("host") << "render1" << true;
        QTest::newRow("user@host") << "me@render-1.example.org" << true;
        QTest::newRow("slots") << "8/me@render1" << true;
        QTest::newRow("this machine") << "this machine" << true;
        // The name for this machine is recognised in any case of letters and may follow a slot
        // count like a host.
        QTest::newRow("this machine, slots") << "2/This Machine" << true;
        QTest::newRow("colon") << ":" << true;
        // The logins are joined with commas for --sshlogin, so a comma inside one would turn it
        // into two machines.
        QTest::newRow("list") << "a,b" << false;
        QTest::newRow("ssh command") << "ssh -p 22 host" << false;
        // A word with a leading dash would reach ssh as an option instead of a host. The next row
        // is the same case with a user name behind it.
        QTest::newRow("option") << "-oProxyCommand=x" << false;
        QTest::newRow("user option") << "-l@host" << false;
        QTest::newRow("equals") << "a=b" << false;
        QTest::newRow("quote") << "me'@host" << false;
        QTest::newRow("dollar") << "$USER@host" << false;
        QTest::newRow("semicolon") << "host;id" << false;
        QTest::newRow("zero slots") << "0/host" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("port") << "host:22" << false;
        QTest::newRow("group") << "@grp/host" << false;
    }
    void logins()
    {
        QFETCH(QString, login);
        QFETCH(bool, taken);
        QCOMPARE(MachineList::LoginProblem(login).isEmpty(), taken);
        // A refusal has to quote the login, so that the user can tell which entry of a longer list
        // is meant.
        if (!taken)
            QVERIFY(MachineList::Problem({{login, {}}}).contains(login));
    }

    void machineNames()
    {
        QCOMPARE(Machine({"2/this machine", {}}).Display(), QStringLiteral("2/this machine"));
        // What is shown keeps the words as typed, while the host is what GNU parallel understands:
        // the slot count is dropped and this machine becomes a colon.
        QCOMPARE(Machine({"2/this machine", {}}).Host(), QStringLiteral(":"));
        QVERIFY(Machine({"this machine", {}}).IsThisMachine());
        QCOMPARE(Machine({"4/me@host", {}}).Host(), QStringLiteral("me@host"));
        // The same host twice is refused even when the slot counts differ, since "a" and "2/a" are
        // one machine. An empty list and a program path with a line feed are refused too.
        QVERIFY(!MachineList::Problem({{"a", {}}, {"2/a", {}}}).isEmpty());
        QVERIFY(!MachineList::Problem({}).isEmpty());
        QVERIFY(!MachineList::Problem({{"a", "/bin/ff\nmpeg"}}).isEmpty());
    }

    // Reads the argument list that Build makes, option by option, and then the job list that goes
    // with it. The set of machines decides which options appear: one slot count shared by them,
    // differing counts, no counts, or this machine alone.
    void invocation()
    {
        QTemporaryDir dir;
        const QList<MachineInvocation::Job> jobs{JobFor(dir.path(), "a b.mp4")};
        const MachineInvocation::Invocation inv = MachineInvocation::Build(
            jobs, {{"2/me@host1", {}}, {"2/this machine", {}}}, "/opt/ff/ffmpeg", "trelvano-w", "/tmp/run dir");
        const QStringList& a = inv.arguments;
        // Gives the word that follows an option. For a missing option indexOf is -1, so this
        // returns the first argument, "env", and the comparison fails without reading outside the
        // list.
        auto after = [&](const QString& option) { return a.value(a.indexOf(option) + 1); };
        // The run starts in its own folder, so the job log and the job list can be given as bare
        // names.
        QCOMPARE(a.mid(0, 3), (QStringList{"env", "-C", "/tmp/run dir"}));
        QVERIFY(a.contains("parallel"));
        // Slot counts stay in front of the host, and this machine is written as a colon: "2/this
        // machine" turns into "2/:".
        QCOMPARE(after("--sshlogin"), QStringLiteral("2/me@host1,2/:"));
        QCOMPARE(after("--joblog"), MachineInvocation::JobLogName);
        // {1} is the first field of the job list, the id. Output of job 7 therefore arrives as
        // "J7", a tab and the text, which is the form MachineTags takes apart.
        QCOMPARE(after("--tagstring"), QStringLiteral("J{1}"));
        // Signals and waits in milliseconds: an interrupt first, then 10 s for ffmpeg to finish
        // its file, then the harder signals.
        QCOMPARE(after("--termseq"), QStringLiteral("INT,10000,TERM,2000,KILL,25"));
        QVERIFY(after("--termseq").startsWith("INT,"));
        QCOMPARE(after("--workdir"), QStringLiteral("trelvano-w"));
        // The "/./" in a path marks where its relative part begins. An input /d/in/a.mp4 becomes
        // /./d/in/a.mp4 and lands in the work folder as ./d/in/a.mp4, so inputs of the same name
        // from different folders don't collide. The output's path in --return carries the same
        // mark.
        QCOMPARE(after("--transferfile"), QStringLiteral("/.{2}"));
        QCOMPARE(after("--return"), QStringLiteral("//.{3}"));
        // Two tries with two machines, so a job that failed on one can go to the other. With this
        // machine alone, further down, there is a single try.
        QCOMPARE(after("--retries"), QStringLiteral("2"));
        QVERIFY(a.contains("--line-buffer") && a.contains("--cleanup") && a.contains("--filter-hosts"));
        QVERIFY(!a.join(' ').contains("StrictHostKeyChecking"));
        QCOMPARE(a.last(), MachineInvocation::JobListName);
        // The list: one line per job, four fields, the names as they are.
        const QList<QByteArray> lines = inv.jobList.split('\n');
        // One job gives two parts, because the list ends with a line feed and the part after it is
        // empty.
        QCOMPARE(lines.size(), 2);
        const QList<QByteArray> fields = lines[0].split('\t');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], QByteArray("7"));
        QCOMPARE(QString::fromUtf8(fields[1]), jobs[0].input);
        QCOMPARE(QString::fromUtf8(fields[2]), jobs[0].output);
        // One count for every login: it goes to -j, which the filter keeps.
        QCOMPARE(after("-j"), QStringLiteral("2"));
        // With counts of 2 and 3 no single -j fits both machines, so the filter is left out.
        QVERIFY(MachineInvocation::Build(jobs, {{"2/a", {}}, {"3/b", {}}}, "ff", "w", "/r")
                    .arguments.indexOf("--filter-hosts") < 0);
        // Without counts there is nothing to lose to the filter, so it stays and no -j is needed.
        const QStringList none = MachineInvocation::Build(jobs, {{"a", {}}, {"b", {}}}, "ff", "w", "/r").arguments;
        QVERIFY(none.contains("--filter-hosts") && !none.contains("-j"));
        // Only this machine's own entry: no filter, one try.
        const MachineInvocation::Invocation here =
            MachineInvocation::Build(jobs, {{":", {}}}, "ffmpeg", "w", "/tmp/r");
        QVERIFY(!here.arguments.contains("--filter-hosts"));
        QCOMPARE(here.arguments.value(here.arguments.indexOf("--retries") + 1), QStringLiteral("1"));
    }

    void scriptPassesEveryNameAsOneWord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("login");
        // Each name runs twice, because the script takes other arguments for a remote login than
        // for this machine.
        for (const QString& name : Hostile) {
            QTest::newRow(qPrintable("remote " + name)) << name << "me@host";
            QTest::newRow(qPrintable("here " + name)) << name << ":";
        }
    }
    void scriptPassesEveryNameAsOneWord()
    {
        QFETCH(QString, name);
        QFETCH(QString, login);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("in"));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        MachineInvocation::Job job = JobFor(dir.path(), name);
        FileBytes::WriteAll(job.input, "input");
        const QString fake = FakeFfmpeg(dir.path(), 0);
        // Both logins have an ffmpeg of their own, which must win over the general path in the
        // last argument. That path doesn't exist, so falling back to it would end the run with a
        // status other than 0.
        const QString script = MachineInvocation::Script(job, {{"me@host", fake}, {":", fake}}, "/no/such/ffmpeg");
        QVERIFY(!script.contains(u'\n'));
        // On a machine: the copies in the work folder ("./" + the absolute name).
        QVERIFY(QDir(dir.path()).mkpath("work" + QFileInfo(job.input).absolutePath()));
        FileBytes::WriteAll(dir.path() + "/work" + job.input, "copy");
        QString output;
        // The order is fixed: $1 and $2 are the copies' names in the work folder, $3 and $4 the
        // files' own names. A remote login uses the first pair, a colon the second.
        const QStringList names{"." + job.input, "." + job.output, job.input, job.output};
        const int status = RunScript(script, login, names, dir.path() + "/work", &output);
        QVERIFY2(status == 0, qPrintable(output));
        const QString in = login == ":" ? job.input : "." + job.input;
        const QString out = login == ":" ? job.output : "." + job.output;
        // The line feed in front of the mark is there even for the first argument, since the line
        // naming the machine comes before it.
        QVERIFY2(output.contains("\n<" + in + ">\n"), qPrintable(output));
        QVERIFY2(output.contains("\n<" + out + ">\n"), qPrintable(output));
        // ffmpeg is told never to overwrite, so an output that turns up after the script's own
        // check is still kept.
        QVERIFY(output.contains("<-n>"));
        QVERIFY(!output.contains("<-y>"));
        // Progress pieces come out as lines of their own.
        QVERIFY2(output.contains("frame=1 time=00:00:01.00\nframe=2 time=00:00:02.00\n"), qPrintable(output));
        // Each carriage return has become a line end. Left alone, a long run's progress would be
        // one endless line for a reader that works by lines.
        QVERIFY(!output.contains(u'\r'));
        QVERIFY(output.startsWith(MachineInvocation::MachineLinePrefix + login + "\n"));
        // Nothing of the name ran: no file appeared beside the ones made here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 4);
    }

    // The exit status of the script is what the job is judged by, so each way to end has its own:
    // ffmpeg's status as it is, 127 for an ffmpeg that can't be found, and 1 for an output that
    // already exists.
    void scriptStatusAndRefusals()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("in"));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        MachineInvocation::Job job = JobFor(dir.path(), "x.mp4");
        FileBytes::WriteAll(job.input, "input");
        // The job runs in place here, so both pairs hold the absolute names and either kind of
        // login finds the files.
        const QStringList names{job.input, job.output, job.input, job.output};
        QString output;
        // ffmpeg's own status, not the filter's.
        QCOMPARE(RunScript(MachineInvocation::Script(job, {}, FakeFfmpeg(dir.path(), 3)), ":", names, dir.path(),
                           &output),
                 3);
        // An ffmpeg that is not there, by path and by name.
        QCOMPARE(RunScript(MachineInvocation::Script(job, {{"h", "/no/such/ffmpeg"}}, "x"), "h", names, dir.path(),
                           &output),
                 127);
        // The message names the path that was tried, because each machine can have an ffmpeg of
        // its own.
        QVERIFY2(output.contains("trelvano: ffmpeg not found on ") && output.contains("/no/such/ffmpeg"),
                 qPrintable(output));
        QCOMPARE(RunScript(MachineInvocation::Script(job, {}, "no-such-ffmpeg-anywhere"), ":", names, dir.path(),
                           &output),
                 127);
        // An output that is there is never written, whatever ffmpeg would do.
        FileBytes::WriteAll(job.output, "mine");
        QCOMPARE(RunScript(MachineInvocation::Script(job, {}, FakeFfmpeg(dir.path(), 0)), ":", names, dir.path(),
                           &output),
                 1);
        QVERIFY(output.contains("it is not overwritten"));
        QCOMPARE(FileBytes::ReadAll(job.output), QByteArray("mine"));
        QVERIFY(!output.contains("<-n>"));
    }

    void tags_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<QStringList>("texts");
        using L = QStringList;
        using I = QList<quint64>;
        QTest::newRow("two jobs") << L{"J7\tone\nJ12\ttwo\n"} << I{7, 12} << L{"one", "two"};
        // Chunks can end anywhere, even inside a tag or between a carriage return and its line
        // feed. The lines come out as if the text had come whole, with the carriage return
        // removed.
        QTest::newRow("split anywhere") << L{"J", "7\to", "ne\r", "\nJ12", "\t", "two\n"} << I{7, 12}
                                        << L{"one", "two"};
        QTest::newRow("parallel's own") << L{"parallel: Warning: Removed h.\n"} << I{0}
                                        << L{"parallel: Warning: Removed h."};
        // Only ids given to the constructor count as tags. Otherwise the line keeps its full text
        // and goes to id 0, so output that merely looks tagged is not lost.
        QTest::newRow("unknown id") << L{"J99\tx\n"} << I{0} << L{"J99\tx"};
        QTest::newRow("no tab") << L{"J7 x\n"} << I{0} << L{"J7 x"};
        // An id must be written the way it is sent. J07 is therefore not job 7, although the
        // number would read the same.
        QTest::newRow("leading zero") << L{"J07\tx\n"} << I{0} << L{"J07\tx"};
        QTest::newRow("no digits") << L{"J\tx\n"} << I{0} << L{"J\tx"};
        // Just the first tag is taken off. What follows is the job's own text, even if it looks
        // like another tag.
        QTest::newRow("tag inside") << L{"J7\tJ12\tx\n"} << I{7} << L{"J12\tx"};
        // The number doesn't fit into 64 bits. It must not wrap round to some job's id, so the
        // line stays untagged.
        QTest::newRow("huge number") << L{"J99999999999999999999999\tx\n"} << I{0} << L{"J99999999999999999999999\tx"};
        QTest::newRow("last without end") << L{"J7\ta\nJ12\tb"} << I{7, 12} << L{"a", "b"};
        QTest::newRow("empty line") << L{"J7\t\n"} << I{7} << L{""};
    }
    void tags()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QList<quint64>, ids);
        QFETCH(QStringList, texts);
        MachineTags tags({7, 12});
        QList<MachineTags::Line> lines;
        for (const QString& chunk : chunks)
            lines << tags.Feed(chunk);
        // Finish hands over a last line that had no line end. Without it the "b" of the row "last
        // without end" would be missing.
        lines << tags.Finish();
        QCOMPARE(lines.size(), ids.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].id, ids[i]);
            QCOMPARE(lines[i].text, texts[i]);
        }
    }

    void overlongLineIsCut()
    {
        MachineTags tags({7});
        // Text without a line end can't pile up without limit: two full lengths come out at once
        // as lines, and the remaining 5 characters wait for Finish.
        const QList<MachineTags::Line> lines = tags.Feed(QString(MachineTags::MaxLine * 2 + 5, u'x'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(tags.Finish().value(0).text.size(), 5);
    }

    void jobLog_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("seqs");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<QList<int>>("sigs");
        using I = QList<int>;
        using L = QStringList;
        const QByteArray header = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
        QTest::newRow("header only") << header << I{} << L{} << I{} << I{};
        // The runtime is padded with blanks, and the second command holds a tab. The first eight
        // fields are counted from the left, and whatever follows belongs to the command.
        QTest::newRow("two") << header + "1\tme@h\t1798257587.833\t     2.246\t58704\t1378\t0\t0\tsh -c x\n"
                                         "2\t:\t1798257588.000\t0.5\t0\t0\t127\t0\tsh -c 'a\tb'\n"
                             << I{1, 2} << L{"me@h", ":"} << I{0, 127} << I{0, 0};
        QTest::newRow("signal") << QByteArray("3\th\t1.0\t1.0\t0\t0\t255\t2\tcmd\n") << I{3} << L{"h"} << I{255} << I{2};
        // A line counts only once its line feed has arrived, since the writer may still be in the
        // middle of it.
        QTest::newRow("unfinished line") << QByteArray("1\th\t1.0\t1.0\t0\t0\t0\t0\tcm") << I{} << L{} << I{} << I{};
        // A line whose Seq or Exitval is not a number is skipped whole, which is also how a stray
        // heading would fare.
        QTest::newRow("not a number") << QByteArray("x\th\t1.0\t1.0\t0\t0\t0\t0\tc\n1\th\t1\t1\t0\t0\tz\t0\tc\n") << I{} << L{}
                                      << I{} << I{};
        QTest::newRow("too few fields") << QByteArray("1\th\t1.0\t1.0\t0\t0\t0\n") << I{} << L{} << I{} << I{};
    }
    void jobLog()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, seqs);
        QFETCH(QStringList, hosts);
        QFETCH(QList<int>, exits);
        QFETCH(QList<int>, sigs);
        // Byte by byte, as a growing file is read, and all at once.
        for (bool whole : {false, true}) {
            // The reader keeps an unfinished line between calls, so each pass needs a fresh one.
            MachineJobLog log;
            QList<MachineJobLog::Entry> entries;
            if (whole)
                entries = log.Feed(bytes);
            else
                for (char c : bytes)
                    entries << log.Feed(QByteArray(1, c));
            QCOMPARE(entries.size(), seqs.size());
            for (qsizetype i = 0; i < entries.size(); ++i) {
                QCOMPARE(entries[i].seq, seqs[i]);
                QCOMPARE(entries[i].host, hosts[i]);
                QCOMPARE(entries[i].exitValue, exits[i]);
                QCOMPARE(entries[i].signal, sigs[i]);
            }
        }
    }

    void jobLogFileGrows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("joblog.tsv");
        MachineJobLog log;
        // GNU parallel may not have created the log yet when it is first read. A missing file
        // simply gives no entries, and the same reader can go on later.
        QVERIFY(log.ReadMore(path).isEmpty());
        // The text stops in the middle of the third field, as a read during a write would find it.
        // The append below completes the line as 1, h, 1, 2.0, 5, 6, 0, 0, c, and the fifth field
        // is the 5 expected as sent.
        FileBytes::WriteAll(path, "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n1\th\t1");
        QVERIFY(log.ReadMore(path).isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\t2.0\t5\t6\t0\t0\tc\n");
        file.close();
        const QList<MachineJobLog::Entry> entries = log.ReadMore(path);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].sent, 5);
        // The reader remembers how far it got, so a finished job is reported once and not again at
        // each read.
        QVERIFY(log.ReadMore(path).isEmpty());
    }
};

// A core application is enough, since nothing here opens a window, so the tests also run without a
// display.
QTEST_GUILESS_MAIN(TestMachineInvocation)
#include "tst_machine_invocation.moc"
