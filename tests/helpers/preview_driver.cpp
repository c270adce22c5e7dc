// preview_driver: the "Preview frames" window with real frames and keyframes of a
// file it makes, for a look at it under Xvfb.
//
// Usage: preview_driver FOLDER [SECONDS]
//   makes FOLDER/preview.mp4 (1280x720 H.264, a keyframe every 10 s, 40 s), reads its
//   keyframes with ffprobe and the frames at 0:25 and 0:35 with ffmpeg, shows the
//   window with the clip 0:25 to 0:35 and "Fit into 5 MB", prints "shown" and ends
//   after SECONDS (default 30).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#include "FrameCache.h"
#include "Keyframes.h"
#include "PreviewWindow.h"
#include "TargetSize.h"
#include "TestPaths.h"

namespace {

QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(300000);
    return process.exitCode() == 0 ? process.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "preview_driver: no folder\n");
        return 2;
    }
    const QString clip = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("preview.mp4"));
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 30;
    Run(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=1280x720:rate=25:duration=40", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                              "-preset", "veryfast", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", clip});
    const QList<double> keyframes = Keyframes::Parse(QString::fromUtf8(Run(TestPaths::Ffprobe(),
                                                                           Keyframes::ProbeArguments(clip))));
    const QImage start = QImage::fromData(Frames::FirstPng(Run(TestPaths::Ffmpeg(), Frames::ExtractArguments(clip, 25))));
    const QImage end = QImage::fromData(Frames::FirstPng(Run(TestPaths::Ffmpeg(), Frames::ExtractArguments(clip, 35))));
    if (keyframes.isEmpty() || start.isNull() || end.isNull()) {
        std::fprintf(stderr, "preview_driver: no keyframes or frames\n");
        return 1;
    }

    PreviewWindow window;
    window.setInputDuration(40);
    window.setKeyframes(keyframes);
    window.setClip(25, 35);
    window.setStartFrame(start, 25);
    window.setEndFrame(end, 35);
    window.setTargetMegabytes(5);
    TargetSize::Request request;
    request.megabytes = 5;
    request.durationSeconds = 10;
    request.audioQuality = QStringLiteral("128");
    request.keptAudioTrackRates = {0};
    const TargetSize::Plan plan = TargetSize::PlanFor(request);
    window.setTargetNote(plan.feasible ? QStringLiteral("video at %1 kbit/s, two passes").arg(plan.videoBitsPerSecond / 1000)
                                       : plan.reason);
    window.move(20, 20);
    window.show();
    std::printf("shown\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
