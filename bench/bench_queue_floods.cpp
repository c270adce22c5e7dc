// Responsiveness through a queue: three jobs whose converter floods its output, started
// with the queue window's Start; the queue starts each job from the end of the one
// before. A 10 ms timer in the program records its largest delay over the whole queue;
// the same timer in the idle program is the reference.
#include <QApplication>
#include <QPushButton>

#include "AppHarness.h"
#include "TimerProbe.h"
#include "ConverterRun.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"

using namespace Bench;

namespace {

constexpr long long FloodBytes = 32LL * 1024 * 1024;
constexpr int Jobs = 3;


QueueWindow* FindQueue()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* queue = qobject_cast<QueueWindow*>(w))
            return queue;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    App app;
    if (!app.Start())
        return 1;
    // The queue is made when first used, as a user's click on Queue does.
    if (auto* button = app.window->findChild<QPushButton*>("cmdQueue"))
        button->click();
    QueueWindow* queue = FindQueue();
    auto* start = queue ? queue->findChild<QPushButton*>("cmdStart") : nullptr;
    if (!start) {
        Fail("no queue window with its Start button");
        return 1;
    }
    queue->Present();
    AppState::ConverterPath() = HelperPath("child_helper") + " flood " + QString::number(FloodBytes) + " args";
    app.input->setFileName(app.folder.filePath("in.avi"));
    app.output->setFileName(app.folder.filePath("out.mkv"));

    TimerProbe probe;
    probe.Start();
    Spin(1000);
    const double idleDelay = probe.Stop();

    std::vector<double> delays;
    for (int round = 0; round < rounds; ++round) {
        queue->Model()->ClearFinished();
        for (int i = 0; i < Jobs; ++i)
            queue->AddCurrent();
        if (queue->Model()->rowCount() != Jobs) {
            Fail(QString("the queue holds %1 jobs, not %2").arg(queue->Model()->rowCount()).arg(Jobs));
            return 1;
        }
        bool over = false;
        auto finished = QObject::connect(queue->Runner(), &QueueRunner::Finished, app.window, [&] { over = true; });
        const double begin = NowMs();
        probe.Start();
        start->click();
        while (!over)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        delays.push_back(probe.Stop());
        QObject::disconnect(finished);
        Note("round %d: a queue of %d floods of %lld MiB in %.0f ms, largest timer delay %.1f ms", round + 1, Jobs,
             FloodBytes / 1048576, NowMs() - begin, delays.back());
        if (!app.CheckNoMessages("queue floods"))
            return 1;
    }
    Figure(QString("largest delay of a 10 ms timer through a queue of %1 flooding jobs [idle program %2 ms; worst of "
                   "%3 rounds: %4]")
               .arg(Jobs)
               .arg(idleDelay, 0, 'f', 1)
               .arg(rounds)
               .arg(List(delays, 1)),
           Max(delays), 1, "<=", 10, "ms");
    return 0;
}
