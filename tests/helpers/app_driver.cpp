// app_driver: the program itself, started the way main() starts it, with a test
// pressing its buttons. Copy it into a program folder of its own (the program's
// folder is the one of the executable) and start it under QT_QPA_PLATFORM=offscreen.
//
// Usage: app_driver MODE
//   convert             once the main window is up, presses Convert and then runs
//                       as the program does until it is ended from outside
//   convert-then-close  presses Convert; once the file named by TRELVANO_DRIVER_GO
//                       exists (the test has seen the converter running), closes the
//                       main window, which ends the program through its normal
//                       shutdown
//   convert-then-stop   presses Convert; once that file exists, presses Stop, and
//                       closes the main window when the run is over
//
// It prints "driver <pid>\n" on stdout when it starts.

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "AppFixture.h"
#include "Converter.h"
#include "ConverterRun.h"
#include "ModStart.h"
#include "frmVideoConvert.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != QLatin1String("convert") && mode != QLatin1String("convert-then-close")
        && mode != QLatin1String("convert-then-stop")) {
        std::fprintf(stderr, "app_driver: unknown mode\n");
        return 2;
    }
    std::printf("driver %d\n", int(::getpid()));
    std::fflush(stdout);

    ModStart::Main();

    const bool stop = mode == QLatin1String("convert-then-stop");
    if (stop || mode == QLatin1String("convert-then-close")) {
        // Fires while the child runs: the window is closed, or Stop pressed.
        const QString go = qEnvironmentVariable("TRELVANO_DRIVER_GO");
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, go, stop] {
            if (go.isEmpty() || !QFileInfo::exists(go))
                return;
            poll->stop();
            frmVideoConvert* window = AppFixture::MainWindow();
            if (window && stop)
                window->findChild<QPushButton*>(QStringLiteral("CmdStopConvert"))->click();
            else if (window)
                window->close();
        });
        poll->start(20);
    }
    QTimer::singleShot(0, &app, [stop] {
        if (frmVideoConvert* window = AppFixture::MainWindow()) {
            // The click returns at once; the window closes once the run is over.
            if (stop)
                QObject::connect(AppFixture::PartsOf(window).converter->Run(), &ConverterRun::Finished, window,
                                 [window] { window->close(); });
            if (auto* convert = window->findChild<QPushButton*>(QStringLiteral("CmdConvert")))
                convert->click();
        }
    });
    return app.exec();
}
