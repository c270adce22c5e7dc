#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "AppState.h"
#include "FileBytes.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "ConverterRig.h"
#include "FooterStrip.h"
#include "MediaFile.h"
#include "ProgressFooter.h"
#include "RecordingDesktop.h"
#include "StatusLabel.h"
#include "TestPaths.h"
#include "Ui.h"
#include "LabelInk.h"
#include "VideoControl.h"

namespace {

const QString kHead =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "Output #0, avi, to 'a.avi':\n"
    "frame=    1 fps=0.0 q=3.9 size=      15kB time=00:00:01.00 bitrate= 260.9kbits/s speed=15.7x    \r\n";
const QString kTail =
    "frame=  125 fps=0.0 q=2.0 Lsize=      83kB time=00:00:05.01 bitrate= 338.7kbits/s speed=28.3x    \n"
    "video:54kB audio:16kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 18.438581%\n";
const QString kUnknownLength =
    "Input #0, lavfi, from 'sine=duration=3':\n"
    "  Duration: N/A, start: 0.000000, bitrate: 705 kb/s\n"
    "size=      24kB time=00:00:01.00 bitrate=  65.1kbits/s speed= 193x    \r\n";

struct Strip {
    FooterStrip strip;
    QLabel* status = strip.Status();
    QPushButton* clear = strip.ClearButton();
    ProgressFooter* footer = strip.Progress();

    Strip() { strip.show(); }
};

// A converter program that runs the helper child with the given actions, then
// prints the arguments it was given.
QString HelperScript(const QTemporaryDir& dir, const QString& actions)
{
    const QString path = dir.filePath("converter");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(("#!/bin/sh\nexec '" + TestPaths::Helper("child_helper") + "' " + actions + " args \"$@\"\n").toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    return path;
}

// Calls back for every event of one kind that reaches a widget.
class FilterEvents : public QObject {
public:
    FilterEvents(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

QString BarText(const ProgressFooter& footer)
{
    return footer.Bar()->isVisible() ? footer.Bar()->text() : QString();
}

} // namespace

class TestProgressFooter : public QObject {
    Q_OBJECT

private slots:
    void init() { AppState::Reset(); }

    // The footer stays in the free space between the status text and Clear Log,
    // whatever the status says, and moves or disappears rather than cover either.
    void placement_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("visible");
        QTest::newRow("starting") << "Starting Conversion... " << true;
        QTest::newRow("in progress") << "Conversion in progress :7 seconds" << true;
        QTest::newRow("long count") << "Conversion in progress :1234567 seconds" << true;
        QTest::newRow("copy") << "Copy in progress :3 seconds" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("completion sentence")
            << "Clip conversion completed in  :12 seconds, Clip Size: 123456789 bytes,\r\nSource Full Length: 987654321 bytes."
            << false;
    }

    void placement()
    {
        QFETCH(QString, status);
        QFETCH(bool, visible);
        Strip s;
        const QRect statusGeometry = s.status->geometry();
        const QRect clearGeometry = s.clear->geometry();
        s.status->setText(status);
        s.footer->setStallThresholdMs(0); // so that the warning text shows too
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead);
        QTRY_VERIFY(s.footer->Info()->text().startsWith("No output from ffmpeg for "));
        s.footer->Relayout();

        QCOMPARE(s.status->geometry(), statusGeometry);
        QCOMPARE(s.clear->geometry(), clearGeometry);
        QCOMPARE(s.footer->isVisible(), visible);
        if (!visible)
            return;
        const QRect area = s.footer->geometry();
        QVERIFY2(area.left() > LabelInk::InkRight(s.status), qPrintable(QString("footer at %1, text ink to %2")
                                                                   .arg(area.left()).arg(LabelInk::InkRight(s.status))));
        QVERIFY(area.right() < clearGeometry.left());
        QVERIFY(s.strip.rect().contains(area));
        QVERIFY(s.footer->Bar()->isVisible());
        QVERIFY(s.footer->Info()->isVisible());
        QVERIFY(area.contains(s.footer->Bar()->geometry().translated(area.topLeft())));
        QVERIFY(area.contains(s.footer->Info()->geometry().translated(area.topLeft())));
        // Nothing clipped: the text has the width it needs.
        QVERIFY(s.footer->Info()->width()
                >= s.footer->Info()->fontMetrics().horizontalAdvance(s.footer->Info()->text()));
        QVERIFY(!s.footer->Bar()->geometry().intersects(s.footer->Info()->geometry()));
    }

    // After a run the bar stays at 100%; a status that comes then, long or short, in a
    // window of any width, is drawn before the bar and the buttons and never under them,
    // ending in "…" where it does not fit.
    void statusNeverUnderTheBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("status");
        const QString burnt = "Clip conversion completed in  :4 seconds, Clip Size: 1234567 bytes,\r\n"
                              "Source Full Length: 2345678 bytes. Left out: stream 3 (subtitle, subrip, eng, "
                              "burnt into the picture), stream 4 (data, bin_data)";
        for (int width : {622, 480, 360, 240}) {
            QTest::addRow("%d px, after a burn-in", width) << width << burnt;
            QTest::addRow("%d px, one long line", width) << width << QString("Clip conversion failed after  :3 seconds "
                                                                            "(ffmpeg exit code 1): ").repeated(3);
            QTest::addRow("%d px, short", width) << width << "Clip conversion stopped after  :2 seconds";
        }
    }

