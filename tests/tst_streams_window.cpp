// The streams of the input through the real main window and the real ffmpeg: the
// default rule on Convert and Copy, the "Streams" panel's choices, and those choices
// kept in the settings, a clip and a queue job across a restart.
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "AppFixture.h"
#include "AppState.h"
#include "ClipFields.h"
#include "Converter.h"
#include "FormRows.h"
#include "LogPane.h"
#include "Media.h"
#include "MediaFile.h"
#include "JobStreams.h"
#include "MediaProbe.h"
#include "NameValueCollection.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "StoreLines.h"
#include "StreamFixtures.h"
#include "StreamsPanel.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

// The fixture's streams: 0 video, 1 audio eng (default), 2 audio fra, 3 SRT eng,
// 4 ASS fra (forced), 5 a text attachment.
constexpr int French = 2;
constexpr int English = 1;
constexpr int PlainSubtitle = 3;
constexpr int ForcedSubtitle = 4;

StreamChoices FrenchAndForced()
{
    StreamChoices choices;
    choices.streams[English] = StreamChoice{false, false, false};
    choices.streams[French] = StreamChoice{true, true, false};
    choices.streams[PlainSubtitle] = StreamChoice{false, false, false};
    choices.streams[ForcedSubtitle] = StreamChoice{true, false, true};
    return choices;
}

} // namespace

class TestStreamsWindow : public QObject {
    Q_OBJECT

private:
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;
    QTemporaryDir m_media;
    QString m_mkv;
    QString m_ffmpeg;

    template <class T> T* Child(const char* name) const { return m_window->findChild<T*>(name); }
    StreamsPanel* Panel() const { return m_window->Streams()->Panel(); }

    void Open()
    {
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // The program's next start in the same folder, its stores read from their files.
    void Restart()
    {
        ReloadStores();
        Open();
    }

    // The stores of the program's next start in the same folder, read from their files.
    void ReloadStores()
    {
        const QString path = m_folder->Path();
        AppFixture::ResetProcess();
        AppState::AppFolder() = path;
        AppState::ConverterSettings().setFileName(path + "ConverterSettings.ini");
        AppState::ConverterSettings().LoadContents();
        AppState::ClipList().setFileName(path + "MyCliplist.ini");
        AppState::ClipList().LoadContents();
        AppState::ConverterPath() = m_ffmpeg;
    }

    void SetFiles(const QString& input, const QString& output)
    {
        m_window->SetFormValue(ClipFields::Input, input);
        m_window->SetFormValue(ClipFields::Output, output);
    }

    // The panel row of an input stream.
    int RowOf(int index) const
    {
        QTableWidget* table = Panel()->Table();
        // Rows follow the input's streams in order, the files after them.
        return index < table->rowCount() ? index : -1;
    }

    void Convert(const char* button = "CmdConvert")
    {
        // The click returns at once; the run starts once the input's streams are read.
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        AppFixture::AwaitRuns(60000);
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = TestPaths::Ffmpeg();
        if (m_ffmpeg.isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(m_media.isValid());
        m_mkv = StreamFixtures::MakeMkv(m_media.path());
        QVERIFY(!m_mkv.isEmpty());
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_desktop.messages.clear();
        m_desktop.inputAnswers.clear();
        AppState::ConverterPath() = m_ffmpeg;
        Open();
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // Beside Queue, clear of the strip's other buttons, its caption whole; it opens
    // the panel on the input's streams.
    void StreamsButtonOpensThePanel()
    {
        auto* button = Child<QPushButton>("cmdStreams");
        QVERIFY(button);
        QCOMPARE(button->parentWidget(), Child<QWidget>("Picture1"));
        const QRect mine = button->geometry();
        for (QPushButton* other : Child<QWidget>("Picture1")->findChildren<QPushButton*>()) {
            if (other != button)
                QVERIFY2(!other->geometry().intersects(mine), qPrintable(other->objectName()));
        }
        QVERIFY(mine.left() > Child<QPushButton>("cmdQueue")->geometry().right());
        QVERIFY(mine.right() < 9330 / 15);
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text().remove('&')) + 8 <= mine.width(),
                 qPrintable(QString::number(mine.width())));

        SetFiles(m_mkv, m_media.filePath("unused.mkv"));
        QVERIFY(!Panel()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(Panel()->isVisible());
        QVERIFY(!Panel()->isModal());
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->Table()->rowCount(), 6, 30000);
        QCOMPARE(Panel()->Table()->item(French, StreamsPanel::Language)->text(), QStringLiteral("fra"));
        // An untouched panel is the default rule.
        QVERIFY(m_window->Streams()->Choices().IsDefaultRule());
    }

    // Opened before any input was chosen, the window says why it shows no streams.
    void NoInputSaysSo()
    {
        QCOMPARE(m_window->Rows().input->FileName(), QString());
        QTest::mouseClick(Child<QPushButton>("cmdStreams"), Qt::LeftButton);
        QTRY_VERIFY(Panel()->isVisible());
        QCOMPARE(Panel()->Table()->rowCount(), 0);
        QCOMPARE(Panel()->findChild<QLabel*>("LblStreamsStatus")->text(), QStringLiteral("No input file has been chosen."));
    }

    // The panel is made when it is first shown, not at start; what was read and chosen
    // before then is on it, and its edits still reach the job.
    void PanelMadeLaterShowsWhatCameBefore()
    {
        QVERIFY(!m_window->findChild<StreamsPanel*>());
        SetFiles(m_mkv, m_media.filePath("unused.mkv"));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->Streams()->Probe()->CachedStreams(m_mkv).has_value(), 30000);
        m_window->Streams()->SetChoices(FrenchAndForced());
        QVERIFY(!m_window->findChild<StreamsPanel*>());

        QTest::mouseClick(Child<QPushButton>("cmdStreams"), Qt::LeftButton);
        QTRY_VERIFY(Panel()->isVisible());
        QCOMPARE(m_window->findChildren<StreamsPanel*>().size(), 1);
        QTableWidget* table = Panel()->Table();
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->item(French, StreamsPanel::Language)->text(), QStringLiteral("fra"));
        QCOMPARE(table->item(English, StreamsPanel::Keep)->checkState(), Qt::Unchecked);
        QCOMPARE(table->item(French, StreamsPanel::Keep)->checkState(), Qt::Checked);
        QCOMPARE(table->item(French, StreamsPanel::Default)->checkState(), Qt::Checked);
        QCOMPARE(table->item(ForcedSubtitle, StreamsPanel::Forced)->checkState(), Qt::Checked);
        QCOMPARE(table->item(PlainSubtitle, StreamsPanel::Keep)->checkState(), Qt::Unchecked);

