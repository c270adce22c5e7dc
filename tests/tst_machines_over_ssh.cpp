// The queue run on machines through GNU parallel over SSH, with two accounts of this
// machine as two machines (an sshd of the test's own, key login only): every output
// back in its place and decoding, inputs untouched, nothing left in the work folders,
// each row telling its machine; this machine as a login; Stop all; a login that cannot
// be reached; a login whose ffmpeg is not there. Real sshd, parallel, rsync and ffmpeg.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "FileBytes.h"
#include "MachineList.h"
#include "MachineRun.h"
#include "Media.h"
#include "PrivateSshd.h"
#include "QueueModel.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"

namespace {

// The list is positional: input, output and the video options are its first, second and sixth
// values, so a value added or dropped shifts those after it. The video text holds the encoder's
// name and its options together, which lets a test pass an encoder that ffmpeg does not know.
QueueJob Job(const QString& input, const QString& output, const QString& video = "libx264 -preset ultrafast")
{
    return QueueJob({input, output, "-1", "-1", "", video, "", "", "", "64", "", "aac"});
}


// The processes of an account named name, from /proc.
QStringList ProcessesOf(const QString& account, const QString& wanted)
{
    const passwd* pw = ::getpwnam(account.toUtf8().constData());
    // An unknown account gives a list that is not empty, so a wait for an account's processes to
    // be gone cannot pass on a wrong name.
    if (!pw)
        return {"<no such account>"};
    const QString uid = QString::number(pw->pw_uid);
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        // /proc also holds folders that are not processes, such as sys and net; only names that
        // are whole numbers are pids.
        if (!number)
            continue;
        const QByteArray status = FileBytes::ReadAll("/proc/" + pid + "/status");
        QString name, owner;
        // The Uid line holds four ids parted by tabs; simplified() turns the tabs into spaces and
        // the first field is the real uid. "Uid:", then 1001 four times, gives "1001". Without
        // these lines both strings stay empty and the pid is not counted.
        for (const QByteArray& line : status.split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5)).trimmed();
            else if (line.startsWith("Uid:"))
                owner = QString::fromUtf8(line.mid(4)).simplified().section(' ', 0, 0);
        }
        // The kernel cuts the Name field to 15 characters, so a longer wanted name would never
        // match; "ffmpeg" and "sshd" fit.
        if (owner == uid && name == wanted)
            found << pid;
    }
    return found;
}

QStringList FfmpegsOf(const QString& account)
{
    return ProcessesOf(account, "ffmpeg");
}

