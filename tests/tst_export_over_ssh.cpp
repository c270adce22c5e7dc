// The exported queue run on other machines as the export prints the command, with
// logins to this machine through an sshd of the test's own: every output comes back,
// no input changes, nothing is left in the work folder, and no file the user did not
// choose to replace is written over.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "Media.h"
#include "MediaStreams.h"
#include "PrivateSshd.h"
#include "QueueExport.h"
#include "QueueJob.h"
#include "RunProgram.h"
#include "StreamFixtures.h"
#include "TestPaths.h"

namespace {

QueueJob Job(quint64 id, const QString& input, const QString& output)
{
    QueueJob job({input, output, "-1", "-1", "", "libx264 -preset ultrafast", "", "", "", "64", "", "aac"});
    job.id = id;
    return job;
}

// The command a script's head gives for other machines, logged in with the test's sshd.
QString RemoteCommand(const QString& script, const PrivateSshd& sshd, const QString& logins)
{
    for (const QByteArray& line : FileBytes::ReadAll(script).split('\n')) {
        if (line.startsWith("#   ") && line.contains(" parallel ") && line.contains("--sshlogin"))
            return QString::fromUtf8(line.mid(4)).replace(
                "--sshlogin host1,host2", "--ssh '" + sshd.SshCommand() + "' --sshlogin " + logins);
    }
    return {};
}

} // namespace

class TestExportOverSsh : public QObject {
    Q_OBJECT

private slots:
    // The README shows the command the export prints, with a work folder of its own.
    void readmeShowsThePrintedCommand()
    {
        const QueueExport::Plan plan = QueueExport::MakePlan({Job(1, "/m/a.avi", "/m/a.mkv")}, "ffmpeg", {},
                                                             "trelvano-20261226-014500-3fa2");
        QCOMPARE(plan.groups.size(), 1);
        QString readme = QString::fromUtf8(FileBytes::ReadAll(TestPaths::SourceDir() + "/README.md"));
        readme.replace(QRegularExpression("\\\\\\n\\s+"), QString());
        QVERIFY2(readme.contains(QueueExport::RemoteRunLine(plan, plan.groups[0])),
                 qPrintable(QueueExport::RemoteRunLine(plan, plan.groups[0])));
        for (const char* package : {"rsync", "openssh-client"})
            QVERIFY(readme.contains(QString("`%1`").arg(package)));
    }

    void runsOnALoginToThisMachine()
    {
        const QString why = PrivateSshd::Unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* program : {"parallel", "rsync", "ssh", "ssh-keygen", "useradd"})
            QVERIFY2(!TestPaths::Program(program).isEmpty(),
                     qPrintable(QString("%1 is missing (scripts/deps installs it)").arg(program)));
        // The other machine runs the script's ffmpeg under its own account, which cannot
        // reach a copy in root's cache: the system's ffmpeg.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin"});
        QVERIFY2(!ffmpeg.isEmpty(), "no /usr/bin/ffmpeg");

        PrivateSshd sshd;
        const QString account = sshd.AddAccount();
        QVERIFY2(!account.isEmpty(), qPrintable(sshd.Error()));
        QVERIFY2(sshd.Start(), qPrintable(sshd.Error()));
        QString said;
        QCOMPARE(RunProgram("ssh", {"-F", sshd.ConfigPath(), account, "id -un"}, &said), 0);
        QCOMPARE(said.trimmed(), account);

