// Conversion overhead: a real ffmpeg conversion of a generated 20 s 640x480 clip,
// timed from the click on Convert to the Converted event, against the very command
// line the converter built, run directly (its output read from a pipe in large
// reads, as a terminal would take it). Runs alternate; the output file is removed
// before each, as ffmpeg would otherwise ask before overwriting it.
//
// Late clip window: the program's Convert of the 10 s window at 9:00 of a generated
// 10-minute 1080p file, against the same conversion by ffmpeg run directly with -ss
// before -i (input seeking: it decodes from the key frame before 9:00 only). The
// file is made once and kept in the bench folder.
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

// Runs ffmpeg to its end, its output drained; true when it exited with 0.
bool RunFfmpeg(const QStringList& arguments)
{
    Child child = SpawnOnPipe(QStringList{"/usr/bin/ffmpeg"} + arguments);
    if (child.pid < 0)
        return false;
    DrainPipe(child.readFd, 65536);
    ::close(child.readFd);
    const int status = WaitChild(child.pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 10-minute 1080p H.264 file with sound, made from a 20 s piece (fast preset)
// repeated by stream copy; made once, then taken from the bench folder.
QString LongFile()
{
    const QString path = BenchDir() + "/late-clip-1080p-10min.mp4";
    if (QFileInfo(path).size() > 0)
        return path;
    const QString piece = BenchDir() + "/late-clip-piece.mp4";
    const QString list = BenchDir() + "/late-clip-pieces.txt";
    const QString partial = path + ".part.mp4";
    QByteArray lines;
    for (int i = 0; i < 30; ++i)
        lines += "file '" + QFile::encodeName(piece) + "'\n";
    Note("late clip window: making %s once", qPrintable(path));
    const bool made =
        RunFfmpeg({"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=20", "-f", "lavfi",
                   "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-c:v", "libx264", "-preset",
                   "ultrafast", "-crf", "30", "-c:a", "aac", "-b:a", "64k", "-shortest", piece})
        && WriteFile(list, lines)
        && RunFfmpeg({"-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", partial})
        && QFile::rename(partial, path);
    QFile::remove(piece);
    QFile::remove(list);
    QFile::remove(partial);
    return made ? path : QString();
}

// The converter's arguments with its -ss and the value after it moved before -i.
QStringList InputSeeking(QStringList arguments)
{
    const qsizetype ss = arguments.indexOf("-ss");
    const qsizetype input = arguments.indexOf("-i");
    if (ss < 0 || ss + 1 >= arguments.size() || input < 0 || ss < input) {
        return arguments; // already before -i, or no start at all
    }
    const QString value = arguments.takeAt(ss + 1);
    arguments.removeAt(ss);
    arguments.insert(input, value);
    arguments.insert(input, "-ss");
    return arguments;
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

struct Pairing {
    QStringList direct; // the command line ffmpeg is run with directly
    QString output;
    int pairs;
    const char* phase;   // for the message check
    const char* failure; // what produced no output
};

// Pairs of the program's Convert and the direct run, which of them goes first
// alternating; `converted` is set by the Converted event. False, after saying why,
// when a run produced no output.
bool TimePairs(App& app, double& converted, const Pairing& p, std::vector<double>& programMs,
               std::vector<double>& directMs, std::vector<double>& ratios)
{
    for (int i = 0; i < p.pairs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (i % 2 == 0);
            QFile::remove(p.output);
            double ms = 0;
            bool ok = true;
            if (programTurn) {
                converted = 0;
                const double start = NowMs();
                app.ClickAndAwait(app.convert);
                ms = converted - start;
                ok = converted > 0 && app.CheckNoMessages(p.phase);
            } else {
                ms = RunDirect(p.direct, &ok);
            }
            if (!ok || QFileInfo(p.output).size() <= 0) {
                Fail(QString("the %1 %2 produced no output").arg(QString(programTurn ? "program's" : "direct"), QString(p.failure)));
                return false;
            }
            (programTurn ? programMs : directMs).push_back(ms);
        }
        ratios.push_back(programMs.back() / directMs.back());
    }
    return true;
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
    if (!TimePairs(app, converted, {arguments, output, runs, "conversion", "conversion"}, programMs, directMs, ratios))
        return 1;
    Note("conversion ms, program: %s", qPrintable(List(programMs, 0)));
    Note("conversion ms, direct:  %s", qPrintable(List(directMs, 0)));
    Note("conversion ratio per pair: %s", qPrintable(List(ratios, 3)));
    const double program = Median(programMs), direct = Median(directMs);
    Figure(QString("conversion wall time / direct ffmpeg, 20 s 640x480 clip, Convert to Converted [program %1 ms "
                   "vs the same command line run directly %2 ms, medians of %3; the figure is the median ratio of "
                   "the pairs]")
               .arg(program, 0, 'f', 0).arg(direct, 0, 'f', 0).arg(runs),
           Median(ratios), 3, "<=", 1.01, "x");

    // The late clip window.
    const QString longFile = LongFile();
    if (longFile.isEmpty()) {
        Fail("ffmpeg could not make the 10-minute 1080p file");
        return 1;
    }
    const QString lateOutput = app.folder.path() + "/late clip.avi";
    app.input->setFileName(longFile);
    app.output->setFileName(lateOutput);
    video->setQuality("640x360");
    video->setAspectRatio("16:9");
    app.converter->setConvertStart("540");
    app.converter->setConvertDuration("10");
    const QStringList programArguments = Platform::SplitCommandLine(app.converter->BuildCommandLine(0));
    const QStringList seeking = InputSeeking(programArguments);
    Note("late clip window, the program: %s", qPrintable(programArguments.join(' ')));
    Note("late clip window, direct: %s", qPrintable(seeking.join(' ')));
    const bool programSeeks = seeking == programArguments;
    const int latePairs = argc > 2 ? std::atoi(argv[2]) : 7;
    std::vector<double> lateProgram, lateDirect, lateRatios;
    if (!TimePairs(app, converted, {seeking, lateOutput, latePairs, "late clip window", "late clip conversion"},
                   lateProgram, lateDirect, lateRatios))
        return 1;
    Note("late clip ms, program: %s", qPrintable(List(lateProgram, 0)));
    Note("late clip ms, direct:  %s", qPrintable(List(lateDirect, 0)));
    Figure(QString("late clip window / direct ffmpeg with input seeking, the 10 s at 9:00 of a 10-minute 1080p "
                   "file [program %1 ms (its -ss %2 -i) vs ffmpeg with -ss before -i %3 ms, medians of %4 pairs]")
               .arg(Median(lateProgram), 0, 'f', 0)
               .arg(programSeeks ? "before" : "after")
               .arg(Median(lateDirect), 0, 'f', 0)
               .arg(latePairs),
           Median(lateRatios), 3, "<=", 1.10, "x");
    return 0;
}
