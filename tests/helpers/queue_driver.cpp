// queue_driver: the program itself, started the way main() starts it, with a test
// pressing Start in its queue window. Copy it into a program folder of its own (the
// program's folder is the one of the executable) and start it under
// QT_QPA_PLATFORM=offscreen.
//
// Usage: queue_driver start
//   once the main window is up, shows the queue window and presses its Start; then
//   runs as the program does until it is ended from outside
// Usage: queue_driver pause N
//   as start, and presses Pause once N jobs run, each past a fifth of its length
//
// It prints "driver <pid>\n" on stdout when it starts.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "AppFixture.h"
#include "ModStart.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"
#include "frmVideoConvert.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool pause = mode == QLatin1String("pause");
    const int pauseAt = pause && argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode != QLatin1String("start") && (!pause || pauseAt < 1)) {
        std::fprintf(stderr, "queue_driver: unknown mode\n");
        return 2;
    }
    std::printf("driver %d\n", int(::getpid()));
    std::fflush(stdout);

    ModStart::Main();
    QTimer::singleShot(0, &app, [] {
        frmVideoConvert* window = AppFixture::MainWindow();
        if (!window || !window->Queue())
            return;
        window->Queue()->Present();
        if (auto* start = window->Queue()->findChild<QPushButton*>(QStringLiteral("cmdStart")))
            start->click();
    });
    if (pause) {
        auto* poll = new QTimer(&app);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, &app, [poll, pauseAt] {
            frmVideoConvert* window = AppFixture::MainWindow();
            if (!window || !window->Queue())
                return;
            QueueWindow* queue = window->Queue();
            const QList<int> rows = queue->Runner()->RunningRows();
            if (rows.size() < pauseAt)
                return;
            for (int row : rows) {
                if (queue->Model()->List().At(row).percent < 20)
                    return;
            }
            poll->stop();
            if (auto* button = queue->findChild<QPushButton*>(QStringLiteral("cmdPause")))
                button->click();
        });
        poll->start();
    }
    return app.exec();
}
