// Responsiveness through runs one after another: three flooding children, each
// started by Convert from the event loop once the one before has been reported (as a
// queue starts its next job from the finished signal), nothing waiting on the stack.
// A 10 ms timer in the window records its largest delay over all three runs and the
// gaps between them; the same timer in the idle program is the reference.
#include <QApplication>

#include "AppHarness.h"
#include "TimerProbe.h"

using namespace Bench;

namespace {

constexpr long long FloodBytes = 32LL * 1024 * 1024;
constexpr int Floods = 3;


} // namespace

int main(int argc, char** argv)
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    App app;
    if (!app.Start())
        return 1;
    AppState::ConverterPath() = HelperPath("child_helper") + " flood " + QString::number(FloodBytes) + " args";

    TimerProbe probe;
    probe.Start();
    Spin(1000);
    const double idleDelay = probe.Stop();

    std::vector<double> delays;
    for (int round = 0; round < rounds; ++round) {
        int left = Floods;
        bool over = false;
        const double start = NowMs();
        auto next = QObject::connect(app.converter, &Converter::Converted, app.window, [&] {
            if (--left > 0)
                QTimer::singleShot(0, app.convert, &QAbstractButton::click);
            else
                over = true;
        });
        probe.Start();
        app.convert->click();
        while (!over)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        delays.push_back(probe.Stop());
        QObject::disconnect(next);
        Note("round %d: %d floods of %lld MiB in %.0f ms, largest timer delay %.1f ms", round + 1, Floods,
             FloodBytes / 1048576, NowMs() - start, delays.back());
        if (!app.CheckNoMessages("three floods"))
            return 1;
    }
    Figure(QString("largest delay of a 10 ms timer through %1 flooding runs one after another, each started from "
                   "the end of the one before [idle program %2 ms; worst of %3 rounds: %4]")
               .arg(Floods)
               .arg(idleDelay, 0, 'f', 1)
               .arg(rounds)
               .arg(List(delays, 1)),
           Max(delays), 1, "<=", 10, "ms");
    return 0;
}
