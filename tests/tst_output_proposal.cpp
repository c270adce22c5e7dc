// The main window proposes an output name when an input is chosen: in the input's
// folder, with the chosen preset's extension or the output box's, numbered when the
// name is taken on disk or in the queue, and never over a name the user typed.

#include <QAction>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "AppFixture.h"
#include "ClipMenu.h"
#include "FileBytes.h"
#include "FormRows.h"
#include "MediaFile.h"
#include "QueueJobs.h"
#include "QueueModel.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

class TestOutputProposal : public QObject {
    Q_OBJECT

    // Every desktop call of the window (its close too) goes to the recording double.
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;
    QTemporaryDir m_media;

    QString Media(const QString& name) const { return m_media.path() + u'/' + name; }
    QString Output() const { return m_window->Rows().output->FileName(); }
    void ChooseInput(const QString& path) { m_window->Rows().input->setFileName(path); }
    // The preset of that name from the Presets menu, as a click chooses it.
    void ChoosePreset(const QString& name)
    {
        for (QAction* action : m_window->ClipsMenu()->mnuPresets->actions()) {
            if (action->text() == name) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable("no preset " + name));
    }

private slots:
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        QVERIFY(m_folder->CopyChoices());
        QVERIFY(QFile::copy(TestPaths::SourceDir() + "/data/Presets.ini", m_folder->File("Presets.ini")));
        for (const char* name : {"a.avi", "b.avi", "c.wav"})
            FileBytes::WriteAll(Media(name), "media");
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(Output(), QString());
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void proposedForAnEmptyBox()
    {
        ChoosePreset("MP3 192k");
        QCOMPARE(Output(), QString());
        ChooseInput(Media("a.avi"));
        QCOMPARE(Output(), Media("a.mp3"));
        // Still the proposal: the next input replaces it.
        ChooseInput(Media("b.avi"));
        QCOMPARE(Output(), Media("b.mp3"));
        // A name that names no file proposes nothing.
        ChooseInput(Media("missing.avi"));
        QCOMPARE(Output(), Media("b.mp3"));
    }

    void withoutAPresetTheInputIsNeverItsOwnOutput()
    {
        ChooseInput(Media("a.avi"));
        QCOMPARE(Output(), Media("a (1).avi"));
    }

    void renamedWhenTaken()
    {
        FileBytes::WriteAll(Media("a.mp4"), "there before");
        ChoosePreset("H.264 MP4, CRF 23");
        ChooseInput(Media("a.avi"));
        QCOMPARE(Output(), Media("a (1).mp4"));
        // A queue job that writes b.mp4 takes that name as a file on disk does.
        m_window->Queue()->Model()->AddJob(QueueJobs::Job(Media("x.avi"), Media("b.mp4")));
        ChooseInput(Media("b.avi"));
        QCOMPARE(Output(), Media("b (1).mp4"));
    }

    void neverOverATypedName()
    {
        ChooseInput(Media("a.avi"));
        QCOMPARE(Output(), Media("a (1).avi"));
        // Typed into the box, key by key.
        auto* box = m_window->Rows().output->findChild<QLineEdit*>("TxtFile");
        QVERIFY(box);
        box->selectAll();
        QTest::keyClicks(box, Media("mine.mkv"));
        QCOMPARE(Output(), Media("mine.mkv"));
        ChooseInput(Media("b.avi"));
        QCOMPARE(Output(), Media("mine.mkv"));
        // A preset changes its extension as it always did, and it is still the user's.
        ChoosePreset("FLAC");
        QCOMPARE(Output(), Media("mine.flac"));
        ChooseInput(Media("c.wav"));
        QCOMPARE(Output(), Media("mine.flac"));
    }

    // The preset chosen is ticked in the Presets menu until a box is changed by hand.
    void thePresetOnIsTicked()
    {
        ChoosePreset("AAC 160k");
        QAction* ticked = nullptr;
        for (QAction* action : m_window->ClipsMenu()->mnuPresets->actions()) {
            if (action->isChecked()) {
                QVERIFY(!ticked);
                ticked = action;
            }
        }
        QVERIFY(ticked);
        QCOMPARE(ticked->text(), QStringLiteral("AAC 160k"));
        QCOMPARE(m_window->StatusText(), QStringLiteral("Preset “AAC 160k” fills the option boxes."));
        auto* quality = m_window->findChild<QComboBox*>("CmbQualityAudio");
        QVERIFY(quality);
        quality->lineEdit()->selectAll();
        QTest::keyClicks(quality->lineEdit(), "96");
        QVERIFY(!ticked->isChecked());
    }

    void followsThePresetsExtension()
    {
        ChooseInput(Media("a.avi"));
        QCOMPARE(Output(), Media("a (1).avi"));
        // The number was only for the input's own name.
        ChoosePreset("Opus 128k");
        QCOMPARE(Output(), Media("a.opus"));
        // The preset's extension, and a name made afresh for the next input.
        ChooseInput(Media("c.wav"));
        QCOMPARE(Output(), Media("c.opus"));
        ChoosePreset("VP9 WebM, CRF 32");
        QCOMPARE(Output(), Media("c.webm"));
    }
};

QTEST_MAIN(TestOutputProposal)
#include "tst_output_proposal.moc"
