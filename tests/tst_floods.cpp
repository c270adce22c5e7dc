// Floods of child output through the whole window: a child that prints without any
// line break, and one that prints "\r" progress updates. The pane ends up showing
// exactly the last 60000 characters of everything collected, the program keeps
// handling its events, and its memory stays bounded.
//
// In the normal suite each child prints 12 MiB. The full 1 GiB floods, with the
// largest delay of a 10 ms timer and the peak resident size checked and printed, are
// opt-in:
//
//     TRELVANO_FLOOD=1 QT_QPA_PLATFORM=offscreen <build>/tests/tst_floods
//
// (TRELVANO_FLOOD_BYTES=<n> changes the size of the opt-in floods.)

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "AppState.h"
#include "Converter.h"
#include "Desktop.h"
#include "LogPane.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// AddressSanitizer keeps freed blocks in quarantine and adds its own shadow memory,
// so under it the resident size says nothing about the program's own growth.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

bool FullFlood()
{
    return qEnvironmentVariableIntValue("TRELVANO_FLOOD") == 1;
}

qint64 FloodBytes()
{
    if (!FullFlood())
        return 12LL * 1024 * 1024;
    bool ok = false;
    const qint64 bytes = qEnvironmentVariable("TRELVANO_FLOOD_BYTES").toLongLong(&ok);
    return ok && bytes > 0 ? bytes : 1024LL * 1024 * 1024;
}

// Peak resident size of this process so far, in bytes.
qint64 PeakResident()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Runs the command line's program directly and keeps the last `keep` bytes of its
// joined output; the reading rate goes to *rate (bytes per second).
QByteArray ReferenceTail(const QStringList& argv, qsizetype keep, double* rate)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QByteArray tail;
    qint64 total = 0;
    QObject::connect(&process, &QProcess::readyRead, &process, [&] {
        const QByteArray chunk = process.readAll();
        total += chunk.size();
        tail += chunk;
        if (tail.size() > 2 * keep)
            tail = tail.right(keep);
    });
    QElapsedTimer clock;
    clock.start();
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForStarted(10000))
        return {};
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    const QByteArray rest = process.readAll();
    total += rest.size();
    tail += rest;
    *rate = double(total) / qMax(1e-3, double(clock.nsecsElapsed()) / 1e9);
    return tail.right(keep);
}

} // namespace

class Floods : public QObject {
    Q_OBJECT

private slots:
    void paneShowsTheTail_data();
    void paneShowsTheTail();
    void cleanup() { ResetProcess(); }
};

void Floods::paneShowsTheTail_data()
{
    QTest::addColumn<QString>("action"); // the helper's flood action
    QTest::newRow("no line break") << "flood-noline";
    QTest::newRow("\\r progress updates") << "flood-cr";
}

void Floods::paneShowsTheTail()
{
    QFETCH(QString, action);
    const qint64 bytes = FloodBytes();

    Folder program;
    QVERIFY(program.CopyChoices());
    QVERIFY(program.Write("ConverterSettings.ini", OptionLines(TestPaths::Ffmpeg())));
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);
    window->SetFormValue(0, program.File("in.mp4"));
    window->SetFormValue(1, program.File("out.mkv"));
    // The helper floods, writes an output as a converter would, then ends before it
    // reaches the converter's own arguments.
    AppState::ConverterPath() = TestPaths::Helper("child_helper") + " " + action + " " + QString::number(bytes)
                                + " partial \"" + program.File("out.mkv") + "\" exit 0";
    auto* converter = AppFixture::PartsOf(window).converter;
    auto* pane = AppFixture::PartsOf(window).log;
    QVERIFY(converter && pane);
    const QStringList argv = Platform::SplitCommandLine(converter->BuildCommandLine(0));

    // A 10 ms timer: the largest gap between its ticks while the flood runs.
    QElapsedTimer sinceTick;
    qint64 largestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (sinceTick.isValid())
            largestGap = qMax(largestGap, sinceTick.elapsed());
        sinceTick.start();
        ++ticks;
    });
    const qint64 residentBefore = PeakResident();
    timer.start();
    QElapsedTimer clock;
    clock.start();
    window->findChild<QPushButton*>("CmdConvert")->click();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    timer.stop();
    const qint64 residentGrowth = PeakResident() - residentBefore;

    QVERIFY2(window->StatusText().startsWith("Clip conversion completed in  :"), qPrintable(window->StatusText()));
    QVERIFY(desktop.messages.isEmpty());

    // The pane: the last 60000 characters of the collection and the separator.
    double referenceRate = 0;
    const QByteArray tail = ReferenceTail(argv, 70000, &referenceRate);
    QCOMPARE(tail.size(), 70000);
    QString widened = QString::fromLatin1(tail);
    widened.replace(u'\r', QStringLiteral("\r\n"));
    const QString expected =
        (widened + QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n")).right(LogPane::Limit);
    QCOMPARE(pane->Text().size(), LogPane::Limit);
    QVERIFY2(pane->Text() == expected, "the pane does not show the last 60000 characters");
    QCOMPARE(pane->toPlainText(), LogPane::ForDisplay(expected));
    QCOMPARE(pane->textCursor().position(), pane->document()->characterCount() - 1);

    const double rate = double(bytes) / seconds;
    qInfo("%s: %lld bytes in %.2f s (%.1f MiB/s; read directly %.1f MiB/s), largest 10 ms timer gap %lld ms over "
          "%d ticks, peak resident growth %.1f MiB",
          qPrintable(action), bytes, seconds, rate / 1048576.0, referenceRate / 1048576.0, largestGap, ticks,
          double(residentGrowth) / 1048576.0);
    QVERIFY(ticks > 0);
    if (FullFlood()) {
        // Responsive: the timer kept running; bounded: far below the output's size.
        QVERIFY2(largestGap < 500, qPrintable(QStringLiteral("a timer tick waited %1 ms").arg(largestGap)));
        if (UnderAddressSanitizer)
            qInfo("peak resident growth not checked: AddressSanitizer's quarantine and shadow memory count as "
                  "resident");
        else
            QVERIFY2(residentGrowth < bytes / 4,
                     qPrintable(QStringLiteral("peak resident size grew by %1 bytes").arg(residentGrowth)));
    }
    QCOMPARE(app.Close(), 1);
}

QTEST_MAIN(Floods)
#include "tst_floods.moc"