    void statusNeverUnderTheBar()
    {
        QFETCH(int, width);
        QFETCH(QString, status);
        Strip s;
        s.strip.resize(width, s.strip.height());
        QVERIFY(QTest::qWaitForWindowExposed(&s.strip));
        s.status->setText("Conversion in progress :3 seconds");
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead + kTail);
        s.footer->EndRun();
        QCOMPARE(BarText(*s.footer), "100%");
        s.status->setText(status);
        QTest::qWait(50);
        QCoreApplication::processEvents();
        const int ink = LabelInk::InkRight(s.status);
        QVERIFY(ink >= 0);
        if (s.footer->isVisible())
            QVERIFY2(ink < s.footer->x(), qPrintable(QString("text ink to %1, bar from %2").arg(ink).arg(s.footer->x())));
        QVERIFY2(ink < s.clear->x(), qPrintable(QString("text ink to %1, Clear Log from %2").arg(ink).arg(s.clear->x())));
        QVERIFY2(ink < width, qPrintable(QString("text ink to %1 in %2 px").arg(ink).arg(width)));
        auto* line = qobject_cast<StatusLabel*>(s.status);
        QVERIFY(line);
        const QStringList drawn = line->DrawnLines();
        QVERIFY(!drawn.isEmpty());
        // Each line drawn is its line whole, or what fits of it and "…" (the last one
        // drawn holds the lines below it).
        const QStringList lines = status.split("\r\n");
        for (int i = 0; i < drawn.size(); ++i) {
            const QString source = i + 1 == drawn.size() ? lines.mid(i).join(u' ') : lines[i];
            QVERIFY2(drawn[i] == source || drawn[i].endsWith(QChar(0x2026)), qPrintable(drawn[i]));
        }
    }

    // The bar keeps its place and size when its time left appears beside it.
    void barKeepsItsSizeWhenTheTimeLeftComes_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("short count") << "Conversion in progress :1 seconds";
        QTest::newRow("long count") << "Conversion in progress :1234567 seconds";
        QTest::newRow("a queue job") << "Queue job 1 of 8: Conversion in progress :2 seconds";
    }

    void barKeepsItsSizeWhenTheTimeLeftComes()
    {
        QFETCH(QString, status);
        Strip s;
        s.status->setText(status);
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead);
        QVERIFY(s.footer->Bar()->isVisible());
        QVERIFY(!s.footer->Info()->text().contains("left"));
        const QRect before(s.footer->Bar()->mapTo(&s.strip, QPoint(0, 0)), s.footer->Bar()->size());
        // The time left needs a second of the run's own: more progress until it is told.
        for (int i = 0; i < 200 && !s.footer->Info()->text().contains("left"); ++i) {
            QTest::qWait(50);
            s.footer->OutputArrived(u"frame=    2 fps=0.0 q=3.9 size=      15kB time=00:00:02.00 "
                                    u"bitrate= 260.9kbits/s speed=1.0x    \r\n");
        }
        QVERIFY(s.footer->Info()->text().contains("left"));
        QVERIFY(s.footer->Info()->isVisible());
        const QRect after(s.footer->Bar()->mapTo(&s.strip, QPoint(0, 0)), s.footer->Bar()->size());
        QCOMPARE(after, before);
        s.footer->EndRun();
    }

    // The status text changing during a run moves the footer with it.
    void followsTheStatusText()
    {
        Strip s;
        s.status->setText("Conversion in progress :7 seconds");
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        const int before = s.footer->x();
        s.status->setText("Conversion in progress :7777777 seconds");
        QTRY_VERIFY(s.footer->x() > before);
        QVERIFY(s.footer->x() > LabelInk::InkRight(s.status));
    }

    void barFollowsTheRun_data()
    {
        QTest::addColumn<qint16>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("failed"); // the run's end says it failed
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::newRow("finished conversion") << qint16(0) << QString(kHead + kTail) << false << false << "99%" << "100%";
        QTest::newRow("finished copy") << qint16(2) << QString(kHead + kTail) << false << false << "99%" << "100%";
        // A stopped run says so until the next run, wherever it got to.
        QTest::newRow("stopped after the report") << qint16(0) << QString(kHead + kTail) << true << false << "99%"
                                                  << "stopped";
        QTest::newRow("stopped midway") << qint16(0) << kHead << true << false << "20%" << "stopped";
        // A run told as failed, whatever it printed, never shows done.
        QTest::newRow("failed after the report") << qint16(0) << QString(kHead + kTail) << false << true << "99%"
                                                 << "99%";
        QTest::newRow("failed midway") << qint16(0) << kHead << false << true << "20%" << "20%";
        QTest::newRow("died midway") << qint16(0) << kHead << false << false << "20%" << "20%";
        // Unknown length: a busy bar during the run, which a finished run fills.
        QTest::newRow("unknown length finished") << qint16(0) << QString(kUnknownLength + kTail) << false << false << "busy"
                                                 << "100%";
        QTest::newRow("unknown length stopped") << qint16(0) << kUnknownLength << true << false << "busy" << "stopped";
        QTest::newRow("input information") << qint16(3) << QString(kHead + kTail) << false << false << "" << "";
        QTest::newRow("output information") << qint16(4) << QString(kHead + kTail) << false << false << "" << "";
    }

    void barFollowsTheRun()
    {
        QFETCH(qint16, code);
        QFETCH(QString, output);
        QFETCH(bool, stop);
        QFETCH(bool, failed);
        QFETCH(QString, during);
        QFETCH(QString, after);
        Strip s;
        s.status->setText("Starting Conversion... ");
        s.footer->BeginRun(Operation(code), -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(output);
        if (during == "busy") {
            QVERIFY(s.footer->isVisible() && s.footer->Bar()->isVisible());
            QCOMPARE(s.footer->Bar()->maximum(), 0);
        } else {
            QCOMPARE(BarText(*s.footer), during);
        }
        if (stop)
            s.footer->StopRequested();
        if (failed)
            s.footer->FailureReported();
        s.footer->EndRun();
        QCOMPARE(BarText(*s.footer), after);
        if (!after.isEmpty())
            QVERIFY(s.footer->isVisible());
        QCOMPARE(s.footer->Info()->text(), QString());
    }

    // A busy bar moves, but is drawn at the footer's own pace rather than at the
    // style's animation rate: in a flood every frame of it costs the run.
    void busyBarIsDrawnAtItsOwnPace()
    {
        Strip s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.strip));
        s.status->setText("Conversion in progress :0 seconds");
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kUnknownLength);
        QCOMPARE(s.footer->Bar()->maximum(), 0);
        QVERIFY(s.footer->Bar()->isVisible());
        int paints = 0;
        FilterEvents counter(s.footer->Bar(), QEvent::Paint, [&] { ++paints; });
        constexpr int WatchedMs = 1000;
        QTest::qWait(WatchedMs);
        // The style animates a busy bar at 60 frames a second; at most one frame per
        // BusyFrameMs is drawn here, and the bar does move.
        QVERIFY2(paints <= WatchedMs / ProgressFooter::BusyFrameMs + 2, qPrintable(QString::number(paints)));
        QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
        s.footer->EndRun();
    }

    // The next run starts from nothing, and a query after a conversion hides its bar.
    void nextRunStartsAfresh()
    {
        Strip s;
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead);
        s.footer->StopRequested();
        s.footer->EndRun();
        QCOMPARE(BarText(*s.footer), "stopped");
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead + kTail);
        s.footer->EndRun();
        QCOMPARE(BarText(*s.footer), "100%");
        s.footer->BeginRun(Operation::Convert, 1, -1, "in.mp4", "a.avi");
        QCOMPARE(s.footer->Bar()->maximum(), 0); // length not known yet
        s.footer->OutputArrived(kHead);
        QCOMPARE(BarText(*s.footer), "25%"); // 1 s of the 4 s after the start
        s.footer->EndRun();
        s.footer->BeginRun(Operation::OutputInformation, -1, -1, "in.mp4", "a.avi");
        QVERIFY(!s.footer->Bar()->isVisible());
        s.footer->EndRun();
        QVERIFY(!s.footer->isVisible());
    }

    // A real child through the real converter that prints a whole run, report and
    // summary included, then ends as told: only an end told as a success is done.
    void endOfARealRun_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("after");
        QTest::newRow("exit 0") << "exit 0" << "100%";
        QTest::newRow("exit 1") << "exit 1" << "99%";
        QTest::newRow("ended by a signal") << "raise 11" << "99%";
        QTest::newRow("exit 0, the output says it failed") << "text 'Conversion failed!\\n' exit 0" << "99%";
    }

    void endOfARealRun()
    {
        QFETCH(QString, end);
        QFETCH(QString, after);
        ConverterRig::Rig rig;
        QTemporaryDir dir;
        rig.input->setFileName("in.mp4");
        // The converter writes its output, as a real one does: a run that leaves none failed.
        rig.output->setFileName(dir.filePath("a.avi"));
        FileBytes::WriteAll(dir.filePath("a.avi"), "written");
        Strip s;
        s.footer->Attach(rig.converter->Run());
        // As the helper's text action takes it, in one shell word.
        QString printed = kHead + kTail;
        printed.replace("\r", "\\r").replace("\n", "\\n").replace("'", "'\\''");
        AppState::ConverterPath() = HelperScript(dir, "text '" + printed + "' " + end);
        rig.converter->Execute(0);
        QVERIFY2(rig.desktop.messages.isEmpty(), qPrintable(rig.desktop.messages.value(0).text));
        QVERIFY(rig.converter->CollectedOutput().contains("muxing overhead"));
        QVERIFY(!s.footer->Running());
        QCOMPARE(BarText(*s.footer), after);
    }

    // A real child through the real converter: silent for a while, then talking again.
    void stallWarningCountsAndClears()
    {
        ConverterRig::Rig rig;
        rig.keepProgressText = false;
        rig.input->setFileName("in.mp4");
        rig.output->setFileName("out.avi");
        Strip s;
        QCOMPARE(s.footer->StallThresholdMs(), 15000);
        s.footer->setStallThresholdMs(1000);
        s.footer->Attach(rig.converter->Run());
        QTemporaryDir dir;
        AppState::ConverterPath() = HelperScript(dir, "text 'hello\\n' silent 3.2 text 'back\\n' sleep 0.8");

        struct Sample {
            QString info;
            bool backSeen;
        };
        QList<Sample> samples;
        QTimer sampler;
        sampler.setInterval(100);
        connect(&sampler, &QTimer::timeout, [&] {
            samples.append({s.footer->Info()->isVisible() ? s.footer->Info()->text() : QString(),
                            rig.converter->CollectedOutput().contains("back")});
        });
        sampler.start();
        rig.converter->Execute(0);
        sampler.stop();
        QVERIFY2(rig.desktop.messages.isEmpty(), qPrintable(rig.desktop.messages.value(0).text));
        QVERIFY2(rig.converter->CollectedOutput().contains("argc"), qPrintable(rig.converter->CollectedOutput()));

        QList<int> counts;
        bool warnedAfterBack = false;
        for (const Sample& sample : samples) {
            if (sample.info.startsWith("No output from ffmpeg for ")) {
                QVERIFY2(sample.info.endsWith(" s"), qPrintable(sample.info));
                counts.append(sample.info.section(' ', 5, 5).toInt());
                warnedAfterBack = warnedAfterBack || sample.backSeen;
            }
        }
        QVERIFY2(!counts.isEmpty(), "no stall warning during 3 s of silence");
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        QVERIFY2(counts.first() >= 1 && counts.last() >= 2, "the seconds do not count");
        QVERIFY2(!warnedAfterBack, "the warning stayed after the child spoke again");
        // Silence shorter than the threshold at first: no warning before it was due.
        QVERIFY(samples.size() > 5);
        QVERIFY(!samples.first().info.startsWith("No output"));
        QCOMPARE(s.footer->Info()->text(), QString());
        QVERIFY(!s.footer->Running());
    }

    // A paused run is silent by design: no stall warning while it is, "paused" in its
    // place; once it goes on, the warning comes again for a silence of its own.
    void noStallWarningWhilePaused()
    {
        Strip s;
        s.footer->setStallThresholdMs(300);
        s.footer->BeginRun(Operation::Convert, -1, -1, "in.mp4", "a.avi");
        s.footer->OutputArrived(kHead);
        s.footer->SetPaused(true);
        QCOMPARE(s.footer->Info()->text(), QStringLiteral("paused"));
        // More than three times the threshold, in which the warning would have come.
        QTest::qWait(1000);
        QCOMPARE(s.footer->Info()->text(), QStringLiteral("paused"));
        QVERIFY(s.footer->Running());
        // Output still in the pipe when it was paused changes nothing of that.
        s.footer->OutputArrived(kHead);
        QCOMPARE(s.footer->Info()->text(), QStringLiteral("paused"));
        s.footer->SetPaused(false);
        QVERIFY(!s.footer->Info()->text().startsWith("No output"));
        QVERIFY(s.footer->Info()->text() != QStringLiteral("paused"));
        QTRY_VERIFY(s.footer->Info()->text().startsWith("No output from ffmpeg for "));
        s.footer->EndRun();
        QCOMPARE(s.footer->Info()->text(), QString());
    }

    // Clip times the progress cannot count in milliseconds: the run's length is
    // unknown (a busy bar, no proportion, no time left), the converter's own texts
    // are as they were, and nothing overflows on the way.
    void clipTimesTooLargeToCount_data()
    {
        QTest::addColumn<QString>("startMinutes");
        QTest::addColumn<QString>("endMinutes");
        QTest::addColumn<QString>("start");     // ConvertStart
        QTest::addColumn<QString>("duration");  // ConvertDuration
        QTest::newRow("start of 2e17 minutes") << "2e17" << "Full" << "1.2e+19" << "-1";
        QTest::newRow("end of 2e17 minutes") << "Full" << "2e17" << "-1" << "1.2e+19";
        QTest::newRow("start of 1e300 minutes") << "1e300" << "Full" << "6e+301" << "-1";
        QTest::newRow("just above what milliseconds hold") << "153722867280913" << "Full" << "9.22337203685478e+15"
                                                           << "-1";
    }

    void clipTimesTooLargeToCount()
    {
        QFETCH(QString, startMinutes);
        QFETCH(QString, endMinutes);
        QFETCH(QString, start);
        QFETCH(QString, duration);
        ConverterRig::Rig rig;
        rig.keepProgressText = false;
        rig.input->setFileName("in.mp4");
        rig.output->setFileName("out.avi");
        rig.converter->findChild<QComboBox*>("CmbStartMin")->setEditText(startMinutes);
        rig.converter->findChild<QComboBox*>("cmbStart")->setEditText(startMinutes == "Full" ? "Full" : "0");
        rig.converter->findChild<QComboBox*>("CmbClipEndMin")->setEditText(endMinutes);
        rig.converter->findChild<QComboBox*>("CmbClipEndSec")->setEditText(endMinutes == "Full" ? "Full" : "0");
        QCOMPARE(rig.converter->ConvertStart(), start);
        QCOMPARE(rig.converter->ConvertDuration(), duration);

        Strip s;
        s.footer->Attach(rig.converter->Run());
        QTemporaryDir dir;
        AppState::ConverterPath() = HelperScript(dir, "text '" + QString(kHead).replace("\n", "\\n").replace("\r", "\\r")
                                                          + "' sleep 1.2");
        int busyDuringRun = 0;
        QString textDuringRun;
        // Sampled once the footer has read each chunk.
        connect(rig.converter->Run(), &ConverterRun::OutputAppended, s.footer, [&] {
            if (s.footer->Parser().HasTime()) {
                busyDuringRun += s.footer->Bar()->maximum() == 0;
                textDuringRun = s.footer->Info()->text();
            }
        });
        rig.converter->Execute(0);
        QVERIFY2(rig.desktop.messages.isEmpty(), qPrintable(rig.desktop.messages.value(0).text));
        QVERIFY2(s.footer->Parser().HasTime(), qPrintable(rig.converter->CollectedOutput()));
        QVERIFY(busyDuringRun > 0);
        QCOMPARE(textDuringRun, QString());
        // Not finished and of no known length: nothing is left to show.
        QCOMPARE(BarText(*s.footer), QString());
        QVERIFY(!s.footer->isVisible());
    }

    // A run whose output outgrows what the converter keeps: the footer still reads
    // each new part once, from where it stopped.
    void readsOnAcrossDroppedOutput()
    {
        ConverterRig::Rig rig;
        rig.keepProgressText = false;
        Strip s;
        s.footer->Attach(rig.converter->Run());
        QTemporaryDir dir;
        AppState::ConverterPath() = HelperScript(
            dir, "text '  Duration: 00:02:00.00, start: 0.000000, bitrate: 1 kb/s\\n' flood "
                     + QString::number(Converter::MaxCollected + 1024 * 1024)
                     + " text '\\nframe=    9 fps=0.0 q=2.0 size=  1kB time=00:01:30.00 bitrate=1kbits/s\\r'");
        rig.converter->Execute(0);
        QVERIFY(rig.converter->DroppedCount() > 0);
        QCOMPARE(s.footer->Parser().InputDurationMs(), 120000LL);
        QCOMPARE(s.footer->Parser().TimeMs(), 90000LL);
        QCOMPARE(BarText(*s.footer), "75%");
    }
};

QTEST_MAIN(TestProgressFooter)
#include "tst_progress_footer.moc"