        table->item(French, StreamsPanel::Keep)->setCheckState(Qt::Unchecked);
        QVERIFY(!m_window->Streams()->Choices().streams.value(French).kept);
    }

    // The input kept from the last session is probed once the window has been painted,
    // not while it is being made; a window that is not shown has it probed a little later.
    void RestoredInputProbedAfterTheFirstPaint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("never shown") << false;
    }
    void RestoredInputProbedAfterTheFirstPaint()
    {
        QFETCH(bool, shown);
        SetFiles(m_mkv, m_media.filePath("unused.mkv"));
        m_window->close();
        ReloadStores();
        m_window = new frmVideoConvert();
        QCOMPARE(m_window->FormValue(ClipFields::Input), m_mkv);
        MediaProbe* probe = m_window->Streams()->Probe();
        QVERIFY(!probe->Busy(ProbeRequest::StreamsOf(m_mkv)));
        QVERIFY(!probe->CachedStreams(m_mkv));
        if (shown) {
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window));
        }
        QTRY_VERIFY_WITH_TIMEOUT(probe->CachedStreams(m_mkv).has_value(), 30000);
        QCOMPARE(probe->CachedStreams(m_mkv)->streams.size(), 6);
    }

    void DefaultRule_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("audio");
        QTest::addColumn<QStringList>("subtitleCodecs");
        QTest::addColumn<QString>("leftOut");   // in the status line and the log; empty: nothing
        QTest::newRow("MKV") << "mkv" << "CmdConvert" << 2 << QStringList{"subrip", "ass"} << QString();
        QTest::newRow("MP4") << "mp4" << "CmdConvert" << 2 << QStringList{"mov_text", "mov_text"}
                             << "MP4 holds no attachments";
        QTest::newRow("AVI") << "avi" << "CmdConvert" << 2 << QStringList{} << "AVI holds no subtitles";
        QTest::newRow("MKV copy") << "mkv" << "CmdCopy" << 2 << QStringList{"subrip", "ass"} << QString();
        QTest::newRow("MP4 copy") << "mp4" << "CmdCopy" << 2 << QStringList{"mov_text", "mov_text"}
                                  << "MP4 holds no attachments";
    }

    // ffmpeg left to itself keeps one audio track and one subtitle; every one is kept.
    void DefaultRule()
    {
        QFETCH(QString, extension);
        QFETCH(QString, button);
        QFETCH(int, audio);
        QFETCH(QStringList, subtitleCodecs);
        QFETCH(QString, leftOut);
        QTemporaryDir out;
        const QString output = out.filePath("out." + extension);
        SetFiles(m_mkv, output);
        Convert(button.toLatin1().constData());
        const QString status = m_window->StatusText();
        QVERIFY2(status.contains("completed in"), qPrintable(status));

        const StreamFixtures::Probe probe = StreamFixtures::ProbeFile(output);
        QVERIFY(probe.ok);
        QCOMPARE(probe.OfType("video").size(), 1);
        QCOMPARE(probe.OfType("audio").size(), audio);
        QStringList languages;
        for (const StreamFixtures::Stream& s : probe.OfType("audio"))
            languages << s.language;
        if (extension != "avi")   // AVI keeps no languages
            QCOMPARE(languages, (QStringList{"eng", "fra"}));
        QStringList codecs;
        for (const StreamFixtures::Stream& s : probe.OfType("subtitle"))
            codecs << s.codec;
        QCOMPARE(codecs, subtitleCodecs);

        const QString log = AppFixture::PartsOf(m_window).log->Text();
        if (leftOut.isEmpty()) {
            QVERIFY2(!status.contains("Left out"), qPrintable(status));
            QVERIFY(!log.contains("Left out"));
        } else {
            QVERIFY2(status.contains("Left out: ") && status.contains(leftOut), qPrintable(status));
            QVERIFY2(log.contains("Left out: ") && log.contains(leftOut), qPrintable(log.right(400)));
        }
    }

    void QueueJobTellsWhatItLeftOut_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("leftOut");   // in the job's state; empty: nothing
        QTest::newRow("MKV") << "mkv" << QString();
        QTest::newRow("MP4") << "mp4" << "MP4 holds no attachments";
        QTest::newRow("AVI") << "avi" << "AVI holds no subtitles";
    }

    // A queue job goes without the same streams as Convert, and its row says so once
    // it is done, as Convert's status line does.
    void QueueJobTellsWhatItLeftOut()
    {
        QFETCH(QString, extension);
        QFETCH(QString, leftOut);
        QTemporaryDir out;
        SetFiles(m_mkv, out.filePath("queued." + extension));
        QWidget* queue = m_window->Queue();
        queue->show();
        QTest::mouseClick(queue->findChild<QPushButton*>("cmdAddToQueue"), Qt::LeftButton);
        QueueModel* model = m_window->Queue()->Model();
        QCOMPARE(model->List().Jobs().size(), 1);
        QTest::mouseClick(queue->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->Queue()->Runner()->IsRunning(), 60000);
        const QueueJob job = model->List().At(0);
        QCOMPARE(job.state, QueueJob::State::Done);
        const QModelIndex state = model->index(0, QueueModel::StateColumn);
        const QString shown = model->data(state, Qt::DisplayRole).toString();
        const QString tip = model->data(state, Qt::ToolTipRole).toString();
        if (leftOut.isEmpty()) {
            QVERIFY2(!shown.contains("Left out"), qPrintable(shown));
            QVERIFY2(!tip.contains("Left out"), qPrintable(tip));
        } else {
            QVERIFY2(shown.startsWith("done, ") && shown.contains("; Left out: ") && shown.contains(leftOut),
                     qPrintable(shown));
            QVERIFY2(tip.contains("Left out: ") && tip.contains(leftOut), qPrintable(tip));
        }
    }

    void NothingKeptIsRefused_data()
    {
        // Convert, Copy, Add to queue, or the queue's Start on a job that came with
        // these choices (from a clip or the queue's file).
        QTest::addColumn<QString>("how");
        QTest::newRow("Convert") << "convert";
        QTest::newRow("Copy") << "copy";
        QTest::newRow("Add to queue") << "add";
        QTest::newRow("queue Start") << "queue";
    }

    // Every stream unticked: with no -map, ffmpeg would pick the streams itself and the
    // output would hold the unticked video and audio. Refused, with the reason.
    void NothingKeptIsRefused()
    {
        QFETCH(QString, how);
        QTemporaryDir out;
        const QString output = out.filePath("nothing.mkv");
        SetFiles(m_mkv, output);
        QTest::mouseClick(Child<QPushButton>("cmdStreams"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->Table()->rowCount(), 6, 30000);
        QTableWidget* table = Panel()->Table();
        for (int row = 0; row < table->rowCount(); ++row)
            table->item(row, StreamsPanel::Keep)->setCheckState(Qt::Unchecked);
        const QString reason = "every stream is unticked in Streams; tick one to keep";

        if (how == "convert" || how == "copy") {
            Convert(how == "convert" ? "CmdConvert" : "CmdCopy");
            const QString expected = (how == "convert" ? "Convert refused: " : "Copy refused: ") + reason + '.';
            QCOMPARE(m_window->StatusText(), expected);
        } else {
            QueueWindow* queue = m_window->Queue();
            queue->show();
            QueueModel* model = queue->Model();
            if (how == "add") {
                QTest::mouseClick(queue->findChild<QPushButton*>("cmdAddToQueue"), Qt::LeftButton);
                QCOMPARE(model->List().Jobs().size(), 0);
                QCOMPARE(queue->StatusText(), "Not added: " + reason + '.');
            } else {
                QStringList values;
                for (int i = 0; i < ClipFields::Count; ++i)
                    values << m_window->FormValue(i);
                QueueJob job(values);
                job.streams = m_window->Streams()->Choices();
                model->AddJob(job);
                QTest::mouseClick(queue->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!queue->Runner()->IsRunning(), 60000);
                const QueueJob ran = model->List().At(0);
                QCOMPARE(ran.state, QueueJob::State::Failed);
                QCOMPARE(ran.cause, "Not run: " + reason);
            }
        }
        QVERIFY(!QFileInfo::exists(output));
        // The panel tells it beforehand.
        const QString panelText = Panel()->findChild<QLabel*>("LblStreamsStatus")->text();
        QVERIFY2(panelText.contains("0 of 6 kept. With nothing kept, Convert, Copy and the queue refuse the job."),
                 qPrintable(panelText));
    }

    // Only the French track and the forced subtitle, chosen in the panel, with the
    // French track made the default.
    void ChosenInThePanel()
    {
        QTemporaryDir out;
        const QString output = out.filePath("chosen.mkv");
        SetFiles(m_mkv, output);
        QTest::mouseClick(Child<QPushButton>("cmdStreams"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->Table()->rowCount(), 6, 30000);
        QTableWidget* table = Panel()->Table();
        table->item(RowOf(English), StreamsPanel::Keep)->setCheckState(Qt::Unchecked);
        table->item(RowOf(PlainSubtitle), StreamsPanel::Keep)->setCheckState(Qt::Unchecked);
        table->item(RowOf(French), StreamsPanel::Default)->setCheckState(Qt::Checked);
        QVERIFY(!m_window->Streams()->Choices().IsDefaultRule());
        Convert();
        QVERIFY2(m_window->StatusText().contains("completed"), qPrintable(m_window->StatusText()));

        const StreamFixtures::Probe probe = StreamFixtures::ProbeFile(output);
        QVERIFY(probe.ok);
        QCOMPARE(probe.OfType("video").size(), 1);
        const QList<StreamFixtures::Stream> audio = probe.OfType("audio");
        QCOMPARE(audio.size(), 1);
        QCOMPARE(audio[0].language, QStringLiteral("fra"));
        QVERIFY(audio[0].isDefault);
        const QList<StreamFixtures::Stream> subtitles = probe.OfType("subtitle");
        QCOMPARE(subtitles.size(), 1);
        QCOMPARE(subtitles[0].codec, QStringLiteral("ass"));
        QCOMPARE(subtitles[0].title, QStringLiteral("Forced signs"));
        QVERIFY(subtitles[0].forced);
        QCOMPARE(probe.chapters, 2);
    }

    void BurnInThroughTheWindow_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("Convert") << false;
        QTest::newRow("a queue job added from the window") << true;
    }

    // "burn into the picture" ticked in the panel draws the subtitle into the picture
    // of what Convert, or a queue job added then, writes; with a scale in the video
    // box both run. Lossless, so that where no cue shows the pictures are equal.
    void BurnInThroughTheWindow()
    {
        QFETCH(bool, queued);
        QTemporaryDir out;
        const QStringList values{"", "ffv1 -vf scale=-2:120", "", "", "", "", "", "aac"};
        const int first = ClipFields::VideoQuality;
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(first + i, values[i]);
        QCOMPARE(m_window->FormValue(ClipFields::VideoFormat), values[1]);
        const QString plain = out.filePath("plain.mkv");
        SetFiles(m_mkv, plain);
        Convert();
        QVERIFY2(m_window->StatusText().contains("completed"), qPrintable(m_window->StatusText()));

        const QString burned = out.filePath("burned.mkv");
        SetFiles(m_mkv, burned);
        QTest::mouseClick(Child<QPushButton>("cmdStreams"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Panel()->Table()->rowCount(), 6, 30000);
        QTableWidgetItem* burn = Panel()->Table()->item(RowOf(PlainSubtitle), StreamsPanel::BurnIn);
        QVERIFY(burn->flags().testFlag(Qt::ItemIsUserCheckable));
        burn->setCheckState(Qt::Checked);
        QVERIFY(m_window->Streams()->Choices().burnIn.has_value());
        if (queued) {
            QWidget* queue = m_window->Queue();
            queue->show();
            QTest::mouseClick(queue->findChild<QPushButton*>("cmdAddToQueue"), Qt::LeftButton);
            QCOMPARE(m_window->Queue()->Model()->List().Jobs().size(), 1);
            QVERIFY(m_window->Queue()->Model()->List().At(0).streams.burnIn.has_value());
            QTest::mouseClick(queue->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!m_window->Queue()->Runner()->IsRunning(), 60000);
            QCOMPARE(m_window->Queue()->Model()->List().At(0).state, QueueJob::State::Done);
        } else {
            Convert();
            QVERIFY2(m_window->StatusText().contains("completed"), qPrintable(m_window->StatusText()));
            const QString log = AppFixture::PartsOf(m_window).log->Text();
            QVERIFY2(log.contains("burned into the picture"), qPrintable(log.right(600)));
        }

        QCOMPARE(StreamFixtures::ProbeFile(burned).OfType("subtitle").size(), 1);
        QCOMPARE(Media::FrameSize(burned), QSize(160, 120));
        const QRect area(0, 75, 160, 45);
        const double shown = StreamFixtures::AreaPsnr(burned, plain, int(StreamFixtures::CueShows * 25), area);
        qInfo("PSNR in the subtitle's area where it shows: %.2f dB", shown);
        QVERIFY(shown > 0);
        QVERIFY2(shown < 40, qPrintable(QString::number(shown)));
        QCOMPARE(StreamFixtures::AreaPsnr(burned, plain, int(StreamFixtures::NoCue * 25), area), 1e9);
    }

    // The choices in the settings, a clip and a queue job, written at the end and read
    // back at the next start.
    void ChoicesSurviveARestart()
    {
        QTemporaryDir out;
        SetFiles(m_mkv, out.filePath("kept.mkv"));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->Streams()->Probe()->CachedStreams(m_mkv).has_value(), 30000);
        m_window->Streams()->SetChoices(FrenchAndForced());
        m_desktop.inputAnswers = QStringList{"French only"};
        m_window->mnuSaveAs_Click();
        m_window->Queue()->AddCurrent();
        QCOMPARE(m_window->Queue()->Model()->List().Jobs().size(), 1);
        QCOMPARE(m_window->Queue()->Model()->List().At(0).streams, FrenchAndForced());
        m_window->close();
        QVERIFY(m_window->IsUnloaded());

        // Written after the twelve values, where readers of twelve do not look.
        const QString clip = QString::fromLatin1(m_folder->Read("MyCliplist.ini"));
        QVERIFY2(clip.contains(FrenchAndForced().ToText()), qPrintable(clip));
        const QString queue = QString::fromLatin1(m_folder->Read("MyQueue.ini"));
        QVERIFY2(queue.contains(FrenchAndForced().ToText()), qPrintable(queue));

        Restart();
        QCOMPARE(m_window->FormValue(ClipFields::Input), m_mkv);
        QCOMPARE(m_window->Streams()->Choices(), FrenchAndForced());
        QCOMPARE(m_window->Queue()->Model()->List().Jobs().size(), 1);
        QCOMPARE(m_window->Queue()->Model()->List().At(0).streams, FrenchAndForced());

        // The clip brings its choices back after another set of choices.
        m_window->Streams()->SetChoices(StreamChoices());
        QCOMPARE(AppState::ClipList().Count(), 1);
        m_window->mnuOpenItem_Click(1);
        QCOMPARE(m_window->Streams()->Choices(), FrenchAndForced());

        // And the queue job runs with them.
        m_window->Queue()->Runner()->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->Queue()->Runner()->IsRunning(), 60000);
        QCOMPARE(m_window->Queue()->Model()->List().At(0).state, QueueJob::State::Done);
        const StreamFixtures::Probe probe = StreamFixtures::ProbeFile(m_window->Queue()->Model()->List().At(0).Output());
        QVERIFY(probe.ok);
        QCOMPARE(probe.OfType("audio").size(), 1);
        QCOMPARE(probe.OfType("audio")[0].language, QStringLiteral("fra"));
        QCOMPARE(probe.OfType("subtitle").size(), 1);
        QVERIFY(probe.OfType("subtitle")[0].forced);
    }

    // A probe that never answers (here an ffprobe that only sleeps) does not hold the
    // window: Stop ends the wait, and nothing is started.
    void StopWhileTheStreamsAreRead()
    {
        QTemporaryDir tools;
        QVERIFY(QFile::link(m_ffmpeg, tools.filePath("ffmpeg")));
        {
            QFile probe(tools.filePath("ffprobe"));
            QVERIFY(probe.open(QIODevice::WriteOnly));
            probe.write("#!/bin/sh\nexec sleep 60\n");
        }
        QVERIFY(QFile::setPermissions(tools.filePath("ffprobe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AppState::ConverterPath() = tools.filePath("ffmpeg");
        const QString copy = m_media.filePath("slow.mkv");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_mkv, copy));
        QTemporaryDir out;
        const QString output = out.filePath("never.mkv");
        SetFiles(copy, output);
        QVERIFY(m_window->Streams()->Probe()->Busy(ProbeRequest::StreamsOf(copy)));

        QTimer stopper;
        stopper.setInterval(0);
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (m_window->Streams()->Probe()->Busy(ProbeRequest::StreamsOf(copy))) {
                stopper.stop();
                Child<QPushButton>("CmdStopConvert")->click();
            }
        });
        stopper.start();
        Child<QPushButton>("CmdConvert")->click();
        QTRY_COMPARE(m_window->StatusText(), QStringLiteral("Stopped before ffmpeg started, while the input's streams were read."));
        QVERIFY(!m_window->WaitsForStreams());
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!AppFixture::PartsOf(m_window).converter->IsRunning());
    }

    // A clip of the last version, twelve fields: it applies, with the default rule.
    void TwelveFieldClipApplies()
    {
        QTemporaryDir out;
        const QString output = out.filePath("old.mkv");
        m_window->Streams()->SetChoices(FrenchAndForced());
        QStringList fields;
        for (int i = 0; i < ClipFields::Count; ++i)
            fields << m_window->FormValue(i);
        fields[ClipFields::Input] = m_mkv;
        fields[ClipFields::Output] = output;
        AppState::ClipList().setItem("old clip", fields.join('|'));
        m_window->RefreshClipMenu();
        m_window->mnuOpenItem_Click(1);
        QCOMPARE(m_window->FormValue(ClipFields::Input), m_mkv);
        QCOMPARE(m_window->FormValue(ClipFields::Output), output);
        QVERIFY(m_window->Streams()->Choices().IsDefaultRule());
        Convert();
        QVERIFY2(m_window->StatusText().contains("completed"), qPrintable(m_window->StatusText()));
        const StreamFixtures::Probe probe = StreamFixtures::ProbeFile(output);
        QVERIFY(probe.ok);
        QCOMPARE(probe.OfType("audio").size(), 2);
        QCOMPARE(probe.OfType("subtitle").size(), 2);
    }
};

QTEST_MAIN(TestStreamsWindow)
#include "tst_streams_window.moc"
