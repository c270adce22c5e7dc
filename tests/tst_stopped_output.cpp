// What the real ffmpeg leaves when a run is ended half way: an MP4 conversion stopped
// with Stop, and one cut short by SIGTERM to the program, both play (their trailer
// was written: no "moov atom not found"); after the SIGTERM the settings and the clip
// list are written as on any close.

#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <csignal>

#include "Media.h"
#include "PacedFfmpeg.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

constexpr int GraceMs = 5000;

// What makes a file play: ffprobe finds its length, and ffmpeg decodes all of it
// without a complaint ("moov atom not found" for an MP4 without its trailer).
QString PlayProblem(const QString& path)
{
    const double seconds = Media::Duration(path);
    if (seconds <= 0.5)
        return QStringLiteral("duration %1").arg(seconds);
    QString errors;
    const int code = RunProgram(TestPaths::Ffmpeg(), {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"}, &errors);
    if (code != 0 || !errors.trimmed().isEmpty())
        return QStringLiteral("decoding: exit %1: %2").arg(code).arg(errors.left(500));
    return QString();
}

} // namespace

class TstStoppedOutput : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetProcess(); }
    void stoppedMp4Plays();
    void sigtermDuringConversionSavesAndPlays();
};

void TstStoppedOutput::stoppedMp4Plays()
{
    Folder program;
    QVERIFY(program.CopyChoices());
    const QString ffmpeg = PacedFfmpeg::Write(program, program.File("progress"));
    if (ffmpeg.isEmpty() || TestPaths::Ffprobe().isEmpty())
        QSKIP("ffmpeg and ffprobe are needed");
    const QString in = Media::MakeClip(program.Path(), "in.mp4", 30);
    QVERIFY(!in.isEmpty());
    const QString out = program.File("stopped.mp4");
    QVERIFY(program.Write("ConverterSettings.ini", ConversionSettings(ffmpeg, in, out)));
    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);

    bool stopped = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        // A couple of seconds of the clip written, far from its 30.
        if (PacedFfmpeg::WrittenSeconds(program.File("progress")) < 2)
            return;
        poll.stop();
        stopped = true;
        window->findChild<QPushButton*>("CmdStopConvert")->click();
    });
    poll.start();
    window->findChild<QPushButton*>("CmdConvert")->click();
    AppFixture::AwaitRuns();
    poll.stop();

    QVERIFY2(stopped, "the conversion ended before it was stopped");
    QVERIFY(desktop.messages.isEmpty());
    const QString problem = PlayProblem(out);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(Media::Duration(out) < 20);
    QCOMPARE(app.Close(), 1);
}

void TstStoppedOutput::sigtermDuringConversionSavesAndPlays()
{
    Folder program;
    QVERIFY(program.CopyChoices());
    const QString ffmpeg = PacedFfmpeg::Write(program, program.File("progress"));
    if (ffmpeg.isEmpty() || TestPaths::Ffprobe().isEmpty())
        QSKIP("ffmpeg and ffprobe are needed");
    const QString driver = program.File("app_driver");
    QVERIFY(QFile::copy(TestPaths::Helper("app_driver"), driver));
    const QString in = Media::MakeClip(program.Path(), "in.mp4", 30);
    QVERIFY(!in.isEmpty());
    const QString out = program.File("cut short.mp4");
    QVERIFY(program.Write("ConverterSettings.ini", ConversionSettings(ffmpeg, in, out)));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(program.Path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(driver, {"convert"});
    QVERIFY(process.waitForStarted(10000));
    auto stopDriver = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    });
    // A couple of seconds of the clip written, far from its 30.
    QTRY_VERIFY_WITH_TIMEOUT(PacedFfmpeg::WrittenSeconds(program.File("progress")) >= 2, 30000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY2(process.waitForFinished(GraceMs + 10000), "SIGTERM did not end the program");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QByteArray settings = program.Read("ConverterSettings.ini");
    QCOMPARE(StoreFileProblem(settings), QString());
    QVERIFY(settings.contains("Converter_Form_Top"));
    QVERIFY(settings.contains(Line("Converter_Form_Output", out)));
    QVERIFY(program.Exists("MyCliplist.ini"));
    const QString problem = PlayProblem(out);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(Media::Duration(out) < 20);
}

QTEST_MAIN(TstStoppedOutput)
#include "tst_stopped_output.moc"
