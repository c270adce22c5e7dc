// Conversion overhead: a real ffmpeg conversion of a generated 20 s 640x480 clip,
// timed from the click on Convert to the Converted event, against the very command
// line the converter built, run directly (its output read from a pipe in large
// reads, as a terminal would take it). Runs alternate; the output file is removed
// before each, as ffmpeg would otherwise ask before overwriting it.
#include <QApplication>
#include <QFileInfo>

#include "AppHarness.h"
#include "Audiocontrol.h"
#include "Desktop.h"
#include "VideoControl.h"

using namespace Bench;

namespace {

bool MakeClip(const QString& path)
{
    Child child = SpawnOnPipe({Ffmpeg(), "-nostdin", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=640x480:rate=25:duration=20", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=20", "-c:v", "mpeg4", "-q:v", "4",
                               "-c:a", "mp2", "-b:a", "128k", "-shortest", path});
    if (child.pid < 0)
        return false;
    DrainPipe(child.readFd, 65536);
    ::close(child.readFd);
    const int status = WaitChild(child.pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFileInfo(path).size() > 0;
}

double RunDirect(const QStringList& arguments, bool* ok)
{
    const double start = NowMs();
    Child child = SpawnOnPipe(arguments);
    if (child.pid < 0) {
        *ok = false;
        return 0;
    }
    DrainPipe(child.readFd, 65536);
    ::close(child.readFd);
    const int status = WaitChild(child.pid);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return NowMs() - start;
}

} // namespace

int main(int argc, char* argv[])
{
    DefaultToOffscreen();
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;

    App app;
    if (!app.Start())
        return 1;
    const QString input = app.folder.path() + "/clip 640x480.avi";
    const QString output = app.folder.path() + "/converted.avi";
    if (!MakeClip(input)) {
        Fail("ffmpeg could not generate the test clip");
        return 1;
    }
    auto* video = app.window->findChild<VideoControl*>("VideoControl1");
    auto* audio = app.window->findChild<Audiocontrol*>("Audiocontrol1");
    if (!video || !audio) {
        Fail("the main window lacks VideoControl1 or Audiocontrol1");
        return 1;
    }
    app.input->setFileName(input);
    app.output->setFileName(output);
    video->setQuality("640x480");
    video->setFormat("mpeg4");
    video->setFrameRate("25");
    video->setAspectRatio("4:3");
    audio->setChannels("2");
    audio->setQuality("128");
    audio->setHz("44100");
    audio->setFormat("mp2");
    const QString commandLine = app.converter->BuildCommandLine(0);
    const QStringList arguments = Platform::SplitCommandLine(commandLine);
    Note("conversion: %s", qPrintable(commandLine));

    double converted = 0;
    QObject::connect(app.converter, &Converter::Converted, [&] { converted = NowMs(); });

    std::vector<double> programMs, directMs, ratios;
    for (int i = 0; i < runs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (i % 2 == 0);
            QFile::remove(output);
            double ms = 0;
            bool ok = true;
            if (programTurn) {
                converted = 0;
                const double start = NowMs();
                app.convert->click();
                ms = converted - start;
                ok = converted > 0 && app.CheckNoMessages("conversion");
            } else {
                ms = RunDirect(arguments, &ok);
            }
            if (!ok || QFileInfo(output).size() <= 0) {
                Fail(QString("the %1 conversion produced no output").arg(programTurn ? "program's" : "direct"));
                return 1;
            }
            (programTurn ? programMs : directMs).push_back(ms);
        }
        ratios.push_back(programMs.back() / directMs.back());
    }
    Note("conversion ms, program: %s", qPrintable(List(programMs, 0)));
    Note("conversion ms, direct:  %s", qPrintable(List(directMs, 0)));
    Note("conversion ratio per pair: %s", qPrintable(List(ratios, 3)));
    const double program = Median(programMs), direct = Median(directMs);
    Figure(QString("conversion overhead, 20 s 640x480 clip, Convert to Converted [program %1 ms vs the same "
                   "command line run directly %2 ms, medians of %3; the figure is the median ratio of the pairs]")
               .arg(program, 0, 'f', 0).arg(direct, 0, 'f', 0).arg(runs),
           Median(ratios), 3, "<=", 1.02, "x");
    return 0;
}
