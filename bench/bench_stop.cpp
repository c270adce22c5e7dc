// Stop latency: from the click on Stop to the child reaped (gone from the process
// table), with a silent child and with one flooding its pipe. The click comes from
// a timer while the run is under way, as a user's would; a watcher thread sees the
// child's /proc entry vanish, which happens only once it has been reaped.
#include <QApplication>
#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <thread>

#include "AppHarness.h"

using namespace Bench;

namespace {

int ParentOf(const QString& dir)
{
    QFile stat(dir + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 2 ? -1 : fields[1].toInt();
}

// The running child_helper that this process started: the child of its watchdog,
// which is a child of this process.
pid_t FindChildHelper()
{
    const int self = getpid();
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool numeric = false;
        const int pid = it.fileName().toInt(&numeric);
        if (!numeric || !QFile::symLinkTarget(dir + "/exe").endsWith("/child_helper"))
            continue;
        const int parent = ParentOf(dir);
        if (parent == self || (parent > 0 && ParentOf(QStringLiteral("/proc/%1").arg(parent)) == self))
            return pid;
    }
    return -1;
}

struct Stopped {
    bool ok = false;
    double reapedMs = 0;    // Stop click to child reaped
    double convertedMs = 0; // Stop click to the run's end reported
};

Stopped StopOnce(App& app)
{
    Stopped result;
    std::atomic<long long> gone{0};
    std::atomic<bool> giveUp{false};
    std::thread watcher;
    long long clicked = 0;
    pid_t pid = -1;
    QTimer::singleShot(200, [&] {
        pid = FindChildHelper();
        if (pid < 0)
            return;
        watcher = std::thread([&gone, &giveUp, pid] {
            while (ProcessExists(pid) && !giveUp)
                usleep(20);
            gone = NowNs();
        });
        clicked = NowNs();
        app.stop->click();
    });
    long long converted = 0;
    auto connection = QObject::connect(app.converter, &Converter::Converted, [&] { converted = NowNs(); });
    app.ClickAndAwait(app.convert);
    QObject::disconnect(connection);
    if (pid < 0) {
        Fail("the child was not found running");
        return result;
    }
    const double deadline = NowMs() + 5000;
    while (!gone && NowMs() < deadline)
        Spin(5);
    giveUp = true;
    watcher.join();
    if (ProcessExists(pid)) {
        Fail("the child was still there 5 s after Stop");
        return result;
    }
    result.ok = true;
    result.reapedMs = (gone - clicked) / 1e6;
    result.convertedMs = (converted - clicked) / 1e6;
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;

    App app;
    if (!app.Start())
        return 1;
    app.input->setFileName(app.folder.path() + "/input.avi");
    app.output->setFileName(app.folder.path() + "/output.avi");

    const struct {
        const char* name;
        const char* actions;
    } kinds[] = {{"silent", " silent 60 args"}, {"flooding", " flood 1000000000000 args"}};
    for (const auto& kind : kinds) {
        AppState::ConverterPath() = HelperPath("child_helper") + kind.actions;
        std::vector<double> reaped, converted;
        for (int i = 0; i < runs; ++i) {
            const Stopped s = StopOnce(app);
            if (!s.ok || !app.CheckNoMessages(kind.name))
                return 1;
            reaped.push_back(s.reapedMs);
            converted.push_back(s.convertedMs);
        }
        Note("stop, %s child: reaped after %s ms; run ended after %s ms", kind.name, qPrintable(List(reaped, 2)),
             qPrintable(List(converted, 2)));
        Figure(QString("stop latency, %1 child, Stop click to child reaped [absolute, median of %2; run ended "
                       "after %3 ms]")
                   .arg(kind.name)
                   .arg(runs)
                   .arg(Median(converted), 0, 'f', 2),
               Median(reaped), 2, "<=", 5, "ms");
    }
    return 0;
}
