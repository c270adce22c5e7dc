// Start-up and memory at start: the program's entry (bench/startup_app.cpp, run
// from a copy of a program folder whose settings name ffmpeg) against a bare Qt
// window holding the same number of widgets (bench/startup_bare.cpp). Each is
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
    ::kill(child.pid, SIGKILL);
    ::close(child.readFd);
    WaitChild(child.pid);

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

    // The first run warms the caches and tells how many widgets the main window holds.
    const Shown first = RunUntilShown({program});
    if (!first.ok)
        return 1;
    const QStringList bareArguments{bare, QString::number(first.widgets), QString::number(first.width),
                                    QString::number(first.height)};
    const Shown firstBare = RunUntilShown(bareArguments);
    if (!firstBare.ok)
        return 1;
    Note("start-up: main window holds %d widgets at %dx%d; bare window %d widgets", first.widgets,
         first.width, first.height, firstBare.widgets);

    std::vector<double> appMs, bareMs, appKb, bareKb, timeRatios, memoryRatios;
    for (int i = 0; i < runs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool appTurn = (turn == 0) == (i % 2 == 0);
            const Shown s = appTurn ? RunUntilShown({program}) : RunUntilShown(bareArguments);
            if (!s.ok)
                return 1;
            (appTurn ? appMs : bareMs).push_back(s.ms);
            (appTurn ? appKb : bareKb).push_back(s.peakKb);
        }
        timeRatios.push_back(appMs.back() / bareMs.back());
        memoryRatios.push_back(appKb.back() / bareKb.back());
    }
    Note("start-up ms, program: %s", qPrintable(List(appMs, 1)));
    Note("start-up ms, bare:    %s", qPrintable(List(bareMs, 1)));
    Note("peak kB, program: %s", qPrintable(List(appKb, 0)));
    Note("peak kB, bare:    %s", qPrintable(List(bareKb, 0)));

    const double app_ = Median(appMs), bare_ = Median(bareMs);
    Figure(QString("start-up, exec to main window shown [program %1 ms vs bare window of %2 widgets %3 ms, "
                   "medians of %4; the figure is the median ratio of the pairs]")
               .arg(app_, 0, 'f', 1).arg(first.widgets).arg(bare_, 0, 'f', 1).arg(runs),
           Median(timeRatios), 2, "<=", 1.3, "x");
    const double appPeak = Median(appKb) / 1024, barePeak = Median(bareKb) / 1024;
    Figure(QString("memory, peak resident size after start-up [program %1 MiB vs bare window %2 MiB]")
               .arg(appPeak, 0, 'f', 1).arg(barePeak, 0, 'f', 1),
           Median(memoryRatios), 2, "<=", 1.3, "x");
    return 0;
}
