// "Fit into N MB" through the main window with the real ffmpeg: two passes that reach
// the size, told as they go and on one bar; a size out of reach refused before anything
// starts; the setting kept with the others.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "FileBytes.h"
#include "MediaProbe.h"
#include "AppState.h"
#include "Converter.h"
#include "ConverterRun.h"
#include "Media.h"
#include "MediaFile.h"
#include "ModCommonRoutine.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "ProgressFooter.h"
#include "QueueModel.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "SettingKeys.h"
#include "TestPaths.h"
#include "JobStreams.h"
#include "StreamChoices.h"
#include "frmVideoConvert.h"

class TstFitInto : public QObject {
    Q_OBJECT

    RecordingDesktop m_desktop;
    QTemporaryDir m_mediaDir;
    QTemporaryDir m_tempDir;   // the process's temporary folder, where pass logs go
    QString m_clip;            // 60 s of 720p H.264 with AAC sound
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;

    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    QLabel* Status() const { return AppFixture::PartsOf(m_window).status; }
    PreviewWindow* Preview() const { return m_window->Preview()->Window(); }
    static int PreviewWindowsMade()
    {
        int made = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            made += qobject_cast<PreviewWindow*>(window) ? 1 : 0;
        return made;
    }

    // As the user sets it: the window opened, the box ticked, the size typed.
    void FitInto(double megabytes)
    {
        m_window->findChild<QPushButton*>("cmdFrames")->click();
        QVERIFY(QTest::qWaitForWindowExposed(Preview()));
        auto* check = Preview()->findChild<QCheckBox*>("ChkFitInto");
        auto* box = Preview()->findChild<QDoubleSpinBox*>("TxtFitMegabytes");
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        QVERIFY(check->isChecked());
        box->setValue(megabytes);
        QCOMPARE(Preview()->TargetMegabytes(), megabytes);
    }

    QStringList PassLogsLeft() const
    {
        return QDir(m_tempDir.path()).entryList({"trelvano-pass-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_mediaDir.isValid() && m_tempDir.isValid());
        m_clip = Media::MakeKeyframedClip(m_mediaDir.path(), "in.mp4", 60, 10, "1280x720", "ultrafast");
        QVERIFY(!m_clip.isEmpty());
        qputenv("TMPDIR", QFile::encodeName(m_tempDir.path()));
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        AppFixture::PartsOf(m_window).input->setFileName(m_clip);
        Conv()->setConvertStart("-1");
        Conv()->setConvertDuration("-1");
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void FitsIntoFiveMegabytes()
    {
        FitInto(5);
        QTRY_VERIFY_WITH_TIMEOUT(Preview()->findChild<QLabel*>("lblTargetNote")->text().startsWith("video at "), 30000);
        const QString output = QDir(m_folder->Path()).filePath("fitted.mp4");
        AppFixture::PartsOf(m_window).output->setFileName(output);
        QProgressBar* bar = AppFixture::PartsOf(m_window).progress->Bar();
        double barAtSecondPass = -1;
        connect(Conv(), &Converter::StartOperation, this, [&] {
            // The first start of pass 2 (a miss may run it once more).
            if (Status()->text().startsWith("pass 2 of 2") && barAtSecondPass < 0)
                barAtSecondPass = double(bar->value()) / bar->maximum();
        });
        AppFixture::StatusRecorder recorder(Conv(), Status());
        m_window->findChild<QPushButton*>("CmdConvert")->click();
        AppFixture::AwaitRuns(300000);

        QVERIFY2(Conv()->LastResult().Succeeded(), qPrintable(Status()->text() + " / " + Conv()->LastResult().cause));
        const qint64 size = QFileInfo(output).size();
        QVERIFY2(size >= 4500000 && size <= 5000000, qPrintable(QString::number(size)));
        const QStringList seen = recorder.Sequence();
        QVERIFY2(seen.first().startsWith("pass 1 of 2: "), qPrintable(seen.join(" | ")));
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](const QString& s) { return s.startsWith("pass 2 of 2: "); }));
        // The first pass's end is no completion: the passes' end is told, once, as one.
        QCOMPARE(seen.filter("Clip conversion completed").size(), 0);
        QVERIFY2(Status()->text().startsWith("Clip conversion completed in  :"), qPrintable(Status()->text()));
        QVERIFY2(Status()->text().contains("Fit into 5 MB: -b:v "), qPrintable(Status()->text()));
        // One bar over both: half of it when the second pass begins, all of it at the end.
        QVERIFY2(qAbs(barAtSecondPass - 0.5) < 0.02, qPrintable(QString::number(barAtSecondPass)));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(PassLogsLeft(), QStringList());
        // The second pass read the first one's log: a rate control that ran blind on
        // one pass would not say so.
        QVERIFY(Conv()->CollectedOutput().contains("-pass"));
    }

