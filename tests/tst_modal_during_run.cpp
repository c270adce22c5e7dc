// A modal window opened during a conversion does not stall it: with Options open for
// 10 s, ffmpeg keeps working (its CPU time grows) although it prints far more than a
// pipe holds (-debug_ts), and the output comes out whole.

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

#include "AppFixture.h"
#include "ChildHelper.h"
#include "Converter.h"
#include "Media.h"
#include "ModalDriver.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// utime + stime of a process, in clock ticks; -1 when it is gone.
qint64 CpuTicks(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 of the whole line.
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// The converter of the run that goes: the only child of this program's only watchdog.
int RunningConverter()
{
    const QList<int> watchdogs = ProcessChecks::ChildrenOf(::getpid());
    if (watchdogs.size() != 1)
        return -1;
    return ProcessChecks::ChildrenOf(watchdogs.first()).value(0, -1);
}

} // namespace

class TstModalDuringRun : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetProcess(); }

    void optionsOpenForTenSecondsDoesNotStallTheConversion()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        Folder program;
        QVERIFY(program.CopyChoices());
        // Real time, and a line for every packet: far more than 64 KiB in 10 s.
        const QString script = "#!/bin/sh\nexec " + ChildHelper::Quoted(TestPaths::Ffmpeg()).replace('"', '\'')
                               + " -re -debug_ts \"$@\"\n";
        QVERIFY(program.Write("debug-ffmpeg", script.toUtf8()));
        QVERIFY(QFile::setPermissions(program.File("debug-ffmpeg"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString in = Media::MakeClip(program.Path(), "in.mp4", 14);
        QVERIFY(!in.isEmpty());
        const QString out = program.File("out.mp4");
        QVERIFY(program.Write("ConverterSettings.ini", ConversionSettings(program.File("debug-ffmpeg"), in, out)));
        RecordingDesktop desktop;
        Program app(desktop);
        frmVideoConvert* window = app.Start(program.Path());
        QVERIFY(window);

        int ffmpeg = -1;
        qint64 ticksAtOpen = -1;
        qint64 ticksAtClose = -1;
        qint64 logAtOpen = -1;
        qint64 logAtClose = -1;
        auto logSize = [&] { return AppFixture::PartsOf(window).converter->CollectedOutput().size(); };
        // Options comes up 2 s into the run and stays 10 s.
        ModalDriver::WhenModal(
            "FrmOptions",
            [&](QWidget* dialog) {
                ffmpeg = RunningConverter();
                ticksAtOpen = CpuTicks(ffmpeg);
                logAtOpen = logSize();
                QTimer::singleShot(10000, dialog, [&, dialog] {
                    ticksAtClose = CpuTicks(ffmpeg);
                    logAtClose = logSize();
                    static_cast<QDialog*>(dialog)->reject();
                });
            },
            15000);
        QTimer::singleShot(2000, window, [window] { window->findChild<QPushButton*>("Cmdoptions")->click(); });
        window->findChild<QPushButton*>("CmdConvert")->click();
        AppFixture::AwaitRuns();

        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY(ffmpeg > 0);
        QVERIFY2(ticksAtOpen >= 0 && ticksAtClose >= 0, "ffmpeg ended while Options was open");
        // A blocked ffmpeg gets no CPU time; one that works gets some every second.
        QVERIFY2(ticksAtClose - ticksAtOpen >= 5,
                 qPrintable(QStringLiteral("%1 ticks in 10 s").arg(ticksAtClose - ticksAtOpen)));
        // Its output was read all along, far past what the pipe holds.
        QVERIFY2(logAtClose - logAtOpen > 64 * 1024, qPrintable(QString::number(logAtClose - logAtOpen)));
        QVERIFY2(window->StatusText().startsWith("Clip conversion completed in  :"), qPrintable(window->StatusText()));
        QVERIFY(Media::Duration(out) > 13.5);
        QVERIFY(desktop.messages.isEmpty());
    }
};

QTEST_MAIN(TstModalDuringRun)
#include "tst_modal_during_run.moc"
