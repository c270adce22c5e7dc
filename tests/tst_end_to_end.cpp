// The program as a user drives it, in this process: started by Main in a program
// folder of its own, with the real ffmpeg; the desktop only records what it would
// show or start. One long scenario, in the order a user would go.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include "AppFixture.h"
#include "StoreLines.h"
#include "AppState.h"
#include "ClipMenu.h"
#include "Converter.h"
#include "LogPane.h"
#include "Media.h"
#include "MediaFile.h"
#include "ModStart.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "SettingKeys.h"
#include "frmVideoConvert.h"

namespace {

// The text that closes a run in the log pane: a line break, 80 equals signs and another line
// break, 84 characters in all.
const QString Separator = "\r\n" + QString(80, '=') + "\r\n";

qint64 Size(const QString& path)
{
    // QFileInfo gives 0 for a file that does not exist, so a check for more than 0 also proves
    // that the file is there.
    return QFileInfo(path).size();
}

} // namespace

// The slots are one scenario, not independent tests. Qt runs them in the order they are declared,
// and the later ones need the files, form values, options and clips that the earlier ones left
// behind. A slot moved, removed or run alone changes what the following ones find.
class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    // One recorder serves the whole scenario and its lists keep growing, so a slot that counts
    // entries clears the list first.
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Becomes null by itself when the window is deleted, and is set again by each start.
    QPointer<frmVideoConvert> m_window;
    QString m_media; // a folder whose name needs the store's escapes and mends

    template <typename T>
    T* Child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    // The parts are looked up on each call and not kept, because the second start brings a new
    // window with new parts.
    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    LogPane* Pane() const { return AppFixture::PartsOf(m_window).log; }
    QLabel* Status() const { return AppFixture::PartsOf(m_window).status; }

    void SetValues(const QStringList& values)
    {
        // Values go in by position: input, output, start, duration, then the video and audio
        // choices. The position is the index in SettingKeys::FormValues(), so the lists in this
        // class must keep that order.
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(i, values[i]);
    }
    QStringList Values() const
    {
        QStringList values;
        for (int i = 0; i < 12; ++i)
            values << m_window->FormValue(i);
        return values;
    }
    void Click(const char* name)
    {
        QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton);
        // Waits until a run started by the button is over, so callers can check its results
        // straight away.
        AppFixture::AwaitRuns();
    }
    // Leaves out what was collected before the latest run began. Otherwise text of an earlier
    // conversion, such as its closing summary, could satisfy or spoil a check on this one.
    QString RunOutput() const { return Conv()->CollectedOutput().mid(Conv()->RunStart()); }

    // Left open at the end because the clip sizes follow on the same status text. The group
    // captures the seconds, which differ from run to run.
    static QString CompletionPattern() { return "^Clip conversion completed in  :(\\d+) seconds"; }

    // Main with a usable converter stored: no options dialog comes up, the main window shows.
    void StartWithoutOptionsDialog()
    {
        ModalDriver::WhenModal("FrmOptions", nullptr, 300);
        ModStart::Main();
        // The wait is longer than the 300 given to the driver, so the count is read only after a
        // late dialog has had its chance to appear.
        QTest::qWait(400);
        QCOMPARE(ModalDriver::Fired(), 0);
        m_window = AppFixture::MainWindow();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole scenario, since nothing after it can work without
        // both programs.
        if (TestPaths::Program("ffmpeg").isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        AppFixture::ResetProcess();
        m_desktop = std::make_unique<RecordingDesktop>();
        // A fixed date makes the suggested clip name predictable: clipList() expects "2009_7_4::",
        // with no leading zeros.
        m_desktop->today = QDate(2009, 7, 4);
        m_folder = std::make_unique<AppFixture::ProgramFolder>();
        QVERIFY(m_folder->IsValid());
        m_desktop->executableFolder = m_folder->Path();
        // Makes this a portable install, whose stores lie beside the program. It has to be in
        // place before Main runs, so that settings and clips are read from and written to this
        // folder.
        QVERIFY(m_folder->CopyChoices());
        QVERIFY(m_folder->Write("ConverterSettings.ini",
                                StoreLines::Line("Converter_Options_ConverterExecutable", TestPaths::Ffmpeg())));
        m_media = m_folder->File(QString::fromUtf8("Vidéo #1"));
        QVERIFY(QDir().mkpath(m_media));
        // On this platform the backslash is an ordinary character of the file name, not a folder
        // separator. The 4 seconds are the length that convert() expects in its output.
        QVERIFY(!Media::MakeClip(m_media, "in\\put.avi", 4).isEmpty());
    }

    void cleanupTestCase()
    {
        AppFixture::ResetProcess();
    }

    void startsWithTheMainWindow()
    {
        StartWithoutOptionsDialog();
        // A failed QVERIFY in a helper returns only from the helper, so the slot has to ask for
        // itself before it goes on to use the window.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(AppState::ConverterPath(), TestPaths::Ffmpeg());
    }

    void optionsSetInTheDialog()
    {
        ModalDriver::Reset();
        // The handler must be set before the click: the dialog is modal, and the click does not
        // return until something closes it.
        ModalDriver::WhenModal("FrmOptions", [](QWidget* options) {
            QTest::mouseClick(options->findChild<QCheckBox*>("ChkAutoPlay"), Qt::LeftButton);
            QTest::mouseClick(options->findChild<QPushButton*>("cmdContinue"), Qt::LeftButton);
        });
        Click("Cmdoptions");
        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY(AppState::AutoPlayEnabled());
        // No player was stored before the start, so this path was found by the program itself. The
        // closing test expects it in the settings file.
        QCOMPARE(AppState::PlayerPath(), TestPaths::Program("ffplay"));
    }

    void convert()
    {
        const QString input = m_media + "/in\\put.avi";
        const QString output = m_media + "/out.avi";
        // With -1 for start and duration the whole clip is converted, which is why the output is
        // checked for the full 4 seconds.
        SetValues({input, output, "-1", "-1", "320*240", "mpeg4", "25", "4:3", "2", "64", "44100", "mp2"});
        // Attached before the click, or the starting text would be missed.
        AppFixture::StatusRecorder recorder(Conv(), Status());
        Click("CmdConvert");
        QVERIFY2(m_desktop->messages.isEmpty(), qPrintable(m_desktop->messages.value(0).text));

        // The status line: the start, the growing count, the completion on two lines.
        const QStringList sequence = recorder.Sequence();
        // Start, at least one count and completion. With fewer entries the loop below would have
        // nothing to check and would pass unnoticed.
        QVERIFY(sequence.size() >= 3);
        QCOMPARE(sequence.first(), QStringLiteral("Starting Conversion... "));
        for (int i = 1; i < sequence.size() - 1; ++i)
            QVERIFY2(QRegularExpression("^Conversion in progress :\\d+ seconds$").match(sequence[i]).hasMatch(),
                     qPrintable(sequence[i]));
        const QRegularExpressionMatch done = QRegularExpression(CompletionPattern()).match(sequence.last());
        QVERIFY2(done.hasMatch(), qPrintable(sequence.last()));
        // The elapsed seconds cannot be known beforehand, so they are taken from the text itself;
        // everything else is compared exactly with the sizes on disk.
        QCOMPARE(sequence.last(), QStringLiteral("Clip conversion completed in  :%1 seconds, Clip Size: %2 bytes,\r\n"
                                                 "Source Full Length: %3 bytes.")
                                      .arg(done.captured(1))
                                      .arg(Size(output))
                                      .arg(Size(input)));
        QVERIFY(Size(output) > 0);

        // The log: ffmpeg's own report, ending with the separator of the run.
        const QString log = Pane()->Text();
        QVERIFY(log.contains("Input #0, avi, from '" + input + "'"));
        QVERIFY(log.contains("Output #0, avi, to '" + output + "'"));
        QVERIFY(log.endsWith(Separator));
        // The pane holds only the last LogPane::Limit characters, separator included, so a long
        // report loses its beginning and not its end.
        QCOMPARE(log, (Conv()->CollectedOutput() + Separator).right(LogPane::Limit));

        // What was written, as ffprobe sees it.
        QCOMPARE(Media::CodecName(output, "v"), QStringLiteral("mpeg4"));
        QCOMPARE(Media::FrameSize(output), QSize(320, 240));
        QCOMPARE(Media::CodecName(output, "a"), QStringLiteral("mp2"));
        QCOMPARE(Media::StreamEntry(output, "a", "sample_rate"), QStringLiteral("44100"));
        QVERIFY(qAbs(Media::Duration(output) - 4.0) < 0.3);

        // Auto-play, asked for in the options: the player on the output, one argument.
        QCOMPARE(m_desktop->startedDetached, QStringList{TestPaths::Program("ffplay") + " \"" + output + "\""});
    }

    void copySubClip()
    {
        const QString output = m_media + "/copy.avi";
        // Only the output changes here; the input and the other choices are still those that
        // convert() put into the form.
        m_window->SetFormValue(1, output);
        Conv()->setConvertStart("1");
        Conv()->setConvertDuration("2");
        AppFixture::StatusRecorder recorder(Conv(), Status());
        Click("CmdCopy");
        const QStringList sequence = recorder.Sequence();
        QCOMPARE(sequence.first(), QStringLiteral("Starting copy... "));
        // A short copy may finish before any count is shown, so no minimum is asked for as in
        // convert(); with two entries the loop does not run at all.
        for (int i = 1; i < sequence.size() - 1; ++i)
            QVERIFY2(QRegularExpression("^Copy in progress :\\d+ seconds$").match(sequence[i]).hasMatch(),
                     qPrintable(sequence[i]));
        // Copies end in the conversion wording.
        QVERIFY(QRegularExpression(CompletionPattern() + ", Clip Size: " + QString::number(Size(output)) + " bytes,\r\n")
                    .match(sequence.last())
                    .hasMatch());
        // A copied stream can be cut only between packets, not at an exact time, so the tolerance
        // is twice that of the conversion.
        QVERIFY(qAbs(Media::Duration(output) - 2.0) < 0.6);
        QCOMPARE(Media::CodecName(output, "v"), Media::CodecName(m_media + "/in\\put.avi", "v"));
    }

    void mediaInfoOnBothRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("file");
        QTest::newRow("input") << "MediaFile1" << "in\\put.avi";
        QTest::newRow("output") << "MediaFile2" << "copy.avi";
    }

    void mediaInfoOnBothRows()
    {
        QFETCH(QString, row);
        QFETCH(QString, file);
        Status()->setText("before");
        auto* media = m_window->findChild<MediaFile*>(row);
        // The row checked its path when it was typed, before the file existed: type it again.
        media->setFileName(QString());
        // The row was emptied first, so this counts as a change even when it already held the same
        // path.
        media->setFileName(m_media + "/" + file);
        AppFixture::StatusRecorder recorder(Conv(), Status());
        m_desktop->startedDetached.clear();
        QTest::mouseClick(media->findChild<QPushButton*>("CmdMediaInfo"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        // The status keeps its text during the query, then says that it was answered
        // (ffmpeg exits 1 on a query alone, described or not).
        QVERIFY(!recorder.entries.isEmpty());
        QCOMPARE(recorder.entries.first().status, QStringLiteral("before"));
        QCOMPARE(Conv()->LastOutcome().exit.code, 1);
        QCOMPARE(recorder.entries.last().status, QStringLiteral("Media information shown in the log"));
        QVERIFY(RunOutput().contains("Input #0, avi, from '" + m_media + "/" + file + "'"));
        QVERIFY(Pane()->Text().endsWith(Separator));
        // With auto-play on, the player starts on the output file.
        QCOMPARE(m_desktop->startedDetached.size(), 1);
    }

    void stopDuringALongConversion()
    {
        const QString output = m_media + "/stopped.mkv";
        // The large frame size and libx264 make the 4 second clip slow enough to encode that Stop
        // can be pressed while ffmpeg is at work.
        SetValues({m_media + "/in\\put.avi", output, "-1", "-1", "1920*1080", "libx264", "25", "16:9", "2", "128",
                   "48000", "aac"});
        bool pressed = false;
        m_desktop->startedDetached.clear();
        AppFixture::StatusRecorder recorder(Conv(), Status());
        recorder.onProgress = [&] {
            // Waits for ffmpeg's first frame report, so the stop hits a run that is really
            // encoding. The flag keeps later progress reports from pressing the button again.
            if (!pressed && RunOutput().contains("frame=")) {
                pressed = true;
                // The zero timer puts the click into the event loop, so the run is not stopped
                // from inside its own progress report.
                QTimer::singleShot(0, Child<QPushButton>("CmdStopConvert"), &QPushButton::click);
            }
        };
        Click("CmdConvert");
        QVERIFY(pressed);
        // A stopped run ends with the same event as a finished one; only the status text tells
        // them apart.
        QCOMPARE(recorder.entries.last().event, QStringLiteral("converted"));
        // ffmpeg was killed before it could write its closing summary, and it is gone.
        QVERIFY(!RunOutput().contains("muxing overhead"));
        // Polled for up to a second, because a killed process may take a moment to disappear from
        // the process list.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessChecks::ChildrenOf(int(::getpid())).isEmpty(), 1000);
        QVERIFY2(QRegularExpression("^Clip conversion stopped after  :\\d+ seconds$").match(m_window->StatusText()).hasMatch(),
                 qPrintable(m_window->StatusText()));
        QVERIFY(Pane()->Text().endsWith(Separator));
        // What it wrote is kept, and not played.
        QVERIFY(QFileInfo::exists(output));
        QVERIFY(m_desktop->startedDetached.isEmpty());
    }

    void clipList()
    {
        // A clip added by hand, then Reload.
        QVERIFY(m_folder->Write("MyCliplist.ini", StoreLines::Line("Hand made", "/x/a.avi|/x/b.avi")));
        // The file was changed behind the running program's back, so the clip can reach the menu
        // only by being read again.
        m_window->ClipsMenu()->mnuReload->trigger();
        // Clips start at index 1, so ItemCount() is one more than the number of clips.
        QCOMPARE(m_window->ClipsMenu()->Item(1)->text(), QStringLiteral("Hand made"));

        const QString input = m_media + "/in\\put.avi";
        const QStringList a{input, m_media + "/out.avi", "-1", "-1", "320*240", "mpeg4", "25", "4:3", "2", "64",
                            "44100", "mp2"};
        const QStringList b{input, m_media + "/copy.avi", "1", "2", "640*480", "mpeg4", "15", "16:9", "1", "96",
                            "22050", "mp2"};
        const QStringList c{input, m_media + "/stopped.mkv", "-1", "-1", "1920*1080", "libx264", "30", "16:9", "2",
                            "128", "48000", "aac"};
        m_desktop->inputRequests.clear();
        SetValues(a);
        // The answer must be waiting before the action is triggered, because Save As asks for the
        // name at once.
        m_desktop->inputAnswers = QStringList{"2009_7_4:: in\\put.avi"};
        m_window->ClipsMenu()->mnuSaveAs->trigger();
        QCOMPARE(m_desktop->inputRequests.last().defaultAnswer, QStringLiteral("2009_7_4:: in\\put.avi"));
        SetValues(b);
        m_desktop->inputAnswers = QStringList{"Second clip"};
        m_window->ClipsMenu()->mnuSaveAs->trigger();
        SetValues(c);
        m_desktop->inputAnswers = QStringList{"Third \"quoted\" clip"};
        m_window->ClipsMenu()->mnuSaveAs->trigger();
        QStringList shown;
        for (int i = 1; i < m_window->ClipsMenu()->ItemCount(); ++i)
            shown << m_window->ClipsMenu()->Item(i)->text();
        // The menu shows the newest clip first, the reverse of the order in which the clips are
        // written to the file.
        QCOMPARE(shown, QStringList({"Third \"quoted\" clip", "Second clip", "2009_7_4:: in\\put.avi", "Hand made"}));

        // Applying the second clip puts its values back.
        m_window->ClipsMenu()->Item(2)->trigger();
        // The form still held the values of c, so a match with b can come only from the clip.
        // These are also the values that closing then saves.
        QCOMPARE(Values(), b);
    }

    void closingWritesTheFiles()
    {
        // Read before the click, since the saved geometry has to be compared with the window as it
        // was while open.
        const QRect frame = m_window->frameGeometry();
        QPointer<frmVideoConvert> window = m_window;
        Click("cmdExit");
        // The recorder only counts the request to end the process, which is what lets the scenario
        // go on after Exit.
        QCOMPARE(m_desktop->endProcessCalls, 1);
        QVERIFY(!window->isVisible());

        const QString input = m_media + "/in\\put.avi";
        const QStringList b{input, m_media + "/copy.avi", "1", "2", "640*480", "mpeg4", "15", "16:9", "1", "96",
                            "22050", "mp2"};
        // The options keys where the dialog first added them, then the twelve values in
        // their order, then the geometry in the order it is saved; CR LF, cp1252, escapes.
        QByteArray settings = StoreLines::Line("Converter_Options_ConverterExecutable", TestPaths::Ffmpeg())
                              + StoreLines::Line("Converter_Options_PlayerExecutable", TestPaths::Program("ffplay"))
                              + StoreLines::Line("Converter_Options_AutoPlay", "1")
                              + StoreLines::Line("Converter_Options_AutoSave", "0");
        for (int i = 0; i < 12; ++i)
            settings += StoreLines::Line("Converter_Form_" + SettingKeys::FormValues()[i], b[i]);
        // Positions and sizes are stored as pixels times 15 and include the window frame: a left
        // edge at 100 is written as 1500.
        settings += StoreLines::Line("Converter_Form_Top", QString::number(frame.y() * 15))
                    + StoreLines::Line("Converter_Form_Left", QString::number(frame.x() * 15))
                    + StoreLines::Line("Converter_Form_Height", QString::number(frame.height() * 15))
                    + StoreLines::Line("Converter_Form_Width", QString::number(frame.width() * 15));
        QCOMPARE(m_folder->Read("ConverterSettings.ini"), settings);
        // Spot checks of the encoding itself: "é" is one byte, a backslash is doubled.
        QVERIFY(settings.contains("Vid\xe9o #1/in\\\\put.avi"));

        const QStringList a{input, m_media + "/out.avi", "-1", "-1", "320*240", "mpeg4", "25", "4:3", "2", "64",
                            "44100", "mp2"};
        const QStringList c{input, m_media + "/stopped.mkv", "-1", "-1", "1920*1080", "libx264", "30", "16:9", "2",
                            "128", "48000", "aac"};
        // The file keeps the order in which clips were added, with the hand-made one first.
        const QByteArray clips = StoreLines::Line("Hand made", "/x/a.avi|/x/b.avi")
                                 + StoreLines::Line("2009_7_4:: in\\put.avi", a.join('|'))
                                 + StoreLines::Line("Second clip", b.join('|'))
                                 + StoreLines::Line("Third \"quoted\" clip", c.join('|'));
        QCOMPARE(m_folder->Read("MyCliplist.ini"), clips);
        // The window is hidden at once but may be deleted only later, so the event loop has to run
        // until the pointer turns null.
        QTRY_VERIFY(!window);
    }

    void secondStartRestoresEverything()
    {
        // Both files are read before the restart, as the reference for the comparison after the
        // second closing.
        const QByteArray settings = m_folder->Read("ConverterSettings.ini");
        const QByteArray clips = m_folder->Read("MyCliplist.ini");
        // Drops the state held in memory, so that what the new window shows must come from the
        // files.
        AppFixture::ResetProcess();
        ModalDriver::Reset();
        StartWithoutOptionsDialog();
        if (QTest::currentTestFailed())
            return;
        const QString input = m_media + "/in\\put.avi";
        QCOMPARE(Values(), QStringList({input, m_media + "/copy.avi", "1", "2", "640*480", "mpeg4", "15", "16:9",
                                        "1", "96", "22050", "mp2"}));
        QVERIFY(AppState::AutoPlayEnabled());
        // Four clips plus the entry at index 0. The hand-made clip is the oldest and so comes
        // last, at index 4.
        QCOMPARE(m_window->ClipsMenu()->ItemCount(), 5);
        QCOMPARE(m_window->ClipsMenu()->Item(4)->text(), QStringLiteral("Hand made"));
        // Closing again without changes writes the same bytes.
        m_desktop->endProcessCalls = 0;
        m_window->close();
        QCOMPARE(m_desktop->endProcessCalls, 1);
        // The geometry is part of this file, so a window that shifted or grew by its frame between
        // saving and restoring would show up here.
        QCOMPARE(m_folder->Read("ConverterSettings.ini"), settings);
        QCOMPARE(m_folder->Read("MyCliplist.ini"), clips);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
