// How each run ends, through the real window and engine with the real ffmpeg: the
// status line tells it as it went, with the exit code and the line that names the
// cause; sizes and the player follow only a success; a failed run takes away the
// empty output it made, and nothing else of the user's.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "AppFixture.h"
#include "AppState.h"
#include "ChildHelper.h"
#include "Converter.h"
#include "LogPane.h"
#include "Media.h"
#include "MediaFile.h"
#include "PacedFfmpeg.h"
#include "RecordingDesktop.h"
#include "SmallFileSystem.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

// Presses Convert, Copy or Media Info in the real main window once per data row, then compares
// everything the user could notice: the status line, questions and messages, the player, the log
// pane and the file left at the output path. endings_data describes each case in words, which
// endings() turns into a converter, a path and a file on disk before the click. Timers and
// connections made before the click act while the run is going. The window and program folder are
// new for each row, while the clips and the recording desktop are shared, so init() has to empty
// the desktop's records.
const QString Separator = "\r\n" + QString(80, '=') + "\r\n";
// Its one capture is the exit code. endings() recognises these rows by this very prefix and then
// compares the code with the child's, so a pattern for a failure without an exit code, such as an
// end by signal, must not begin with it.
const QString Failed = "Clip conversion failed after  :\\d+ seconds \\(ffmpeg exit code (\\d+)\\): ";
// Captures the size of the output first and that of the source second; endings() compares both
// with the files on disk.
const QString Done = "Clip conversion completed in  :\\d+ seconds, Clip Size: (\\d+) bytes,\r\n"
                     "Source Full Length: (\\d+) bytes\\.";
const QByteArray OldBytes = "the user's own file\n";

