// Log throughput, responsiveness and memory growth under a flood of output.
//
// A child prints 64 MiB of ffmpeg-like progress lines as fast as it can. The
// reference reads it with a bare 256-byte read loop; the program reads the same
// child, started by a click on Convert, through the runner, the converter and the
// main window's handlers, its window shown (offscreen). Runs come in pairs, and the
// throughput figure is the median of the ratios within the pairs. During
// every run of the program a 10 ms timer records its largest delay, compared with
// the same timer in the idle program. The peak resident size is measured over the
// first run of the program, per byte the child printed. After every run the log
// pane must hold exactly the last 60000 characters of what was collected, checked
// against the bytes the reference loop read from the same child.
#include <QApplication>

#include "AppHarness.h"
#include "Desktop.h"
#include "LogPane.h"

#include <QTextDocument>

using namespace Bench;

namespace {

constexpr long long FloodBytes = 64LL * 1024 * 1024;
constexpr int PaneCharacters = 60000;

class TimerProbe {
public:
    TimerProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = NowMs();
            if (now - m_last > m_maxGap) {
                m_maxGap = now - m_last;
                m_maxAt = m_last - m_start;
            }
            m_last = now;
        });
    }
    void Start()
    {
        m_maxGap = 0;
        m_maxAt = 0;
        m_start = m_last = NowMs();
        m_timer.start();
    }
    // Largest delay past the 10 ms, the wait since the last tick included.
    double Stop()
    {
        const double now = NowMs();
        if (now - m_last > m_maxGap) {
            m_maxGap = now - m_last;
            m_maxAt = m_last - m_start;
        }
        m_timer.stop();
        return std::max(0.0, m_maxGap - 10);
    }

    // When the largest delay began, in ms from the start.
    double MaxAt() const { return m_maxAt; }

private:
    QTimer m_timer;
    double m_start = 0;
    double m_maxAt = 0;
    double m_last = 0;
    double m_maxGap = 0;
};

struct Reference {
    double mbps = 0;
    long long bytes = 0;
    QByteArray tail;
};

Reference BareReadLoop(const QStringList& arguments)
{
    Reference r;
    const double start = NowMs();
    Child child = SpawnOnPipe(arguments);
    if (child.pid < 0)
        return r;
    r.bytes = DrainPipe(child.readFd, 256, &r.tail, 2 * PaneCharacters);
    ::close(child.readFd);
    WaitChild(child.pid);
    r.mbps = r.bytes / 1e6 / ((NowMs() - start) / 1e3);
    return r;
}

QString ExpectedPane(const QByteArray& tail)
{
    QString text = QString::fromUtf8(tail);
    text.replace("\r", "\r\n");
    text += "\r\n" + QString(80, '=') + "\r\n";
    return text.right(PaneCharacters);
}

struct Peer {
    bool ok = false;
    double mbps = 0;
    double delayMs = 0;
    double growthPerByte = -1;
};

// The peer baseline (bench/peer_qprocess) fed the same child; it times itself from
// QProcess::start to finished.
Peer PeerRun(const QStringList& arguments)
{
    Peer p;
    Child child = SpawnOnPipe(QStringList{BenchDir() + "/peer_qprocess"} + arguments);
    if (child.pid < 0)
        return p;
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(child.readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, n);
    }
    ::close(child.readFd);
    WaitChild(child.pid);
    const qsizetype at = output.indexOf("peer ");
    if (at < 0) {
        Fail("the peer printed no result: " + QString::fromLocal8Bit(output.left(2000)));
        return p;
    }
    const QList<QByteArray> f = output.mid(at, output.indexOf('\n', at) - at).split(' ');
    if (f.size() < 5 || f[1].toLongLong() < FloodBytes || f[2].toDouble() <= 0)
        return p;
    p.ok = true;
    p.mbps = f[1].toDouble() / 1e6 / (f[2].toDouble() / 1e3);
    p.delayMs = f[3].toDouble();
    if (f[4].toLongLong() >= 0)
        p.growthPerByte = f[4].toDouble() * 1024.0 / f[1].toDouble();
    return p;
}

} // namespace

