// The queue as a user meets it: jobs added from the main window and from files, run
// one after another with the real ffmpeg, stopped, asked about, kept across a restart
// and a SIGKILL of the program, and the notification at its end.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "AppState.h"
#include "CommandLineSplit.h"
#include "Converter.h"
#include "ConverterRun.h"
#include "ExistingOutputs.h"
#include "FileBytes.h"
#include "FormRows.h"
#include "Media.h"
#include "MachineCores.h"
#include "MediaFile.h"
#include "ModalDriver.h"
#include "NameValueCollection.h"
#include "ProcessChecks.h"
#include "ProgressFooter.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueStore.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "RunFolders.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

// Every option given, so that the jobs run alike on every ffmpeg the suite uses.
const QStringList Good{"-1", "-1", "320*240", "libx264 -preset ultrafast", "25", "4:3", "2", "64", "44100", "aac"};
// The same with a video encoder that no ffmpeg has.
const QStringList Broken{"-1", "-1", "320*240", "nonesuch_encoder", "25", "4:3", "2", "64", "44100", "aac"};

// Cuts the text the store writes for a job at its first bar, so "failed|some cause" becomes
// "failed". The tests can then compare the states in row order without knowing the cause or the
// size that follows the bar.
QStringList States(const QueueModel* model)
{
    QStringList states;
    for (const QueueJob& job : model->List().Jobs())
        states << QueueStore::StateText(job).section(u'|', 0, 0);
    return states;
}

// Gives the file names alone, in row order. Two jobs of one name in different folders look the
// same here, so tests in which the folder matters compare the job's Output() as well.
QStringList Outputs(const QueueModel* model)
{
    QStringList outputs;
    for (const QueueJob& job : model->List().Jobs())
        outputs << QFileInfo(job.Output()).fileName();
    return outputs;
}

// Processes, ours or not, whose command line names the path.
QList<int> ProcessesNaming(const QString& path)
{
    QList<int> found;
    // /proc holds a command line as raw bytes with NUL between the arguments, so the path is
    // turned into file system bytes first. The match is on a part of the line: given a folder, it
    // finds whatever process names a file below it.
    const QByteArray needle = QFile::encodeName(path);
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const int pid = it.fileName().toInt(&ok);
        // Entries of /proc such as "self" or "meminfo" are no numbers and leave ok false. The
        // test's own process is passed over too, so that it is not counted among the ones it looks
        // for.
        if (!ok || pid == int(::getpid()))
            continue;
        QFile cmdline(it.filePath() + "/cmdline");
        // A process may end between the listing and the read. Then the open fails or the line
        // comes back empty, and it is not counted; the check that it is alive comes last for the
        // same reason.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle) && ProcessChecks::ProcessAlive(pid))
            found << pid;
    }
    return found;
}

// Children of the program's watchdogs whose command line holds `word`: its
// converters, told from the probes that run beside them (ffprobe names no encoder).
QList<int> ConvertersOf(int program, const QByteArray& word)
{
    // Goes down exactly two levels, from the program to its watchdogs and from those to their
    // children. A wrapper script that has not yet reached its exec holds the same arguments as the
    // converter it becomes, and counts as well.
    QList<int> found;
    for (int watchdog : ProcessChecks::ChildrenOf(program)) {
        for (int child : ProcessChecks::ChildrenOf(watchdog)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(word))
                found << child;
        }
    }
    return found;
}

// ffmpeg decodes the whole file without an error.
bool Plays(const QString& path, QString* why)
{
    QString out;
    // The null muxer throws the decoded frames away, so the whole file is read and nothing is
    // written. With "-v error" the output holds nothing but error messages.
    const int code = RunProgram(TestPaths::Program("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"}, &out);
    // Filled whether the file plays or not, so a caller can show it next to a failed check. A
    // caller that does not need it may pass null.
    if (why)
        *why = out;
    // Three conditions must hold together: exit status 0, no message about a missing moov atom,
    // and a duration above zero. The last turns away a file that opens but holds nothing to play.
    return code == 0 && !out.contains("moov atom not found") && Media::Duration(path) > 0;
}

// The queue driver started headless in the program's folder, and killed when the test
// leaves while it still runs.
struct DriverRun {
    QProcess process;
    DriverRun(const QString& driver, const QString& folder, const QStringList& arguments,
              QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        // Put in after the caller's own variables, so the offscreen platform wins even where the
        // given environment names another. The environment came by value, so the caller's copy
        // stays as it was.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        // What the driver writes to its error channel shows up in the test's own output, while its
        // standard output stays with the QProcess.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Environment, folder and channel mode have to be set before this, because the process
        // takes them over when it starts. The constructor does not wait for the start; the tests
        // call waitForStarted themselves.
        process.start(driver, arguments);
    }
    ~DriverRun()
    {
        // A failed QVERIFY returns from the test function at once, so the destructor is the one
        // place reached on every way out. The wait of at most 5 seconds lets the killed driver be
        // reaped before the QProcess goes.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestQueueRun : public QObject {
    Q_OBJECT

private:
    // Stands in for the user's desktop. A test puts the answers in before the step that asks, and
    // reads afterwards which questions, messages, notifications and commands were recorded. One
    // object serves the whole class, so what a test leaves in it reaches the next unless init
    // clears it.
    RecordingDesktop m_desktop;
    // Holds the settings and the MyQueue.ini of the current test. It stays in place across
    // Restart(), which is how a second window finds what the first one wrote.
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // A QPointer reads null once the window is deleted. The restart test relies on that, since the
    // window may be gone by the time it looks.
    QPointer<frmVideoConvert> m_window;
    // Lives as long as the test class, so a clip made by one test is found again by the next.
    QTemporaryDir m_media;
    // Empty where ffmpeg is not installed; tests that need a real conversion skip then.
    QString m_ffmpeg;

    // These three go through the current window each time they are called. After Restart() or a
    // second Open() they give the new window's objects, while connections made earlier still
    // belong to the old ones.
    QueueWindow* Queue() const { return m_window->Queue(); }
    QueueModel* Model() const { return Queue()->Model(); }
    QueueRunner* Runner() const { return Queue()->Runner(); }
    // Starts the queue and waits until it has run to its end.
    void RunQueue()
    {
        // Start may be over before it returns, as when the question about existing outputs is
        // answered with Cancel; the wait then passes at once. Otherwise it turns the event loop,
        // which the run needs to go on, for up to two minutes.
        Runner()->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 120000);
    }

    // What the running job printed so far.
    QStringView JobOutput() const
    {
        const ConverterRun* run = Runner()->Run();
        // The collected text can still hold what earlier jobs printed, and RunStart is where the
        // current one begins. Without the cut, a "time=00:00:01" of the first job would be taken
        // for the second one's. The result is a view and not a copy, so it is to be used at once
        // and not kept.
        return QStringView(run->CollectedOutput()).sliced(run->RunStart());
    }
    // Finds a control by object name at any depth below the main window. A wrong name or a type
    // that does not fit gives null.
    template <class T> T* Child(const char* name) const { return m_window->findChild<T*>(name); }
    QPushButton* QueueButton(const char* name) const { return Queue()->findChild<QPushButton*>(name); }

