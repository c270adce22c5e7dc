// The program's own entry, as in src/main.cpp, with a probe that reports when the
// main window is first on screen. Run from a copy of the program folder.
#include <QApplication>

#include "ModStart.h"
#include "ShownProbe.h"

int main(int argc, char* argv[])
{
    Bench::DefaultToOffscreen();
    QApplication app(argc, argv);
    ShownProbe probe("frmVideoConvert");
    ModStart::Main();
    return app.exec();
}
