// Several queue jobs at once: 16 audio jobs of 5 minutes of audio each, run by the
// program's queue at "Auto", against GNU parallel running the same 16 command lines
// with the same -j, in alternating pairs; the same queue at 1 job at once for the
// speed-up; the most that ran at once at Auto (as many as there are cores: audio jobs
// do not fill the machine); and the largest delay of a 10 ms timer in the window while
// 4 run at once. Pinned (taskset -c 0-2) the program counts the cores it may use.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "AppHarness.h"
#include "TimerProbe.h"
#include "JobCommand.h"
#include "JobsAtOnce.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"
#include "ShellQuote.h"
#include "frmVideoConvert.h"

using namespace Bench;

namespace {

// Also the count RunQueue expects back as done and the number of files RunParallel looks for, so
// both sides are held to the same total.
constexpr int Jobs = 16;


// The number is padded to two digits with zeros: i = 3 gives out03.mp3, i = 15 gives out15.mp3.
// Both sides write to these same names, so their runs must never overlap.
QString Output(const QString& folder, int i)
{
    return folder + QStringLiteral("/out%1.mp3").arg(i, 2, 10, QChar(u'0'));
}

void RemoveOutputs(const QString& folder)
{
    for (int i = 0; i < Jobs; ++i)
        QFile::remove(Output(folder, i));
}

QList<QueueJob> MakeJobs(const QString& input, const QString& folder)
{
    QList<QueueJob> jobs;
    // The values are positional and must follow the order of QueueJob's members. The jobs differ
    // in their output alone.
    for (int i = 0; i < Jobs; ++i)
        jobs << QueueJob({input, Output(folder, i), "-1", "-1", "", "", "", "", "", "128", "", "libmp3lame"});
    return jobs;
}

// The queue's run of the jobs at the setting: ms from Start to Finished; -1 when a job
// did not end done.
double RunQueue(QueueWindow* queue, const QList<QueueJob>& jobs, int setting, const QString& folder,
                TimerProbe* probe = nullptr, double* delay = nullptr, int* most = nullptr)
{
    RemoveOutputs(folder);
    QueueModel* model = queue->Model();
    // The last run's jobs all ended done, so that clearing the finished ones empties it.
    model->ClearFinished();
    if (model->rowCount() > 0)
        return -1;
    for (const QueueJob& job : jobs)
        model->AddJob(job);
    QueueRunner* runner = queue->Runner();
    runner->SetJobsAtOnce(setting);
    bool over = false;
    int done = 0;
    auto connection = QObject::connect(runner, &QueueRunner::Finished, queue, [&](int d, int, int) {
        done = d;
        over = true;
    });
    auto started = QObject::connect(runner, &QueueRunner::JobStarted, queue, [&] {
        if (most)
            *most = std::max(*most, int(runner->RunningRows().size()));
    });
    if (probe)
        probe->Start();
    const double start = NowMs();
    runner->Start();
    while (!over)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = NowMs() - start;
    if (probe && delay)
        *delay = probe->Stop();
    QObject::disconnect(connection);
    QObject::disconnect(started);
    return done == Jobs ? ms : -1;
}

// GNU parallel running the same command lines, quoted for its shell.
double RunParallel(const QList<QueueJob>& jobs, int count, const QString& folder)
{
    RemoveOutputs(folder);
    QByteArray lines;
    for (const QueueJob& job : jobs) {
        QStringList quoted;
        // Each line goes through a shell, which would split an unquoted path at a space. Words
        // gets the converter path set in main.
        for (const QString& word : JobCommand::Words(job, AppState::ConverterPath()))
            quoted << ShellQuote::Quote(word);
        lines += quoted.join(u' ').toUtf8() + '\n';
    }
    QProcess parallel;
    // Error output is merged in, so the failure message below can show it.
    parallel.setProcessChannelMode(QProcess::MergedChannels);
    // The clock starts before the process does: the start-up of parallel is part of its time.
    const double start = NowMs();
    // With no command given, parallel takes each line of its standard input as a whole command.
    parallel.start(QStringLiteral("parallel"), {"--will-cite", "-j", QString::number(count)});
    if (!parallel.waitForStarted(10000))
        return -1;
    parallel.write(lines);
    // The end of input tells parallel that no more jobs follow; without it the wait below would
    // not end.
    parallel.closeWriteChannel();
    // -1 lifts the default limit of 30 seconds.
    parallel.waitForFinished(-1);
    const double ms = NowMs() - start;
    if (parallel.exitStatus() != QProcess::NormalExit || parallel.exitCode() != 0) {
        Fail("parallel: " + QString::fromUtf8(parallel.readAll().right(400)));
        return -1;
    }
    // The outputs were removed at the start, so a file found here comes from this run.
    for (int i = 0; i < Jobs; ++i)
        if (!QFile::exists(Output(folder, i)))
            return -1;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    App app;
    if (!app.Start())
        return 1;
    auto* window = qobject_cast<frmVideoConvert*>(app.window);
    if (!window || !window->Queue()) {
        Fail("no queue window");
        return 1;
    }
    QueueWindow* queue = window->Queue();
    AppState::ConverterPath() = Ffmpeg();

    const QString input = BenchDir() + "/queue-sine-5min.wav";
    if (!QFile::exists(input)) {
        QProcess make;
        make.start(Ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=300",
                              "-ac", "2", input});
        if (!make.waitForFinished(120000) || make.exitCode() != 0) {
            Fail("cannot make the 5-minute input");
            return 1;
        }
    }
    const QString folder = BenchDir() + "/queue-parallel";
    QDir().mkpath(folder);
    const QList<QueueJob> jobs = MakeJobs(input, folder);
    const int autoCount = JobsAtOnce::LimitFor(JobsAtOnce::Auto, jobs.first(), queue->Runner()->Cores());
    Note("Auto runs %d at once on %d cores", autoCount, queue->Runner()->Cores());