// Lists files at any depth, with hidden ones and special files such as sockets, but not folders. A
// missing folder and a tree of empty folders both give an empty list, so "nothing left" here means
// no files.
QStringList FilesUnder(const QString& folder)
{
    QStringList files;
    if (!QFileInfo::exists(folder))
        return files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestMachinesOverSsh : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<PrivateSshd> m_sshd;
    // The first two are account names, which also serve as login names and as the machine a job
    // reports. The third is only a Host entry in the ssh configuration, with no account behind it.
    QString m_a, m_b, m_dead;
    QString m_ffmpeg;

    // A queue of count jobs from short clips with hostile names into another folder.
    struct Queue {
        // Members are destroyed in reverse order, so the folder with the clips goes last, after
        // the model. The tests declare their run after the queue for a like reason: the run is
        // given a pointer to the model and has to go first.
        QTemporaryDir media;
        QueueModel model;
        QStringList inputs, outputs;
        // SHA-1 of each input by its path, taken before the job is queued; CheckInputs() compares
        // against it.
        QHash<QString, QByteArray> sums;
    };
    // Returns null as soon as a clip cannot be made, so a caller checks the pointer before using
    // it. Row i of the model matches inputs[i] and outputs[i], which the tests rely on when they
    // index outputs by row.
    std::unique_ptr<Queue> MakeQueue(int count, double seconds = 1.0, const QString& video = "libx264 -preset ultrafast",
                                     const QString& size = "160x120")
    {
        auto q = std::make_unique<Queue>();
        const QDir m(q->media.path());
        // The space in the folder's name means the path needs quoting even where the file's own
        // name is plain.
        m.mkpath("in put");
        m.mkpath("out");
        // Quotes, a dollar sign, a semicolon, a backslash and wildcards all mean something to a
        // shell, so a name left unquoted at any step would change or split. The non-ASCII name
        // tests the encoding in the same way.
        const QStringList names{"a.mp4", "b 'q' $x.mp4", "c \"d\" ;e.mp4", "f\\g*h?.mp4", "ü ñ ☃.mp4", "-j.mp4"};
        for (int i = 0; i < count; ++i) {
            // The row number keeps names distinct when count exceeds the list: row 0 gives
            // "0a.mp4" and row 6 gives "6a.mp4".
            const QString name = QString::number(i) + names[i % names.size()];
            const QString input = Media::MakeClip(m.filePath("in put"), name, seconds, size);
            if (input.isEmpty())
                return nullptr;
            // completeBaseName() drops only the last suffix, so "0a.mp4" becomes "out/0a.mkv". The
            // outputs differ as the inputs do, and none can overwrite an input.
            const QString output = m.filePath("out/" + QFileInfo(name).completeBaseName() + ".mkv");
            q->inputs << input;
            q->outputs << output;
            q->sums.insert(input, FileBytes::Sha1(input));
            q->model.AddJob(Job(input, output, video));
        }
        return q;
    }

    // True says only that the run started and then finished in time; the jobs may still have
    // failed, so callers check each state. False covers both a run that is not going after Start()
    // and one that outlasts the timeout.
    bool RunOn(MachineRun& run, const QList<Machine>& machines, int timeoutMs = 240000)
    {
        // The spy has to exist before Start(), or a Finished sent early would be missed.
        QSignalSpy finished(&run, &MachineRun::Finished);
        run.Start(machines, m_ffmpeg);
        if (!run.IsRunning())
            return false;
        return finished.wait(timeoutMs);
    }

    // A failed QCOMPARE returns from this helper only. The test is marked as failed, but the
    // caller goes on with its next line.
    void CheckInputs(const Queue& q)
    {
        for (const QString& input : q.inputs)
            QCOMPARE(FileBytes::Sha1(input), q.sums.value(input));
    }

    // The run's work folder is taken relative to each account's home. An account the run did not
    // use has no such folder and passes, so this can follow a run on one login too.
    void CheckWorkFolders(const MachineRun& run)
    {
        for (const QString& account : {m_a, m_b}) {
            const QStringList left = FilesUnder(m_sshd->Home(account) + "/" + run.WorkFolder());
            QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        }
    }

private slots:
    // A skip or a failure here keeps Qt Test from running any of the tests, so they can take the
    // accounts and the daemon for granted.
    void initTestCase()
    {
        const QString why = PrivateSshd::Unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* program : {"parallel", "rsync", "ssh", "ssh-keygen", "useradd", "perl"})
            QVERIFY2(!TestPaths::Program(program).isEmpty(),
                     qPrintable(QString("%1 is missing (scripts/deps installs it)").arg(program)));
        // The accounts run the ffmpeg on their PATH, which cannot reach a copy in root's cache.
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg", {"/usr/bin"}).isEmpty(), "no /usr/bin/ffmpeg");
        m_ffmpeg = TestPaths::Ffmpeg();
        m_sshd = std::make_unique<PrivateSshd>();
        m_a = m_sshd->AddAccount();
        m_b = m_sshd->AddAccount();
        // AddAccount() tells of a failure by an empty name, with the reason in Error(); both names
        // are checked before the daemon starts.
        QVERIFY2(!m_a.isEmpty() && !m_b.isEmpty(), qPrintable(m_sshd->Error()));
        QVERIFY2(m_sshd->Start(), qPrintable(m_sshd->Error()));
        // A Host entry whose port nobody listens on.
        m_dead = m_a + "dead";
        QFile config(m_sshd->ConfigPath());
        // Append keeps what the configuration already holds. BatchMode stops ssh from asking for a
        // password, which would hang the run, and ConnectTimeout bounds the attempt.
        QVERIFY(config.open(QIODevice::Append));
        config.write(QStringLiteral("Host %1\n    HostName 127.0.0.1\n    Port %2\n    BatchMode yes\n"
                                    "    ConnectTimeout 5\n")
                         .arg(m_dead)
                         .arg(PrivateSshd::FreePort())
                         .toUtf8());
        // Closing writes the buffered text out; ssh reads the file by its path and would otherwise
        // miss the new entry.
        config.close();
        // GNU parallel reaches the machines through the test's ssh configuration.
        qputenv("PARALLEL_SSH", m_sshd->SshCommand().toUtf8());
    }

    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        m_desktop->AdoptRunOrphans();
    }

    void cleanup() { m_desktop.reset(); }

    void cleanupTestCase() { m_sshd.reset(); }

    void sixJobsOnTwoMachines()
    {
        auto q = MakeQueue(6);
        QVERIFY(q);
        MachineRun run(&q->model);
        // "1/" gives the login one job slot in GNU parallel. It is not part of the name:
        // job.machine is compared with the bare account.
        QVERIFY(RunOn(run, {{"1/" + m_a, {}}, {"1/" + m_b, {}}}));
        QSet<QString> machines;
        for (int row = 0; row < 6; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary() + "\n" + run.OwnOutput()));
            QVERIFY2(job.machine == m_a || job.machine == m_b, qPrintable(job.machine));
            QVERIFY(job.StateSummary().endsWith(", on " + job.machine));
            machines.insert(job.machine);
            QCOMPARE(Media::CodecName(q->outputs[row], "v"), QStringLiteral("h264"));
            // The clips last 1.0 second; 0.8 leaves room for rounding to whole frames but not for
            // an output that was cut short.
            QVERIFY2(Media::Duration(q->outputs[row]) > 0.8, qPrintable(q->outputs[row]));
        }
        // One job at a time on each: both took some.
        QCOMPARE(machines.size(), 2);
        CheckInputs(*q);
        CheckWorkFolders(run);
    }

    void thisMachineAsALogin()
    {
        auto q = MakeQueue(4);
        QVERIFY(q);
        QHash<QString, QFileInfo> before;
        for (const QString& input : q->inputs)
            before.insert(input, QFileInfo(input));
        MachineRun run(&q->model);
        QVERIFY(RunOn(run, {{"1/" + m_a, {}}, {"1/this machine", {}}}));
        int here = 0;
        for (int row = 0; row < 4; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary() + "\n" + run.OwnOutput()));
            QVERIFY2(job.machine == m_a || job.machine == MachineList::ThisName, qPrintable(job.machine));
            QVERIFY(Media::Duration(q->outputs[row]) > 0.8);
            // Nothing of a job on this machine is sent anywhere.
            const quint64 id = q->model.List().IdAt(row);
            // value() also gives 0 for a missing id, so the entry itself is checked first;
            // otherwise a job that was never counted would pass as one that sent nothing.
            QVERIFY(run.SentBytes().contains(id));
            if (job.machine == MachineList::ThisName) {
                ++here;
                QCOMPARE(run.SentBytes().value(id), 0);
            } else {
                QVERIFY(run.SentBytes().value(id) > 0);
            }
        }
        // Without a job here the check for zero bytes above would never have run.
        QVERIFY(here > 0);
        for (const QString& input : q->inputs) {
            const QFileInfo now(input);
            QVERIFY2(now.exists(), qPrintable(input));
            QCOMPARE(now.lastModified(), before.value(input).lastModified());
            QCOMPARE(now.size(), before.value(input).size());
        }
        CheckInputs(*q);
        CheckWorkFolders(run);
    }

    void stopAllLeavesNoFfmpeg()
    {
        // Jobs that take a while even on a fast machine, so that Stop all finds them
        // running on both and reaches them before they are done.
        auto q = MakeQueue(4, 30.0, "libx264 -preset veryslow", "640x360");
        QVERIFY(q);
        MachineRun run(&q->model);
        // RunOn() would block until the end, and this test has to act in the middle of the run, so
        // it keeps the spy itself.
        QSignalSpy finished(&run, &MachineRun::Finished);
        run.Start({{"1/" + m_a, {}}, {"1/" + m_b, {}}}, m_ffmpeg);
        QVERIFY(run.IsRunning());
        // Both machines have a job that has printed progress.
        QTRY_VERIFY_WITH_TIMEOUT(!FfmpegsOf(m_a).isEmpty() && !FfmpegsOf(m_b).isEmpty(), 60000);
        // Counts distinct machines, not jobs: two running jobs on the same account still give 1. A
        // percent above 0 shows that ffmpeg's progress has come back here, not merely that a
        // process exists.
        auto progressOnBoth = [&] {
            QSet<QString> on;
            for (int row = 0; row < 4; ++row) {
                const QueueJob& job = q->model.List().At(row);
                if (job.state == QueueJob::State::Running && job.percent > 0)
                    on.insert(job.machine);
            }
            return on.size() == 2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(progressOnBoth(), 60000);
        run.StopAll();
        // wait() sees only signals sent after it is called, so this holds only if Finished comes
        // through the event loop and not from inside StopAll().
        QVERIFY(finished.wait(60000));
        // The remote ends get the clean stop from the sequence, after parallel is gone.
        QTRY_VERIFY_WITH_TIMEOUT(FfmpegsOf(m_a).isEmpty() && FfmpegsOf(m_b).isEmpty(), 30000);
        int stopped = 0;
        for (int row = 0; row < 4; ++row) {
            const QueueJob& job = q->model.List().At(row);
            // A job that had not begun goes back to, or stays in, Waiting and must leave no
            // output.
            if (job.state == QueueJob::State::Waiting) {
                QVERIFY(!QFileInfo::exists(q->outputs[row]));
                continue;
            }
            QVERIFY2(job.state == QueueJob::State::Stopped, qPrintable(job.StateSummary()));
            ++stopped;
            // Two ends are allowed for a stopped job: its output came back and has a readable
            // length, or the note says it did not and there is no file. A partial file beside the
            // note fails.
            if (job.stopNote.isEmpty())
                QVERIFY2(Media::Duration(q->outputs[row]) > 0, qPrintable(q->outputs[row]));
            else {
                QCOMPARE(job.stopNote, QStringLiteral("its output was not returned"));
                QVERIFY(job.StateSummary().startsWith("stopped: its output was not returned, on "));
                QVERIFY2(!QFileInfo::exists(q->outputs[row]), qPrintable(q->outputs[row]));
            }
        }
        // The two that ran when Stop all came, and any that parallel had begun since.
        QVERIFY2(stopped >= 2, qPrintable(QString::number(stopped)));
        CheckInputs(*q);
        // The remote end removes a stopped job's copies once its ffmpeg has ended.
        for (const QString& account : {m_a, m_b})
            QTRY_VERIFY2_WITH_TIMEOUT(FilesUnder(m_sshd->Home(account) + "/" + run.WorkFolder()).isEmpty(),
                                      qPrintable(account), 10000);
    }

    void unreachableLoginIsToldAndOthersRun()
    {
        auto q = MakeQueue(3);
        QVERIFY(q);
        MachineRun run(&q->model);
        QSignalSpy status(&run, &MachineRun::Status);
        QVERIFY(RunOn(run, {{"1/" + m_dead, {}}, {"1/" + m_a, {}}}));
        // The list names the login without its "1/" prefix, as job.machine does.
        QCOMPARE(run.Unreachable(), QStringList{m_dead});
        bool told = false;
        // Each entry of the spy is one signal's arguments. The message may come at any point among
        // other status texts, so all of them are searched.
        for (const QList<QVariant>& said : status)
            told = told || said.value(0).toString().contains("Cannot reach " + m_dead);
        QVERIFY2(told, qPrintable(run.OwnOutput()));
        for (int row = 0; row < 3; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary() + "\n" + run.OwnOutput()));
            QCOMPARE(job.machine, m_a);
            QVERIFY(Media::Duration(q->outputs[row]) > 0.8);
        }
        CheckInputs(*q);
        CheckWorkFolders(run);
    }

    void lostMachineLeavesItsJobsToTheOther()
    {
        auto q = MakeQueue(4, 8.0, "libx264 -preset veryslow");
        QVERIFY(q);
        MachineRun run(&q->model);
        QSignalSpy finished(&run, &MachineRun::Finished);
        run.Start({{"1/" + m_a, {}}, {"1/" + m_b, {}}}, m_ffmpeg);
        QVERIFY(run.IsRunning());
        // Machine b takes a job well before the four slow ones are done on a alone:
        // the run's own end bounds the wait, not a time a loaded machine may outlast.
        QTRY_VERIFY_WITH_TIMEOUT(!FfmpegsOf(m_b).isEmpty() || !finished.isEmpty(), 480000);
        QVERIFY2(finished.isEmpty(), "the run ended before machine b ran a job");
        int onB = -1;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int row = 0; row < 4; ++row) {
                const QueueJob& job = q->model.List().At(row);
                if (job.state == QueueJob::State::Running && job.machine == m_b)
                    onB = row;
            }
            return onB >= 0;
        }(), 30000);
        // What the lost job's row says from now on: it follows the retry, not the
        // machine it was on.
        QStringList shown;
        const quint64 lostId = q->model.List().IdAt(onB);
        connect(&q->model, &QAbstractItemModel::dataChanged, this, [&] {
            const int row = q->model.List().RowOf(lostId);
            if (row < 0)
                return;
            const QueueJob& job = q->model.List().At(row);
            const QString state = job.state == QueueJob::State::Running ? QStringLiteral("running")
                                  : job.state == QueueJob::State::Done  ? QStringLiteral("done")
                                                                        : QStringLiteral("other");
            const QString now = state + " on " + job.machine;
            if (shown.isEmpty() || shown.last() != now)
                shown << now;
        });
        // The machine goes: no more logins, and its sessions end.
        const QString keys = m_sshd->Home(m_b) + "/.ssh/authorized_keys";
        QVERIFY(QFile::rename(keys, keys + ".away"));
        for (const QString& pid : ProcessesOf(m_b, "sshd"))
            ::kill(pid.toInt(), SIGKILL);
        const bool ended = finished.wait(240000);
        QFile::rename(keys + ".away", keys);
        QVERIFY(ended);
        for (int row = 0; row < 4; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary() + "\n" + run.OwnOutput()));
            QVERIFY(Media::Duration(q->outputs[row]) > 7.5);
        }
        // The job that was on the lost machine ran again on the other, and its row said
        // so while it ran there.
        QCOMPARE(q->model.List().At(onB).machine, m_a);
        QVERIFY2(shown.contains("running on " + m_a), qPrintable(shown.join(" | ")));
        QVERIFY2(shown.indexOf("running on " + m_a) < shown.indexOf("done on " + m_a), qPrintable(shown.join(" | ")));
        CheckInputs(*q);
        QTRY_VERIFY_WITH_TIMEOUT(FfmpegsOf(m_b).isEmpty(), 30000);
        QVERIFY(FilesUnder(m_sshd->Home(m_a) + "/" + run.WorkFolder()).isEmpty());
        QDir(m_sshd->Home(m_b) + "/" + run.WorkFolder()).removeRecursively();
    }

    void lostTryWaitsAndItsRowFollowsTheRetry()
    {
        // Machine b's ffmpeg tells a header and a progress line, starts another line and
        // goes quiet, as a machine does whose connection broke halfway through a line.
        QTemporaryDir tools(QDir::tempPath() + "/trv-tools-XXXXXX");
        QVERIFY(tools.isValid());
        QFile::setPermissions(tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString halting = tools.filePath("halting-ffmpeg");
        FileBytes::WriteAll(halting,
                            "#!/bin/sh\n"
                            "printf 'Input #0, mov,mp4,m4a,3gp,3g2,mj2, from \\047x.mp4\\047:\n"
                            "  Duration: 00:00:04.00, start: 0.000000, bitrate: 100 kb/s\n"
                            "frame=   25 fps= 25 q=28.0 size=     128kB time=00:00:01.00 bitrate=1000.0kbits/s speed=1x    \r"
                            "frame=   75 fps= 25 q=28.0 size=     384kB time=00:00:03.00 bitr' >&2\n"
                            "exec sleep 600\n");
        QFile::setPermissions(halting, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // Jobs that last their clip's length wherever they run.
        auto q = MakeQueue(2, 4.0, "libx264 -preset ultrafast -vf realtime");
        QVERIFY(q);
        MachineRun run(&q->model);
        QSignalSpy finished(&run, &MachineRun::Finished);
        run.Start({{"1/" + m_a, {}}, {"1/" + m_b, halting}}, m_ffmpeg);
        QVERIFY(run.IsRunning());
        int onB = -1;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int row = 0; row < 2; ++row) {
                const QueueJob& job = q->model.List().At(row);
                if (job.state == QueueJob::State::Running && job.machine == m_b && job.percent > 0)
                    onB = row;
            }
            return onB >= 0 || !finished.isEmpty();
        }(), 240000);
        QVERIFY2(onB >= 0, "the run ended before machine b told its progress");
        QStringList shown;
        const quint64 lostId = q->model.List().IdAt(onB);
        const QString told = q->model.List().At(onB).StateSummary();
        connect(&q->model, &QAbstractItemModel::dataChanged, this, [&] {
            const int row = q->model.List().RowOf(lostId);
            if (row < 0)
                return;
            const QString now = q->model.List().At(row).StateSummary();
            if (shown.isEmpty() || shown.last() != now)
                shown << now;
        });
        // Machine b goes, its half line left unfinished, while a still has its own job.
        const QString keys = m_sshd->Home(m_b) + "/.ssh/authorized_keys";
        QVERIFY(QFile::rename(keys, keys + ".away"));
        for (const QString& pid : ProcessesOf(m_b, "sshd"))
            ::kill(pid.toInt(), SIGKILL);
        const bool ended = finished.wait(240000);
        QFile::rename(keys + ".away", keys);
        for (const QString& pid : ProcessesOf(m_b, "sleep"))
            ::kill(pid.toInt(), SIGKILL);
        QVERIFY(ended);
        const QString said = shown.join(" | ");
        // The row follows the retry on a from its first line: a fresh start there, never
        // b again, and done on a.
        qsizetype onA = -1;
        for (qsizetype i = 0; i < shown.size() && onA < 0; ++i) {
            if (shown[i].endsWith(", on " + m_a))
                onA = i;
        }
        QVERIFY2(onA >= 0, qPrintable(said));
        // Until then it waits: the half line b left is no progress of b's, and the lost
        // try's percent and machine are not told as running.
        const qsizetype waited = shown.indexOf("waiting");
        QVERIFY2(waited >= 0 && waited < onA, qPrintable(said));
        for (qsizetype i = 0; i < waited; ++i)
            QVERIFY2(shown[i] == told, qPrintable(told + " before: " + said));
        for (qsizetype i = waited; i < onA; ++i)
            QVERIFY2(!shown[i].endsWith(", on " + m_b), qPrintable(said));
        QVERIFY2(shown[onA] == "running, on " + m_a, qPrintable(said));
        for (qsizetype i = onA; i < shown.size(); ++i)
            QVERIFY2(!shown[i].endsWith(", on " + m_b), qPrintable(said));
        QVERIFY2(shown.last().startsWith("done, ") && shown.last().endsWith(", on " + m_a), qPrintable(said));
        for (int row = 0; row < 2; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary() + "\n" + run.OwnOutput()));
            QCOMPARE(job.machine, m_a);
            QVERIFY(Media::Duration(q->outputs[row]) > 3.5);
        }
        CheckInputs(*q);
        QVERIFY(FilesUnder(m_sshd->Home(m_a) + "/" + run.WorkFolder()).isEmpty());
        QDir(m_sshd->Home(m_b) + "/" + run.WorkFolder()).removeRecursively();
    }

    void outputThatDidNotComeBackFails()
    {
        auto q = MakeQueue(1);
        QVERIFY(q);
        // Its folder here is a file: the remote ffmpeg writes the copy, rsync cannot bring it back.
        const QString blocker = q->media.filePath("out/blocker");
        FileBytes::WriteAll(blocker, "a file");
        // Replaces the output of the job already queued. No folder can be made at a path where a
        // file stands, so the copy has nowhere to go.
        q->model.SetOutput(0, blocker + "/back.mkv");
        MachineRun run(&q->model);
        QVERIFY(RunOn(run, {{m_a, {}}}));
        const QueueJob& job = q->model.List().At(0);
        QCOMPARE(job.state, QueueJob::State::Failed);
        QVERIFY2(job.cause.startsWith("the output did not come back from " + m_a), qPrintable(job.cause));
        QCOMPARE(FileBytes::ReadAll(blocker), QByteArray("a file"));
        CheckInputs(*q);
        CheckWorkFolders(run);
    }

    void noLoginReachedFailsTheJobsSayingSo()
    {
        auto q = MakeQueue(2);
        QVERIFY(q);
        MachineRun run(&q->model);
        // Even with no login reached the run has to start and then send Finished, since RunOn()
        // gives false otherwise.
        QVERIFY(RunOn(run, {{"1/" + m_dead, {}}}));
        QCOMPARE(run.Unreachable(), QStringList{m_dead});
        for (int row = 0; row < 2; ++row) {
            const QueueJob& job = q->model.List().At(row);
            QCOMPARE(job.state, QueueJob::State::Failed);
            QVERIFY2(job.cause.startsWith("no machine of the list could be reached"), qPrintable(job.cause));
            QVERIFY(!QFileInfo::exists(q->outputs[row]));
        }
        CheckInputs(*q);
    }

    void missingEncoderFailsWithFfmpegsCause()
    {
        auto q = MakeQueue(1, 1.0, "nonesuch_encoder");
        QVERIFY(q);
        MachineRun run(&q->model);
        QVERIFY(RunOn(run, {{m_a, {}}}));
        const QueueJob& job = q->model.List().At(0);
        QCOMPARE(job.state, QueueJob::State::Failed);
        QVERIFY2(job.cause.contains("nonesuch_encoder"), qPrintable(job.cause));
        // With no output there is nothing to bring back either. The cause must be ffmpeg's own
        // message, not that second failure.
        QVERIFY2(!job.cause.contains("rsync"), qPrintable(job.cause));
        QCOMPARE(job.machine, m_a);
        QVERIFY(!QFileInfo::exists(q->outputs[0]));
        CheckWorkFolders(run);
    }

    void missingFfmpegFailsWithACause()
    {
        auto q = MakeQueue(1);
        QVERIFY(q);
        MachineRun run(&q->model);
        // The second value is the path of ffmpeg on that login; the cause has to name this path,
        // so that the user can see which entry is wrong.
        QVERIFY(RunOn(run, {{m_b, "/nowhere/bin/ffmpeg"}}));
        const QueueJob& job = q->model.List().At(0);
        QCOMPARE(job.state, QueueJob::State::Failed);
        QVERIFY2(job.cause.contains("ffmpeg not found") && job.cause.contains("/nowhere/bin/ffmpeg"),
                 qPrintable(job.cause));
        QCOMPARE(job.machine, m_b);
        QVERIFY(!QFileInfo::exists(q->outputs[0]));
        CheckInputs(*q);
    }
};

// The guiless main makes a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMachinesOverSsh)
#include "tst_machines_over_ssh.moc"
