// Start-up and memory at start: the program's entry (bench/startup_app.cpp, run
// from a copy of a program folder whose settings name ffmpeg) against a bare Qt
// window of the same widgets: the main window's widget tree, written by the
// program's probe, built again from plain Qt widgets (bench/startup_bare.cpp), so
// that the difference is what the program does besides making and painting its
// widgets. A window of as many generic widgets is measured too. Each is
// timed from just before the exec to its first frame painted, which the program
// itself reports on the same monotonic clock; the peak resident size is read at
// that moment. Runs come in pairs, the order alternating, and each figure is the
// median of the ratios within the pairs, so that the load of a shared machine,
// which drifts, mostly cancels.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <poll.h>

#include "BenchSupport.h"

using namespace Bench;

namespace {

struct Shown {
    bool ok = false;
    double ms = 0;
    double peakKb = 0;
    int widgets = 0;
    int width = 0;
    int height = 0;
};

Shown RunUntilShown(const QStringList& arguments)
{
    Shown result;
    const long long start = NowNs();
    Child child = SpawnOnPipe(arguments);
    if (child.pid < 0) {
        Fail("cannot start " + arguments.join(' '));
        return result;
    }
    QByteArray output;
    const double deadline = NowMs() + 30000;
    char buffer[4096];
    while (!output.contains("shown ") || !output.mid(output.indexOf("shown ")).contains('\n')) {
        const double left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd p{child.readFd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::read(child.readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, n);
    }
    // The window is closed after its report; the program ends through its shutdown,
    // as after a user's close. One that hangs there is ended, and told of.
    const double exitDeadline = NowMs() + 10000;
    while (NowMs() < exitDeadline) {
        pollfd p{child.readFd, POLLIN, 0};
        if (poll(&p, 1, int(exitDeadline - NowMs())) <= 0)
            continue;
        if (::read(child.readFd, buffer, sizeof buffer) <= 0)
            break;
    }
    ::close(child.readFd);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0 && NowMs() < exitDeadline)
        usleep(1000);
    if (ended != child.pid) {
        Fail(arguments.first() + " did not end within 10 s of closing its window");
        ::kill(child.pid, SIGKILL);
        WaitChild(child.pid);
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(arguments.first() + " did not end cleanly after closing its window");
        return result;
    }

    const qsizetype at = output.indexOf("shown ");
    if (at < 0) {
        Fail("no window shown by " + arguments.first() + "; it printed: " + QString::fromLocal8Bit(output.left(2000)));
        return result;
    }
    const QList<QByteArray> fields = output.mid(at, output.indexOf('\n', at) - at).split(' ');
    if (fields.size() < 6)
        return result;
    result.ok = true;
    result.ms = (fields[1].toLongLong() - start) / 1e6;
    result.peakKb = fields[2].toDouble();
    result.widgets = fields[3].toInt();
    result.width = fields[4].toInt();
    result.height = fields[5].toInt();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;

    QTemporaryDir folder;
    const QString program = folder.path() + "/trelvano";
    if (!PrepareProgramFolder(folder.path(), Ffmpeg())
        || !QFile::copy(BenchDir() + "/startup_app", program)) {
        Fail("cannot prepare the program folder");
        return 1;
    }
    QFile::setPermissions(program, QFile::permissions(BenchDir() + "/startup_app"));
    const QString bare = BenchDir() + "/startup_bare";

    // The first run warms the caches, tells how many widgets the main window holds and
    // writes down its widget tree for the reference to build.
    const QString tree = folder.path() + "/widgets.tree";
    qputenv("TRELVANO_BENCH_TREE", QFile::encodeName(tree));
    const Shown first = RunUntilShown({program});
    qunsetenv("TRELVANO_BENCH_TREE");
    if (!first.ok)
        return 1;
    const QStringList treeArguments{bare, "--tree", tree};
    const QStringList countArguments{bare, QString::number(first.widgets), QString::number(first.width),
                                     QString::number(first.height)};
    const Shown firstTree = RunUntilShown(treeArguments);
    const Shown firstCount = RunUntilShown(countArguments);
    if (!firstTree.ok || !firstCount.ok)
        return 1;
    Note("start-up: main window holds %d widgets at %dx%d; its copy in plain widgets %d; the window of as many "
         "widgets %d",
         first.widgets, first.width, first.height, firstTree.widgets, firstCount.widgets);

    // Pairs against each reference in turn: program, reference, reference, program, ...
    struct Series {
        const QStringList* reference;
        std::vector<double> appMs, refMs, appKb, refKb, timeRatios, memoryRatios;
    } series[2] = {{&treeArguments, {}, {}, {}, {}, {}, {}}, {&countArguments, {}, {}, {}, {}, {}, {}}};
    for (int i = 0; i < runs; ++i) {
        for (Series& s : series) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool appTurn = (turn == 0) == (i % 2 == 0);
                const Shown r = appTurn ? RunUntilShown({program}) : RunUntilShown(*s.reference);
                if (!r.ok)
                    return 1;
                (appTurn ? s.appMs : s.refMs).push_back(r.ms);
                (appTurn ? s.appKb : s.refKb).push_back(r.peakKb);
            }
            s.timeRatios.push_back(s.appMs.back() / s.refMs.back());
            s.memoryRatios.push_back(s.appKb.back() / s.refKb.back());
        }
    }
    const char* names[2] = {"copy of its widgets", "window of as many widgets"};
    for (int k = 0; k < 2; ++k) {
        Note("start-up ms, program:   %s", qPrintable(List(series[k].appMs, 1)));
        Note("start-up ms, %s: %s", names[k], qPrintable(List(series[k].refMs, 1)));
        Note("peak kB, program:   %s", qPrintable(List(series[k].appKb, 0)));
        Note("peak kB, %s: %s", names[k], qPrintable(List(series[k].refKb, 0)));
    }

    const Series& same = series[0];
    const Series& count = series[1];
    Figure(QString("start-up, exec to main window shown [program %1 ms vs a bare window of the same widgets (the "
                   "main window's %2 widgets rebuilt from plain Qt widgets, nothing of the program behind them) "
                   "%3 ms, medians of %4; the figure is the median ratio of the pairs]")
               .arg(Median(same.appMs), 0, 'f', 1)
               .arg(firstTree.widgets)
               .arg(Median(same.refMs), 0, 'f', 1)
               .arg(runs),
           Median(same.timeRatios), 2, "<=", 1.10, "x");
    Figure(QString("start-up against a window of as many widgets of three kinds, all 112x24 in one font "
                   "[program %1 ms vs %2 ms, %3 widgets; for comparison with earlier runs, no target of its own]")
               .arg(Median(count.appMs), 0, 'f', 1)
               .arg(Median(count.refMs), 0, 'f', 1)
               .arg(firstCount.widgets),
           Median(count.timeRatios), 2, "<=", 1.30, "x");
    Figure(QString("memory, peak resident size after start-up [program %1 MiB vs the bare window of the same "
                   "widgets %2 MiB]")
               .arg(Median(same.appKb) / 1024, 0, 'f', 1)
               .arg(Median(same.refKb) / 1024, 0, 'f', 1),
           Median(same.memoryRatios), 2, "<=", 1.3, "x");
    return 0;
}