// A marker instead of empty bytes, so that a file that cannot be read does not pass for an empty
// one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstRunOutcomes : public QObject {
    Q_OBJECT

    RecordingDesktop m_desktop;
    // The clips in it are made once and used by all rows, so a row must not write to them.
    QTemporaryDir m_mediaDir;
    QString m_clip;     // 2 s, 320x240 with sound
    QString m_longClip; // 20 s, for a run that is stopped half way
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Turns null by itself when the window is deleted, so no stale pointer is left between rows.
    QPointer<frmVideoConvert> m_window;

    // Looked up anew on each call, because each row has a window of its own.
    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    QLabel* Status() const { return AppFixture::PartsOf(m_window).status; }
    // Gives null for an unknown object name, and callers click the result unchecked, so the name
    // must match exactly.
    QPushButton* Button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_mediaDir.isValid());
        m_clip = Media::MakeClip(m_mediaDir.path(), "in.mp4", 2);
        m_longClip = Media::MakeClip(m_mediaDir.path(), "long.mp4", 20);
        QVERIFY(!m_clip.isEmpty() && !m_longClip.isEmpty());
    }

    // Runs before each row. The records are emptied before the window opens, so that anything
    // recorded while it opens belongs to the row.
    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_desktop.messages.clear();
        m_desktop.questions.clear();
        m_desktop.questionAnswers.clear();
        m_desktop.startedDetached.clear();
        m_desktop.onMessage = nullptr;
        m_window = AppFixture::OpenMainWindow();
        QVERIFY(m_window);
        // Auto-play on throughout: it must follow only a success.
        AppState::AutoPlayEnabled() = true;
        AppState::PlayerPath() = "/usr/bin/ffplay";
    }

    void cleanup()
    {
        // The handler that endings() sets captures its local variables by reference. They are gone
        // by now, also when a failed check returned early, so it must not be called any more.
        m_desktop.onMessage = nullptr;
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // The first six columns set up the case and the last three say what is expected. The status is
    // matched as a whole and its end is then compared with the cause as plain text. Failure rows
    // can thus leave the middle of ffmpeg's wording open with ".*" and still insist on the line
    // that names the reason. An empty cause asks for nothing, since any text ends with the empty
    // string.
    void endings_data()
    {
        QTest::addColumn<QString>("converter"); // ffmpeg, paced, not a program, or child_helper actions
        QTest::addColumn<int>("code");           // 0 Convert, 2 Copy, 3 and 4 Media Info
        QTest::addColumn<QString>("output");     // in the program folder; <small>/ a full disk
        QTest::addColumn<QString>("video");      // the video and audio format boxes
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("before");     // the output before: absent, old, old-no (Replace? No),
                                                 // appears (made once the run has started), text
        QTest::addColumn<QString>("status");     // the whole status line, a pattern
        QTest::addColumn<QString>("cause");      // what the status ends with, on every ffmpeg
        QTest::addColumn<QString>("after");      // the output after: absent, same, empty, written

        QTest::newRow("a conversion that works") << "ffmpeg" << 0 << "out.avi" << "mpeg4" << "mp2" << "absent" << Done
                                                 << "" << "written";
        // The encoder is looked up before the output is opened, so there is nothing to take away
        // here.
        QTest::newRow("unknown codec") << "ffmpeg" << 0 << "out.mkv" << "nosuch" << "aac" << "absent"
                                       << Failed + ".*" << "Unknown encoder 'nosuch'" << "absent";
        // Here ffmpeg has created the file by the time it finds that it cannot write the header.
        // The run leaves 0 bytes where nothing was before, and these must be gone.
        QTest::newRow("codec the container can't hold, made empty")
            << "ffmpeg" << 0 << "out.mp4" << "mpeg4" << "wmav2" << "absent" << Failed + ".*"
            << "Could not find tag for codec wmav2 in stream #1, codec not currently supported in container"
            << "absent";
        // The same failure onto the user's own file: ffmpeg has already cut it to 0 bytes. It was
        // there before the run, so it must stay, even though it is empty now.
        QTest::newRow("codec the container can't hold, a file there before")
            << "ffmpeg" << 0 << "out.mp4" << "mpeg4" << "wmav2" << "old" << Failed + ".*"
            << "Could not find tag for codec wmav2 in stream #1, codec not currently supported in container"
            << "empty";
        QTest::newRow("missing output folder") << "ffmpeg" << 0 << "no such folder/out.avi" << "mpeg4" << "mp2"
                                               << "absent" << Failed + ".*" << ": No such file or directory"
                                               << "absent";
        // What fitted on the disk has been written, so the output is not empty and must be kept
        // although the run failed.
        QTest::newRow("full disk") << "ffmpeg" << 0 << "<small>/out.avi" << "mpeg4" << "mp2" << "absent"
                                   << Failed + ".*" << "No space left on device" << "written";
        QTest::newRow("copy onto an existing file, Replace? Yes") << "ffmpeg" << 2 << "existing.mp4" << "" << ""
                                                                 << "old" << Done << "" << "written";
        // No run starts, so the status must still be the "before" that endings() puts there ahead
        // of the click.
        QTest::newRow("copy onto an existing file, Replace? No") << "ffmpeg" << 2 << "existing.mp4" << "" << ""
                                                                << "old-no" << "before" << "" << "same";
        // The program had nothing to ask about, so the question comes from ffmpeg itself, which
        // gives up without an answer. The brackets in the cause need no escaping, because it is
        // not used as a pattern.
        QTest::newRow("copy onto a file made after the question")
            << "ffmpeg" << 2 << "existing.mp4" << "" << "" << "appears" << Failed + ".*"
            << "already exists. Overwrite? [y/N] Not overwriting - exiting" << "same";
        QTest::newRow("Stop") << "paced" << 0 << "stopped.mp4" << "libx264" << "aac" << "absent"
                              << "Clip conversion stopped after  :\\d+ seconds" << "" << "written";
        // The output the converter wrote is gone by its end: a failure, told as one.
        QTest::newRow("output folder removed during the run")
            << "paced, folder removed" << 0 << "gone/out.mp4" << "libx264" << "aac" << "absent"
            << Failed + "no output file was written" << "" << "absent";
        // An exit code of 0 is not enough for a success: without an output file the run counts as
        // failed, and the status then shows code 0.
        QTest::newRow("progress and exit 0, nothing written")
            << "text frame=1\\r text frame=2\\r text video:10kB\\n exit 0" << 0 << "out.avi" << "mpeg4" << "mp2"
            << "absent" << Failed + "no output file was written" << "" << "absent";
        QTest::newRow("a converter that cannot start") << "not a program" << 0 << "out.avi" << "mpeg4" << "mp2"
                                                       << "absent" << "Clip conversion did not start" << ""
                                                       << "absent";
        QTest::newRow("ended by SIGSEGV") << "text frame=1\\n raise 11" << 0 << "out.avi" << "mpeg4" << "mp2"
                                          << "absent"
                                          << "Clip conversion failed after  :\\d+ seconds \\(ffmpeg ended by signal 11\\)"
                                          << "" << "absent";
        // The same kind of end that a Stop could bring about, but nobody pressed Stop, so it must
        // read as failed and not as stopped.
        QTest::newRow("ended by SIGTERM from elsewhere")
            << "raise 15" << 2 << "out.avi" << "" << "" << "absent"
            << "Clip conversion failed after  :\\d+ seconds \\(ffmpeg ended by signal 15\\)" << "" << "absent";
        QTest::newRow("Media Info of the input") << "ffmpeg" << 3 << "out.avi" << "" << "" << "absent"
                                                 << "Media information shown in the log" << "" << "absent";
        // Code 4 asks about the output row, so the text file stands at the output path. Media Info
        // must leave it as it was.
        QTest::newRow("Media Info of a file that is not media")
            << "ffmpeg" << 4 << "not media.txt" << "" << "" << "text" << "Media information failed: .*"
            << "Invalid data found when processing input" << "same";
    }

    // Prepares the output and converter, fills the form, sets up the observers, clicks and waits,
    // and only then checks. The observers must be in place before the click, or they would miss
    // the start of the run.
    void endings()
    {
        QFETCH(QString, converter);
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, before);
        QFETCH(QString, status);
        QFETCH(QString, cause);
        QFETCH(QString, after);

        // Declared out here so that the small disk stays until the end of the function, where the
        // output on it is checked.
        std::unique_ptr<SmallFileSystem> disk;
        if (output.startsWith("<small>/")) {
            disk = std::make_unique<SmallFileSystem>("64k");
            if (!disk->Mounted())
                QSKIP(qPrintable("no small file system here: " + disk->Why()));
            output.replace("<small>/", disk->Path());
        } else {
            output = m_folder->File(output);
            // Only this row gets its folder made. The "missing output folder" row relies on its
            // own not being there.
            if (converter == "paced, folder removed")
                QVERIFY(QDir().mkpath(QFileInfo(output).absolutePath()));
        }
        const QString progress = m_folder->File("progress");
        // Both paced rows share a prefix. Text that matches no case is taken as actions for the
        // helper and split at spaces, so "raise 15" becomes "raise" and "15"; a text to print can
        // therefore hold no space.
        if (converter == "ffmpeg")
            AppState::ConverterPath() = TestPaths::Ffmpeg();
        else if (converter.startsWith("paced"))
            AppState::ConverterPath() = PacedFfmpeg::Write(*m_folder, progress);
        else if (converter == "not a program")
            AppState::ConverterPath() = ChildHelper::NotAProgram(m_folder->Path(), "ffmpeg", false);
        else
            AppState::ConverterPath() = AppFixture::HelperConverter(*m_folder, "ffmpeg", converter.split(' '));
        QVERIFY(!AppState::ConverterPath().isEmpty());

        // Stays empty for an absent file. In the "appears" row it is filled in later, by the slot
        // that makes the file.
        QByteArray bytesBefore;
        if (before == "old" || before == "old-no" || before == "text") {
            bytesBefore = before == "text" ? QByteArray("hello\n") : OldBytes;
            QFile file(output);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytesBefore) == bytesBefore.size());
        }
        // Set for every row, also where no question is due; the count of questions below catches
        // one asked needlessly.
        m_desktop.questionAnswers = {before != "old-no"};

        // The paced rows act in the middle of a run, so they need the clip of 20 s; the short one
        // could be over too soon.
        const QString input = converter.startsWith("paced") ? m_longClip : m_clip;
        // The position in the list is the form's field number, so the order matters: 0 is the
        // input, 1 the output and 11 the audio format.
        const QStringList values{input, output, "-1", "-1", "320*240", video, "25", "4:3", "2", "64", "44100", audio};
        for (int i = 0; i < values.size(); ++i)
            m_window->SetFormValue(i, values[i]);
        AppFixture::PartsOf(m_window).output->CheckFile();

        AppFixture::StatusRecorder recorder(Conv(), Status());
        // A known text, so that a status line that was never touched can be told from one that was
        // set.
        Status()->setText("before");
        QMetaObject::Connection appears;
        // The slot connected below uses local variables by reference, and a failed check leaves
        // the function early. The guard cuts the connection on every way out; in rows that never
        // connected, this does nothing.
        auto disconnectAppears = qScopeGuard([&] { disconnect(appears); });
        if (before == "appears") {
            // Someone else's file, there once the question has been answered.
            appears = connect(Conv(), &Converter::StartOperation, this, [&] {
                QFile file(output);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(OldBytes) == OldBytes.size());
                // Noted only once the file is really written, for the "same" comparison at the
                // end.
                bytesBefore = OldBytes;
            });
        }
        QString statusAtTheBox;
        // Keeps the status as it reads while a message box is up, which cannot be seen any more
        // after the run.
        m_desktop.onMessage = [&](const RecordingDesktop::Message&) { statusAtTheBox = Status()->text(); };
        bool stopped = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            // A second of the clip written, far from its 20.
            if (PacedFfmpeg::WrittenSeconds(progress) < 1)
                return;
            // Stopped first, so that Stop is clicked, or the folder removed, just once.
            poll.stop();
            stopped = true;
            if (converter == "paced")
                Button("CmdStopConvert")->click();
            else
                QDir(QFileInfo(output).absolutePath()).removeRecursively();
        });
        if (converter.startsWith("paced"))
            poll.start();

        // Code 3 asks the input row for its Media Info, and any other code, here 4, the output
        // row.
        switch (code) {
        case 0: Button("CmdConvert")->click(); break;
        case 2: Button("CmdCopy")->click(); break;
        default: {
            MediaFile* row = code == 3 ? AppFixture::PartsOf(m_window).input : AppFixture::PartsOf(m_window).output;
            QPushButton* info = row->findChild<QPushButton*>("CmdMediaInfo");
            QVERIFY(info && info->isEnabled());
            info->click();
        }
        }
        AppFixture::AwaitRuns();
        poll.stop();
        const QString shown = m_window->StatusText();
        // The collected text can reach back before this run; only what follows RunStart belongs to
        // it.
        const QString runOutput = Conv()->CollectedOutput().mid(Conv()->RunStart());
        const QString context = "status \"" + shown + "\"; the run printed:\n" + runOutput.right(2000);

        // What was asked, and what the runner told.
        QCOMPARE(m_desktop.questions.size(), before == "old" || before == "old-no" ? 1 : 0);
        if (converter == "not a program") {
            QCOMPARE(m_desktop.messages.size(), 1);
            QCOMPARE(m_desktop.messages.first().text, QStringLiteral("File or command not found"));
            // The box comes up before the status is set to its final text, so the line still shows
            // the start.
            QCOMPARE(statusAtTheBox, QStringLiteral("Starting Conversion... "));
        } else {
            QVERIFY2(m_desktop.messages.isEmpty(), qPrintable(m_desktop.messages.value(0).text));
        }
        // Without this, a run that ended before the timer acted would be judged as if it had been
        // interrupted.
        if (converter.startsWith("paced"))
            QVERIFY2(stopped, "the conversion ended before it was stopped");

        // The status line, whole.
        const QRegularExpressionMatch match = QRegularExpression("^(?:" + status + ")$").match(shown);
        QVERIFY2(match.hasMatch(), qPrintable(context));
        QVERIFY2(shown.endsWith(cause), qPrintable(context));
        if (status.startsWith(Failed)) {
            // The code shown is the child's own, whatever it was (0 where ffmpeg exits 0 on a failure).
            QCOMPARE(Conv()->LastOutcome().exit.kind, ChildExit::Kind::Exited);
            QCOMPARE(match.captured(1).toInt(), Conv()->LastOutcome().exit.code);
        }
        // Media information that was shown counts as a success as well, so the player is expected
        // to start once there, too.
        const bool succeeded = status == Done || status.startsWith("Media information shown");
        if (status == Done) {
            QCOMPARE(match.captured(1).toLongLong(), QFileInfo(output).size());
            QCOMPARE(match.captured(2).toLongLong(), QFileInfo(input).size());
        } else {
            // Sizes belong to a completed conversion alone; no other status may mention bytes.
            QVERIFY2(!shown.contains("bytes"), qPrintable(context));
        }
        // The player only after a success.
        QCOMPARE(m_desktop.startedDetached.size(), succeeded ? 1 : 0);

        // The log pane: the child's output and the separator, nothing of the status.
        if (before != "old-no") {
            // The recorder's last entry must be the end of the run, so nothing it records may come
            // after it.
            QCOMPARE(recorder.Events().last(), QStringLiteral("converted"));
            const QString pane = AppFixture::PartsOf(m_window).log->Text();
            QVERIFY(pane.endsWith(Separator));
            QVERIFY(!pane.contains("Clip conversion") && !pane.contains("Media information"));
        } else {
            // After a No there was no run, so the recorder must not have seen a single event.
            QVERIFY(recorder.entries.isEmpty());
        }

        // What is left where the output was.
        const QFileInfo left(output);
        if (after == "absent") {
            QVERIFY2(!left.exists(), qPrintable(context));
        } else if (after == "same") {
            QCOMPARE(Contents(output), bytesBefore);
        } else if (after == "empty") {
            QVERIFY2(left.exists() && left.size() == 0, qPrintable(context));
        } else {
            // Comparing with the old bytes keeps a file that was not touched from passing as
            // written.
            QVERIFY2(left.exists() && left.size() > 0 && Contents(output) != OldBytes, qPrintable(context));
            // An mp4 normally gets its index at the end and does not play without it, so this
            // shows that the stopped ffmpeg could finish its file. At least 1 s had been written
            // before the click, so asking for more than 0.5 s leaves some room.
            if (converter == "paced")
                QVERIFY2(Media::Duration(output) > 0.5, "the stopped output does not play");
        }
        // The output row follows what is there.
        QCOMPARE(AppFixture::PartsOf(m_window).output->findChild<QPushButton*>("CmdPlay")->isEnabled(), left.exists());
    }
};

QTEST_MAIN(TstRunOutcomes)
#include "tst_run_outcomes.moc"
