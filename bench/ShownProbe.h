#pragma once

// Reports the moment a window is first on screen: after the first paint of the
// top-level widget the whole frame has been drawn and flushed by the time the
// event loop comes round again, so the report is made then. It writes one line,
// "shown <monotonic ns> <peak RSS kB> <child widgets> <width> <height>", to stdout
// and then closes the window as a user does, so that the program ends through its own
// shutdown (and leaves nothing for the next start to clean up). With
// TRELVANO_BENCH_TREE set it first writes the window's widget tree to that file.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "BenchSupport.h"
#include "WidgetTree.h"

class ShownProbe : public QObject {
public:
    // className: the window to wait for; empty takes the first top-level window painted.
    explicit ShownProbe(const char* className) : m_className(className) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && (!*m_className || widget->inherits(m_className))) {
                m_seen = true;
                QTimer::singleShot(0, [widget] { Report(widget); });
            }
        }
        return false;
    }

private:
    static void Report(QWidget* window)
    {
        const long long shown = Bench::NowNs();
        const long peakKb = Bench::PeakRssKb();
        // Asked for the widget tree (for the reference to copy): written before the
        // line, which ends the run for the one who waits for it.
        const QString tree = qEnvironmentVariable("TRELVANO_BENCH_TREE");
        if (!tree.isEmpty() && !WidgetTree::Save(window, tree))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(tree));
        std::printf("shown %lld %ld %lld %d %d\n", shown, peakKb, (long long)window->findChildren<QWidget*>().size(),
                    window->width(), window->height());
        std::fflush(stdout);
        window->close();
    }

    const char* m_className;
    bool m_seen = false;
};
