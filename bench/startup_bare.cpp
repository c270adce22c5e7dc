// The start-up reference: a bare Qt window holding as many widgets as the main
// window (counted the same way, every descendant widget), of the same size.
// Usage: startup_bare <widgets> <width> <height>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>

#include "ShownProbe.h"

int main(int argc, char* argv[])
{
    Bench::DefaultToOffscreen();
    QApplication app(argc, argv);
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 60;
    const int width = argc > 2 ? std::atoi(argv[2]) : 800;
    const int height = argc > 3 ? std::atoi(argv[3]) : 600;

    ShownProbe probe("");
    QWidget window;
    window.setWindowTitle("Bare window");
    // A mix of the kinds the main window holds; a combo box brings child widgets of
    // its own, so widgets are added one at a time until the count is reached.
    int k = 0;
    while (window.findChildren<QWidget*>().size() < wanted) {
        QWidget* w = nullptr;
        const int left = wanted - int(window.findChildren<QWidget*>().size());
        switch (k % 3) {
        case 0: w = new QLabel(QStringLiteral("Label %1").arg(k), &window); break;
        case 1: w = new QPushButton(QStringLiteral("Button %1").arg(k), &window); break;
        default:
            if (left >= 4) {
                auto* combo = new QComboBox(&window);
                combo->setEditable(true);
                combo->addItems({"one", "two", "three"});
                w = combo;
            } else {
                w = new QLabel(QStringLiteral("Label %1").arg(k), &window);
            }
        }
        w->setGeometry(8 + (k % 6) * 120, 8 + (k / 6) * 30, 112, 24);
        ++k;
    }
    window.resize(width, height);
    window.show();
    return app.exec();
}