    // With show false the window exists and can be driven but is not put on the screen. The tests
    // about the end of the queue use that to have no active window.
    void Open(bool show = true)
    {
        m_window = new frmVideoConvert();
        if (show) {
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window));
        }
    }

    // The options of the main window, and its output box in `folder` with `extension`.
    void SetOptions(const QStringList& options, const QString& folder, const QString& extension = "mkv")
    {
        // Add files takes no more than the folder and the extension from this box; the name "x" is
        // replaced by that of the input. With the folder /t and "mkv", the input a.mp4 gets
        // /t/a.mkv.
        m_window->SetFormValue(ClipFields::Output, folder + "/x." + extension);
        // The form counts input and output first and the options from ClipFields::Start on, so
        // options[0] lands in the third field. Jobs already queued keep the options they were
        // added with.
        for (int i = 0; i < options.size(); ++i)
            m_window->SetFormValue(ClipFields::Start + i, options[i]);
    }

    // Makes a clip on first use and gives back the same file afterwards. The length is not looked
    // at again: a name once made with 20 seconds stays 20 seconds long, so a name has to go with
    // one length.
    QString Clip(const QString& name, double seconds = 1.0)
    {
        const QString path = m_media.filePath(name);
        if (QFileInfo::exists(path))
            return path;
        return Media::MakeClip(m_media.path(), name, seconds);
    }

    // Runs the handler once, at the first progress of the running job.
    void AtFirstProgress(std::function<void()> act)
    {
        // Both are shared pointers because the handler keeps copies of them and runs long after
        // this function has returned. The handler also needs its own connection to undo it, and
        // that is known only once connect() has returned.
        auto fired = std::make_shared<bool>(false);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(Runner()->Run(), &ConverterRun::OutputAppended, this, [=](QStringView) {
            if (*fired)
                return;
            *fired = true;
            // Undone before act() is called, and the flag is set by then too. Output that arrives
            // while act() handles its clicks cannot start it a second time.
            disconnect(*connection);
            act();
        });
    }

    void Restart()
    {
        // Stands in for ending the program and starting it again inside one process. The folder's
        // path is read first and its files are left alone; only the state in memory is thrown
        // away.
        const QString path = m_folder->Path();
        AppFixture::ResetProcess();
        // Set again before the window opens, because the new window reads its settings and its
        // queue from these places as it comes up. Set later, it would start with an empty queue.
        AppState::AppFolder() = path;
        AppState::ConverterSettings().setFileName(path + "ConverterSettings.ini");
        AppState::ClipList().setFileName(path + "MyCliplist.ini");
        AppState::ConverterPath() = m_ffmpeg;
        Open();
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = TestPaths::Program("ffmpeg");
        // Four cores on any machine, for this program and the ones it starts: the
        // jobs that run at once here are light (audio read in real time).
        qputenv(MachineCores::Variable, "4");
    }

    // Runs before each test function and before each row of its data. The program's globals are
    // reset first, the converter is named next and the window is opened last, so that it comes up
    // with those settings.
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        // The desktop outlives the single test. A question or an answer left over from the one
        // before would spoil checks such as "exactly one question was asked".
        m_desktop.messages.clear();
        m_desktop.choices.clear();
        m_desktop.choiceAnswers.clear();
        m_desktop.notifications.clear();
        m_desktop.folderAnswers.clear();
        m_desktop.inputAnswers.clear();
        m_desktop.executableFolder.clear();
        AppState::ConverterPath() = m_ffmpeg;
        Open();
    }

    void cleanup()
    {
        // A handler still waiting for a dialog is dropped first, so that it cannot fire in the
        // next test. The program's state goes before the folder, so that nothing of it still uses
        // the folder when that is given up.
        ModalDriver::Reset();
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void queueButtonInTheStripsFreeSpace()
    {
        auto* button = Child<QPushButton>("cmdQueue");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("&Queue"));
        QCOMPARE(button->parentWidget(), Child<QWidget>("Picture1"));
        // Right of Manage List, clear of every button of the strip, inside its design width.
        const QRect mine = button->geometry();
        // findChildren gives the button itself as well, and a rectangle intersects itself, so it
        // is left out of the comparison.
        for (QPushButton* other : Child<QWidget>("Picture1")->findChildren<QPushButton*>()) {
            if (other != button)
                QVERIFY2(!other->geometry().intersects(mine), qPrintable(other->objectName()));
        }
        // QRect::right() is the last column inside the rectangle, so "greater than" means that the
        // two buttons share no column.
        QVERIFY(mine.left() > Child<QPushButton>("cmdManageList")->geometry().right());
        // 9330 / 15 is 622, so the button's last column may be 621 at most.
        QVERIFY(mine.right() < 9330 / 15);
        QVERIFY(!Queue()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(Queue()->isVisible());
        QVERIFY(!Queue()->isModal());
        // Closing it only hides it.
        Queue()->close();
        // close() on the window must not delete it: the model and the runner are reached through
        // it, and a running queue would go with them.
        QVERIFY(!Queue()->isVisible());
        QVERIFY(m_window->Queue());
    }

    void addToQueueTakesTheTwelveValues()
    {
        // The twelve values in the order of the form: input, output and the ten options. The index
        // in this list is the number of the field, which is why the loop below can pass it on as
        // it is.
        const QStringList values{"/v/in put.avi", "/v/out.mkv", "95", "30", "320*240", "libx264 -crf 23",
                                 "25",            "4:3",        "2",  "64", "44100",   "aac"};
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(i, values[i]);
        QTest::mouseClick(QueueButton("cmdAddToQueue"), Qt::LeftButton);
        QCOMPARE(Model()->rowCount(), 1);
        // Compares the whole joined value with the one the main window builds, so a field dropped,
        // changed or put in another place would show.
        QCOMPARE(Model()->List().At(0).ClipValue(), m_window->BuildClipValue());
        // Again: another job would write the same file, so this one gets a number.
        QTest::mouseClick(QueueButton("cmdAddToQueue"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"out.mkv", "out (1).mkv"}));
        // Only the output of the second job was given a number; its input is still the one typed.
        QCOMPARE(Model()->List().At(1).Input(), values[0]);
        // A value holding "|" would not come back from the file.
        m_window->SetFormValue(ClipFields::VideoFormat, "libx264|x");
        QTest::mouseClick(QueueButton("cmdAddToQueue"), Qt::LeftButton);
        // The bar separates the fields in a line of the queue file, so this job would be read back
        // with one field too many. It is refused when added, the count stays at 2, and the status
        // line names the field.
        QCOMPARE(Model()->rowCount(), 2);
        QVERIFY(Queue()->StatusText().contains("VideoFormat"));
    }

    // Two spellings of one file are one output: the second job gets a number instead
    // of writing over the first one's result.
    void oneFileIsOneOutputWhateverItsSpelling()
    {
        QTemporaryDir out;
        // The folder has to exist, or "sub/../out.mkv" would not lead to a file on disk. The link
        // "alias" points at the output folder itself, so a path through it ends at the same file
        // too.
        QVERIFY(QDir(out.path()).mkdir("sub"));
        QVERIFY(QFile::link(out.path(), out.filePath("alias")));
        const QString a = Clip("a.mp4");
        QVERIFY(!a.isEmpty());
        m_window->SetFormValue(ClipFields::Input, a);
        // Nothing is converted in this test, so none of these files exists. That two paths mean
        // one file has to be found out from their folders and names, not from the file itself.
        const QStringList spellings{out.filePath("out.mkv"), out.path() + "/./out.mkv", out.path() + "//out.mkv",
                                    out.path() + "/sub/../out.mkv", out.filePath("alias/out.mkv")};
        for (const QString& spelling : spellings) {
            m_window->SetFormValue(ClipFields::Output, spelling);
            QTest::mouseClick(QueueButton("cmdAddToQueue"), Qt::LeftButton);
        }
        QCOMPARE(Outputs(Model()), QStringList({"out.mkv", "out (1).mkv", "out (2).mkv", "out (3).mkv", "out (4).mkv"}));
        QSet<QString> files;
        // canonicalFilePath() is empty for a file that does not exist, so the folder alone is
        // resolved and the name is put behind it. Five different entries in the set mean five
        // different files.
        for (const QueueJob& job : Model()->List().Jobs())
            files.insert(QFileInfo(QFileInfo(job.Output()).absolutePath()).canonicalFilePath() + "/"
                         + QFileInfo(job.Output()).fileName());
        QCOMPARE(files.size(), spellings.size());

        // Add files… names them by the same rule.
        SetOptions(Good, out.path() + "/.");
        Queue()->AddFiles({a});
        // The output box held "/./x.mkv", and the job keeps that spelling: comparing paths
        // resolves them, but the path stored is the one typed. Rows 0 to 4 are the five jobs from
        // above.
        QCOMPARE(Model()->List().At(5).Output(), out.path() + "/./a.mkv");
        m_window->SetFormValue(ClipFields::Output, out.filePath("alias/x.mkv"));
        Queue()->AddFiles({a});
        // a.mkv is free as far as the text "alias/a.mkv" goes, but row 5 writes the same file
        // through "/./". So this one is numbered.
        QCOMPARE(Model()->List().At(6).Output(), out.filePath("alias/a (1).mkv"));
    }

    void addFilesNamesOutputs()
    {
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), b = Clip("b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        SetOptions(Good, out.path());
        // On disk already, and in the queue already.
        FileBytesWrite(out.filePath("a.mkv"));
        Queue()->AddFiles({b});
        // a.mkv is on disk, so the first a becomes "a (1)". b.mkv belongs to the job added just
        // before, so b becomes "b (1)". The second a finds a.mkv on disk and "a (1)" in the queue
        // and becomes "a (2)".
        Queue()->AddFiles({a, b, a});
        QCOMPARE(Outputs(Model()), QStringList({"b.mkv", "a (1).mkv", "b (1).mkv", "a (2).mkv"}));
        for (const QueueJob& job : Model()->List().Jobs())
            QCOMPARE(job.Options(), Good);
        QCOMPARE(Model()->List().At(1).Input(), a);
        QCOMPARE(Model()->List().At(1).Output(), out.filePath("a (1).mkv"));

        // Without a folder and an extension in the output box there is nothing to name them from.
        m_window->SetFormValue(ClipFields::Output, "");
        Queue()->AddFiles({a});
        // The count stays at the four jobs from before: the file is refused and not queued with a
        // made-up name, and the status line says which box is to be filled in.
        QCOMPARE(Model()->rowCount(), 4);
        QVERIFY(Queue()->StatusText().contains("output box"));
    }

    void addFilesThroughTheOpenDialog()
    {
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), b = Clip("b.mp4"), c = Clip("c.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        SetOptions(Good, out.path());
        // The dialog is given bare names further down. They lead to the clips only while it stands
        // in the clips' folder, and the input box holds a file from there.
        m_window->SetFormValue(ClipFields::Input, a);
        Queue()->Present();
        // Set up before the click, because the dialog comes up as a result of it and has to be
        // answered from within.
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return;
            // The Return key goes to the active window, so the dialog has to be in front before
            // the key is pressed.
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                return;
            edit->setFocus();
            // Several names are typed as a quoted list, on purpose not in alphabetical order: the
            // jobs are expected in the order typed, c, a, b.
            edit->setText(QStringLiteral("\"c.mp4\" \"a.mp4\" \"b.mp4\""));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(QueueButton("cmdAddFiles"), Qt::LeftButton);
        QTRY_COMPARE(Model()->rowCount(), 3);
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(Outputs(Model()), QStringList({"c.mkv", "a.mkv", "b.mkv"}));
        QCOMPARE(Model()->List().At(0).Input(), c);
    }

    void filesDroppedOnTheQueue()
    {
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), b = Clip("b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        SetOptions(Good, out.path());
        Queue()->Present();
        QVERIFY(QTest::qWaitForWindowExposed(Queue()));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        // A table view gets its drag and drop events through its viewport, the widget that shows
        // the cells, not through the view itself.
        QWidget* viewport = Queue()->View()->viewport();
        const QPoint at(20, 20);
        // Enter, move and drop are sent one after another as in a real drag, because the view
        // judges each step by itself and a drop without the others would not test what a user
        // does.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(Outputs(Model()), QStringList({"a.mkv", "b.mkv"}));

        // On the window around the table too.
        QDragEnterEvent enterWindow(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Queue(), &enterWindow);
        QVERIFY(enterWindow.isAccepted());
        QDropEvent dropWindow(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Queue(), &dropWindow);
        // The same two files dropped again are two more jobs. Their outputs are numbered, since
        // the first drop has taken a.mkv and b.mkv.
        QCOMPARE(Outputs(Model()), QStringList({"a.mkv", "b.mkv", "a (1).mkv", "b (1).mkv"}));
    }

    void removeAndMoveWithTheButtons()
    {
        QTemporaryDir out;
        SetOptions(Good, out.path());
        // The inputs do not exist. Adding takes the names without looking for the files, which is
        // enough here because nothing is run.
        Queue()->AddFiles({"/in/a.avi", "/in/b.avi", "/in/c.avi", "/in/d.avi"});
        Queue()->Present();
        // Selects whole rows over all columns in place of the earlier selection, the way a user's
        // click on a row does.
        auto select = [&](int first, int last) {
            Queue()->View()->selectionModel()->select(
                QItemSelection(Model()->index(first, 0), Model()->index(last, QueueModel::ColumnCount - 1)),
                QItemSelectionModel::ClearAndSelect);
        };
        // Rows 2 and 3 are c and d. Moved up as a block they give a, c, d, b, and a second press
        // gives c, d, a, b.
        select(2, 3);
        QTest::mouseClick(QueueButton("cmdMoveUp"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"a.mkv", "c.mkv", "d.mkv", "b.mkv"}));
        // The moved rows stay selected, so a second press moves them on.
        QTest::mouseClick(QueueButton("cmdMoveUp"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"c.mkv", "d.mkv", "a.mkv", "b.mkv"}));
        // The block is at the top by now. A third press changes nothing and does not swap the two
        // rows within the block either.
        QTest::mouseClick(QueueButton("cmdMoveUp"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"c.mkv", "d.mkv", "a.mkv", "b.mkv"}));
        select(0, 0);
        QTest::mouseClick(QueueButton("cmdMoveDown"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"d.mkv", "c.mkv", "a.mkv", "b.mkv"}));
        // Rows 1 and 2 are c and a at this point, so d and b are what is left.
        select(1, 2);
        QTest::mouseClick(QueueButton("cmdRemove"), Qt::LeftButton);
        QCOMPARE(Outputs(Model()), QStringList({"d.mkv", "b.mkv"}));
        // What the window shows is what the file holds, once written.
        QVERIFY(Model()->WriteOut());
        JobList onDisk;
        onDisk.Reset(QueueStore::Load(m_folder->File("MyQueue.ini")));
        QCOMPARE(onDisk.Count(), 2);
        QCOMPARE(QFileInfo(onDisk.At(1).Output()).fileName(), QStringLiteral("b.mkv"));
    }

    // Three files added at once run one after another; the broken one fails and the
    // others complete. The main window's log, footer and status follow each job.
    void threeJobsOneFailure()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), b = Clip("b.mp4"), c = Clip("c.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        SetOptions(Good, out.path());
        // a and c are added first and b is then put in at position 1 with the broken options. That
        // the order is a, b, c shows the insertion, and the options of the jobs around it do not
        // change.
        Queue()->AddFiles({a, c});
        SetOptions(Broken, out.path());
        Queue()->AddFiles({b}, 1);
        QCOMPARE(Outputs(Model()), QStringList({"a.mkv", "b.mkv", "c.mkv"}));
        Queue()->Present();

        QStringList events;
        QStringList statuses;
        // Counted at the moment a job is announced, before its converter is started. Zero
        // therefore means that the processes of the job before, watchers included, are already
        // gone.
        connect(Runner(), &QueueRunner::JobStarted, this, [&](int ordinal, int total) {
            events << QStringLiteral("start %1/%2").arg(ordinal).arg(total);
            // No other child of this program runs meanwhile.
            events << QStringLiteral("converters running: %1").arg(ProcessesNaming(out.path()).size());
            statuses << m_window->StatusText();
        });
        // The state is read inside the signal, so a job has to have its final state by the time
        // its end is announced.
        connect(Runner(), &QueueRunner::JobEnded, this, [&](int row) {
            events << QStringLiteral("end %1 %2").arg(row).arg(States(Model())[row]);
            statuses << m_window->StatusText();
        });
        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 120000);

        QCOMPARE(events, QStringList({"start 1/3", "converters running: 0", "end 0 done", "start 2/3",
                                      "converters running: 0", "end 1 failed", "start 3/3", "converters running: 0",
                                      "end 2 done"}));
        QCOMPARE(statuses.first(), QStringLiteral("Queue job 1 of 3: Starting Conversion... "));
        // One status is noted at the start and one at the end of each job, so index 3 is the end
        // of the second job.
        QVERIFY2(statuses[3].startsWith("Queue job 2 of 3: failed: "), qPrintable(statuses[3]));
        QCOMPARE(States(Model()), QStringList({"done", "failed", "done"}));
        const QueueJob failed = Model()->List().At(1);
        QVERIFY2(failed.cause.contains("nonesuch_encoder"), qPrintable(failed.cause));
        QCOMPARE(m_window->StatusText(), QStringLiteral("Queue finished: 2 done, 1 failed"));
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 2 done, 1 failed."));

        for (const QString& name : {QStringLiteral("a.mkv"), QStringLiteral("c.mkv")}) {
            const QString path = out.filePath(name);
            QCOMPARE(Media::CodecName(path, "v"), QStringLiteral("h264"));
            QCOMPARE(Media::CodecName(path, "a"), QStringLiteral("aac"));
        }
        // An encoder that does not exist stops ffmpeg before it writes data. Either there is no
        // file or there is an empty one, depending on how far it got.
        QVERIFY(!QFileInfo::exists(out.filePath("b.mkv")) || QFileInfo(out.filePath("b.mkv")).size() == 0);
        QCOMPARE(Model()->List().At(2).outputSize, QFileInfo(out.filePath("c.mkv")).size());
        QVERIFY(Model()->data(Model()->index(0, QueueModel::StateColumn)).toString().startsWith("done, "));

        // The log shows the last job's run, and the footer followed it to its end.
        auto* log = Child<QWidget>("txtOutputs");
        QString text;
        // The log is asked for its text through the meta-object system, by the name of the method.
        // That way the test needs neither its class nor its header.
        QMetaObject::invokeMethod(log, "Text", Q_RETURN_ARG(QString, text));
        QVERIFY(text.contains(out.filePath("c.mkv")));
        auto* footer = m_window->findChild<ProgressFooter*>();
        QVERIFY(footer);
        // The bar standing at its maximum could be left from an earlier job, so the parser is
        // asked as well whether it saw the end of the run.
        QVERIFY(footer->Parser().Finished());
        QCOMPARE(footer->Bar()->value(), footer->Bar()->maximum());

        // And the file says the same, once written.
        QVERIFY(Model()->WriteOut());
        QStringList onDisk;
        for (const QueueJob& job : QueueStore::Load(m_folder->File("MyQueue.ini")))
            onDisk << QueueStore::StateText(job).section(u'|', 0, 0);
        QCOMPARE(onDisk, States(Model()));
        // Start again: nothing waits.
        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        // A done job and a failed one do not count as waiting, so a second Start has nothing to
        // run and says so without starting anything.
        QCOMPARE(Queue()->StatusText(), QStringLiteral("The queue has no waiting jobs."));
        QTest::mouseClick(QueueButton("cmdClearFinished"), Qt::LeftButton);
        // Clear finished takes the failed job out along with the two done ones.
        QCOMPARE(Model()->rowCount(), 0);
    }

    void requestsRefusedWhileTheQueueRuns_data()
    {
        // The request chooses which control is used, the status is the full text expected. The two
        // Media Info rows share one text, as the refusal does not say which file was meant.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("status");
        QTest::newRow("Convert") << "Convert" << "Convert refused: the queue is running.";
        QTest::newRow("Copy") << "Copy" << "Copy refused: the queue is running.";
        QTest::newRow("Media Info of the input") << "Info1" << "Media Info refused: the queue is running.";
        QTest::newRow("Media Info of the output") << "Info2" << "Media Info refused: the queue is running.";
    }

    void requestsRefusedWhileTheQueueRuns()
    {
        QFETCH(QString, request);
        QFETCH(QString, status);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("a.mp4");
        QVERIFY(!a.isEmpty());
        SetOptions(Good, out.path());
        m_window->SetFormValue(ClipFields::Input, a);
        Queue()->AddFiles({a});
        // Counts the runs of the main window's own converter. Zero after the queue is through
        // shows that the refused request was dropped and not merely put off.
        int mainRuns = 0;
        connect(Child<Converter>("Converter1"), &Converter::StartOperation, this, [&] { ++mainRuns; });
        QString shown;
        AtFirstProgress([&] {
            // Refused at once: nothing runs that a wait would have to see.
            if (request == "Convert")
                QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
            else if (request == "Copy")
                QTest::mouseClick(Child<QPushButton>("CmdCopy"), Qt::LeftButton);
            else
                emit Child<MediaFile>(request == "Info1" ? "MediaFile1" : "MediaFile2")->MediaInformation();
            // Read straight after the click, while the refusal still stands; the running job's
            // next message may replace it.
            shown = m_window->StatusText();
        });
        RunQueue();
        QCOMPARE(shown, status);
        QCOMPARE(mainRuns, 0);
        QCOMPARE(States(Model()), QStringList{"done"});
        auto logText = [&] {
            QString text;
            QMetaObject::invokeMethod(Child<QWidget>("txtOutputs"), "Text", Q_RETURN_ARG(QString, text));
            return text;
        };
        // The log belongs to the queue's job as long as the queue runs, so the name of its output
        // has to be in there, refused request or not.
        QVERIFY(logText().contains(out.filePath("a.mkv")));
        // Once the queue is done, Convert works again, and the log is its own again.
        m_window->SetFormValue(ClipFields::Output, out.filePath("main.mkv"));
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        // Convert was given an output of its own, main.mkv, for two reasons: it does not meet the
        // file the queue has just made, and the log shows by the name whose run it holds.
        AppFixture::AwaitRuns();
        QCOMPARE(mainRuns, 1);
        QVERIFY(logText().contains(out.filePath("main.mkv")));
        QVERIFY(!logText().contains(out.filePath("a.mkv")));
    }

    void startRefusedWhileConvertRuns()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("a.mp4");
        SetOptions(Good, out.path());
        m_window->SetFormValue(ClipFields::Input, a);
        m_window->SetFormValue(ClipFields::Output, out.filePath("main.mkv"));
        Queue()->AddFiles({a});
        // Progress is reported many times in a run, and one press of Start is enough. The flag
        // also tells at the end that the conversion lasted long enough for the press to happen at
        // all.
        bool pressed = false;
        connect(Child<Converter>("Converter1"), &Converter::Progress, this, [&] {
            if (pressed)
                return;
            pressed = true;
            QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>("CmdConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(pressed);
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Start refused: a conversion is running in the main window."));
        // A refused Start leaves the job as it was: still waiting, and not failed.
        QCOMPARE(States(Model()), QStringList{"waiting"});
    }

    void existingOutputsAskedOnce_data()
    {
        // The answer is stored as an int because that is what the recorded desktop gives back. The
        // files a.mkv and c.mkv will exist and b.mkv will not, so b runs under every answer but
        // Cancel.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("replace all") << int(ExistingOutputs::ReplaceAll) << QStringList{"done", "done", "done"}
                                     << QStringList{"a.mkv", "b.mkv", "c.mkv"};
        QTest::newRow("skip those") << int(ExistingOutputs::SkipThose) << QStringList{"waiting", "done", "waiting"}
                                    << QStringList{"a.mkv", "b.mkv", "c.mkv"};
        QTest::newRow("rename") << int(ExistingOutputs::Rename) << QStringList{"done", "done", "done"}
                                << QStringList{"a (1).mkv", "b.mkv", "c (1).mkv"};
        QTest::newRow("cancel") << int(ExistingOutputs::Cancel) << QStringList{"waiting", "waiting", "waiting"}
                                << QStringList{"a.mkv", "b.mkv", "c.mkv"};
    }

    void existingOutputsAskedOnce()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, states);
        QFETCH(QStringList, outputs);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), b = Clip("b.mp4"), c = Clip("c.mp4");
        SetOptions(Good, out.path());
        Queue()->AddFiles({a, b, c});
        // Made after the jobs were named, as by another program meanwhile.
        FileBytesWrite(out.filePath("a.mkv"), "mine");
        FileBytesWrite(out.filePath("c.mkv"), "mine too");
        // Start is what asks, so the answer has to be ready before the queue is run.
        m_desktop.choiceAnswers = {answer};
        RunQueue();
        // Two of the outputs exist but there is a single question, which names both and leaves out
        // the job whose output is free.
        QCOMPARE(m_desktop.choices.size(), 1);
        const RecordingDesktop::Choice& asked = m_desktop.choices.first();
        QCOMPARE(asked.buttons, QStringList({"Replace all", "Skip those", "Rename", "Cancel"}));
        QVERIFY(asked.text.contains(out.filePath("a.mkv")));
        QVERIFY(asked.text.contains(out.filePath("c.mkv")));
        QVERIFY(!asked.text.contains(out.filePath("b.mkv")));
        QCOMPARE(States(Model()), states);
        QCOMPARE(Outputs(Model()), outputs);
        const bool replaced = answer == ExistingOutputs::ReplaceAll;
        // Under Skip, Rename and Cancel the user's file has to be untouched, and under Replace all
        // it has to be different. One comparison covers both, since each side is a bool.
        QCOMPARE(FileBytesRead(out.filePath("a.mkv")) == "mine", !replaced);
        QCOMPARE(FileBytesRead(out.filePath("c.mkv")) == "mine too", !replaced);
        if (answer == ExistingOutputs::Rename)
            QCOMPARE(Media::CodecName(out.filePath("a (1).mkv"), "v"), QStringLiteral("h264"));
    }

    // Export queue… asks what Start asks about outputs that exist, and its answer holds
    // for the files written; a job that would write its own input is left out.
    void exportMakesStartsChecks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("lists");   // each list's outputs, file names only
        QTest::addColumn<QStringList>("switches"); // each script's overwrite switch
        QTest::addColumn<QStringList>("outputs"); // the queue's outputs afterwards
        const QStringList same{"a.mkv", "b.mkv", "c.mkv", "in.mp4"};
        // Replace all gives two lists: a and c exist and are written with -y, b does not and keeps
        // -n. The overwrite switch thus goes only to files the user was asked about. The job
        // in.mp4, which would write over its own input, is in neither.
        QTest::newRow("replace all") << int(ExistingOutputs::ReplaceAll) << QStringList{"a.mkv c.mkv", "b.mkv"}
                                     << QStringList{"-y", "-n"} << same;
        QTest::newRow("skip those") << int(ExistingOutputs::SkipThose) << QStringList{"b.mkv"} << QStringList{"-n"}
                                    << same;
        // After renaming, the four outputs are all free, so a single list with -n will do. in.mp4
        // is now "in (1).mp4", no longer its own input, and is exported like the rest.
        QTest::newRow("rename") << int(ExistingOutputs::Rename)
                                << QStringList{"a (1).mkv b.mkv c (1).mkv in (1).mp4"} << QStringList{"-n"}
                                << QStringList{"a (1).mkv", "b.mkv", "c (1).mkv", "in (1).mp4"};
        QTest::newRow("cancel") << int(ExistingOutputs::Cancel) << QStringList{} << QStringList{} << same;
    }

    void exportMakesStartsChecks()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, lists);
        QFETCH(QStringList, switches);
        QFETCH(QStringList, outputs);
        QTemporaryDir out, exported;
        QVERIFY(QDir(out.path()).mkdir("S"));
        // L is a link to S, so the input S/in.mp4 and the output L/in.mp4 are one file under two
        // names. Comparing the text of the two paths would not show it.
        QVERIFY(QFile::link(out.filePath("S"), out.filePath("L")));
        FileBytesWrite(out.filePath("S/in.mp4"), "the input");
        SetOptions(Good, out.path());
        Queue()->AddFiles({"/in/a.avi", "/in/b.avi", "/in/c.avi"});
        m_window->SetFormValue(ClipFields::Input, out.filePath("S/in.mp4"));
        m_window->SetFormValue(ClipFields::Output, out.filePath("L/in.mp4"));
        // The output exists on disk already and still keeps its name: this way of adding numbers a
        // job only when another job writes the same file. The question at the export is what deals
        // with the file on disk.
        Queue()->AddCurrent();
        QCOMPARE(Model()->rowCount(), 4);
        FileBytesWrite(out.filePath("a.mkv"), "mine");
        FileBytesWrite(out.filePath("c.mkv"), "mine too");

        m_desktop.folderAnswers = {exported.path()};
        m_desktop.choiceAnswers = {answer};
        QTest::mouseClick(QueueButton("cmdExport"), Qt::LeftButton);
        QCOMPARE(m_desktop.choices.size(), 1);
        QCOMPARE(m_desktop.choices[0].buttons, ExistingOutputs::Buttons());
        // Three, not two: a.mkv, c.mkv and in.mp4, whose output exists because it is its input.
        QVERIFY2(m_desktop.choices[0].text.startsWith("The outputs of 3 waiting jobs exist already:"),
                 qPrintable(m_desktop.choices[0].text));
        QCOMPARE(Outputs(Model()), outputs);

        const QStringList files = QDir(exported.path()).entryList(QDir::Files, QDir::Name);
        // Cancel writes no file at all and shows no summary, so there is nothing further to check.
        if (lists.isEmpty()) {
            QCOMPARE(files, QStringList());
            QVERIFY(m_desktop.messages.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 2 * lists.size());
        for (int i = 0; i < lists.size(); ++i) {
            // A single list is named jobs.tsv and job.sh without a number; two or more are counted
            // from 1, so the first pair is jobs-1.tsv and job-1.sh.
            const QString list = lists.size() == 1 ? "jobs.tsv" : QString("jobs-%1.tsv").arg(i + 1);
            const QString script = lists.size() == 1 ? "job.sh" : QString("job-%1.sh").arg(i + 1);
            QStringList names;
            // The fields of a line are separated by tabs, and the second is the output. The file
            // ends with a newline, so the split gives an empty last piece, which is passed over.
            for (const QByteArray& line : FileBytes::ReadAll(exported.filePath(list)).split('\n'))
                if (!line.isEmpty())
                    names << QFileInfo(QString::fromUtf8(line.split('\t').value(1))).fileName();
            QCOMPARE(names.join(' '), lists[i]);
            const QByteArray text = FileBytes::ReadAll(exported.filePath(script));
            const QByteArray other = switches[i] == "-n" ? "-y" : "-n";
            // Looked for with a space on both sides, so that a longer option beginning with the
            // same letters is not taken for the switch.
            QVERIFY(text.contains(" " + switches[i].toUtf8() + " "));
            QVERIFY(!text.contains(" " + other + " "));
        }
        QCOMPARE(m_desktop.messages.size(), 1);
        const QString summary = m_desktop.messages[0].text;
        // The remark about input and output belongs to Replace all alone. Under Rename the job has
        // a new output, and under Skip it is one of the three left out as asked.
        QCOMPARE(summary.contains("their output is their input"), answer == ExistingOutputs::ReplaceAll);
        QCOMPARE(summary.contains("Left out, as asked: 3 jobs"), answer == ExistingOutputs::SkipThose);
        QCOMPARE(FileBytes::ReadAll(out.filePath("S/in.mp4")), QByteArray("the input"));
    }

    // Stop all during the first job: it ends stopped, the others keep waiting, no
    // child is left and what it wrote plays.
    void stopAllLeavesNoChildAndAPlayableOutput_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("mainWindowStop");
        // MP4 is the harder case: its index is written at the end, so a converter that is killed
        // and not asked to stop leaves a file that does not play.
        QTest::newRow("mp4, Stop all") << "mp4" << false;
        QTest::newRow("mkv, Stop all") << "mkv" << false;
        QTest::newRow("mp4, the main window's Stop") << "mp4" << true;
    }

    void stopAllLeavesNoChildAndAPlayableOutput()
    {
        QFETCH(QString, extension);
        QFETCH(bool, mainWindowStop);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("long.mp4", 20.0), b = Clip("b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The field of the video encoder may carry further options, and index 3 of the list is
        // that field. The filter added to it slows ffmpeg down, so the 20 second clip takes about
        // 20 seconds.
        QStringList slow = Good;
        // At the speed of playback, so that it is still running when stopped.
        slow[3] = "libx264 -preset ultrafast -vf realtime";
        SetOptions(slow, out.path(), extension);
        Queue()->AddFiles({a, b, b});
        Queue()->Present();
        // Holds the processes seen just before the stop and serves as the mark that the stop was
        // pressed: once it is filled, the handler does nothing more.
        QList<int> during;
        auto connection = connect(Runner()->Run(), &ConverterRun::OutputAppended, this, [&](QStringView) {
            const QStringView text = JobOutput();
            if (!during.isEmpty() || !text.contains(u"time=00:00:02"))
                return;
            // Taken before the button is pressed, as these processes may be gone right after. The
            // time looked for has no fraction, so any report within that second matches.
            during = ProcessesNaming(out.path());
            if (mainWindowStop)
                QTest::mouseClick(Child<QPushButton>("CmdStopConvert"), Qt::LeftButton);
            else
                QTest::mouseClick(QueueButton("cmdStopAll"), Qt::LeftButton);
        });
        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 120000);
        // The handler refers to local variables of this test, so it must not stay connected once
        // the run it was meant for is over.
        disconnect(connection);
        // ffmpeg, and whatever watches over it, while it ran; none of them after.
        QVERIFY(!during.isEmpty());
        QCOMPARE(ProcessesNaming(out.path()), QList<int>());
        // The search by path would miss a process whose command line has changed or can no longer
        // be read, so the noted ids are checked one by one too.
        for (int pid : during)
            QVERIFY(!ProcessChecks::ProcessAlive(pid));
        QCOMPARE(States(Model()), QStringList({"stopped", "waiting", "waiting"}));
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 0 done, 0 failed, 1 stopped."));
        QString why;
        QVERIFY2(Plays(out.filePath("long." + extension), &why), qPrintable(why));
        // The jobs after the stopped one were not begun, so there is no output of theirs, not even
        // an empty one.
        QVERIFY(!QFileInfo::exists(out.filePath("b." + extension)));
    }

    void stopCurrentGoesOnWithTheNext()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("long.mp4", 20.0), b = Clip("b.mp4");
        QStringList slow = Good;
        slow[3] = "libx264 -preset ultrafast -vf realtime";
        // The options are set twice, so that the first job is slow enough to be caught running
        // while the second one ends by itself.
        SetOptions(slow, out.path());
        Queue()->AddFiles({a});
        SetOptions(Good, out.path());
        Queue()->AddFiles({b});
        bool stopped = false;
        auto connection = connect(Runner()->Run(), &ConverterRun::OutputAppended, this, [&](QStringView) {
            const QStringView text = JobOutput();
            if (stopped || !text.contains(u"time=00:00:01"))
                return;
            // Set before the clicks, as these may turn the event loop and bring more output with
            // the same time in it.
            stopped = true;
            // The running job cannot be removed meanwhile.
            Queue()->View()->selectRow(0);
            QTest::mouseClick(QueueButton("cmdRemove"), Qt::LeftButton);
            QTest::mouseClick(QueueButton("cmdStopCurrent"), Qt::LeftButton);
        });
        RunQueue();
        disconnect(connection);
        QVERIFY(stopped);
        // Both rows are still there, so Remove left the running job alone, and the second job ran
        // without another press of Start.
        QCOMPARE(States(Model()), QStringList({"stopped", "done"}));
    }

    // Exiting keeps the queue; a job that was running when the program closed comes
    // back waiting, the others as they were.
    void queueSurvivesARestart()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString a = Clip("a.mp4"), lng = Clip("long.mp4", 20.0), c = Clip("c.mp4");
        SetOptions(Good, out.path());
        Queue()->AddFiles({a});
        QStringList slow = Good;
        slow[3] = "libx264 -preset ultrafast -vf realtime";
        SetOptions(slow, out.path());
        Queue()->AddFiles({lng});
        SetOptions(Good, out.path());
        Queue()->AddFiles({c});
        // The twelve values of every job as they were queued, noted before anything runs. They are
        // compared again after the restart, where the states may have changed but the values may
        // not.
        const QStringList before = [&] {
            QStringList values;
            for (const QueueJob& job : Model()->List().Jobs())
                values << job.ClipValue();
            return values;
        }();
        // Closed from inside the second job's run, as the close box would.
        auto connection = connect(Runner()->Run(), &ConverterRun::OutputAppended, this, [&](QStringView) {
            const QStringView text = JobOutput();
            // The row is tested as well as the time, so that the first job's output does not close
            // the window. IsUnloaded keeps the later output of the same run from closing it again.
            if (text.contains(u"time=00:00:01") && Runner()->CurrentRow() == 1 && m_window && !m_window->IsUnloaded())
                m_window->close();
        });
        Runner()->Start();
        // The recording desktop counts the request to end the process and does not carry it out,
        // so the test goes on from there.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.endProcessCalls > 0, 120000);
        disconnect(connection);
        QVERIFY(!m_window || m_window->IsUnloaded());
        // Its shutdown let go of the queue's file before the process would end.
        {
            // A model that can take the file is the proof that the lock on it was given up. It
            // lives in a block of its own, because it would otherwise hold the lock itself and
            // keep the restarted window from its queue.
            QueueModel next;
            next.SetStorePath(m_folder->File("MyQueue.ini"));
            QVERIFY(!next.InUseElsewhere());
        }
        QCOMPARE(ProcessesNaming(out.path()), QList<int>());

        Restart();
        QCOMPARE(States(Model()), QStringList({"done", "interrupted", "waiting"}));
        QStringList after;
        for (const QueueJob& job : Model()->List().Jobs())
            after << job.ClipValue();
        QCOMPARE(after, before);
        // And it runs on from there.
        m_desktop.choiceAnswers = {ExistingOutputs::ReplaceAll};
        RunQueue();
        QCOMPARE(States(Model()), QStringList({"done", "done", "done"}));
    }

    // A program killed with SIGKILL while a job runs: its queue comes back, the
    // running job waiting again, and no child is left behind.
    void queueSurvivesSigkill()
    {
        ReliabilityKit::Folder program;
        QVERIFY(program.CopyChoices());
        // The program has to run as a process of its own here, since the test could not outlive a
        // SIGKILL sent to itself.
        const QString driver = program.File("queue_driver");
        QVERIFY(QFile::copy(TestPaths::Helper("queue_driver"), driver));
        // This helper takes the place of the converter, so the test needs no ffmpeg, and the
        // inputs named below need not exist.
        const QString recorder = TestPaths::Helper("argv_recorder");
        QVERIFY(program.Write("ConverterSettings.ini", ReliabilityKit::OptionLines(recorder)));
        QList<QueueJob> jobs;
        for (const char* name : {"a", "b", "c"}) {
            QStringList values{program.File(QString(name) + ".avi"), program.File(QString(name) + ".mkv")};
            jobs << QueueJob(values + Good);
        }
        // Written before the driver starts, because it loads the queue as it comes up.
        QVERIFY(QueueStore::Save(program.File("MyQueue.ini"), jobs));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TRELVANO_LINGER", "60");
        env.insert("TRELVANO_LINGER_CHATTY", "1");
        env.insert("TRELVANO_LINGER_IDS", program.File("ids"));
        env.insert("TRELVANO_ARGV_OUT", program.File("argv.bin"));
        DriverRun run(driver, program.Path(), {"start"}, env);
        QProcess& process = run.process;
        QVERIFY(process.waitForStarted(10000));
        // The file says the first job runs once the converter is up.
        auto fileStates = [&] {
            QStringList states;
            for (const QueueJob& job : QueueStore::Load(program.File("MyQueue.ini")))
                states << QueueStore::StateText(job);
            return states;
        };
        // The file of ids is written by the helper itself. Once it is there, the converter is
        // known to be running, and the state in the queue file can be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(program.File("ids")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(fileStates(), QStringList({"running", "waiting", "waiting"}), 10000);
        // Three numbers separated by white space. The second is used as the process group, so that
        // the end of the whole group can be awaited and not just that of one process.
        const QList<QByteArray> ids = FileBytesRead(program.File("ids")).simplified().split(' ');
        QCOMPARE(ids.size(), 3);
        const int pgid = ids[1].toInt();

        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(5000));
        // A process ended by a signal is reported as a crash. An ordinary exit here would mean
        // that the driver had ended before the kill and the test had shown nothing.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(ProcessChecks::WaitGroupGone(pgid, 2000));

        // The file is whole, and the program started again shows the job that ran
        // interrupted and the others waiting.
        QCOMPARE(ReliabilityKit::StoreFileProblem(FileBytesRead(program.File("MyQueue.ini"))), QString());
        ReliabilityKit::Program again(m_desktop);
        frmVideoConvert* window = again.Start(program.Path());
        QVERIFY(window);
        QueueModel* model = window->Queue()->Model();
        QCOMPARE(States(model), QStringList({"interrupted", "waiting", "waiting"}));
        // Besides the states, the twelve values of the jobs have to come back as they were saved,
        // compared job by job.
        for (int i = 0; i < jobs.size(); ++i)
            QCOMPARE(model->List().At(i).values, jobs[i].values);
        again.Close();
    }

    // "Run command" when done: the typed command once, with the counts as its last
    // three arguments; one that cannot start is told in the queue's status line, and
    // no notification is given instead.
    void commandWhenDone()
    {
        QTemporaryDir out;
        // init has already opened and shown a window. It is thrown away together with its folder,
        // and the next one is opened without being shown, so that a notification would be due if
        // no command were chosen.
        AppFixture::ResetProcess();
        m_folder = AppFixture::FreshStart();
        // The jobs are meant to fail either way, so a converter that does not exist will do where
        // ffmpeg is missing, and the test need not be skipped.
        AppState::ConverterPath() = m_ffmpeg.isEmpty() ? QStringLiteral("/nonexistent/ffmpeg") : m_ffmpeg;
        Open(false);
        SetOptions(Good, out.path());
        auto* when = Queue()->findChild<QComboBox*>("cmbWhenDone");
        auto* command = Queue()->findChild<QLineEdit*>("txtDoneCommand");
        QVERIFY(when && command);
        QCOMPARE(when->currentText(), QStringLiteral("Notify"));
        QVERIFY(!command->isEnabled());
        when->setCurrentIndex(when->findText("Run command"));
        QVERIFY(command->isEnabled());
        // The program's path has a space in it and stands in quotes. A split at plain spaces would
        // try to start "/opt/my".
        command->setText("\"/opt/my tools/report\" --queue");
        m_desktop.startedDetached.clear();
        m_desktop.notifications.clear();
        m_desktop.startDetachedSucceeds = true;
        // Two that fail at once (inputs that do not exist).
        Queue()->AddFiles({out.filePath("missing.avi"), out.filePath("missing too.avi")});
        RunQueue();
        QCOMPARE(m_desktop.startedDetached.size(), 1);
        // The typed argument stays in its place and the counts follow it. The 2 in the middle is
        // the two failed jobs.
        QCOMPARE(Platform::SplitCommandLine(m_desktop.startedDetached[0]),
                 (QStringList{"/opt/my tools/report", "--queue", "0", "2", "0"}));
        QVERIFY(m_desktop.notifications.isEmpty());
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 0 done, 2 failed."));

        m_desktop.startDetachedSucceeds = false;
        // The number returned is that of the jobs set back to waiting, so both run, and fail, a
        // second time.
        QVERIFY(Model()->RetryFailed() == 2);
        RunQueue();
        // The desktop records an attempt even when it reports that nothing could be started, so
        // the second run adds one more entry.
        QCOMPARE(m_desktop.startedDetached.size(), 2);
        QVERIFY2(Queue()->StatusText().contains("could not be started: \"/opt/my tools/report\" --queue"),
                 qPrintable(Queue()->StatusText()));
        QVERIFY(m_desktop.notifications.isEmpty());
        // The choice stays for the next start.
        bool found = false;
        QCOMPARE(AppState::ConverterSettings().GetItem("Converter_Queue_WhenDone", found, QString()),
                 QStringLiteral("2"));
        QCOMPARE(AppState::ConverterSettings().GetItem("Converter_Queue_DoneCommand", found, QString()),
                 QStringLiteral("\"/opt/my tools/report\" --queue"));
        // init does not reset this switch, and the desktop is shared, so it is put back here for
        // the tests that follow.
        m_desktop.startDetachedSucceeds = true;
    }

    // Three jobs at once from the window's setting: the main window's log, bar and
    // status follow the first running job, then the one selected in the table; each
    // row has its own percent.
    void mainWindowFollowsTheSelectedJob()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        AppFixture::ResetProcess();
        m_folder = AppFixture::FreshStart();
        // Read in real time, so that the three run side by side for their thirty seconds,
        // long enough that none ends before the user stops it on a loaded machine.
        AppState::ConverterPath() = m_ffmpeg + " -re";
        Open();
        for (int i = 0; i < 3; ++i) {
            const QString input = out.filePath(QStringLiteral("in%1.wav").arg(i));
            QCOMPARE(RunProgram(m_ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=30", input}), 0);
            Model()->AddJob(QueueJob({input, out.filePath(QStringLiteral("out%1.mp3").arg(i)), "-1", "-1", "", "", "",
                                      "", "", "128", "", "libmp3lame"}));
        }
        QComboBox* box = Queue()->JobsAtOnceBox();
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("1"));
        QCOMPARE(box->itemText(0), QStringLiteral("Auto"));
        // Up to twice the cores.
        QCOMPARE(box->count(), 1 + 8);
        QCOMPARE(box->itemText(8), QStringLiteral("8"));
        box->setCurrentIndex(box->findText("3"));
        emit box->activated(box->currentIndex());
        QCOMPARE(Runner()->JobsAtOnceSetting(), 3);

        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Runner()->RunningRows().size(), qsizetype(3), 10000);
        for (int row : {0, 1, 2})
            QTRY_VERIFY_WITH_TIMEOUT(Model()->List().At(row).percent >= 10, 10000);
        auto logText = [&] {
            QString text;
            QMetaObject::invokeMethod(Child<QWidget>("txtOutputs"), "Text", Q_RETURN_ARG(QString, text));
            return text;
        };
        auto* footer = m_window->findChild<ProgressFooter*>();
        QVERIFY(footer);
        QCOMPARE(Runner()->CurrentRow(), 0);
        QVERIFY(logText().contains(out.filePath("out0.mp3")));
        QVERIFY(!logText().contains(out.filePath("out2.mp3")));
        QVERIFY2(m_window->StatusText().startsWith("Queue job 1 of 3: "), qPrintable(m_window->StatusText()));

        Queue()->View()->setCurrentIndex(Model()->index(2, 0));
        QCOMPARE(Runner()->CurrentRow(), 2);
        QVERIFY(logText().contains(out.filePath("out2.mp3")));
        QVERIFY(!logText().contains(out.filePath("out0.mp3")));
        QTRY_VERIFY2(m_window->StatusText().startsWith("Queue job 3 of 3: "), qPrintable(m_window->StatusText()));
        // The footer took the job up where it stands: its bar is near the row's percent.
        QTRY_VERIFY_WITH_TIMEOUT(footer->Bar()->isVisible() || footer->Running(), 5000);
        QVERIFY(std::abs(footer->Parser().Percent() - Model()->List().At(2).percent) < 10);

        // Stop current stops the selected job only.
        QTest::mouseClick(QueueButton("cmdStopCurrent"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Model()->List().At(2).state, QueueJob::State::Stopped, 10000);
        QCOMPARE(Model()->List().At(0).state, QueueJob::State::Running);
        QCOMPARE(Model()->List().At(1).state, QueueJob::State::Running);
        QTest::mouseClick(QueueButton("cmdStopAll"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 15000);
        QCOMPARE(States(Model()), QStringList({"stopped", "stopped", "stopped"}));
        // The setting stays for the next start.
        bool found = false;
        QCOMPARE(AppState::ConverterSettings().GetItem("Converter_Queue_JobsAtOnce", found, QString()),
                 QStringLiteral("3"));
        AppState::ConverterPath() = m_ffmpeg;
    }

    // A program killed with SIGKILL while four jobs run at once: nothing of it is left
    // (the watchdogs end the converters, setsid or not), the restarted queue shows the
    // four interrupted, and Start replaces their partial outputs without a question
    // while it asks about the file a waiting job would replace.
    void killedDuringFourJobs()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        ReliabilityKit::Folder program;
        QVERIFY(program.CopyChoices());
        const QString driver = program.File("queue_driver");
        QVERIFY(QFile::copy(TestPaths::Helper("queue_driver"), driver));
        // ffmpeg reading in real time, so that each job lasts its thirty seconds, and
        // none ends before the fourth has started on a loaded machine.
        const QString paced = program.File("paced-ffmpeg");
        QVERIFY(program.Write("paced-ffmpeg", "#!/bin/sh\nexec " + QFile::encodeName(m_ffmpeg) + " -re \"$@\"\n"));
        QVERIFY(QFile::setPermissions(paced, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(program.Write("ConverterSettings.ini",
                              ReliabilityKit::OptionLines(paced) + "Converter_Queue_JobsAtOnce = \"4\"\r\n"));
        QList<QueueJob> jobs;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            const QString input = program.File(QString(name) + ".wav");
            QCOMPARE(RunProgram(m_ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=30", input}), 0);
            jobs << QueueJob({input, program.File(QString(name) + ".mp3"), "-1", "-1", "", "", "", "", "", "128", "",
                              "libmp3lame"});
        }
        QVERIFY(QueueStore::Save(program.File("MyQueue.ini"), jobs));

        DriverRun run(driver, program.Path(), {"start"});
        QProcess& process = run.process;
        QVERIFY(process.waitForStarted(10000));
        // Four converters, each writing its file.
        const auto converters = [&] { return int(ConvertersOf(int(process.processId()), "libmp3lame").size()); };
        // A wait, not a measure: a loaded 2-core machine takes its time to start four.
        QTRY_COMPARE_WITH_TIMEOUT(converters(), 4, 90000);
        for (const char* name : {"a", "b", "c", "d"})
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(program.File(QString(name) + ".mp3")), 30000);
        QVERIFY(!QFileInfo::exists(program.File("e.mp3")));
        // The queue's file knows which file each run writes (as soon as it appeared).
        QTRY_COMPARE_WITH_TIMEOUT(FileBytesRead(program.File("MyQueue.ini")).count("state = \"running|"), 4, 30000);

        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesNaming(program.Path()), QList<int>(), 8000);

        // A file of the user's where the waiting job would write.
        QVERIFY(program.Write("e.mp3", "the user's own file"));
        ReliabilityKit::Program again(m_desktop);
        frmVideoConvert* window = again.Start(program.Path());
        QVERIFY(window);
        QueueModel* model = window->Queue()->Model();
        QCOMPARE(States(model), QStringList({"interrupted", "interrupted", "interrupted", "interrupted", "waiting"}));
        QCOMPARE(model->data(model->index(0, QueueModel::StateColumn)).toString(), QStringLiteral("interrupted"));

        AppState::ConverterPath() = m_ffmpeg;
        m_desktop.choices.clear();
        m_desktop.choiceAnswers = {ExistingOutputs::SkipThose};
        QueueRunner* runner = window->Queue()->Runner();
        runner->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!runner->IsRunning(), 120000);
        // One question, about the user's file alone.
        QCOMPARE(m_desktop.choices.size(), 1);
        QVERIFY(m_desktop.choices[0].text.contains("e.mp3"));
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
            QVERIFY2(!m_desktop.choices[0].text.contains(name), name);
        QCOMPARE(States(model), QStringList({"done", "done", "done", "done", "waiting"}));
        for (const char* name : {"a", "b", "c", "d"}) {
            const QString out = program.File(QString(name) + ".mp3");
            QString why;
            QVERIFY2(Plays(out, &why), qPrintable(out + ": " + why));
            QVERIFY2(std::abs(Media::Duration(out) - 30.0) < 0.2, qPrintable(out));
        }
        QCOMPARE(FileBytesRead(program.File("e.mp3")), QByteArray("the user's own file"));
        again.Close();
    }

    // The program killed during two fitted jobs leaves their pass logs; the next start
    // removes them, and never the folder of a program that lives.
    void killedDuringFittedJobsLeavesNoPassLogs()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        ReliabilityKit::Folder program;
        QVERIFY(program.CopyChoices());
        QTemporaryDir temp;
        const QByteArray tmpBefore = qgetenv("TMPDIR");
        auto restore = qScopeGuard([&] { qputenv("TMPDIR", tmpBefore); });
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString driver = program.File("queue_driver");
        QVERIFY(QFile::copy(TestPaths::Helper("queue_driver"), driver));
        const QString paced = program.File("paced-ffmpeg");
        QVERIFY(program.Write("paced-ffmpeg", "#!/bin/sh\nexec " + QFile::encodeName(m_ffmpeg) + " -re \"$@\"\n"));
        QVERIFY(QFile::setPermissions(paced, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(program.Write("ConverterSettings.ini",
                              ReliabilityKit::OptionLines(paced) + "Converter_Queue_JobsAtOnce = \"2\"\r\n"));
        QList<QueueJob> jobs;
        for (const char* name : {"a", "b"}) {
            const QString input = Media::MakeClip(program.Path(), QString(name) + ".mp4", 20.0, "160x120");
            QVERIFY(!input.isEmpty());
            QueueJob job({input, program.File(QString(name) + "-fit.mp4"), "-1", "-1", "", "libx264", "", "", "", "64",
                          "", "aac"});
            job.targetMegabytes = 1;
            jobs << job;
        }
        QVERIFY(QueueStore::Save(program.File("MyQueue.ini"), jobs));
        const auto passLogs = [&] {
            return QDir(temp.path()).entryList({"trelvano-pass-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        };

        DriverRun run(driver, program.Path(), {"start"});
        QProcess& process = run.process;
        QVERIFY(process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!ConvertersOf(int(process.processId()), "libx264").isEmpty(), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(!passLogs().isEmpty(), 30000);
        const QStringList left = passLogs();
        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesNaming(program.Path()), QList<int>(), 8000);
        QCOMPARE(passLogs(), left);

        // A live program's pass log (this test's own), made as the program makes one.
        QTemporaryDir live(RunFolders::Template("pass"));
        QVERIFY(live.isValid());
        ReliabilityKit::Program again(m_desktop);
        frmVideoConvert* window = again.Start(program.Path());
        QVERIFY(window);
        QCOMPARE(passLogs(), QStringList{QFileInfo(live.path()).fileName()});
        again.Close();
    }

    // Stop current before any job runs, while the queue waits for an input's streams
    // (one whose probe never ends, as on a stalled disk): the selected job, or the first
    // that waits when none is selected, ends stopped without a child, and the others run.
    void stopCurrentEndsTheWaitForStreams_data()
    {
        // The row to select, or -1 for none. The job waiting for its streams is row 1 in each
        // case, and it is the one that has to stop, even when row 0 is selected.
        QTest::addColumn<int>("selected");
        QTest::newRow("the selected job") << 1;
        QTest::newRow("none selected") << -1;
        QTest::newRow("a job that does not wait selected") << 0;
    }

    void stopCurrentEndsTheWaitForStreams()
    {
        QFETCH(int, selected);
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        const QString wav = out.filePath("in.wav");
        QCOMPARE(RunProgram(m_ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1", wav}), 0);
        const QString pipe = out.filePath("stalled.wav");
        QVERIFY(QFile::copy(wav, pipe));
        // The ffprobe beside this ffmpeg never answers for that input.
        QVERIFY(QFile::link(m_ffmpeg, out.filePath("ffmpeg")));
        QFile probe(out.filePath("ffprobe"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.write("#!/bin/sh\ncase \"$*\" in *stalled.wav*) exec sleep 600 ;; esac\nexec '"
                    + TestPaths::Ffprobe().toUtf8() + "' \"$@\"\n");
        probe.close();
        probe.setPermissions(probe.permissions() | QFileDevice::ExeOwner);
        AppState::ConverterPath() = out.filePath("ffmpeg");
        const QStringList mp3{"-1", "-1", "", "", "", "", "", "128", "", "libmp3lame"};
        Model()->AddJob(QueueJob(QStringList{wav, out.filePath("first.mp3")} + mp3));
        Model()->AddJob(QueueJob(QStringList{pipe, out.filePath("piped.mp3")} + mp3));
        Model()->AddJob(QueueJob(QStringList{wav, out.filePath("last.mp3")} + mp3));
        if (selected >= 0)
            Queue()->View()->setCurrentIndex(Model()->index(selected, 0));
        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        QVERIFY(Runner()->IsRunning());
        // Nothing starts while the pipe's streams are awaited, once the file's are read
        // (a loaded machine takes its time to probe it; until then that job waits too).
        QTRY_VERIFY_WITH_TIMEOUT(Runner()->TimeLeft().DurationOf(wav) > 0, 30000);
        QCOMPARE(States(Model()), QStringList({"waiting", "waiting", "waiting"}));
        QTest::mouseClick(QueueButton("cmdStopCurrent"), Qt::LeftButton);
        QCOMPARE(States(Model()), QStringList({"waiting", "stopped", "waiting"}));
        QVERIFY2(Queue()->StatusText().startsWith(
                     "Stopped before ffmpeg started, while the input's streams were read."),
                 qPrintable(Queue()->StatusText()));
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 60000);
        QCOMPARE(States(Model()), QStringList({"done", "stopped", "done"}));
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 2 done, 0 failed, 1 stopped."));
        QVERIFY(!QFileInfo::exists(out.filePath("piped.mp3")));
    }

    // The window's Pause becomes Resume and back, with its own tooltip each way; it
    // can be pressed only while the queue runs, and Stop all ends the paused queue.
    void pauseButtonBecomesResume()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir out;
        AppFixture::ResetProcess();
        // A new folder and window are needed, because the converter's setting with its extra
        // argument has to be in place before the window opens.
        m_folder = AppFixture::FreshStart();
        AppState::ConverterPath() = m_ffmpeg + " -re";
        Open();
        const QString input = out.filePath("in.wav");
        QCOMPARE(RunProgram(m_ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=10", input}), 0);
        for (int i = 0; i < 3; ++i)
            Model()->AddJob(QueueJob({input, out.filePath(QStringLiteral("out%1.mp3").arg(i)), "-1", "-1", "", "",
                                      "", "", "", "128", "", "libmp3lame"}));
        QPushButton* pause = QueueButton("cmdPause");
        QVERIFY(pause);
        QCOMPARE(pause->text(), QStringLiteral("&Pause"));
        QVERIFY(!pause->isEnabled());
        // Kept for later: the tooltip has to be a different one while the queue is paused and
        // exactly this one again after Resume.
        const QString pauseTip = pause->toolTip();
        QVERIFY(!pauseTip.isEmpty());

        QTest::mouseClick(QueueButton("cmdStart"), Qt::LeftButton);
        // Some progress is awaited before the pause, so that the output holds enough sound to be
        // played at the end of the test.
        QTRY_VERIFY_WITH_TIMEOUT(Model()->List().At(0).percent >= 10, 10000);
        QVERIFY(pause->isEnabled());
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(Runner()->IsPaused());
        QCOMPARE(pause->text(), QStringLiteral("&Resume"));
        QVERIFY(!pause->toolTip().isEmpty() && pause->toolTip() != pauseTip);
        QVERIFY2(Queue()->StatusText().startsWith("Paused"), qPrintable(Queue()->StatusText()));
        QVERIFY(Model()->data(Model()->index(0, QueueModel::StateColumn)).toString().startsWith("paused"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(!Runner()->IsPaused());
        QCOMPARE(pause->text(), QStringLiteral("&Pause"));
        QCOMPARE(pause->toolTip(), pauseTip);
        QVERIFY(Model()->data(Model()->index(0, QueueModel::StateColumn)).toString().startsWith("running"));

        // Paused once more, so that Stop all meets a converter that is standing still. It has to
        // be set going again first, or it could not finish its file.
        QTest::mouseClick(pause, Qt::LeftButton);
        QTest::mouseClick(QueueButton("cmdStopAll"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 15000);
        // One job at a time is the setting here, so only the first had started. The two behind it
        // stay waiting although the queue has ended.
        QCOMPARE(States(Model()), QStringList({"stopped", "waiting", "waiting"}));
        QCOMPARE(pause->text(), QStringLiteral("&Pause"));
        QVERIFY(!pause->isEnabled());
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 0 done, 0 failed, 1 stopped."));
        QString why;
        QVERIFY2(Plays(out.filePath("out0.mp3"), &why), qPrintable(why));
        AppState::ConverterPath() = m_ffmpeg;
    }

    // A program killed with SIGKILL while its queue is paused: the watchdogs let the
    // stopped converters go on before their SIGINT, so each H.264 MP4 gets its trailer
    // and plays, and nothing of the runs is left, what left their session included.
    void killedWhilePaused()
    {
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        ReliabilityKit::Folder program;
        QVERIFY(program.CopyChoices());
        const QString driver = program.File("queue_driver");
        QVERIFY(QFile::copy(TestPaths::Helper("queue_driver"), driver));
        const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Each converter leaves a process of its own session behind it, and reads in real time.
        const QString keeper = program.File("keeper");
        // An endless loop that would outlive the converter by itself, so it disappears only if
        // somebody ends it.
        QVERIFY(program.Write("keeper", "#!/bin/sh\nwhile :; do sleep 1; done\n"));
        QVERIFY(QFile::setPermissions(keeper, executable));
        const QString paced = program.File("paced-ffmpeg");
        // setsid takes the keeper out of the converter's session and process group, so a signal to
        // the group does not reach it. Its output goes to /dev/null, or it would hold the
        // converter's pipe open.
        QVERIFY(program.Write("paced-ffmpeg", "#!/bin/sh\nsetsid " + QFile::encodeName(keeper)
                                                  + " >/dev/null 2>&1 &\nexec " + QFile::encodeName(m_ffmpeg)
                                                  + " -re \"$@\"\n"));
        QVERIFY(QFile::setPermissions(paced, executable));
        QVERIFY(program.Write("ConverterSettings.ini",
                              ReliabilityKit::OptionLines(paced) + "Converter_Queue_JobsAtOnce = \"2\"\r\n"));
        // The clip is made inside the program's folder, so that any process of the run can be
        // found later by that one path.
        const QString input = Media::MakeClip(program.Path(), "in.mp4", 10.0);
        QVERIFY(!input.isEmpty());
        QList<QueueJob> jobs;
        for (const char* name : {"a", "b", "c"})
            jobs << QueueJob(QStringList{input, program.File(QString(name) + ".mp4")} + Good);
        QVERIFY(QueueStore::Save(program.File("MyQueue.ini"), jobs));

        DriverRun run(driver, program.Path(), {"pause", "2"});
        QProcess& process = run.process;
        QVERIFY(process.waitForStarted(10000));
        const auto converters = [&] { return ConvertersOf(int(process.processId()), "libx264"); };
        QTRY_COMPARE_WITH_TIMEOUT(converters().size(), qsizetype(2), 90000);
        // The ids are taken once both converters are there, and the states below are read from
        // these two alone.
        const QList<int> pids = converters();
        // The driver presses Pause once both are a fifth in; then they stand still.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessChecks::State(pids[0]) == 'T' && ProcessChecks::State(pids[1]) == 'T', 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesNaming(keeper).size(), qsizetype(2), 5000);
        QVERIFY(!QFileInfo::exists(program.File("c.mp4")));

        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(5000));
        // The folder's path is part of the keepers' command lines as well, so this one wait covers
        // the driver, the watchdogs, the converters and the two keepers.
        QTRY_COMPARE_WITH_TIMEOUT(ProcessesNaming(program.Path()), QList<int>(), 8000);
        for (const char* name : {"a", "b"}) {
            const QString out = program.File(QString(name) + ".mp4");
            QString why;
            QVERIFY2(Plays(out, &why), qPrintable(out + ": " + why));
            QCOMPARE(Media::CodecName(out), QStringLiteral("h264"));
        }
        // The third job was waiting when the program was killed, and nothing that outlived it for
        // a moment has started that job.
        QVERIFY(!QFileInfo::exists(program.File("c.mp4")));
    }

    // When the queue finishes while none of the program's windows is in front, the
    // desktop is told how many jobs were done and how many failed.
    void notificationWhenNotActive()
    {
        QTemporaryDir out;
        AppFixture::ResetProcess();
        m_folder = AppFixture::FreshStart();
        AppState::ConverterPath() = m_ffmpeg.isEmpty() ? QStringLiteral("/nonexistent/ffmpeg") : m_ffmpeg;
        Open(false);
        SetOptions(Good, out.path());
        // An input that does not exist: the job fails at once.
        Queue()->AddFiles({out.filePath("missing.avi")});
        // The condition the test stands on. A window left active would rightly keep the
        // notification back, and the count below would fail for the wrong reason.
        QVERIFY(!QApplication::activeWindow());
        RunQueue();
        QCOMPARE(States(Model()), QStringList{"failed"});
        QCOMPARE(m_desktop.notifications.size(), 1);
        QCOMPARE(m_desktop.notifications[0].summary, QStringLiteral("Trelvano: queue finished"));
        QCOMPARE(m_desktop.notifications[0].body, QStringLiteral("0 jobs done, 1 failed"));

        // With the queue window in front, the window itself says it.
        Queue()->AddFiles({out.filePath("missing too.avi")});
        Queue()->Present();
        // The window has to be really active before the queue runs, as this is looked at when the
        // queue ends.
        QVERIFY(QTest::qWaitForWindowActive(Queue()));
        RunQueue();
        // Still the one from the first run, so the second run has added none.
        QCOMPARE(m_desktop.notifications.size(), 1);
        // The failed job from the first run is still in the list but is not counted again: the
        // numbers are those of this run.
        QCOMPARE(Queue()->StatusText(), QStringLiteral("Queue finished: 0 done, 1 failed."));
    }

    // The exit status decides, even when ffmpeg's final report was printed and a file
    // was written.
    void exitStatusDecides_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("writes");
        QTest::addColumn<bool>("wasThere");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("left"); // the output afterwards; "-" for none
        QTest::newRow("exit 0") << 0 << QByteArray("data") << false << "done" << QByteArray("data");
        // The same bytes with another exit status turn "done" into "failed", yet the file stays:
        // what a failed run wrote is kept as long as it is not empty.
        QTest::newRow("exit 3") << 3 << QByteArray("data") << false << "failed" << QByteArray("data");
        // Like Convert, a failure removes the empty file it made, never one that was there.
        QTest::newRow("exit 3, empty file made") << 3 << QByteArray() << false << "failed" << QByteArray("-");
        // Here the expected content is an empty file, which is not the same as "-", no file at
        // all.
        QTest::newRow("exit 3, empty file that was there") << 3 << QByteArray() << true << "failed" << QByteArray();
    }

    void exitStatusDecides()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, writes);
        QFETCH(bool, wasThere);
        QFETCH(QString, state);
        QFETCH(QByteArray, left);
        QTemporaryDir out;
        // The name has a space in it, so the setting has to be taken as one path and not cut at
        // the space.
        const QString converter = out.filePath("fake ffmpeg");
        // The loop over the arguments leaves the last of them, the output, in "last". The script
        // then writes the bytes asked for, prints two lines in the form of ffmpeg's closing report
        // and ends with the status asked for. With no bytes given, the redirection still makes an
        // empty file.
        FileBytesWrite(converter, QStringLiteral(
            "#!/bin/sh\n"
            "for last; do :; done\n"
            "printf '%2' > \"$last\"\n"
            "printf 'frame=   25 fps=0.0 q=-1.0 Lsize=       1kB time=00:00:01.00 bitrate=   8.0kbits/s speed=1x\\n'\n"
            "printf 'video:1kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1%%\\n'\n"
            "exit %1\n").arg(status).arg(QString::fromLatin1(writes)).toUtf8());
        QVERIFY(QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AppState::ConverterPath() = converter;
        SetOptions(Good, out.path());
        FileBytesWrite(out.filePath("in.avi"));
        // Added before in.mkv is made. With the file there already, the job would be named "in
        // (1).mkv" and would not meet it.
        Queue()->AddFiles({out.filePath("in.avi")});
        if (wasThere)
            FileBytesWrite(out.filePath("in.mkv"), QByteArray());
        // Needed for the row in which the output is there beforehand, since Start asks about it.
        // In the other rows there is nothing to ask.
        m_desktop.choiceAnswers = {ExistingOutputs::ReplaceAll};
        RunQueue();
        QCOMPARE(States(Model()), QStringList{state});
        if (left == "-")
            QVERIFY(!QFileInfo::exists(out.filePath("in.mkv")));
        else
            QCOMPARE(FileBytesRead(out.filePath("in.mkv")), left);
        // The size kept in the job is that of the file on disk: 4 bytes for "data".
        if (state == "done")
            QCOMPARE(Model()->List().At(0).outputSize, qint64(left.size()));
    }

    void jobWhoseOutputIsItsInputFails_data()
    {
        // A word for each way to write one file under a second name; the test builds the path from
        // it, as the folder is not known until then.
        QTest::addColumn<QString>("spelling");
        QTest::newRow("through /./") << "dot";
        QTest::newRow("through //") << "slashes";
        QTest::newRow("through a symlinked folder") << "symlink";
        QTest::newRow("a hard link") << "hardlink";
    }

    void jobWhoseOutputIsItsInputFails()
    {
        QFETCH(QString, spelling);
        QTemporaryDir out;
        const QString input = out.filePath("same.mkv");
        FileBytesWrite(input, "the user's own file");
        QString output;
        if (spelling == "dot") {
            output = out.path() + "/./same.mkv";
        } else if (spelling == "slashes") {
            output = out.path() + "//same.mkv";
        } else if (spelling == "symlink") {
            QVERIFY(QFile::link(out.path(), out.filePath("link")));
            output = out.filePath("link/same.mkv");
        } else {
            // A hard link has a name of its own and no link to follow, so resolving the path does
            // not help. Only the identity of the file on disk shows that the two are one.
            output = out.filePath("other name.mkv");
            QCOMPARE(::link(QFile::encodeName(input).constData(), QFile::encodeName(output).constData()), 0);
        }
        // Put straight into the model, so that no step of the window gives the output another name
        // first.
        Model()->AddJob(QueueJob(QStringList{input, output} + Good));
        // Even when the user agrees to replace what exists, the job has to fail: the consent is
        // for an old output, not for the input.
        m_desktop.choiceAnswers = {ExistingOutputs::ReplaceAll};
        RunQueue();
        QCOMPARE(States(Model()), QStringList{"failed"});
        QVERIFY(Model()->List().At(0).cause.contains("input file"));
        // ffmpeg empties its output when it opens it, so an unchanged content shows that the check
        // came before the converter was started.
        QCOMPARE(FileBytesRead(input), QByteArray("the user's own file"));
    }

private:
    // Replaces what the file held before. The default of one byte makes a file that exists and is
    // not empty, enough where only its presence counts. It is closed on return, so other processes
    // see the bytes.
    static void FileBytesWrite(const QString& path, const QByteArray& bytes = "x")
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray FileBytesRead(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives a text of its own instead of nothing, so a comparison
        // with an empty content fails when the file is missing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
};

// Supplies main() with the application object that the windows need. The moc file is included
// below it because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestQueueRun)
#include "tst_queue_run.moc"
