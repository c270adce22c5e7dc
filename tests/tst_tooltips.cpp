// The help that shows on a resting pointer, and the drop-down lists of the option
// rows, which open as wide as their longest choice while the boxes keep their size.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "StoreLines.h"
#include "TestPaths.h"
#include "ToolTips.h"
#include "FrmOptions.h"
#include "ModStart.h"
#include "ModalDriver.h"
#include "RecordingDesktop.h"
#include "QueueWindow.h"
#include "frmVideoConvert.h"

namespace {

// The boxes of the video and audio rows, by the row they are in.
QList<QComboBox*> OptionBoxes(QWidget* window)
{
    QList<QComboBox*> boxes;
    for (const char* row : {"VideoControl1", "Audiocontrol1"})
        boxes += window->findChild<QWidget*>(QString::fromLatin1(row))->findChildren<QComboBox*>();
    return boxes;
}

// Every button and every box the user can point at, but not the edit field inside a
// combo box, which shows the box's own tooltip. With shownOnly, controls that stay
// hidden when the window shows (the queue's own rows, which run its jobs) are left out.
QStringList WithoutTip(QWidget* window, bool shownOnly = false)
{
    QStringList names;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (shownOnly && !widget->isVisibleTo(window))
            continue;
        const bool pointable = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
            || (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QComboBox*>(widget->parentWidget()));
        if (pointable && widget->toolTip().trimmed().isEmpty())
            names.append(widget->parentWidget()->objectName() + u'/' + widget->objectName());
    }
    return names;
}

} // namespace

class TestToolTips : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    frmVideoConvert* m_window = nullptr;

private slots:
    void initTestCase()
    {
        AppFixture::ResetProcess();
        m_desktop = std::make_unique<RecordingDesktop>();
        m_folder = std::make_unique<AppFixture::ProgramFolder>();
        QVERIFY(m_folder->IsValid());
        QVERIFY(m_folder->CopyChoices());
        QVERIFY(QFile::copy(TestPaths::SourceDir() + "/data/Presets.ini", m_folder->File("Presets.ini")));
        QVERIFY(m_folder->Write("ConverterSettings.ini",
                                StoreLines::Line("Converter_Options_ConverterExecutable", "/usr/bin/ffmpeg")));
        m_desktop->executableFolder = m_folder->Path();
        ModStart::Main();
        m_window = AppFixture::MainWindow();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        AppFixture::ResetProcess();
    }

    void everyButtonAndBoxHasATip()
    {
        QCOMPARE(WithoutTip(m_window), QStringList());
        QCOMPARE(WithoutTip(&OptionsWindow()), QStringList());
        QCOMPARE(WithoutTip(m_window->Queue(), true), QStringList());
    }

    void optionBoxesSayWhatEmptyMeans()
    {
        const QList<QComboBox*> boxes = OptionBoxes(m_window);
        QCOMPARE(boxes.size(), 8);
        for (QComboBox* box : boxes)
            QVERIFY2(box->toolTip().contains("Empty: "), qPrintable(box->objectName()));
    }

    // A box narrower than its value shows the value whole at the head of its tooltip,
    // after a preset (then the preset's name) and as it is typed, then the help; an
    // empty box only the help.
    void optionBoxTipsStartWithTheirText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("help");
        const VideoControl::Tips video = ToolTips::Video();
        const Audiocontrol::Tips audio = ToolTips::Audio();
        QTest::newRow("resolution") << "CmbQualityVideo" << video.quality;
        QTest::newRow("frame rate") << "CmbFrameRateVideo" << video.frameRate;
        QTest::newRow("aspect ratio") << "CmbAspect" << video.aspectRatio;
        QTest::newRow("video format") << "CmbFormatVideo" << video.format;
        QTest::newRow("audio quality") << "CmbQualityAudio" << audio.quality;
        QTest::newRow("frequency") << "CmbHz" << audio.hz;
        QTest::newRow("channels") << "CmbChannels" << audio.channels;
        QTest::newRow("audio format") << "CmbFormatAudio" << audio.format;
    }

    void optionBoxTipsStartWithTheirText()
    {
        QFETCH(QString, box);
        QFETCH(QString, help);
        auto* combo = m_window->findChild<QComboBox*>(box);
        QVERIFY(combo);
        int preset = -1;
        for (int i = 0; i < m_window->PresetList().size(); ++i)
            if (m_window->PresetList()[i].name.contains("H.265"))
                preset = i;
        QVERIFY(preset >= 0);
        m_window->ApplyPreset(preset);
        // The preset that filled the boxes is named until a box is changed by hand.
        const QString on = "Preset: " + m_window->PresetList()[preset].name + "\n";
        if (!combo->currentText().isEmpty())
            QCOMPARE(combo->toolTip(), combo->currentText() + "\n" + on + help);
        else
            QCOMPARE(combo->toolTip(), on + help);
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), "libx265 -crf 26 -preset slower -x265-params aq-mode=3");
        QCOMPARE(combo->toolTip(), "libx265 -crf 26 -preset slower -x265-params aq-mode=3\n" + help);
        combo->setEditText(QString());
        QCOMPARE(combo->toolTip(), help);
    }

    void theOptionsDialogShowsItsTips()
    {
        ModalDriver::Reset();
        QString tip;
        ModalDriver::WhenModal("FrmOptions", [&tip](QWidget* options) {
            tip = options->findChild<QAbstractButton*>("cmdContinue")->toolTip();
            QTest::mouseClick(options->findChild<QAbstractButton*>("cmdContinue"), Qt::LeftButton);
        });
        QTest::mouseClick(m_window->findChild<QAbstractButton*>("Cmdoptions"), Qt::LeftButton);
        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY(!tip.isEmpty());
    }

    void listsOpenAsWideAsTheirLongestChoice_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("choice"); // one that must show whole
        QTest::newRow("video format") << "CmbFormatVideo" << "libvpx-vp9";
        QTest::newRow("audio format") << "CmbFormatAudio" << "libmp3lame";
        QTest::newRow("audio quality") << "CmbQualityAudio" << "320";
        QTest::newRow("frequency") << "CmbHz" << "96000";
        QTest::newRow("resolution") << "CmbQualityVideo" << "3840*2160";
        QTest::newRow("aspect ratio") << "CmbAspect" << "16:10";
    }

    void listsOpenAsWideAsTheirLongestChoice()
    {
        QFETCH(QString, box);
        QFETCH(QString, choice);
        auto* combo = m_window->findChild<QComboBox*>(box);
        QVERIFY(combo);
        QVERIFY(combo->findText(choice) >= 0);
        const QRect before = combo->geometry();
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        QTRY_VERIFY(list->viewport()->width() > 0);
        QStringList cut;
        for (int i = 0; i < combo->count(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            if (list->sizeHintForIndex(index).width() > list->viewport()->width())
                cut.append(combo->itemText(i));
        }
        const int needed = list->fontMetrics().horizontalAdvance(choice);
        const int shown = list->viewport()->width();
        combo->hidePopup();
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(cut, QStringList());
        QVERIFY2(shown > needed, qPrintable(QStringLiteral("%1 < %2").arg(shown).arg(needed)));
        // The box itself keeps the size of the layout.
        QCOMPARE(combo->geometry(), before);
    }
};

QTEST_MAIN(TestToolTips)
#include "tst_tooltips.moc"
