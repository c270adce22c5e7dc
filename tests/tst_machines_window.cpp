// The queue window's part of a machine run: "Start on machines" runs the waiting jobs
// on the list's logins (here "this machine" alone, which needs no sshd), Stop current
// is off during the run and says why, Stop all ends it; "Machines…" refuses a login
// GNU parallel would misread and says why.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include "AppFixture.h"
#include "AppState.h"
#include "FileBytes.h"
#include "FileMark.h"
#include "JobList.h"
#include "MachineList.h"
#include "MachineRun.h"
#include "MachinesDialog.h"
#include "Media.h"
#include "ModalDriver.h"
#include "QueueModel.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

class TestMachinesWindow : public QObject {
    Q_OBJECT

    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;
    QTemporaryDir m_media;

    QueueWindow* Queue() const { return m_window->Queue(); }
    QPushButton* Button(const char* name) const { return Queue()->findChild<QPushButton*>(name); }

private slots:
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        ModalDriver::Reset();
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void stopCurrentIsOffDuringAMachineRun()
    {
        if (TestPaths::Program("parallel").isEmpty())
            QSKIP("GNU parallel is missing (scripts/deps installs it)");
        // Long enough to be running when the buttons are looked at, and when the stop
        // comes, even on a fast machine.
        const QString input = Media::MakeClip(m_media.path(), "in.mp4", 30.0, "640x360");
        QVERIFY(!input.isEmpty());
        const QString output = m_media.filePath("out.mkv");
        Queue()->Model()->AddJob(
            QueueJob({input, output, "-1", "-1", "", "libx264 -preset veryslow", "", "", "", "64", "", "aac"}));
        MachineList::Save({{"1/this machine", {}}});
        QVERIFY(Button("cmdStartOnMachines") && Button("cmdMachines"));
        QVERIFY(Button("cmdStopCurrent")->isEnabled() == false);
        const QString usualTip = Button("cmdStopCurrent")->toolTip();

        Button("cmdStartOnMachines")->click();
        QVERIFY2(Queue()->Machines()->IsRunning(), qPrintable(Queue()->StatusText()));
        QVERIFY(Queue()->StatusText().contains("Running 1 job on 1/this machine."));
        QTRY_COMPARE_WITH_TIMEOUT(Queue()->Model()->List().At(0).machine, MachineList::ThisName, 60000);
        QVERIFY(!Button("cmdStopCurrent")->isEnabled());
        QVERIFY(Button("cmdStopCurrent")->toolTip().contains("GNU parallel cannot stop one of its jobs"));
        QVERIFY(!Button("cmdStart")->isEnabled());
        QVERIFY(!Button("cmdStartOnMachines")->isEnabled());
        QVERIFY(Button("cmdStopAll")->isEnabled());

        // ffmpeg has begun to write: its stop closes a file that plays.
        QTRY_VERIFY_WITH_TIMEOUT(Queue()->Model()->List().At(0).percent > 0, 60000);
        Button("cmdStopAll")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Queue()->Machines()->IsRunning(), 60000);
        const QueueJob& job = Queue()->Model()->List().At(0);
        QCOMPARE(job.state, QueueJob::State::Stopped);
        // On this machine ffmpeg wrote the file itself and closed it at the stop.
        QCOMPARE(job.StateSummary(), QStringLiteral("stopped, on this machine"));
        QVERIFY(Media::Duration(output) > 0);
        QVERIFY(Button("cmdStart")->isEnabled());
        QCOMPARE(Button("cmdStopCurrent")->toolTip(), usualTip);
    }

    // Pause holds a machine run's new jobs (GNU parallel asks before each start) while
    // the one that runs goes on; Resume lets the rest start.
    void pauseHoldsTheMachineRunsNewJobs()
    {
        if (TestPaths::Program("parallel").isEmpty())
            QSKIP("GNU parallel is missing (scripts/deps installs it)");
        QStringList outputs;
        for (const char* name : {"a", "b", "c"}) {
            const QString input = Media::MakeClip(m_media.path(), QString(name) + ".mp4", 3.0);
            QVERIFY(!input.isEmpty());
            outputs << m_media.filePath(QString(name) + ".mkv");
            Queue()->Model()->AddJob(QueueJob({input, outputs.last(), "-1", "-1", "", "libx264 -preset ultrafast", "",
                                               "", "", "64", "", "aac"}));
        }
        MachineList::Save({{"1/this machine", {}}});
        Button("cmdStartOnMachines")->click();
        QVERIFY2(Queue()->Machines()->IsRunning(), qPrintable(Queue()->StatusText()));
        QVERIFY(Button("cmdPause")->isEnabled());
        Button("cmdPause")->click();
        QVERIFY(Queue()->Machines()->IsPaused());
        QCOMPARE(Button("cmdPause")->text(), QStringLiteral("&Resume"));
        QVERIFY2(Queue()->StatusText().startsWith("Paused"), qPrintable(Queue()->StatusText()));

        const auto reached = [&] {
            int n = 0;
            for (int row = 0; row < 3; ++row)
                n += !Queue()->Model()->List().At(row).machine.isEmpty();
            return n;
        };
        const auto running = [&] {
            int n = 0;
            for (int row = 0; row < 3; ++row)
                n += Queue()->Model()->List().At(row).state == QueueJob::State::Running;
            return n;
        };
        // The job that had started, if one had, ends; no other starts while held.
        QTRY_VERIFY_WITH_TIMEOUT(running() == 0 || Queue()->Model()->List().At(0).state == QueueJob::State::Done,
                                 60000);
        QTest::qWait(3000);
        QVERIFY2(reached() <= 1, qPrintable(QString::number(reached())));
        QCOMPARE(Queue()->Model()->List().At(2).state, QueueJob::State::Waiting);
        QVERIFY(Queue()->Machines()->IsRunning());

        Button("cmdPause")->click();
        QVERIFY(!Queue()->Machines()->IsPaused());
        QCOMPARE(Button("cmdPause")->text(), QStringLiteral("&Pause"));
        QTRY_VERIFY_WITH_TIMEOUT(!Queue()->Machines()->IsRunning(), 120000);
        for (int row = 0; row < 3; ++row) {
            const QueueJob& job = Queue()->Model()->List().At(row);
            QVERIFY2(job.state == QueueJob::State::Done, qPrintable(job.StateSummary()));
            QVERIFY2(std::abs(Media::Duration(outputs[row]) - 3.0) < 0.2, qPrintable(outputs[row]));
        }
    }

    // Stop all while held ends the run: GNU parallel asks --limit all the time then,
    // and the stop must reach it even while it does.
    void stopAllWhileHeld()
    {
        if (TestPaths::Program("parallel").isEmpty())
            QSKIP("GNU parallel is missing (scripts/deps installs it)");
        const QString input = Media::MakeClip(m_media.path(), "long.mp4", 30.0, "640x360");
        QVERIFY(!input.isEmpty());
        const QString first = m_media.filePath("first.mkv");
        const QString second = m_media.filePath("second.mkv");
        for (const QString& output : {first, second})
            Queue()->Model()->AddJob(QueueJob({input, output, "-1", "-1", "", "libx264 -preset veryslow", "", "", "",
                                               "64", "", "aac"}));
        MachineList::Save({{"1/this machine", {}}});
        Button("cmdStartOnMachines")->click();
        QVERIFY2(Queue()->Machines()->IsRunning(), qPrintable(Queue()->StatusText()));
        QTRY_VERIFY_WITH_TIMEOUT(Queue()->Model()->List().At(0).percent > 0, 60000);
        Button("cmdPause")->click();
        QVERIFY(Queue()->Machines()->IsPaused());
        Button("cmdStopAll")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Queue()->Machines()->IsRunning(), 60000);
        const QueueJob& job = Queue()->Model()->List().At(0);
        QVERIFY2(job.state == QueueJob::State::Stopped, qPrintable(job.StateSummary()));
        QVERIFY(Media::Duration(first) > 0 && Media::Duration(first) < 29.0);
        QCOMPARE(Queue()->Model()->List().At(1).state, QueueJob::State::Waiting);
        QVERIFY(!QFileInfo::exists(second));
        QCOMPARE(Button("cmdPause")->text(), QStringLiteral("&Pause"));
    }

    // A job with a target size runs both its passes as one job on one machine, with a
    // pass log of its own there that is gone afterwards.
    void targetSizeRunsBothPassesOnOneMachine()
    {
        if (TestPaths::Program("parallel").isEmpty())
            QSKIP("GNU parallel is missing (scripts/deps installs it)");
        const QString input = Media::MakeClip(m_media.path(), "in.mp4", 10.0, "640x360");
        QVERIFY(!input.isEmpty());
        const QString output = m_media.filePath("fitted.mp4");
        QueueJob job({input, output, "-1", "-1", "", "libx264 -preset ultrafast", "", "", "", "64", "", "aac"});
        job.targetMegabytes = 1.0;
        Queue()->Model()->AddJob(job);
        QTemporaryDir scratch;
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        auto restore = qScopeGuard([&] {
            if (tmpdir.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", tmpdir);
        });
        MachineList::Save({{"1/this machine", {}}});
        Button("cmdStartOnMachines")->click();
        // The input's length is read first, then the run starts.
        QTRY_VERIFY_WITH_TIMEOUT(Queue()->Model()->List().At(0).Finished() && !Queue()->Machines()->IsRunning(),
                                 120000);
        const QueueJob& ran = Queue()->Model()->List().At(0);
        QVERIFY2(ran.state == QueueJob::State::Done, qPrintable(ran.StateSummary()));
        // Two passes at the computed rate land near the size; one pass at the box's
        // ultrafast quality would not.
        const qint64 size = QFileInfo(output).size();
        QVERIFY2(size > 800000 && size <= 1000000, qPrintable(QString::number(size)));
        QVERIFY(std::abs(Media::Duration(output) - 10.0) < 0.2);
        QCOMPARE(QDir(scratch.path()).entryList({"trelvano-pass-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // After a crash, an interrupted job's partial output that is the file the queue
    // left is redone on the machines; one the user put in its place stays, and its job
    // waits.
    void interruptedOwnPartialIsRedoneOnMachines()
    {
        if (TestPaths::Program("parallel").isEmpty())
            QSKIP("GNU parallel is missing (scripts/deps installs it)");
        const QString input = Media::MakeClip(m_media.path(), "redo.mp4", 2.0, "160x120");
        QVERIFY(!input.isEmpty());
        QTemporaryDir out;
        const QString ours = out.filePath("ours.mkv");
        const QString theirs = out.filePath("theirs.mkv");
        FileBytes::WriteAll(ours, QByteArray(48, 'p'));
        FileBytes::WriteAll(theirs, QByteArray(48, 'p'));
        const auto interrupted = [&](const QString& output) {
            QueueJob job({input, output, "-1", "-1", "", "libx264 -preset ultrafast", "", "", "", "64", "", "aac"});
            job.state = QueueJob::State::Running;
            job.ownOutput = true;
            job.outputMark = FileMark::Of(output);
            return job;
        };
        // Read back as the next start reads a crash's queue.
        JobList list;
        list.Reset({interrupted(ours), interrupted(theirs)});
        for (const QueueJob& job : list.Jobs())
            Queue()->Model()->AddJob(job);
        // The user's own file at the second name, after the crash.
        QVERIFY(QFile::remove(theirs));
        FileBytes::WriteAll(theirs, "the user's own file");
        MachineList::Save({{"this machine", {}}});
        QSignalSpy finished(Queue()->Machines(), &MachineRun::Finished);
        Queue()->StartOnMachines();
        QVERIFY2(Queue()->Machines()->IsRunning(), qPrintable(Queue()->StatusText()));
        QVERIFY2(Queue()->StatusText().contains("1 job whose output exists stay waiting"),
                 qPrintable(Queue()->StatusText()));
        QVERIFY(finished.wait(120000));
        QCOMPARE(Queue()->Model()->List().At(0).state, QueueJob::State::Done);
        QVERIFY(std::abs(Media::Duration(ours) - 2.0) < 0.2);
        QCOMPARE(Queue()->Model()->List().At(1).state, QueueJob::State::Interrupted);
        QCOMPARE(FileBytes::ReadAll(theirs), QByteArray("the user's own file"));
    }

    // A 10 000-character login is refused before any run, in a sentence, and the queue
    // window keeps its width.
    void longLoginIsRefusedBeforeTheRun()
    {
        QTemporaryDir out;
        const QString input = Media::MakeClip(m_media.path(), "long-login.mp4", 1.0);
        QVERIFY(!input.isEmpty());
        Queue()->Model()->AddJob(QueueJob({input, out.filePath("o.mkv"), "-1", "-1", "", "", "", "", "", "64", "", "aac"}));
        MachineList::Save({Machine{QString(10000, 'a'), {}}});
        Queue()->show();
        QVERIFY(QTest::qWaitForWindowExposed(Queue()));
        const int width = Queue()->width();
        Queue()->StartOnMachines();
        QVERIFY(!Queue()->Machines()->IsRunning());
        QVERIFY2(Queue()->StatusText().contains("cannot be a login: it has 10000 characters"),
                 qPrintable(Queue()->StatusText().left(300)));
        QVERIFY(Queue()->StatusText().size() < 400);
        QCoreApplication::processEvents();
        QCOMPARE(Queue()->width(), width);
        // Nor does any long word the status line may carry widen the window.
        emit Queue()->Machines()->Refused(QString(10000, 'b'));
        QCOMPARE(Queue()->StatusText(), QString(10000, 'b'));
        QCoreApplication::processEvents();
        QCOMPARE(Queue()->width(), width);
        QVERIFY2(Queue()->minimumSizeHint().width() < 1280, qPrintable(QString::number(Queue()->minimumSizeHint().width())));
    }

    void machinesDialogSaysWhyALoginIsRefused_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("taken");
        QTest::newRow("two logins in one") << "a,b" << false;
        QTest::newRow("an ssh command") << "ssh -p 2 h" << false;
        QTest::newRow("a login") << "4/me@render1" << true;
        QTest::newRow("this machine") << "this machine" << true;
        QTest::newRow("a host of 253") << "me@" + QString(253, 'h') << true;
        QTest::newRow("a host of 254") << "me@" + QString(254, 'h') << false;
        QTest::newRow("a user of 32") << QString(32, 'u') + "@render3" << true;
        QTest::newRow("a user of 33") << QString(33, 'u') + "@render3" << false;
        QTest::newRow("10 000 characters") << QString(10000, 'a') << false;
    }
    void machinesDialogSaysWhyALoginIsRefused()
    {
        QFETCH(QString, login);
        QFETCH(bool, taken);
        MachinesDialog dialog(QList<Machine>{Machine{"render2", "/opt/ffmpeg"}});
        dialog.AddRow({login, {}});
        dialog.show();
        dialog.accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, taken);
        const QLabel* problem = dialog.findChild<QLabel*>("lblMachinesProblem");
        QVERIFY(problem);
        QCOMPARE(problem->text().contains("cannot be a login"), !taken);
        // Said in a sentence, in a dialog no wider than a screen.
        QVERIFY2(problem->text().size() < 400, qPrintable(QString::number(problem->text().size())));
        QVERIFY2(dialog.width() < 1280, qPrintable(QString::number(dialog.width())));
        QCOMPARE(dialog.Machines().size(), 2);
        QCOMPARE(dialog.Machines().first(), (Machine{"render2", "/opt/ffmpeg"}));
    }
};

QTEST_MAIN(TestMachinesWindow)
#include "tst_machines_window.moc"