    // Stop between the passes: the second never starts, the status says stopped, and
    // neither an output nor a pass log is left.
    void StopBetweenThePasses()
    {
        FitInto(5);
        const QString output = QDir(m_folder->Path()).filePath("stopped.mp4");
        AppFixture::PartsOf(m_window).output->setFileName(output);
        bool stopped = false;
        connect(Conv()->Run(), &ConverterRun::Finished, this, [&](const RunResult& result) {
            if (!stopped && result.Succeeded() && m_window->TwoPasses()->Pass() == 1) {
                stopped = true;
                m_window->findChild<QPushButton*>("CmdStopConvert")->click();
            }
        });
        AppFixture::StatusRecorder recorder(Conv(), Status());
        m_window->findChild<QPushButton*>("CmdConvert")->click();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 300000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->PassesGoing(), 30000);
        QTest::qWait(300);
        QVERIFY(!Conv()->IsRunning());
        const QStringList seen = recorder.Sequence();
        QVERIFY2(std::none_of(seen.cbegin(), seen.cend(), [](const QString& s) { return s.startsWith("pass 2 of 2"); }),
                 qPrintable(seen.join(" | ")));
        QVERIFY2(Status()->text().startsWith("Clip conversion stopped after"), qPrintable(Status()->text()));
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(PassLogsLeft(), QStringList());
    }

    // A rate the format box carries gives way, and the status says which.
    void RateThatGivesWayIsTold()
    {
        FitInto(5);
        m_window->SetFormValue(5, "libx264 -crf 18");
        const QString output = QDir(m_folder->Path()).filePath("crf.mp4");
        AppFixture::PartsOf(m_window).output->setFileName(output);
        m_window->findChild<QPushButton*>("CmdConvert")->click();
        AppFixture::AwaitRuns(300000);
        QVERIFY2(Conv()->LastResult().Succeeded(), qPrintable(Conv()->CollectedOutput().right(3000)));
        QVERIFY2(Status()->text().contains("in place of -crf 18"), qPrintable(Status()->text()));
        const qint64 size = QFileInfo(output).size();
        QVERIFY2(size >= 4500000 && size <= 5000000, qPrintable(QString::number(size)));
        QCOMPARE(PassLogsLeft(), QStringList());
    }

    // Out of reach: refused with the reason, before any child starts.
    void OutOfReachIsRefused()
    {
        FitInto(0.5);
        // Told beside the box as soon as the length is known.
        QTRY_VERIFY_WITH_TIMEOUT(Preview()->findChild<QLabel*>("lblTargetNote")->text().startsWith("Cannot fit into 0.5 MB: "),
                                 30000);
        const QString output = QDir(m_folder->Path()).filePath("never.mp4");
        AppFixture::PartsOf(m_window).output->setFileName(output);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        m_window->findChild<QPushButton*>("CmdConvert")->click();
        QVERIFY2(Status()->text().startsWith("Convert refused: Cannot fit into 0.5 MB: "), qPrintable(Status()->text()));
        QVERIFY(recorder.Events().isEmpty());
        QVERIFY(!Conv()->IsRunning());
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(PassLogsLeft(), QStringList());
    }

    // The note beside the box and Convert's refusal are one judgement: each change of
    // the boxes or the streams chosen moves the note, and Convert then says the same.
    void NoteAndConvertAgree()
    {
        FitInto(5);
        QLabel* note = Preview()->findChild<QLabel*>("lblTargetNote");
        QTRY_VERIFY_WITH_TIMEOUT(note->text().startsWith("video at "), 30000);
        AppFixture::PartsOf(m_window).output->setFileName(QDir(m_folder->Path()).filePath("agree.mp4"));
        const auto convertSays = [&] {
            m_window->findChild<QPushButton*>("CmdConvert")->click();
            return Status()->text();
        };
        // The video copied: no rate to set.
        m_window->SetFormValue(5, "copy");
        QCOMPARE(note->text(), QStringLiteral("Cannot fit into 5 MB: the video is copied, not encoded"));
        QCOMPARE(convertSays(), "Convert refused: " + note->text());
        // The sound alone larger than the size.
        m_window->SetFormValue(5, "libx264");
        m_window->SetFormValue(9, "4000");
        QVERIFY2(note->text().startsWith("Cannot fit into 5 MB: the audio alone"), qPrintable(note->text()));
        QCOMPARE(convertSays(), "Convert refused: " + note->text());
        // The video stream unticked: sound alone, told about sound.
        m_window->SetFormValue(9, "128");
        QVERIFY2(note->text().startsWith("video at "), qPrintable(note->text()));
        StreamChoices choices;
        choices.streams[0].kept = false;
        m_window->Streams()->SetChoices(choices);
        QVERIFY2(note->text().startsWith("Cannot fit into 5 MB: the output holds audio alone"), qPrintable(note->text()));
        QCOMPARE(convertSays(), "Convert refused: " + note->text());
        QVERIFY(!Conv()->IsRunning());
        QVERIFY(!QFileInfo::exists(QDir(m_folder->Path()).filePath("agree.mp4")));
    }

    // Kept with the settings, after the twelve values, and back at the next start.
    void SettingIsKept()
    {
        FitInto(7.5);
        m_window->close();
        QCOMPARE(ModCommonRoutine::ReadSetting(SettingKeys::App, SettingKeys::Form, SettingKeys::TargetMegabytes, ""),
                 QStringLiteral("7.5"));
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
        // The preview window is made when first asked for; the value waits for it, and a
        // close before then keeps it.
        QTRY_COMPARE(PreviewWindowsMade(), 0);
        m_window->close();
        QCOMPARE(ModCommonRoutine::ReadSetting(SettingKeys::App, SettingKeys::Form, SettingKeys::TargetMegabytes, ""),
                 QStringLiteral("7.5"));
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
        QCOMPARE(m_window->Preview()->Window()->TargetMegabytes(), 7.5);
        // Turned off, it is kept as off.
        m_window->Preview()->Window()->setTargetMegabytes(0);
        m_window->close();
        QCOMPARE(ModCommonRoutine::ReadSetting(SettingKeys::App, SettingKeys::Form, SettingKeys::TargetMegabytes, ""),
                 QStringLiteral("0"));
    }

    // A job added from the main window takes the preview window's target; in the
    // queue window each job has its own, kept in the queue's file.
    void QueueJobsTakeTheTarget()
    {
        FitInto(5);
        AppFixture::PartsOf(m_window).output->setFileName(QDir(m_folder->Path()).filePath("q.mp4"));
        QueueWindow* queue = m_window->Queue();
        queue->AddCurrent();
        m_window->Preview()->Window()->setTargetMegabytes(0);
        queue->AddCurrent();
        QCOMPARE(queue->Model()->List().Count(), 2);
        QCOMPARE(queue->Model()->List().At(0).targetMegabytes, 5.0);
        QCOMPARE(queue->Model()->List().At(1).targetMegabytes, 0.0);

        queue->Present();
        QVERIFY(QTest::qWaitForWindowExposed(queue));
        auto* check = queue->findChild<QCheckBox*>("ChkFitInto");
        auto* box = queue->findChild<QDoubleSpinBox*>("TxtFitMegabytes");
        QVERIFY(check && box);
        // The box follows the current job.
        queue->View()->selectRow(0);
        QVERIFY(check->isChecked());
        QCOMPARE(box->value(), 5.0);
        queue->View()->selectRow(1);
        QVERIFY(!check->isChecked());
        QVERIFY(!box->isEnabled());
        // Set on the second job alone.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        box->setValue(12.5);
        QCOMPARE(queue->Model()->List().At(1).targetMegabytes, 12.5);
        QCOMPARE(queue->Model()->List().At(0).targetMegabytes, 5.0);
        queue->View()->selectRow(0);
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        QCOMPARE(queue->Model()->List().At(0).targetMegabytes, 0.0);
        QVERIFY(queue->Model()->data(queue->Model()->index(1, QueueModel::OptionsColumn)).toString()
                    .contains("fit into 12.5 MB"));
        m_window->close();
        const QString file = QString::fromLatin1(m_folder->Read("MyQueue.ini"));
        QVERIFY2(file.contains("|12.5\""), qPrintable(file));
    }

    // Exported, a job with a target size whose input was never read waits for its
    // length, then writes both passes into its script.
    void ExportReadsTheLengthFirst()
    {
        QTemporaryDir exported;
        const QString unread = QDir(m_mediaDir.path()).filePath("unread.mp4");
        QFile::remove(unread);
        QVERIFY(QFile::copy(m_clip, unread));
        QVERIFY(!m_window->Probe()->CachedStreams(unread));
        FitInto(5);
        AppFixture::PartsOf(m_window).output->setFileName(QDir(m_folder->Path()).filePath("x.mp4"));
        QueueWindow* queue = m_window->Queue();
        queue->AddFiles({unread});
        QCOMPARE(queue->Model()->List().Count(), 1);
        QCOMPARE(queue->Model()->List().At(0).targetMegabytes, 5.0);
        m_desktop.folderAnswers = {exported.path()};
        queue->findChild<QPushButton*>("cmdExport")->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(exported.filePath("job.sh")), 30000);
        QVERIFY(m_window->Probe()->CachedStreams(unread));
        const QString script = QString::fromUtf8(FileBytes::ReadAll(exported.filePath("job.sh")));
        QVERIFY2(script.contains(" -pass 1 ") && script.contains(" -pass 2 "), qPrintable(script));
        QVERIFY(script.contains("mktemp -d"));
        QCOMPARE(m_desktop.messages.size(), 1);
        QVERIFY2(m_desktop.messages[0].text.startsWith("Exported 1 waiting job"), qPrintable(m_desktop.messages[0].text));
    }

    // Never set, it adds nothing to the settings file.
    void NeverSetWritesNothing()
    {
        m_window->close();
        QCOMPARE(ModCommonRoutine::ReadSetting(SettingKeys::App, SettingKeys::Form, SettingKeys::TargetMegabytes,
                                               "absent"),
                 QStringLiteral("absent"));
    }
};

QTEST_MAIN(TstFitInto)
#include "tst_fit_into.moc"
