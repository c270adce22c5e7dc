#include <QApplication>

#include <cstdio>

#include "DisplayCheck.h"
#include "ModStart.h"
#include "StartArguments.h"

int main(int argc, char* argv[])
{
    // Read before the window system is touched: --help and --version need no display.
    const StartArguments start = StartArguments::Parse(argc, argv);
    switch (start.action) {
    case StartArguments::Action::Help:
        std::fputs(StartArguments::HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case StartArguments::Action::Version:
        std::fputs(StartArguments::VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case StartArguments::Action::Error:
        std::fprintf(stderr, "trelvano: %s\nTry 'trelvano --help'.\n", start.error.toLocal8Bit().constData());
        return 2;
    case StartArguments::Action::Run:
        break;
    }
    if (Platform::DisplayMissing()) {
        std::fputs("trelvano: no display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return 1;
    }
    // Every argument is the program's own; the toolkit gets none of them (a file
    // named "-style" must not be taken for a toolkit option).
    int toolkitArgc = 1;
    QApplication app(toolkitArgc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(TRELVANO_APP_ID));
    ModStart::Main(start.files);
    return app.exec();
}
