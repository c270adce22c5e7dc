// The peer baseline: a QProcess front end as it is usually written, for the flood
// benchmark to measure the program against. It shows a log pane (offscreen), starts
// the command with stdout and stderr merged, appends every chunk it is handed with
// insertPlainText at the end and reads the latest "time=" from the chunk with a
// regular expression, for a status label. A 10 ms timer runs meanwhile.
//
// Usage: peer_qprocess PROGRAM [ARG...]
// Prints one line when the child has ended:
//   peer <bytes> <ms from start to finished> <largest timer delay ms> <peak resident growth kB>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "BenchSupport.h"

int main(int argc, char* argv[])
{
    Bench::DefaultToOffscreen();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: peer_qprocess PROGRAM [ARG...]\n");
        return 2;
    }
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* log = new QPlainTextEdit;
    log->setReadOnly(true);
    auto* status = new QLabel(QStringLiteral("Ready"));
    layout->addWidget(log);
    layout->addWidget(status);
    window.resize(620, 450);
    window.show();

    QElapsedTimer sinceTick;
    double largestDelay = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            largestDelay = std::max(largestDelay, sinceTick.nsecsElapsed() / 1e6 - 10);
        sinceTick.start();
    });

    const QRegularExpression time(QStringLiteral("time=(\\d+:\\d+:\\d+\\.\\d+)"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    long long bytes = 0;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        bytes += chunk.size();
        const QString text = QString::fromUtf8(chunk);
        QTextCursor cursor = log->textCursor();
        cursor.movePosition(QTextCursor::End);
        log->setTextCursor(cursor);
        log->insertPlainText(text);
        const QRegularExpressionMatch match = time.match(text);
        if (match.hasMatch())
            status->setText(QStringLiteral("Converting: ") + match.captured(1));
    });

    QTimer::singleShot(300, [&] { // shown and painted once, as the program is before its click
        const long rssBefore = Bench::RssKb();
        const bool peakReset = Bench::ResetPeakRss();
        auto* clock = new QElapsedTimer;
        QObject::connect(&process, &QProcess::finished, [&, clock, rssBefore, peakReset] {
            const double ms = clock->nsecsElapsed() / 1e6;
            timer.stop();
            const long growth = peakReset ? Bench::PeakRssKb() - rssBefore : -1;
            std::printf("peer %lld %.1f %.1f %ld\n", bytes, ms, largestDelay, growth);
            std::fflush(stdout);
            app.quit();
        });
        QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                std::fprintf(stderr, "peer_qprocess: cannot start %s\n", argv[1]);
                app.exit(1);
            }
        });
        timer.start();
        clock->start();
        process.start(QString::fromLocal8Bit(argv[1]), arguments);
    });
    return app.exec();
}
