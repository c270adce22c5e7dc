// The "Preview frames" window on a 10-minute 1080p H.264 file (the one bench_convert
// makes, made here the same way when it is not there yet).
//
// Typing: a 10 ms timer runs while the start's seconds box is typed into 20 times in
// 2 s, from the first key until the frame for the last value is on screen; its largest
// delay is the figure. An extraction for an earlier value runs when the typing begins.
//
// Frame time: from the request (the end of the typing pause, which is not counted) to
// the frame painted on screen, for starts at 9:00 and the seconds after it (each new,
// so no frame comes from the cache), against the same `ffmpeg -ss T -i IN -frames:v 1`
// run directly, in alternating pairs; the figure is the median of the pairs' ratios.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "AppHarness.h"
#include "FrameCache.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "frmVideoConvert.h"

using namespace Bench;

namespace {

bool RunFfmpeg(const QStringList& arguments)
{
    Child child = SpawnOnPipe(QStringList{Ffmpeg()} + arguments);
    if (child.pid < 0)
        return false;
    DrainPipe(child.readFd, 65536);
    ::close(child.readFd);
    const int status = WaitChild(child.pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same file as bench_convert's late clip window, made the same way.
QString LongFile()
{
    const QString path = BenchDir() + "/late-clip-1080p-10min.mp4";
    if (QFileInfo(path).size() > 0)
        return path;
    const QString piece = BenchDir() + "/preview-piece.mp4";
    const QString list = BenchDir() + "/preview-pieces.txt";
    const QString partial = path + ".preview.part.mp4";
    QByteArray lines;
    for (int i = 0; i < 30; ++i)
        lines += "file '" + QFile::encodeName(piece) + "'\n";
    Note("preview: making %s once", qPrintable(path));
    QFile listFile(list);
    const bool made =
        RunFfmpeg({"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=20", "-f", "lavfi",
                   "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-c:v", "libx264", "-preset",
                   "ultrafast", "-crf", "30", "-c:a", "aac", "-b:a", "64k", "-shortest", piece})
        && listFile.open(QIODevice::WriteOnly) && listFile.write(lines) == lines.size() && (listFile.close(), true)
        && RunFfmpeg({"-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", partial})
        && QFile::rename(partial, path);
    QFile::remove(piece);
    QFile::remove(list);
    QFile::remove(partial);
    return made ? path : QString();
}

// The largest lateness of a 10 ms timer while it runs.
class TimerProbe {
public:
    TimerProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = NowMs();
            m_worst = std::max(m_worst, now - m_last - 10);
            m_last = now;
        });
    }
    void Start()
    {
        m_worst = 0;
        m_last = NowMs();
        m_timer.start();
    }
    double Stop()
    {
        m_timer.stop();
        return std::max(m_worst, NowMs() - m_last - 10);
    }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_worst = 0;
};

