#include <QApplication>

#include "ModStart.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ModStart::Main();
    return app.exec();
}
