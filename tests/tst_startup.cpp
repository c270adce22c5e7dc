/*
 * Starts the whole program inside the test process, drives its windows and compares what it leaves
 * in memory and on disk. Around each test, init() and cleanup() reset the process state and
 * replace the recording desktop and the temporary program folder. A test first writes the store
 * files it needs, then arms ModalDriver for a dialog or its absence, and then starts the program,
 * because the start reads the files and may run the options dialog before it returns. Closing the
 * window runs the shutdown, after which the files are read back.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "StoreLines.h"
#include "AppState.h"
#include "ClipMenu.h"
#include "FrmOptions.h"
#include "MediaFile.h"
#include "ModStart.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "QueueJobs.h"
#include "QueueModel.h"
#include "QueueWindow.h"
#include "QueueStore.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

class TestStartup : public QObject {
    Q_OBJECT

private:
    // Both are made anew for each test and outlive a restart of the program within one test, so a
    // second start finds the files the first one left.
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;

    // Starts the program as main() does, in the test's program folder.
    frmVideoConvert* Start()
    {
        // The options dialog can run inside this call, so its handler has to be armed beforehand.
        // A window that is not exposed in time gives a warning and is still returned; a missing
        // one comes back as null for the caller to check.
        ModStart::Main();
        frmVideoConvert* window = AppFixture::MainWindow();
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("main window not exposed");
        return window;
    }

    // Arms a check that no modal window comes up, and lets the check run out.
    void ExpectNoDialog(const std::function<void()>& run)
    {
        // The 400 ms wait is longer than the 300 given to the check, so the check is over before
        // the caller goes on. The wait also runs the event loop, so work the start has posted gets
        // its turn before this returns.
        ModalDriver::WhenModal("FrmOptions", nullptr, 300);
        run();
        QTest::qWait(400);
    }

    // The windows of a kind that exist, shown or not.
    static int Existing(const char* className)
    {
        // allWidgets() includes hidden widgets, and inherits() also matches subclasses. A result
        // of 0 therefore means that no such window has been built, which is stronger than saying
        // that none is visible.
        int n = 0;
        for (QWidget* widget : QApplication::allWidgets())
            n += widget->inherits(className) ? 1 : 0;
        return n;
    }

    // With this line in the settings file, the start goes ahead without the options dialog that a
    // folder without settings brings up. Tests that are not about the first run write it before
    // they start the program.
    QByteArray SettingsNamingFfmpeg() const
    {
        return StoreLines::Line("Converter_Options_ConverterExecutable", TestPaths::Ffmpeg());
    }

private slots:
    void init()
    {
        // State left in the process is cleared before the new desktop and folder come in. The
        // desktop must know the folder before the start, since the program takes its application
        // folder from there.
        AppFixture::ResetProcess();
        ModalDriver::Reset();
        m_desktop = std::make_unique<RecordingDesktop>();
        m_folder = std::make_unique<AppFixture::ProgramFolder>();
        QVERIFY(m_folder->IsValid());
        m_desktop->executableFolder = m_folder->Path();
        // The choice lists beside the program make it a portable install.
        QVERIFY(m_folder->CopyChoices());
    }

    void cleanup()
    {
        // The process is reset while the desktop and the folder still exist; they are dropped
        // after it.
        AppFixture::ResetProcess();
        m_desktop.reset();
        m_folder.reset();
    }

    void firstRunShowsTheOptionsFirst()
    {
        // Starts as true so that the check below fails if the handler does not run, instead of
        // passing on an untouched value.
        bool mainWindowYet = true;
        QString proposed;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* options) {
            mainWindowYet = AppFixture::MainWindowCount() > 0;
            proposed = options->findChild<QLineEdit*>("TxtConverter")->text();
            // Pressing the button ends the dialog, which lets the start continue to the main
            // window. The proposed path has to be read before this.
            QTest::mouseClick(options->findChild<QPushButton*>("cmdContinue"), Qt::LeftButton);
        });
        frmVideoConvert* window = Start();
        QCOMPARE(ModalDriver::Fired(), 1);
        QVERIFY2(!mainWindowYet, "the options dialog comes before the main window");
        QVERIFY(window);
        QCOMPARE(AppState::AppFolder(), m_folder->Path());
        // No ffmpeg in the program folder: the one on PATH is proposed and kept.
        QCOMPARE(proposed, QStandardPaths::findExecutable("ffmpeg"));
        QCOMPARE(AppState::ConverterPath(), proposed);

        const QByteArray choices = m_folder->Read("FFMPEGSettings.ini");
        window->close();
        QCOMPARE(m_desktop->endProcessCalls, 1);
        // Missing files are created at shutdown; the choice lists are only read.
        QVERIFY(m_folder->Exists("ConverterSettings.ini"));
        QVERIFY(m_folder->Exists("MyCliplist.ini"));
        // A null QByteArray equals an empty one, so this asks for a file without a byte: no clip
        // was saved in this run.
        QCOMPARE(m_folder->Read("MyCliplist.ini"), QByteArray());
        QCOMPARE(m_folder->Read("FFMPEGSettings.ini"), choices);
        // The options window wrote its keys when it closed, before the main window's.
        QVERIFY(m_folder->Read("ConverterSettings.ini")
                    .startsWith(StoreLines::Line("Converter_Options_ConverterExecutable", proposed)));
    }

    void secondRunRestoresEverything()
    {
        // A first run that leaves values, a clip and a moved window behind.
        ModalDriver::WhenModal("FrmOptions", [](QWidget* options) { static_cast<QDialog*>(options)->accept(); });
        frmVideoConvert* first = Start();
        QVERIFY(first);
        first->SetFormValue(0, "/media/in put.avi");
        first->SetFormValue(4, "320*240");
        first->SetFormValue(11, "aac");
        first->move(40, 30);
        // A move may take effect only after the window system has answered. Waiting here makes the
        // frame recorded below the settled one, which the second start has to restore.
        QTRY_COMPARE(first->frameGeometry().topLeft(), QPoint(40, 30));
        // The answer has to be in place before the menu entry is triggered, because saving a clip
        // asks for its name during the trigger.
        m_desktop->inputAnswers = QStringList{"kept clip"};
        first->ClipsMenu()->mnuSaveAs->trigger();
        const QRect frame = first->frameGeometry();
        first->close();

        // Stands in for the end of the first program: memory is reset, while the folder keeps its
        // files. Resetting ModalDriver also drops the count of 1 from the first run, so that the 0
        // expected below speaks for the second start alone.
        AppFixture::ResetProcess();
        ModalDriver::Reset();
        frmVideoConvert* second = nullptr;
        ExpectNoDialog([&] { second = Start(); });
        QCOMPARE(ModalDriver::Fired(), 0);
        QVERIFY(second);
        QCOMPARE(second->FormValue(0), QStringLiteral("/media/in put.avi"));
        QCOMPARE(second->FormValue(4), QStringLiteral("320*240"));
        QCOMPARE(second->FormValue(11), QStringLiteral("aac"));
        QCOMPARE(second->frameGeometry(), frame);
        QCOMPARE(second->ClipsMenu()->Item(1)->text(), QStringLiteral("kept clip"));
        QCOMPARE(AppState::ConverterPath(), QStandardPaths::findExecutable("ffmpeg"));
    }

    void storesAreBoundAndLoaded()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini",
                                SettingsNamingFfmpeg() + StoreLines::Line("Converter_Form_Output", "/media/o.avi")));
        QVERIFY(m_folder->Write("MyCliplist.ini", StoreLines::Line("one", "a|b") + StoreLines::Line("two", "c|d")));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QCOMPARE(ModalDriver::Fired(), 0);
        QVERIFY(window);
        QCOMPARE(AppState::FfmpegChoices().FileName(), m_folder->File("FFMPEGSettings.ini"));
        QCOMPARE(AppState::ConverterSettings().FileName(), m_folder->File("ConverterSettings.ini"));
        QCOMPARE(AppState::ClipList().FileName(), m_folder->File("MyCliplist.ini"));
        QVERIFY(AppState::FfmpegChoices().Count() > 0);
        QCOMPARE(window->FormValue(1), QStringLiteral("/media/o.avi"));
        // The menu runs against the order of the file: "one" is stored first and "two" second, yet
        // item 1 is "two" and item 2 is "one".
        QCOMPARE(window->ClipsMenu()->Item(1)->text(), QStringLiteral("two"));
        QCOMPARE(window->ClipsMenu()->Item(2)->text(), QStringLiteral("one"));
        // Loaded hidden, never shown.
        QVERIFY(OptionsWindowLoaded());
        QVERIFY(!OptionsWindow().isVisible());
    }

    void clipListIsWrittenBeforeTheSettings()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        m_desktop->inputAnswers = QStringList{"a clip"};
        window->ClipsMenu()->mnuSaveAs->trigger();
        // Both stores aimed at one file: the one written last is what the file holds.
        AppState::ClipList().setFileName(m_folder->File("ConverterSettings.ini"));
        window->close();
        const QByteArray file = m_folder->Read("ConverterSettings.ini");
        // With the order of writing reversed, the file would end up holding the clip list: it
        // would contain "a clip" and would not start with the converter's line.
        QVERIFY(file.startsWith(SettingsNamingFfmpeg()));
        QVERIFY(!file.contains("a clip"));
    }

    void readOnlyClipListDoesNotStopTheSettings()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        const QByteArray clips = StoreLines::Line("old", "x|y");
        QVERIFY(m_folder->Write("MyCliplist.ini", clips));
        QVERIFY(QFile::setPermissions(m_folder->File("MyCliplist.ini"), QFile::ReadOwner | QFile::ReadGroup));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        m_desktop->inputAnswers = QStringList{"new clip"};
        window->ClipsMenu()->mnuSaveAs->trigger();
        window->SetFormValue(0, "/media/written anyway.avi");
        window->close();
        // The failed write of the clip list must not cut the shutdown short: the process end is
        // still requested, exactly once.
        QCOMPARE(m_desktop->endProcessCalls, 1);
        QCOMPARE(m_folder->Read("MyCliplist.ini"), clips);
        QVERIFY(m_folder->Read("ConverterSettings.ini").contains("/media/written anyway.avi"));
        QFile::setPermissions(m_folder->File("MyCliplist.ini"), QFile::ReadOwner | QFile::WriteOwner);
    }

    void choicesKeepTheirBytesAndTime()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        const QString choices = m_folder->File("FFMPEGSettings.ini");
        {
            // ReadWrite opens the file without emptying it, which WriteOnly alone would do. The
            // block closes the file before its time is read. A date in 2001 makes any later
            // rewrite show, however soon it follows.
            QFile file(choices);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
        }
        const QByteArray bytes = m_folder->Read("FFMPEGSettings.ini");
        // Read back from the file instead of reusing the date set above, so that a file system
        // which rounds times does not upset the comparison.
        const QDateTime time = QFileInfo(choices).lastModified();
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        window->close();
        QCOMPARE(m_folder->Read("FFMPEGSettings.ini"), bytes);
        QCOMPARE(QFileInfo(choices).lastModified(), time);
    }

    void exitUnloadsTheOptionsWindowTooLate()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        QVERIFY(OptionsWindowLoaded());
        window->close();
        // Its unload ran at shutdown, after the store was written: in memory only.
        QVERIFY(!OptionsWindowLoaded());
        // The settings file had no such key, so this "0" is the default, put into the store by the
        // unload.
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_AutoPlay"), QStringLiteral("0"));
        QVERIFY(!m_folder->Read("ConverterSettings.ini").contains("Converter_Options_AutoPlay"));
    }

    // Jobs left waiting, or cut off by the last end of the program, show their window
    // once the main window is up; finished ones do not call for it.
    void queueWindowOpensForWaitingWork_data()
    {
        QTest::addColumn<QStringList>("states"); // of the jobs in the queue's file
        QTest::addColumn<bool>("opens");
        QTest::newRow("no queue file") << QStringList{} << false;
        QTest::newRow("a waiting job") << QStringList{"waiting"} << true;
        QTest::newRow("a job cut off while it ran") << QStringList{"done", "running"} << true;
        QTest::newRow("done, failed and stopped") << QStringList{"done|12", "failed|Unknown encoder", "stopped"} << false;
    }

    void queueWindowOpensForWaitingWork()
    {
        QFETCH(QStringList, states);
        QFETCH(bool, opens);
        QByteArray queue;
        // Jobs are numbered from 1 and their files from 0. For "done", "running" the file gets Job
        // 1 with in0.mp4 and out0.mkv, Job 1 state = done, then Job 2 with in1.mp4 and out1.mkv,
        // Job 2 state = running.
        for (int i = 0; i < states.size(); ++i) {
            const QueueJob job = QueueJobs::Job(m_folder->File(QString("in%1.mp4").arg(i)),
                                                m_folder->File(QString("out%1.mkv").arg(i)));
            queue += StoreLines::Line(QString("Job %1").arg(i + 1), job.ClipValue());
            queue += StoreLines::Line(QString("Job %1 state").arg(i + 1), states[i]);
        }
        // An empty list writes no file at all, which is the case its row names; an empty file
        // would be a different one.
        if (!states.isEmpty())
            QVERIFY(m_folder->Write("MyQueue.ini", queue));
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        // Calls Main() directly, because Start() and ExpectNoDialog() both run the event loop.
        // That could open the queue window before the test has checked that it is still hidden.
        ModStart::Main();
        frmVideoConvert* window = AppFixture::MainWindow();
        QVERIFY(window);
        // Finished jobs are loaded too: three states give a count of 3 even in the row where the
        // window stays closed.
        QCOMPARE(window->Queue()->Model()->List().Count(), states.size());
        // Not ahead of the main window: from the event loop, after it was shown.
        QVERIFY(!window->Queue()->isVisible());
        // Two passes let work queued during the first run in the second. They also give a window
        // that should stay closed the chance to show up and fail the test.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(window->Queue()->isVisible(), opens);
        if (opens)
            QCOMPARE(window->Queue()->windowTitle(), QStringLiteral("Queue - Trelvano"));
    }

    void optionsWindowIsBuiltWhenFirstShown()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini",
                                SettingsNamingFfmpeg() + StoreLines::Line("Converter_Options_AutoPlay", "2")));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        // Loaded and published at start, its widgets not made before they are needed.
        QCOMPARE(Existing("FrmOptions"), 0);
        QVERIFY(OptionsWindowLoaded());
        QCOMPARE(AppState::ConverterPath(), TestPaths::Ffmpeg());
        QCOMPARE(AppState::AutoPlayEnabled(), true);
        // What it shows is what was loaded at start, as a window loaded then shows it:
        // the store changed since, and the program's converter too, are not read again.
        AppState::ConverterSettings().setItem("Converter_Options_ConverterExecutable", "/changed/since");
        AppState::ConverterPath() = "/set/by/the/program";
        QString shown, publishedWhileOpen;
        Qt::CheckState autoPlay = Qt::Unchecked;
        ModalDriver::WhenModal("FrmOptions", [&](QWidget* options) {
            shown = options->findChild<QLineEdit*>("TxtConverter")->text();
            autoPlay = options->findChild<QCheckBox*>("ChkAutoPlay")->checkState();
            publishedWhileOpen = AppState::ConverterPath();
            QTest::mouseClick(options->findChild<QPushButton*>("cmdContinue"), Qt::LeftButton);
        });
        // The click runs the modal dialog, so the handler above must already be armed. By the next
        // line the dialog has been answered and closed.
        QTest::mouseClick(window->findChild<QPushButton*>("Cmdoptions"), Qt::LeftButton);
        QCOMPARE(ModalDriver::Fired(), 1);
        // Still 1 after closing: the window is built once it is needed and then remains in
        // existence.
        QCOMPARE(Existing("FrmOptions"), 1);
        // The two values planted above differ from this path and from each other, so a failure
        // tells whether the store or the program's converter was read again.
        QCOMPARE(shown, TestPaths::Ffmpeg());
        // The stored number is not a Qt::CheckState: 2 is shown as PartiallyChecked, whose Qt
        // value is 1, while Qt's own 2 is Checked. Converting by a plain cast would show the wrong
        // state.
        QCOMPARE(autoPlay, Qt::PartiallyChecked);
        // Opening the dialog publishes nothing, so the program's own value stays in force until
        // the dialog closes.
        QCOMPARE(publishedWhileOpen, QStringLiteral("/set/by/the/program"));
        // Closing it stores and publishes what it showed.
        QCOMPARE(AppState::ConverterPath(), TestPaths::Ffmpeg());
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_ConverterExecutable"), TestPaths::Ffmpeg());
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_AutoPlay"), QStringLiteral("2"));
        window->close();
    }

    void unshownOptionsAreStoredAtExit()
    {
        // Options never shown: the shutdown stores what was loaded, the defaults of
        // missing keys included, as the unload of a loaded window does.
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        QCOMPARE(Existing("FrmOptions"), 0);
        AppState::ConverterPath() = "/set/by/the/program";
        window->close();
        QVERIFY(!OptionsWindowLoaded());
        // Storing the options at exit must work from the loaded values alone, without building the
        // window for it.
        QCOMPARE(Existing("FrmOptions"), 0);
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_ConverterExecutable"), TestPaths::Ffmpeg());
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_PlayerExecutable"),
                 QStandardPaths::findExecutable("ffplay"));
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Options_AutoSave"), QStringLiteral("0"));
        // The value loaded at start replaces the one the program set in between, just as closing
        // the dialog would do.
        QCOMPARE(AppState::ConverterPath(), TestPaths::Ffmpeg());
    }

    void queueIsTakenWhenFirstUsed()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        const QString store = m_folder->File(QueueStore::FileName);
        // Before the queue is used its window is not made and its file is not this
        // program's yet: another program could still take it.
        QCOMPARE(Existing("QueueWindow"), 0);
        {
            // The block destroys this model before the queue button is clicked, so it cannot stand
            // in the way when the program takes the file.
            QueueModel other;
            other.SetStorePath(store);
            QVERIFY(!other.InUseElsewhere());
        }
        QTest::mouseClick(window->findChild<QPushButton*>("cmdQueue"), Qt::LeftButton);
        QCOMPARE(Existing("QueueWindow"), 1);
        QTRY_VERIFY(window->Queue()->isVisible());
        QVERIFY(!window->Queue()->Model()->InUseElsewhere());
        QCOMPARE(window->Queue()->Model()->StorePath(), store);
        // The claim on the file belongs to a model, not to the process: this second model sees the
        // file as taken although both live in the same program.
        QueueModel other;
        other.SetStorePath(store);
        QVERIFY(other.InUseElsewhere());
        window->close();
    }

    void exitApplicationUnloadsTheMainWindow()
    {
        QVERIFY(m_folder->Write("ConverterSettings.ini", SettingsNamingFfmpeg()));
        frmVideoConvert* window = nullptr;
        ExpectNoDialog([&] { window = Start(); });
        QVERIFY(window);
        // The window outlives ExitApplication(), which is why it can still be asked for its state
        // below. Its deletion comes later from the event loop; the guard then turns null, and the
        // raw pointer must not be used any more.
        QPointer<frmVideoConvert> guard(window);
        window->SetFormValue(0, "/media/late.avi");
        ModStart::ExitApplication();
        QCOMPARE(m_desktop->endProcessCalls, 1);
        QVERIFY(window->IsUnloaded());
        QVERIFY(!window->isVisible());
        // The value set before the exit was written as it changed, or by the exit.
        QCOMPARE(AppState::ConverterSettings().Item("Converter_Form_Input"), QStringLiteral("/media/late.avi"));
        QVERIFY(m_folder->Read("ConverterSettings.ini").contains("Converter_Form_Input = \"/media/late.avi\""));
        QTRY_VERIFY(!guard);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