// The moment a widget was last painted.
class PaintWatch : public QObject {
public:
    double lastPaintMs = -1;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // After the paint itself: what the user sees is the finished picture.
            QMetaObject::invokeMethod(this, [this] { lastPaintMs = NowMs(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// Sleeps until the next event. The overload with a time limit drops WaitForMoreEvents
// and would spin, taking a core from the ffmpeg being measured; the tick bounds the sleep.
void AwaitEvent()
{
    static QTimer* tick = [] {
        auto* timer = new QTimer(qApp);
        timer->start(50);
        return timer;
    }();
    Q_UNUSED(tick);
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Waits (window events running) until the start side shows timeMs; false after 60 s.
bool WaitShown(PreviewFrames* preview, qint64 timeMs)
{
    QElapsedTimer waited;
    waited.start();
    while (preview->Shown(PreviewFrames::Side::Start) != timeMs) {
        if (waited.elapsed() > 60000)
            return false;
        AwaitEvent();
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    App app;
    if (!app.Start())
        return 1;
    const QString file = LongFile();
    if (file.isEmpty()) {
        Fail("cannot make the 10-minute file");
        return 1;
    }
    auto* window = qobject_cast<frmVideoConvert*>(app.window);
    PreviewFrames* preview = window->Preview();
    auto* minutes = app.converter->findChild<QComboBox*>("CmbStartMin");
    auto* seconds = app.converter->findChild<QComboBox*>("cmbStart");
    auto* frames = window->findChild<QPushButton*>("cmdFrames");
    auto* picture = preview->Window()->findChild<QWidget*>("PicStart");
    if (!minutes || !seconds || !frames || !picture) {
        Fail("the main window lacks CmbStartMin, cmbStart or cmdFrames, or the preview PicStart");
        return 1;
    }
    app.input->setFileName(file);
    minutes->setEditText("8");
    seconds->setEditText("0");
    frames->click();
    if (!WaitShown(preview, 480000)) {
        Fail("no frame for 8:00");
        return 1;
    }
    Spin(300);

    // Typing: an extraction for 8:30 runs when the keys begin.
    TimerProbe probe;
    Type(seconds->lineEdit(), "30");
    Spin(PreviewFrames::TypingPauseMs + 20);
    const bool extracting = preview->Extracting(PreviewFrames::Side::Start);
    probe.Start();
    const double typingStart = NowMs();
    QString last;
    for (int i = 0; i < 20; ++i) {
        last = QString::number(31 + i);
        Type(seconds->lineEdit(), last);
        Spin(100);
    }
    const double typingEnd = NowMs();
    const bool shown = WaitShown(preview, 480000 + last.toLongLong() * 1000);
    const double typingDelay = probe.Stop();
    if (!shown) {
        Fail("the frame for the last value typed was not shown");
        return 1;
    }
    Note("typing: 20 values in %.0f ms, an extraction running at the first key: %s; largest timer delay %.1f ms",
         typingEnd - typingStart, extracting ? "yes" : "no", typingDelay);
    Figure("largest delay of a 10 ms timer while a start is typed 20 times in 2 s, until the last value's frame is "
           "shown",
           typingDelay, 1, "<=", 10, "ms");

    // Frame time, in alternating pairs.
    PaintWatch watch;
    picture->installEventFilter(&watch);
    // Only a paint after the frame was handed to the picture shows it.
    QObject::connect(preview, &PreviewFrames::FrameShown, &watch, [&watch] { watch.lastPaintMs = -1; });
    minutes->setEditText("9");
    std::vector<double> program, reference, ratios;
    for (int i = 0; i < pairs; ++i) {
        const int at = 540 + i;
        double programMs = -1;
        double referenceMs = -1;
        for (int side = 0; side < 2; ++side) {
            const bool programFirst = i % 2 == 0;
            if ((side == 0) == programFirst) {
                Type(seconds->lineEdit(), QString::number(i));
                const double request = NowMs() + PreviewFrames::TypingPauseMs;
                if (!WaitShown(preview, qint64(at) * 1000)) {
                    Fail(QString("no frame for %1 s").arg(at));
                    return 1;
                }
                while (watch.lastPaintMs < 0)
                    AwaitEvent();
                programMs = watch.lastPaintMs - request;
            } else {
                const double start = NowMs();
                if (!RunFfmpeg(Frames::ExtractArguments(file, at))) {
                    Fail("the direct extraction failed");
                    return 1;
                }
                referenceMs = NowMs() - start;
            }
        }
        program.push_back(programMs);
        reference.push_back(referenceMs);
        ratios.push_back(programMs / referenceMs);
    }
    Note("frame time, program: %s ms", qPrintable(List(program, 1)));
    Note("frame time, ffmpeg directly: %s ms", qPrintable(List(reference, 1)));
    Figure(QString("preview frame at 9:00 of a 10-minute 1080p H.264 file, request to frame on screen / ffmpeg -ss "
                   "-frames:v 1 directly [median program %1 ms, ffmpeg %2 ms, %3 pairs]")
               .arg(Median(program), 0, 'f', 1)
               .arg(Median(reference), 0, 'f', 1)
               .arg(pairs),
           Median(ratios), 3, "<=", 1.2);
    return app.CheckNoMessages("preview") ? 0 : 1;
}