int main(int argc, char* argv[])
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    // "bench_flood RUNS program" runs the program's floods alone, for a profiler.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const bool programOnly = argc > 2 && std::strcmp(argv[2], "program") == 0;

    App app;
    if (!app.Start())
        return 1;
    app.input->setFileName(app.folder.path() + "/input.avi");
    app.output->setFileName(app.folder.path() + "/output.avi");
    // The converter is the flooding child; "args" lets it take the rest of the
    // command line the converter builds without complaint.
    AppState::ConverterPath() = HelperPath("child_helper") + " flood " + QString::number(FloodBytes) + " args";
    const QString commandLine = app.converter->BuildCommandLine(0);
    const QStringList arguments = Platform::SplitCommandLine(commandLine);

    QString lastConverted;
    double lastProgress = 0, convertedHandled = 0;
    QObject::connect(app.converter, &Converter::Converted, [&](const QString& sOutput) {
        convertedHandled = NowMs(); // after the window's own handler, connected first
        lastConverted = sOutput.right(PaneCharacters);
    });
    QObject::connect(app.converter, &Converter::Progress, [&] { lastProgress = NowMs(); });

    TimerProbe probe;
    probe.Start();
    Spin(1000);
    const double idleDelay = probe.Stop();

    std::vector<double> refMbps, appMbps, peerMbps, peerDelays, peerGrowth, ratios, peerRatios, delays;
    double growthPerByte = -1;
    long long bytes = 0;
    bool paneExact = true;
    if (programOnly) {
        for (int i = 0; i < runs; ++i) {
            const double start = NowMs();
            app.ClickAndAwait(app.convert);
            Note("program run %d: %.1f MB/s", i + 1, FloodBytes / 1e6 / ((NowMs() - start) / 1e3));
        }
        return app.CheckNoMessages("flood") ? 0 : 1;
    }
    for (int i = 0; i < runs; ++i) {
        // The peer runs before the program in even rounds, after it in odd ones.
        Peer peer;
        const auto runPeer = [&] {
            peer = PeerRun(arguments);
            if (!peer.ok)
                return false;
            peerMbps.push_back(peer.mbps);
            peerDelays.push_back(peer.delayMs);
            if (peer.growthPerByte >= 0)
                peerGrowth.push_back(peer.growthPerByte);
            return true;
        };
        if (i % 2 == 0 && !runPeer()) {
            Fail("the peer baseline failed");
            return 1;
        }
        const Reference ref = BareReadLoop(arguments);
        if (ref.bytes < FloodBytes) {
            Fail("the reference loop read only " + QString::number(ref.bytes) + " bytes");
            return 1;
        }
        bytes = ref.bytes;
        refMbps.push_back(ref.mbps);

        const long rssBefore = RssKb();
        const bool peakReset = i == 0 && ResetPeakRss();
        probe.Start();
        const double start = NowMs();
        app.ClickAndAwait(app.convert); // returns once Converted has been handled
        const double end = NowMs();
        const double seconds = (end - start) / 1e3;
        delays.push_back(probe.Stop());
        appMbps.push_back(bytes / 1e6 / seconds);
        ratios.push_back(appMbps.back() / ref.mbps);
        if (i % 2 == 1 && !runPeer()) {
            Fail("the peer baseline failed");
            return 1;
        }
        peerRatios.push_back(appMbps.back() / peer.mbps);
        if (i == 0) {
            const long peak = PeakRssKb();
            if (peakReset)
                growthPerByte = (peak - rssBefore) * 1024.0 / double(bytes);
            Note("memory: resident %ld kB before the first run, peak %ld kB during it%s", rssBefore, peak,
                 peakReset ? "" : " (peak could not be reset; growth not measured)");
        }
        if (!app.CheckNoMessages("flood"))
            return 1;

        Spin(50); // a deferred repaint, if any, has happened
        const QString pane = app.PaneText();
        const QString expected = ExpectedPane(ref.tail);
        // What the document holds (the drawn lines) and where the caret is, not only the text kept.
        auto* plain = qobject_cast<QPlainTextEdit*>(app.pane);
        const bool drawn = plain && plain->toPlainText() == LogPane::ForDisplay(expected);
        const bool caretAtEnd = plain && plain->textCursor().position() == plain->document()->characterCount() - 1;
        const bool exact =
            pane.size() == PaneCharacters && pane == expected && lastConverted == expected && drawn && caretAtEnd;
        if (!exact)
            Note("log pane after run %d: %lld characters, %s the last %d of the child's output; the "
                 "converter's last text %s; the document %s; the caret %s",
                 i + 1, (long long)pane.size(), pane == expected ? "equal to" : "NOT equal to", PaneCharacters,
                 lastConverted == expected ? "matches" : "does NOT match", drawn ? "matches" : "does NOT match",
                 caretAtEnd ? "at the end" : "NOT at the end");
        paneExact = paneExact && exact;
        Note("run %d: bare read loop %.1f MB/s, program %.1f MB/s (%.0f ms), largest timer delay %.1f ms from "
             "%.0f ms on; peer %.1f MB/s, its largest timer delay %.1f ms",
             i + 1, ref.mbps, appMbps.back(), seconds * 1e3, delays.back(), probe.MaxAt(), peer.mbps, peer.delayMs);
        Note("run %d: from the last Progress to Converted handled %.1f ms, to the click's return %.1f ms", i + 1,
             convertedHandled - lastProgress, end - lastProgress);
    }
    const double ref = Median(refMbps), prog = Median(appMbps);
    Figure(QString("log throughput / bare 256-byte read loop, 64 MiB flood through runner, converter and shown "
                   "window [program %1 MB/s vs bare read loop %2 MB/s, medians of %3; the figure is the median "
                   "ratio of the pairs]")
               .arg(prog, 0, 'f', 1).arg(ref, 0, 'f', 1).arg(runs),
           Median(ratios), 3, ">=", 0.60);
    Figure(QString("log throughput / QProcess peer (bench/peer_qprocess: insertPlainText and a regular expression "
                   "per chunk), the same flood [program %1 MB/s vs peer %2 MB/s; the peer's largest timer delay "
                   "%3 ms, its resident growth %4 bytes/byte; medians of %5 pairs]")
               .arg(prog, 0, 'f', 1)
               .arg(Median(peerMbps), 0, 'f', 1)
               .arg(Median(peerDelays), 0, 'f', 1)
               .arg(peerGrowth.empty() ? QString("unmeasured") : QString::number(Median(peerGrowth), 'f', 2))
               .arg(runs),
           Median(peerRatios), 2, ">=", 4);
    Figure(QString("log pane after every flood holds exactly the last 60000 characters collected, caret at the "
                   "end [%1 floods; 1 yes, 0 no]")
               .arg(runs),
           paneExact ? 1 : 0, 0, ">=", 1);
    Figure(QString("largest delay of a 10 ms timer during the flood [idle program %1 ms, median of %2 runs: %3]")
               .arg(idleDelay, 0, 'f', 1).arg(runs).arg(List(delays, 1)),
           Median(delays), 1, "<=", 10, "ms");
    if (growthPerByte >= 0)
        Figure(QString("memory growth per byte of child output, peak resident over the first %1 MiB flood [bare "
                       "read loop: a fixed 256-byte buffer]")
                   .arg(bytes / 1048576),
               growthPerByte, 3, "<=", 0.2, "bytes/byte");
    else
        Fail("the peak resident size could not be reset: memory growth not measured");
    return 0;
}
