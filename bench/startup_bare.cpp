// The start-up references, each with the same probe as the program:
//   startup_bare --tree FILE   the main window's own widget tree, as written by the
//                              program's probe, built again from plain Qt widgets
//   startup_bare <widgets> <width> <height>
//                              a window of that size holding as many widgets (labels,
//                              buttons, editable combo boxes, counted as the main
//                              window's are: every descendant widget)
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "ShownProbe.h"
#include "WidgetTree.h"

int main(int argc, char* argv[])
{
    Bench::DefaultToOffscreen();
    QApplication app(argc, argv);
    ShownProbe probe("");

    if (argc > 2 && std::strcmp(argv[1], "--tree") == 0) {
        QWidget* window = WidgetTree::Build(QString::fromLocal8Bit(argv[2]));
        if (!window) {
            std::fprintf(stderr, "cannot build the widget tree of %s\n", argv[2]);
            return 1;
        }
        window->show();
        return app.exec();
    }

    const int wanted = argc > 1 ? std::atoi(argv[1]) : 60;
    const int width = argc > 2 ? std::atoi(argv[2]) : 800;
    const int height = argc > 3 ? std::atoi(argv[3]) : 600;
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
