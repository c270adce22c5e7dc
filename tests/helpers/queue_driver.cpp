// queue_driver: the program itself, started the way main() starts it, with a test
// pressing Start in its queue window. Copy it into a program folder of its own (the
// program's folder is the one of the executable) and start it under
// QT_QPA_PLATFORM=offscreen.
//
// Usage: queue_driver start
//   once the main window is up, shows the queue window and presses its Start; then
//   runs as the program does until it is ended from outside
//
// It prints "driver <pid>\n" on stdout when it starts.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "AppFixture.h"
#include "ModStart.h"
#include "QueueWindow.h"
#include "frmVideoConvert.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != QLatin1String("start")) {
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
    return app.exec();
}
