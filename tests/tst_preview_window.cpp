/*
 * Drives a PreviewWindow as a user and its owner would, and checks what it emits, shows and
 * returns. Each test starts from the same window: a 40 s input, keyframes every 10 s from 0 to 30,
 * and a clip from 25 s to 35 s. Changes go in through setters, slider moves, keys or clicks, then
 * signal spies, label texts and getters are compared. Setters such as setClip must stay silent,
 * while a user's move must emit, and several tests rely on that difference. Times are seconds in
 * the window's interface and milliseconds in the sliders.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "FramePicture.h"
#include "KeyframeSlider.h"
#include "Keyframes.h"
#include "PreviewWindow.h"

namespace {

// Keyframe times in seconds. With the clip start at 25, the keyframe a copy starts at is 20, which
// is 5.0 s early.
const QList<double> Tens{0, 10, 20, 30};

// Builds the expected copy note from times already formatted as text, so a test states the wording
// in one place only.
QString Note(const QString& at, const QString& early)
{
    return QStringLiteral("A copy starts at the keyframe at %1, %2 s before the asked start").arg(at, early);
}

QImage Picture(const QSize& size, const QColor& colour)
{
    // A new QImage has undefined pixels, so the fill is needed before two pictures can be
    // compared.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. init and cleanup run around every row, so no row sees the state another
// left.
class TestPreviewWindow : public QObject {
    Q_OBJECT

private:
    // Owned by the fixture: made in init and deleted in cleanup. The two sliders are found inside
    // it and die with it, so their pointers are valid only between those calls.
    PreviewWindow* m_window = nullptr;
    KeyframeSlider* m_start = nullptr;
    KeyframeSlider* m_end = nullptr;

    // Finds a child by object name and type. A missing one aborts the whole run through qFatal, so
    // callers use the result without a null check.
    template <class W>
    W* Child(const char* name)
    {
        W* child = m_window->findChild<W*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no %s", name);
        return child;
    }

    QString Text(const char* label) { return Child<QLabel>(label)->text(); }

private slots:
    void init()
    {
        m_window = new PreviewWindow;
        m_window->setInputDuration(40);
        m_window->setKeyframes(Tens);
        m_window->setClip(25, 35);
        m_window->show();
        // Later steps click, press keys and grab pixels, so the window must be on screen first. If
        // this fails, QtTest does not run the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_start = Child<KeyframeSlider>("SliderStart");
        m_end = Child<KeyframeSlider>("SliderEnd");
    }

    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
    }

    void SettingTheClipTellsNobody()
    {
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        QSignalSpy ends(m_window, &PreviewWindow::EndChanged);
        m_window->setClip(12, 30);
        // 12 s is held as 12000, since the slider counts milliseconds.
        QCOMPARE(m_start->value(), 12000);
        QCOMPARE(m_end->value(), 30000);
        QCOMPARE(starts.count(), 0);
        QCOMPARE(ends.count(), 0);
        QCOMPARE(Text("lblStartTime"), QStringLiteral("Start 0:12.0"));
        QCOMPARE(Text("lblEndTime"), QStringLiteral("End 0:30.0"));
    }

    // A full clip: the first frame and the last.
    void FullClip()
    {
        // -1 leaves an end open: the start becomes 0 and the end becomes the input's length, 40.
        m_window->setClip(-1, -1);
        QCOMPARE(m_window->Start(), 0.0);
        QCOMPARE(m_window->End(), 40.0);
        QVERIFY(m_window->EndIsTheEnd());
        QCOMPARE(Text("lblEndTime"), QStringLiteral("End 0:40.0"));
        // The length learnt later still puts the end at the end.
        m_window->setInputDuration(60);
        QCOMPARE(m_window->End(), 60.0);
    }

    // Every row starts at 25 s. An arrow key moves by 1 s (to 26 or 24) and Page Down goes back 10
    // s, to 15. The note then names the last keyframe at or before the new start: 31.5 gives 30
    // and 1.5 s early.
    void StartMoves_data()
    {
        QTest::addColumn<int>("key");       // 0: the value set as a drag would
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("emitted");
        QTest::addColumn<QString>("note");
        QTest::newRow("dragged to 31.5 s") << 0 << 31500 << 31.5 << Note("0:30.0", "1.5");
        QTest::newRow("dragged to 9.9 s") << 0 << 9900 << 9.9 << Note("0:00.0", "9.9");
        QTest::newRow("right arrow") << int(Qt::Key_Right) << 0 << 26.0 << Note("0:20.0", "6.0");
        QTest::newRow("left arrow") << int(Qt::Key_Left) << 0 << 24.0 << Note("0:20.0", "4.0");
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 15.0 << Note("0:10.0", "5.0");
        QTest::newRow("home") << int(Qt::Key_Home) << 0 << 0.0 << Note("0:00.0", "0.0");
    }

    void StartMoves()
    {
        QFETCH(int, key);
        QFETCH(int, value);
        QFETCH(double, emitted);
        QFETCH(QString, note);
        // Pins the note before the move, so that the later check shows it was updated.
        QCOMPARE(m_window->CopyNote(), Note("0:20.0", "5.0"));
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        // A key of 0 marks a row that sets the slider's value directly; the other rows ignore
        // their value column.
        if (key) {
            m_start->setFocus();
            QTest::keyClick(m_start, Qt::Key(key));
        } else {
            m_start->setValue(value);
        }
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts.at(0).at(0).toDouble(), emitted);
        QCOMPARE(m_window->Start(), emitted);
        QCOMPARE(Child<QLabel>("lblCopyNote")->text(), note);
    }

    void EndMoves()
    {
        QSignalSpy ends(m_window, &PreviewWindow::EndChanged);
        m_end->setFocus();
        QTest::keyClick(m_end, Qt::Key_Right);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ends.at(0).at(0).toDouble(), 36.0);
        QCOMPARE(Text("lblEndTime"), QStringLiteral("End 0:36.0"));
        QVERIFY(!m_window->EndIsTheEnd());
        QTest::keyClick(m_end, Qt::Key_End);
        // The End key reaches the slider's maximum, 40 s, which counts as an open end again.
        QCOMPARE(ends.last().at(0).toDouble(), 40.0);
        QVERIFY(m_window->EndIsTheEnd());
    }

    // Neither end passes the other: what is emitted is where the slider stopped.
    void EndsNeverCross()
    {
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        QSignalSpy ends(m_window, &PreviewWindow::EndChanged);
        // The end is asked to go to 20 s but stops at the start, 25 s. It did move, from 35, so
        // one signal is due, carrying 25.
        m_end->setValue(20000);
        QCOMPARE(m_end->value(), 25000);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ends.at(0).at(0).toDouble(), 25.0);
        // Depends on the step before: both ends are now at 25 s, so the start has no room to move
        // and nothing may be emitted.
        m_start->setValue(39000);
        QCOMPARE(m_start->value(), 25000);
        QCOMPARE(starts.count(), 0);   // it did not move
    }

    void Snap_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("snapped");
        QTest::newRow("25 s") << 25.0 << 20.0;
        QTest::newRow("on a keyframe") << 10.0 << 10.0;
        // Snapping goes back to the last keyframe, not to the nearest: 29.9 s is 0.1 s from 30 but
        // must give 20.
        QTest::newRow("just before one") << 29.9 << 20.0;
        QTest::newRow("past the last") << 39.0 << 30.0;
    }

    void Snap()
    {
        QFETCH(double, start);
        QFETCH(double, snapped);
        // The end is left open because the 39 s row starts beyond the 35 s end that init sets.
        m_window->setClip(start, -1);
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        auto* snap = Child<QPushButton>("CmdSnap");
        QCOMPARE(snap->text(), QStringLiteral("snap to keyframe"));
        QVERIFY(snap->isEnabled());
        QTest::mouseClick(snap, Qt::LeftButton);
        // One signal is expected even in the row already on its keyframe, where 10 s snaps to 10
        // s.
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts.at(0).at(0).toDouble(), snapped);
        QCOMPARE(m_window->Start(), snapped);
        // Pads the seconds to two digits, so 20 becomes "0:20.0". The minute is fixed at 0, which
        // suits keyframes under 60 s.
        QCOMPARE(m_window->CopyNote(), Note(QStringLiteral("0:%1.0").arg(int(snapped), 2, 10, QLatin1Char('0')), "0.0"));
    }

    // The clip boxes hold whole seconds: where a keyframe lies between two, the window
    // says that Snap cannot start there and where the start and a copy then are; the
    // start the boxes took comes back as the window's start, as from the boxes.
    void SnapSaysWhatItDid_data()
    {
        QTest::addColumn<QList<double>>("keyframes");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("boxes");
        QTest::addColumn<QString>("note");
        // Keyframes just past a whole second. From 33 s the snap finds 30.021, and the boxes must
        // take 31: at 30 a copy would fall back to the keyframe at 25.021.
        const QList<double> odd{0, 25.021, 30.021};
        QTest::newRow("0:26, keyframe at 0:25.021") << odd << 26.0 << 26.0
            << "The clip boxes hold whole seconds, so the start cannot be the keyframe at 0:25.0 itself: it is 0:26, "
               "and a copy from there starts at the keyframe at 0:25.0.";
        QTest::newRow("0:33, keyframe at 0:30.021") << odd << 33.0 << 31.0
            << "The clip boxes hold whole seconds, so the start cannot be the keyframe at 0:30.0 itself: it is 0:31, "
               "and a copy from there starts at the keyframe at 0:30.0.";
        QTest::newRow("a keyframe on a whole second") << QList<double>{0, 10, 20, 30} << 25.0 << 20.0
            << "Snapped to the keyframe at 0:20.0: a copy starts there.";
    }

    void SnapSaysWhatItDid()
    {
        QFETCH(QList<double>, keyframes);
        QFETCH(double, start);
        QFETCH(double, boxes);
        QFETCH(QString, note);
        m_window->setKeyframes(keyframes);
        m_window->setClip(start, -1);
        // The boxes take the whole second the frames part gives them, and the window
        // follows the boxes.
        connect(m_window, &PreviewWindow::StartChanged, this,
                [this](double seconds) { m_window->setClip(double(Keyframes::WholeSecondStart(m_window->Keyframes(), seconds)), -1); });
        // The handler runs inside the click, so setClip has already fed the boxes' start back when
        // the checks follow. As setClip emits nothing, this does not loop.
        QTest::mouseClick(Child<QPushButton>("CmdSnap"), Qt::LeftButton);
        // Without this, the move by hand below would also go through the handler and be changed to
        // a whole second.
        disconnect(m_window, &PreviewWindow::StartChanged, this, nullptr);
        QCOMPARE(m_window->Start(), boxes);
        QCOMPARE(Text("lblCopyNote"), note);
        // Moved on by hand, the copy note comes back.
        m_start->setValue(int(boxes * 1000) + 3000);
        QCOMPARE(Text("lblCopyNote"), m_window->CopyNote());
    }

    // A keyframe between two milliseconds is emitted as it is, not as the slider's value.
    void SnapKeepsTheKeyframesTime()
    {
        // 2.0025 s is 2002.5 ms, which an integer slider cannot hold. A time read back from the
        // slider would be 2.002 or 2.003 and fail the comparison.
        m_window->setKeyframes({0, 2.0025, 4.0045});
        m_window->setClip(3, -1);
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        m_window->SnapToKeyframe();
        QCOMPARE(starts.count(), 1);
        QCOMPARE(starts.at(0).at(0).toDouble(), 2.0025);
    }

    void NoKeyframesNoSnap()
    {
        m_window->setKeyframes({});
        QVERIFY(!Child<QPushButton>("CmdSnap")->isEnabled());
        QCOMPARE(Text("lblCopyNote"), QString());
        QSignalSpy starts(m_window, &PreviewWindow::StartChanged);
        // Called directly, as the disabled button cannot be clicked: the method itself must do
        // nothing without keyframes.
        m_window->SnapToKeyframe();
        QCOMPARE(starts.count(), 0);
        // Keyframes that arrive later bring the note.
        m_window->setKeyframes(Tens);
        QCOMPARE(Text("lblCopyNote"), Note("0:20.0", "5.0"));
    }

    void KeyframeMarks()
    {
        QCOMPARE(m_start->Marks(), (QList<int>{0, 10000, 20000, 30000}));
        QVERIFY(m_end->Marks().isEmpty());
        // Drawn in the band under the groove at each mark, and nowhere between them.
        const QImage shot = m_start->grab().toImage();
        const QColor mark = m_start->palette().color(QPalette::Highlight);
        // Looks for the mark colour in the lowest four pixel rows, one pixel to either side of x
        // to allow for rounding. The clamp keeps a mark at the slider's edge inside the image.
        auto inkAt = [&](int x) {
            for (int y = shot.height() - 4; y < shot.height(); ++y) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (shot.pixelColor(std::clamp(x + dx, 0, shot.width() - 1), y) == mark)
                        return true;
                }
            }
            return false;
        };
        for (const int at : m_start->Marks())
            QVERIFY2(inkAt(m_start->PixelOf(at)), qPrintable(QString::number(at)));
        // Rules out every mark falling on the same pixel, which the loop above would accept.
        QVERIFY(m_start->PixelOf(10000) < m_start->PixelOf(20000));
        // 5 s lies between two marks and 35 s after the last, so colour here would mean the band
        // is painted all along.
        QVERIFY(!inkAt(m_start->PixelOf(5000)));
        QVERIFY(!inkAt(m_start->PixelOf(35000)));
    }

    void FramesWithTheirTimes()
    {
        auto* startPicture = Child<FramePicture>("PicStart");
        auto* endPicture = Child<FramePicture>("PicEnd");
        const QImage red = Picture({1920, 1080}, Qt::red);
        m_window->setStartFrame(red, 25);
        m_window->setEndFrame(Picture({640, 480}, Qt::blue), 35);
        // The picture keeps the frame at its full size; only the drawing is scaled.
        QCOMPARE(startPicture->Frame(), red);
        QCOMPARE(Text("lblStartTime"), QStringLiteral("Start 0:25.0"));
        QCOMPARE(Text("lblEndTime"), QStringLiteral("End 0:35.0"));
        // Scaled to fit, its proportions kept, inside the picture.
        for (FramePicture* picture : {startPicture, endPicture}) {
            const QRect drawn = picture->FrameRect();
            QVERIFY(picture->rect().contains(drawn));
            // Inside the picture and touching it in at least one direction, so the frame is as
            // large as it can be.
            QVERIFY(drawn.width() == picture->width() || drawn.height() == picture->height());
            const QSize source = picture->Frame().size();
            // Whole pixels make the proportions slightly inexact: a 16:9 frame 200 wide is 112.5
            // high, and drawn at 112 its ratio is off by about 0.008.
            QVERIFY(qAbs(double(drawn.width()) / drawn.height() - double(source.width()) / source.height()) < 0.02);
        }
        // Until the frame for a new time arrives, the one shown says its own time.
        m_start->setValue(31000);
        QCOMPARE(Text("lblStartTime"), QStringLiteral("Start 0:31.0 (showing 0:25.0)"));
        m_window->setStartFrame(red, 31);
        QCOMPARE(Text("lblStartTime"), QStringLiteral("Start 0:31.0"));
    }

    void TargetSize()
    {
        QSignalSpy sizes(m_window, &PreviewWindow::TargetSizeChanged);
        auto* fit = Child<QCheckBox>("ChkFitInto");
        auto* megabytes = Child<QDoubleSpinBox>("TxtFitMegabytes");
        QCOMPARE(fit->text(), QStringLiteral("Fit into"));
        QCOMPARE(megabytes->suffix(), QStringLiteral(" MB"));
        QVERIFY(!megabytes->isEnabled());
        QCOMPARE(m_window->TargetMegabytes(), 0.0);
        // Clicks near the left edge, on the tick box, since the middle of a wide check box may lie
        // beyond its text.
        QTest::mouseClick(fit, Qt::LeftButton, {}, QPoint(5, fit->height() / 2));
        QCOMPARE(sizes.count(), 1);
        // Ticking the box emits the size already in the spin box, 25.
        QCOMPARE(sizes.last().at(0).toDouble(), 25.0);
        QVERIFY(megabytes->isEnabled());
        megabytes->setValue(10);
        QCOMPARE(sizes.last().at(0).toDouble(), 10.0);
        fit->setChecked(false);
        // Unticking emits 0, the value that stands for no target.
        QCOMPARE(sizes.last().at(0).toDouble(), 0.0);
        // Remembers the count so far, to show that setting the target from code emits nothing.
        const int told = sizes.count();
        m_window->setTargetMegabytes(8);
        QCOMPARE(sizes.count(), told);
        // The box was unticked just before, so setting 8 must also make the target count again.
        QCOMPARE(m_window->TargetMegabytes(), 8.0);
        m_window->setTargetNote("Cannot fit into 8 MB: the clip's length is unknown");
        QCOMPARE(Text("lblTargetNote"), QStringLiteral("Cannot fit into 8 MB: the clip's length is unknown"));
    }
};

// Supplies a main with the QApplication that widgets need.
QTEST_MAIN(TestPreviewWindow)
#include "tst_preview_window.moc"