    std::vector<double> program, reference, ratios;
    int most = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        // Alternating: program first in even pairs, GNU parallel first in odd ones.
        double p = 0;
        double r = 0;
        if (pair % 2 == 0) {
            p = RunQueue(queue, jobs, JobsAtOnce::Auto, folder, nullptr, nullptr, &most);
            r = RunParallel(jobs, autoCount, folder);
        } else {
            r = RunParallel(jobs, autoCount, folder);
            p = RunQueue(queue, jobs, JobsAtOnce::Auto, folder, nullptr, nullptr, &most);
        }
        if (p < 0 || r < 0) {
            Fail("a run failed");
            return 1;
        }
        program.push_back(p);
        reference.push_back(r);
        ratios.push_back(p / r);
        Note("pair %d: queue %.0f ms, GNU parallel %.0f ms, ratio %.3f", pair + 1, p, r, p / r);
    }
    std::vector<double> single;
    for (int i = 0; i < 2; ++i) {
        const double s = RunQueue(queue, jobs, 1, folder);
        if (s < 0) {
            Fail("a run at 1 job at once failed");
            return 1;
        }
        single.push_back(s);
        Note("1 at once: %.0f ms", s);
    }
    TimerProbe probe;
    probe.Start();
    Spin(1000);
    const double idleDelay = probe.Stop();
    double delay = 0;
    if (RunQueue(queue, jobs, 4, folder, &probe, &delay) < 0) {
        Fail("the run at 4 at once failed");
        return 1;
    }
    RemoveOutputs(folder);
    if (!app.CheckNoMessages("queue parallel"))
        return 1;

    Figure(QString("%1 audio jobs of 5 min at Auto (%2 at once) against GNU parallel -j %2 [queue median %3 ms, "
                   "parallel median %4 ms; ratios %5]")
               .arg(Jobs)
               .arg(autoCount)
               .arg(Median(program), 0, 'f', 0)
               .arg(Median(reference), 0, 'f', 0)
               .arg(List(ratios, 3)),
           Median(ratios), 3, "<=", 1.05);
    Figure(QString("most audio jobs running at once at Auto on %1 cores").arg(queue->Runner()->Cores()), most, 0,
           "==", queue->Runner()->Cores());
    Figure(QString("speed-up of Auto (%1 at once) over 1 job at once for %2 audio jobs [1 at once median %3 ms]")
               .arg(autoCount)
               .arg(Jobs)
               .arg(Median(single), 0, 'f', 0),
           Median(single) / Median(program), 2, ">=", 2);
    Figure(QString("largest delay of a 10 ms timer in the window while 4 queue jobs run at once [idle program %1 ms]")
               .arg(idleDelay, 0, 'f', 1),
           delay, 1, "<", 10, "ms");
    return 0;
}