        QTemporaryDir media, exportFolder;
        const QDir m(media.path());
        for (const char* folder : {"S", "T u", "O"})
            QVERIFY(m.mkpath(folder));
        const QStringList inputs{Media::MakeClip(m.filePath("S"), "a.mp4", 1.0),
                                 Media::MakeClip(m.filePath("T u"), "b 'q' $x.mp4", 1.0),
                                 Media::MakeClip(m.filePath("S"), "c.mp4", 1.0),
                                 Media::MakeClip(m.filePath("S"), "e.mp4", 1.0)};
        for (const QString& input : inputs)
            QVERIFY(!input.isEmpty());
        // The same name as its input, in another folder; an output the user chose to
        // replace; one that appears after the export, which no one chose to replace.
        const QStringList outputs{m.filePath("O/a.mp4"), m.filePath("O/b 'q' $x.mkv"), m.filePath("O/c.mkv"),
                                  m.filePath("O/e.mkv")};
        FileBytes::WriteAll(outputs[2], "replace me");
        QList<QueueJob> jobs;
        for (int i = 0; i < inputs.size(); ++i)
            jobs << Job(quint64(i + 1), inputs[i], outputs[i]);
        // The login may write everything of the user's here, as a login to this
        // machine as oneself would: copies must keep it from touching any of it.
        QCOMPARE(RunProgram("chown", {"-R", account + ":", media.path()}), 0);
        QueueExport::Choices choices;
        choices.replace = {3};
        const QueueExport::Plan plan =
            QueueExport::MakePlan(jobs, ffmpeg, choices, QueueExport::NewWorkFolder());
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 2);
        QString error;
        QVERIFY2(QueueExport::Write(exportFolder.path(), plan, &error), qPrintable(error));
        FileBytes::WriteAll(outputs[3], "not yours");

        QHash<QString, QByteArray> before;
        for (const QString& input : inputs)
            before.insert(input, FileBytes::Sha1(input));
        const QByteArray appeared = FileBytes::Sha1(outputs[3]);

        const QString summary = QueueExport::Summary(exportFolder.path(), plan);
        for (const QueueExport::Group& group : plan.groups) {
            const QString command = RemoteCommand(exportFolder.filePath(group.script), sshd, account);
            QVERIFY2(!command.isEmpty(), qPrintable(group.script));
            if (&group == &plan.groups.first())
                QVERIFY(summary.contains(QueueExport::RemoteRunLine(plan, group)));
            QString log;
            const int status = RunProgram("sh", {"-c", command}, &log, 300000, exportFolder.path());
            // The job whose output appeared here meanwhile runs there; rsync leaves the file here.
            QVERIFY2(status == 0, qPrintable(command + "\n" + log.right(4000) + sshd.Log().right(2000)));
        }

        for (const QString& input : inputs)
            QCOMPARE(FileBytes::Sha1(input), before.value(input));
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(QFileInfo(outputs[i]).size() > 1000, qPrintable(outputs[i]));
            QCOMPARE(Media::CodecName(outputs[i], "v"), QStringLiteral("h264"));
            QVERIFY(Media::Duration(outputs[i]) > 0.8);
        }
        QCOMPARE(FileBytes::Sha1(outputs[3]), appeared);
        // Nothing of the copies is left at the other end.
        const QString work = sshd.Home(account) + "/" + plan.workFolder;
        QStringList left;
        if (QFileInfo::exists(work)) {
            QDirIterator it(work, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                left << it.next();
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }

    // A subtitle file goes to the other machine as the input does: copied into the
    // work folder under its relative "/./" name, removed there afterwards, never
    // touched here; kept as a stream, and drawn into the picture.
    void subtitleFilesTravel()
    {
        const QString why = PrivateSshd::Unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* program : {"parallel", "rsync", "ssh", "ssh-keygen", "useradd"})
            QVERIFY2(!TestPaths::Program(program).isEmpty(),
                     qPrintable(QString("%1 is missing (scripts/deps installs it)").arg(program)));
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin"});
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe", {"/usr/bin"});
        QVERIFY2(!ffmpeg.isEmpty() && !ffprobe.isEmpty(), "no /usr/bin/ffmpeg or ffprobe");

        PrivateSshd sshd;
        const QString account = sshd.AddAccount();
        QVERIFY2(!account.isEmpty(), qPrintable(sshd.Error()));
        QVERIFY2(sshd.Start(), qPrintable(sshd.Error()));

        QTemporaryDir media, exportFolder;
        const QDir m(media.path());
        QVERIFY(m.mkpath("S u") && m.mkpath("O"));
        const QString input = Media::MakeClip(m.filePath("S u"), "in 'a'.mp4", 3.0);
        QVERIFY(!input.isEmpty());
        const QString kept = StreamFixtures::WriteSrt(m.filePath("S u/subs \"q\" 'x' $y.srt"), "Kept words");
        const QString burnt = StreamFixtures::WriteSrt(m.filePath("S u/it's: a, [b]; c\\d \"e\"  f.srt"), "Burnt");
        QVERIFY(!kept.isEmpty() && !burnt.isEmpty());
        auto job = [&](quint64 id, const QString& output, const QString& subtitle, bool burn) {
            QueueJob j({input, output, "-1", "-1", "", "ffv1", "", "", "", "", "", "aac"});
            j.id = id;
            j.streams.externals << ExternalSubtitle{subtitle, "deu", false, false};
            if (burn)
                j.streams.burnIn = BurnInSubtitle{true, 0};
            return j;
        };
        const QString keptOut = m.filePath("O/kept 'k'.mkv");
        const QString burntOut = m.filePath("O/burnt.mkv");
        QCOMPARE(RunProgram("chown", {"-R", account + ":", media.path()}), 0);
        // The login cannot read the subtitle files where they lie: the job reads copies.
        for (const QString& file : {kept, burnt}) {
            QCOMPARE(RunProgram("chown", {"root:", file}), 0);
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        }
        QHash<QString, QByteArray> before;
        for (const QString& file : {input, kept, burnt})
            before.insert(file, FileBytes::Sha1(file));
        const QueueExport::StreamsOf streamsOf = [&](const QString& file) {
            QString json;
            RunProgram(ffprobe, MediaStreams::ProbeArguments(file), &json);
            return MediaStreams::FromJson(json.toUtf8());
        };
        const QueueExport::Plan plan = QueueExport::MakePlan({job(1, keptOut, kept, false), job(2, burntOut, burnt, true)},
                                                             ffmpeg, {}, QueueExport::NewWorkFolder(), streamsOf);
        QVERIFY2(plan.problem.isEmpty(), qPrintable(plan.problem));
        QCOMPARE(plan.groups.size(), 2);
        QString error;
        QVERIFY2(QueueExport::Write(exportFolder.path(), plan, &error), qPrintable(error));
        for (const QueueExport::Group& group : plan.groups) {
            QCOMPARE(group.ExtraInputCount(), 1);
            const QString command = RemoteCommand(exportFolder.filePath(group.script), sshd, account);
            QVERIFY2(command.contains("--transferfile /.{3}"), qPrintable(command));
            QString log;
            const int status = RunProgram("sh", {"-c", command}, &log, 300000, exportFolder.path());
            QVERIFY2(status == 0, qPrintable(command + "\n" + log.right(4000) + sshd.Log().right(2000)));
        }

        const QList<StreamFixtures::Stream> subs = StreamFixtures::ProbeFile(keptOut).OfType("subtitle");
        QCOMPARE(subs.size(), 1);
        QCOMPARE(subs[0].language, QStringLiteral("deu"));
        QCOMPARE(StreamFixtures::ProbeFile(burntOut).OfType("subtitle").size(), 0);
        const QRect area(0, 150, 320, 90);
        const double shown = StreamFixtures::AreaPsnr(burntOut, keptOut, int(StreamFixtures::CueShows * 25), area);
        QVERIFY2(shown > 0 && shown < 40, qPrintable(QString::number(shown)));
        QCOMPARE(StreamFixtures::AreaPsnr(burntOut, keptOut, int(StreamFixtures::NoCue * 25), area), 1e9);
        for (const QString& file : {input, kept, burnt})
            QCOMPARE(FileBytes::Sha1(file), before.value(file));
        const QString work = sshd.Home(account) + "/" + plan.workFolder;
        QStringList left;
        if (QFileInfo::exists(work)) {
            QDirIterator it(work, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                left << it.next();
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestExportOverSsh)
#include "tst_export_over_ssh.moc"
