// streams_driver: the "Streams" window on the two-audio, two-subtitle MKV fixture,
// for a look at it under Xvfb.
//
// Usage: streams_driver FOLDER [SECONDS]
//   makes FOLDER/streams.mkv, reads its streams with ffprobe, shows the window with
//   the French track alone kept (and made the default) and the SRT subtitle burnt into
//   the picture, prints "shown" and ends after SECONDS (default 30).

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#include "MediaStreams.h"
#include "StreamFixtures.h"
#include "StreamsPanel.h"
#include "TestPaths.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "streams_driver: no folder\n");
        return 2;
    }
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 30;
    const QString mkv = StreamFixtures::MakeMkv(QString::fromLocal8Bit(argv[1]));
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(TestPaths::Ffprobe(), MediaStreams::ProbeArguments(mkv));
    probe.waitForFinished(60000);
    const std::optional<MediaStreams> media = MediaStreams::FromJson(probe.readAllStandardOutput());
    if (mkv.isEmpty() || !media) {
        std::fprintf(stderr, "streams_driver: the fixture could not be made or read\n");
        return 1;
    }
    // The fixture's streams: 1 audio eng (default), 2 audio fra, 3 SRT eng, 4 ASS fra.
    StreamChoices choices;
    choices.streams[1] = StreamChoice{false, false, false};
    choices.streams[2] = StreamChoice{true, true, false};
    choices.burnIn = BurnInSubtitle{false, 3};

    StreamsPanel panel;
    panel.SetStreams(*media, choices, mkv);
    panel.move(20, 20);
    panel.show();
    std::printf("shown\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
