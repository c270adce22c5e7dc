// The "Preview frames" window opened from the main window with the real ffmpeg: the
// frame it shows at the clip start is the one Convert begins with, the keyframes and
// the copy note come from the probe, snapping moves the boxes, the last value typed
// is the one whose frame stays, and a full clip shows the first and the last frame.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "AppState.h"
#include "Converter.h"
#include "FrameCache.h"
#include "FrameExtraction.h"
#include "FramePicture.h"
#include "JobStreams.h"
#include "KeyframeSlider.h"
#include "Media.h"
#include "MediaFile.h"
#include "MediaProbe.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

using Side = PreviewFrames::Side;

// The frame ffmpeg gives for those arguments, run directly.
QImage DirectFrame(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(TestPaths::Ffmpeg(), arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

void Type(QComboBox* box, const QString& text)
{
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(box->lineEdit(), text);
}

} // namespace

class TstPreviewFrames : public QObject {
    Q_OBJECT

    RecordingDesktop m_desktop;
    QTemporaryDir m_mediaDir;
    QString m_clip;   // 35 s of 1080p H.264, a keyframe every 10 s and nowhere else
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;

    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    PreviewFrames* Preview() const { return m_window->Preview(); }
    PreviewWindow* Shown() const { return Preview()->Window(); }
    QComboBox* Box(const char* name) const { return Conv()->findChild<QComboBox*>(QLatin1String(name)); }
    QImage Picture(const char* name) const { return Shown()->findChild<FramePicture*>(QLatin1String(name))->Frame(); }
    QString CopyNote() const { return Shown()->findChild<QLabel*>("lblCopyNote")->text(); }

    void OpenPreview()
    {
        QPushButton* frames = m_window->findChild<QPushButton*>("cmdFrames");
        QVERIFY(frames && frames->isVisible());
        frames->click();
        QVERIFY(QTest::qWaitForWindowExposed(Shown()));
    }

    // An ffmpeg that stays a second after its picture is written, then ends with exitCode.
    QString LingeringFfmpeg(int exitCode)
    {
        const QString path = m_folder->File(QStringLiteral("lingering-ffmpeg-%1").arg(exitCode));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write("#!/bin/sh\n'" + TestPaths::Ffmpeg().toUtf8() + "' \"$@\" || exit 2\nsleep 1\nexit "
                     + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    void SetStart(const QString& minutes, const QString& seconds)
    {
        Type(Box("CmbStartMin"), minutes);
        Type(Box("cmbStart"), seconds);
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_mediaDir.isValid());
        m_clip = Media::MakeKeyframedClip(m_mediaDir.path(), "in.mp4", 35, 10, "1920x1080", "ultrafast");
        QVERIFY(!m_clip.isEmpty());
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        AppFixture::PartsOf(m_window).input->setFileName(m_clip);
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // The frame shown for a start of 0:25 is the first frame Convert writes for that
    // window with its option boxes empty.
    void StartFrameIsConvertsFirstFrame()
    {
        SetStart("0", "25");
        Type(Box("CmbClipEndMin"), "0");
        Type(Box("CmbClipEndSec"), "27");
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(25000), 60000);
        const QImage preview = Picture("PicStart");
        QCOMPARE(preview.size(), QSize(1920, 1080));
        const QString still = QDir(m_mediaDir.path()).filePath("preview-start.png");
        QVERIFY(preview.save(still, "PNG"));

        const QString output = QDir(m_folder->Path()).filePath("window.mp4");
        AppFixture::PartsOf(m_window).output->setFileName(output);
        m_window->findChild<QPushButton*>("CmdConvert")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Conv()->IsRunning(), 120000);
        QVERIFY2(Conv()->LastResult().Succeeded(), qPrintable(Conv()->CollectedOutput().right(2000)));
        const QList<double> psnr = Media::FirstFramePsnr(still, output, 0, 1);
        QCOMPARE(psnr.size(), 1);
        QVERIFY2(psnr[0] >= 40, qPrintable(QString::number(psnr[0])));
        // And not merely any frame of the clip: the keyframe before it differs.
        const QList<double> keyframe = Media::FirstFramePsnr(still, m_clip, 500, 1);
        QCOMPARE(keyframe.size(), 1);
        QVERIFY2(keyframe[0] < 40, qPrintable(QString::number(keyframe[0])));
    }

    // Frames of a file that is not there: each picture says so, in its text and its
    // tooltip, and says nothing more once the file is there.
    void aMissingFileIsSaidToBeMissing()
    {
        const QString missing = QFileInfo(m_clip).absolutePath() + "/gone.mp4";
        AppFixture::PartsOf(m_window).input->setFileName(missing);
        OpenPreview();
        for (const char* name : {"PicStart", "PicEnd"}) {
            const auto* picture = Shown()->findChild<FramePicture*>(QLatin1String(name));
            QVERIFY(picture);
            QCOMPARE(picture->NoFrameText(), "The input file " + missing + " does not exist.");
            QCOMPARE(picture->toolTip(), picture->NoFrameText());
        }
        AppFixture::PartsOf(m_window).input->setFileName(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(!Picture("PicStart").isNull(), 60000);
        QCOMPARE(Shown()->findChild<FramePicture*>("PicStart")->toolTip(), QString());
    }

    // The probe's keyframes are marked, the note tells where a copy from 0:25 begins,
    // and snapping moves the start boxes onto that keyframe.
    void KeyframesNoteAndSnap()
    {
        SetStart("0", "25");
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Keyframes(), (QList<double>{0, 10, 20, 30}), 60000);
        const auto* slider = Shown()->findChild<KeyframeSlider*>("SliderStart");
        QCOMPARE(slider->Marks(), (QList<int>{0, 10000, 20000, 30000}));
        QCOMPARE(Shown()->InputDuration(), Preview()->InputDuration());
        QVERIFY(qAbs(Preview()->InputDuration() - 35) < 0.2);
        QCOMPARE(CopyNote(), QStringLiteral("A copy starts at the keyframe at 0:20.0, 5.0 s before the asked start"));

        QPushButton* snap = Shown()->findChild<QPushButton*>("CmdSnap");
        QVERIFY(snap->isEnabled());
        QTest::mouseClick(snap, Qt::LeftButton);
        QCOMPARE(Conv()->ConvertStart(), QStringLiteral("20"));
        QCOMPARE(Box("CmbStartMin")->currentText(), QStringLiteral("0"));
        QCOMPARE(Box("cmbStart")->currentText(), QStringLiteral("20"));
        // The note says what the snap did.
        QCOMPARE(CopyNote(), QStringLiteral("Snapped to the keyframe at 0:20.0: a copy starts there."));
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(20000), 60000);
    }

    // The sliders set the boxes: the start and the end in whole seconds, the end at the
    // far right "to the end".
    void SlidersMoveTheBoxes()
    {
        OpenPreview();
        QTRY_VERIFY_WITH_TIMEOUT(Shown()->InputDuration() > 0, 60000);
        auto* start = Shown()->findChild<KeyframeSlider*>("SliderStart");
        auto* end = Shown()->findChild<KeyframeSlider*>("SliderEnd");
        end->setValue(31400);
        QCOMPARE(Conv()->ConvertEnd(), QStringLiteral("31"));
        QVERIFY(Conv()->ConvertDuration() != QStringLiteral("-1"));
        start->setValue(12600);
        QCOMPARE(Conv()->ConvertStart(), QStringLiteral("13"));
        QCOMPARE(start->value(), 13000);
        QCOMPARE(Conv()->ConvertDuration(), QStringLiteral("18"));
        end->setValue(end->maximum());
        QCOMPARE(Conv()->ConvertDuration(), QStringLiteral("-1"));
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(13000), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::End), std::optional<qint64>(FrameExtraction::LastFrame),
                                  60000);
    }

    // A new start typed while the extraction of the last one runs: that one's frame is
    // never shown, and the one left on screen is the frame for the last value typed.
    void LastValueTypedWins()
    {
        // An ffmpeg that takes a second before it starts, so that the typing falls
        // into a running extraction whatever the machine.
        const QString slow = m_folder->File("slow-ffmpeg");
        {
            QFile script(slow);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nsleep 1\nexec '" + TestPaths::Ffmpeg().toUtf8() + "' \"$@\"\n");
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        AppState::ConverterPath() = slow;
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(0), 60000);

        QSignalSpy shown(Preview(), &PreviewFrames::FrameShown);
        SetStart("0", "5");
        QTRY_VERIFY_WITH_TIMEOUT(Preview()->Extracting(Side::Start), 10000);
        Type(Box("cmbStart"), "17");
        QVERIFY(Preview()->Extracting(Side::Start));
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(17000), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!Preview()->Extracting(Side::Start), 10000);
        QList<qint64> startFrames;
        for (const QList<QVariant>& event : shown)
            if (event.at(0).value<Side>() == Side::Start)
                startFrames << event.at(1).toLongLong();
        QCOMPARE(startFrames, QList<qint64>{17000});
        QCOMPARE(Picture("PicStart"), DirectFrame(Frames::ExtractArguments(m_clip, 17)));
    }

    // The picture is whole before ffmpeg has ended (here it lingers a second after
    // writing it): the extraction tells it then, and again at the end, only when the
    // run ended well.
    void PictureToldBeforeTheEnd_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("ends well") << 0;
        QTest::newRow("fails after the picture") << 1;
    }
    void PictureToldBeforeTheEnd()
    {
        QFETCH(int, exitCode);
        const QString lingering = LingeringFfmpeg(exitCode);
        FrameExtraction extraction;
        QByteArray ready, extracted;
        bool runningWhenReady = false;
        int extractedCount = 0;
        connect(&extraction, &FrameExtraction::FrameReady, this, [&](const QString& input, qint64 timeMs, const QByteArray& png) {
            QCOMPARE(input, m_clip);
            QCOMPARE(timeMs, 25000);
            ready = png;
            runningWhenReady = extraction.IsRunning();
        });
        connect(&extraction, &FrameExtraction::Extracted, this, [&](const QString&, qint64, const QByteArray& png) {
            extracted = png;
            ++extractedCount;
        });
        QVERIFY(extraction.Start(lingering, m_clip, 25000));
        QTRY_COMPARE_WITH_TIMEOUT(extractedCount, 1, 60000);
        QVERIFY(runningWhenReady);
        const QImage direct = DirectFrame(Frames::ExtractArguments(m_clip, 25));
        QVERIFY(!direct.isNull());
        QCOMPARE(QImage::fromData(ready, "PNG"), direct);
        QCOMPARE(extracted, exitCode == 0 ? ready : QByteArray());
    }

    // The window shows a frame only once its run has ended well, though it was decoded
    // before; a run that fails after writing its picture shows none and keeps none.
    void FrameShownOnlyAfterAGoodEnd_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("ends well") << 0;
        QTest::newRow("fails after the picture") << 1;
    }
    void FrameShownOnlyAfterAGoodEnd()
    {
        QFETCH(int, exitCode);
        SetStart("0", "25");
        AppState::ConverterPath() = LingeringFfmpeg(exitCode);
        bool extractingWhenShown = true;
        connect(Preview(), &PreviewFrames::FrameShown, this, [&](PreviewFrames::Side side, qint64) {
            if (side == Side::Start)
                extractingWhenShown = Preview()->Extracting(Side::Start);
        });
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(25000), 60000);
        QVERIFY(!extractingWhenShown);
        if (exitCode == 0) {
            QCOMPARE(Picture("PicStart"), DirectFrame(Frames::ExtractArguments(m_clip, 25)));
        } else {
            QVERIFY(Picture("PicStart").isNull());
        }
        QCOMPARE(Preview()->Cache().Count() > 0, exitCode == 0);
    }

    // A named pipe as the input: neither ffprobe nor ffmpeg is started on it (each
    // would wait for a writer until the program ends), the window says why, and the
    // next input has its frames as usual.
    void PipeLeavesTheFramesFree()
    {
        const QString fifo = m_mediaDir.filePath("input.fifo");
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Whatever was started on it is let go at the end, so that no run outlives the test.
        auto release = qScopeGuard([&] {
            for (int i = 0; i < 3; ++i) {
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
                QTest::qWait(100);
            }
            QFile::remove(fifo);
        });
        AppFixture::PartsOf(m_window).input->setFileName(fifo);
        OpenPreview();
        AppFixture::PartsOf(m_window).input->setFileName(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(0), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::End), std::optional<qint64>(FrameExtraction::LastFrame), 60000);
        QCOMPARE(Shown()->InputNote(), QString());
        MediaProbe* probe = m_window->Streams()->Probe();
        QVERIFY2(!probe->Busy(ProbeRequest::StreamsOf(fifo)), "ffprobe waits on the pipe");

        // Chosen again, it is told.
        AppFixture::PartsOf(m_window).input->setFileName(fifo);
        QTRY_COMPARE_WITH_TIMEOUT(Shown()->InputNote(),
                                  QStringLiteral("input.fifo is not a regular file: no frame is read from it."), 10000);
        QVERIFY(!Preview()->Extracting(Side::Start));
        QVERIFY(!Preview()->Extracting(Side::End));
        QVERIFY(!probe->Busy(ProbeRequest::StreamsOf(fifo)));
    }

    // An extraction that never ends (a file on a stalled disk, say) is stopped once
    // another input is chosen: the latest request wins, and the new input's frames
    // come as usual.
    void ReplacedInputStopsItsExtraction()
    {
        const QString stalled = QDir(m_folder->Path()).filePath("stalled.mp4");
        QVERIFY(QFile::copy(m_clip, stalled));
        const QString converter = m_folder->File("stalling-ffmpeg");
        QFile script(converter);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncase \"$*\" in *stalled.mp4*) exec sleep 600 ;; esac\nexec '" + TestPaths::Ffmpeg().toUtf8()
                     + "' \"$@\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        AppState::ConverterPath() = converter;

        AppFixture::PartsOf(m_window).input->setFileName(stalled);
        OpenPreview();
        QTRY_VERIFY_WITH_TIMEOUT(Preview()->Extracting(Side::Start) && Preview()->Extracting(Side::End), 10000);
        AppFixture::PartsOf(m_window).input->setFileName(m_clip);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(0), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::End), std::optional<qint64>(FrameExtraction::LastFrame), 60000);
        QCOMPARE(Picture("PicStart"), DirectFrame(Frames::ExtractArguments(m_clip, 0)));
    }

    void UnreadableInputIsTold_data()
    {
        QTest::addColumn<QByteArray>("bytes");   // "@TRUNCATED": the clip's first 4000 bytes
        QTest::newRow("garbage") << QByteArray("this is no video at all\n").repeated(200);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("@TRUNCATED");
    }

    // An input ffmpeg cannot read is told in a sentence with ffmpeg's own cause, and the
    // length of the input before is no longer shown as this one's.
    void UnreadableInputIsTold()
    {
        QFETCH(QByteArray, bytes);
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(0), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(Shown()->InputDuration() > 30, 60000);

        if (bytes == "@TRUNCATED") {
            QFile clip(m_clip);
            QVERIFY(clip.open(QIODevice::ReadOnly));
            bytes = clip.read(4000);
        }
        const QString bad = QDir(m_folder->Path()).filePath("bad.mp4");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        AppFixture::PartsOf(m_window).input->setFileName(bad);
        QTRY_COMPARE_WITH_TIMEOUT(Shown()->InputNote(),
                                  QStringLiteral("ffmpeg cannot read bad.mp4: Invalid data found when processing input."),
                                  60000);
        QCOMPARE(Shown()->InputDuration(), 0.0);
        QCOMPARE(Preview()->InputDuration(), 0.0);
        QVERIFY(Picture("PicStart").isNull());
        QVERIFY(Shown()->isVisible());
        QVERIFY(Shown()->findChild<QLabel*>("lblInputNote")->isVisible());
    }

    // A long input has its keyframes read around the asked start only, once the frame
    // is extracted; a start moved on by a second reads only the second that no earlier
    // read covered.
    void LongInputKeyframesReadWhereNew()
    {
        const QString longClip = m_mediaDir.filePath("long.mp4");
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(),
                            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=64x64:rate=5:duration=610", "-c:v", "libx264", "-preset", "ultrafast",
                             "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", longClip}),
                 0);
        AppFixture::PartsOf(m_window).input->setFileName(longClip);
        QSignalSpy read(m_window->Probe(), &MediaProbe::KeyframesReady);
        // The frame first: no keyframes are read while the start's extraction runs.
        bool besideAnExtraction = false;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!Preview()->Extracting(Side::Start))
                return;
            for (const auto& [from, to] : {std::pair{240.0, 301.0}, {301.0, 302.0}, {302.0, 303.0}})
                besideAnExtraction |= m_window->Probe()->Busy(ProbeRequest::KeyframesOf(longClip, from, to));
        });
        watch.start();
        SetStart("5", "0");
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, 60000);
        QCOMPARE(read.at(0).at(1).toDouble(), 240.0);
        QCOMPARE(read.at(0).at(2).toDouble(), 301.0);
        const QList<double> around{240, 250, 260, 270, 280, 290, 300};
        QTRY_COMPARE(Preview()->Keyframes(), around);

        Type(Box("cmbStart"), "1");
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 2, 60000);
        QCOMPARE(read.at(1).at(1).toDouble(), 301.0);
        QCOMPARE(read.at(1).at(2).toDouble(), 302.0);
        // Back within what was read, nothing more is read; a second further, that second.
        Type(Box("cmbStart"), "0");
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(300000), 60000);
        Type(Box("cmbStart"), "1");
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(301000), 60000);
        Type(Box("cmbStart"), "2");
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 3, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(302000), 60000);
        QSet<std::pair<double, double>> spans;
        for (const QList<QVariant>& answer : read)
            spans.insert({answer.at(1).toDouble(), answer.at(2).toDouble()});
        QCOMPARE(spans, (QSet<std::pair<double, double>>{{240, 301}, {301, 302}, {302, 303}}));
        QCOMPARE(read.size(), 3);
        QCOMPARE(Preview()->Keyframes(), around);
        QVERIFY(!besideAnExtraction);
    }

    // Empty boxes, a full clip: the first frame and the last.
    void FullClipShowsFirstAndLastFrame()
    {
        Conv()->setConvertStart("-1");
        Conv()->setConvertDuration("-1");
        OpenPreview();
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::Start), std::optional<qint64>(0), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Preview()->Shown(Side::End), std::optional<qint64>(FrameExtraction::LastFrame),
                                  60000);
        const QImage first = DirectFrame(Frames::ExtractArguments(m_clip, 0));
        const QImage last = DirectFrame(Frames::LastFrameArguments(m_clip));
        QVERIFY(!first.isNull() && !last.isNull());
        QVERIFY(first != last);
        QCOMPARE(Picture("PicStart"), first);
        QCOMPARE(Picture("PicEnd"), last);
        // Both kept: going back costs no extraction.
        QCOMPARE(Preview()->Cache().Count(), 2);
    }
};

QTEST_MAIN(TstPreviewFrames)
#include "tst_preview_frames.moc"
