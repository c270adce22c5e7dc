/*
 * Runs the whole main window against real child processes, either ffmpeg or helper scripts, and
 * checks the progress footer, the status line and the "Copy command" menu entry. init() gives each
 * test a fresh folder and the real ffmpeg; the test then calls Open(), fills in the two file rows
 * and clicks a button. The click returns only when the run is over, so whatever must be seen
 * during a run is gathered by callbacks on the converter's signals or by a timer. Tests that need
 * another converter replace AppState::ConverterPath() before they click.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "AppState.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "LogPane.h"
#include "Media.h"
#include "MediaFile.h"
#include "NameValueCollection.h"
#include "ProgressFooter.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "LabelInk.h"
#include "VideoControl.h"
#include "frmVideoConvert.h"

namespace {

// Rightmost column in which the label draws any ink, in its parent's coordinates.
int InkRight(QLabel* label)
{
    return label->x() + LabelInk::InkRight(label);
}

// Seconds of a "m:ss left" or "h:mm:ss left" text, or -1.
int RemainingSeconds(const QString& text)
{
    // The hours are optional. When they are missing, the first group is empty and toInt() makes it
    // 0: "1:05 left" gives 65 and "1:02:03 left" gives 3723. Any other text, an empty one
    // included, gives -1.
    static const QRegularExpression form("^(?:(\\d+):)?(\\d+):(\\d\\d) left$");
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

} // namespace

class TestProgressE2E : public QObject {
    Q_OBJECT

    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    // Nothing in this class deletes the window. The QPointer turns null when it goes, which
    // Child() and Footer() test for.
    QPointer<frmVideoConvert> m_window;
    QString m_ffmpeg;

    template <typename T>
    T* Child(const char* name) const
    {
        return m_window ? m_window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    MediaFile* Input() const { return AppFixture::PartsOf(m_window).input; }
    MediaFile* Output() const { return AppFixture::PartsOf(m_window).output; }
    QLabel* Status() const { return AppFixture::PartsOf(m_window).status; }
    ProgressFooter* Footer() const { return m_window ? AppFixture::PartsOf(m_window).progress : nullptr; }

    void Open()
    {
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(Footer());
    }

    // Only the picture size and the two codecs vary between tests; the other options are fixed
    // here so that every run gets a complete set.
    void SetOptions(const QString& size, const QString& codec, const QString& audioCodec)
    {
        auto* video = AppFixture::PartsOf(m_window).video;
        auto* audio = AppFixture::PartsOf(m_window).audio;
        video->setQuality(size);
        video->setFormat(codec);
        video->setFrameRate("25");
        video->setAspectRatio("1.3333");
        audio->setChannels("2");
        audio->setQuality("64");
        audio->setHz("44100");
        audio->setFormat(audioCodec);
    }

    void Click(const char* name)
    {
        auto* button = m_window->findChild<QPushButton*>(QString::fromLatin1(name));
        // A failed QVERIFY returns from Click() alone. It keeps a missing button from being used,
        // but the calling test carries on.
        QVERIFY(button);
        button->click();
    }

    // Right-click in the log pane and choose "Copy command"; the clipboard's text.
    QString CopyCommandFromMenu()
    {
        auto* pane = AppFixture::PartsOf(m_window).log;
        if (!pane)
            return "<no log pane>";
        // The placeholder shows when the action copied nothing. Like the other failure texts here
        // it starts with "<", which is what callers test before they use the command.
        QGuiApplication::clipboard()->setText("<nothing copied>");
        const QPoint at(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pane->viewport()->mapToGlobal(at));
        // The event is handled before sendEvent() returns and the menu is looked up straight
        // afterwards, so this depends on the pane opening its menu without blocking.
        QApplication::sendEvent(pane->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return "<no menu>";
        QAction* copy = nullptr;
        bool standard = false;
        for (QAction* action : menu->actions()) {
            if (action->text() == "Copy command")
                copy = action;
            // contains() rather than equality, because a standard entry may carry its shortcut
            // after the words. Finding it shows that the pane's usual menu was extended, not
            // replaced.
            standard = standard || action->text().contains("Select All");
        }
        if (!copy || !standard)
            return "<menu without Copy command or the pane's own entries>";
        copy->trigger();
        // Triggering an action from code does not close the menu, and an open popup would be the
        // one found by a later lookup.
        menu->close();
        return QGuiApplication::clipboard()->text();
    }

    // One reading of the window during a run. A hidden bar or info text is stored as an empty
    // string and a hidden footer as an invalid rectangle, so the checks can pass over what the
    // user could not see.
    struct Sample {
        QString bar;
        QString info;
        QString status;
        QRect footer;
        int statusInk;
    };

    // What the footer and the status line show once every chunk of output has been
    // handled (the window's Progress handler and the footer's own), before the yield.
    QList<Sample> SampleRun(const char* button, std::function<void(const QList<Sample>&)> after = {})
    {
        QList<Sample> samples;
        QString lastStatus;
        int ink = -1;
        // Slots run in the order they were connected, so this one, added after Open(), comes after
        // those made while the window was built.
        auto connection = connect(Conv()->Run(), &ConverterRun::OutputAppended, this, [&] {
            ProgressFooter* footer = Footer();
            const QString status = Status()->text();
            // The ink is measured again only when the text differs. An empty status at the
            // beginning equals the initial lastStatus and keeps -1, which lies left of any place
            // the footer can take.
            if (status != lastStatus) {
                lastStatus = status;
                ink = InkRight(Status());
            }
            samples.append({footer->Bar()->isVisible() ? footer->Bar()->text() : QString(),
                            footer->Info()->isVisible() ? footer->Info()->text() : QString(), status,
                            footer->isVisible() ? footer->geometry() : QRect(), ink});
            // The callback is optional; an empty std::function tests as false.
            if (after)
                after(samples);
        });
        Click(button);
        // The lambda refers to local variables of this function, so it must be disconnected before
        // they go out of scope.
        disconnect(connection);
        return samples;
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = TestPaths::Program("ffmpeg");
        // A skip in initTestCase() skips every test of the class, including those that use only a
        // helper script.
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        // Recorded messages outlive a test, so they are cleared for the checks that a run reported
        // nothing.
        m_desktop.messages.clear();
        AppState::ConverterPath() = m_ffmpeg;
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // A real conversion that takes a few seconds: the bar climbs to 100%, the
    // remaining time shows and falls, and the status line says what it always says.
    void conversionFillsTheBar()
    {
        // Scaling 12 s of video up to 1920*1080 keeps ffmpeg busy long enough for more than ten
        // chunks of output and several different remaining times.
        const QString input = Media::MakeClip(m_folder->Path(), "long.mp4", 12, "640x480");
        QVERIFY(!input.isEmpty());
        Open();
        Input()->setFileName(input);
        Output()->setFileName(m_folder->File("big.mp4"));
        SetOptions("1920*1080", "libx264", "aac");
        // Both positions are noted before the run and compared after it: the footer has to fit
        // between its neighbours without moving them.
        const QRect statusGeometry = Status()->geometry();
        const QRect clearGeometry = Child<QPushButton>("CmdClear")->geometry();

        const QList<Sample> samples = SampleRun("CmdConvert");
        QVERIFY(m_desktop.messages.isEmpty());
        QVERIFY(QFile::exists(m_folder->File("big.mp4")));
        QVERIFY(samples.size() > 10);

        // Starting at -1 lets a first reading of 0% pass. From there the percentage may stand
        // still but never fall, and 100% may appear only after the run.
        int lastPercent = -1;
        QList<int> remaining;
        for (const Sample& s : samples) {
            QVERIFY2(s.status.startsWith("Conversion in progress :") && s.status.endsWith(" seconds"),
                     qPrintable(s.status));
            if (!s.bar.isEmpty()) {
                const int percent = s.bar.chopped(1).toInt();
                QVERIFY2(percent >= lastPercent && percent < 100, qPrintable(s.bar));
                lastPercent = percent;
            }
            const int left = RemainingSeconds(s.info);
            // Repeated readings are dropped: 5, 5, 4 is stored as 5, 4. Two entries therefore mean
            // that the shown time really changed.
            if (left >= 0 && (remaining.isEmpty() || remaining.last() != left))
                remaining.append(left);
            if (s.footer.isValid()) {
                // The limit is the end of the drawn text, not of the label, so the footer may lie
                // over the label's blank part.
                QVERIFY2(s.footer.left() > s.statusInk, qPrintable(s.status));
                QVERIFY(s.footer.right() < clearGeometry.left());
            }
        }
        QVERIFY2(lastPercent > 0, "the bar never moved");
        QVERIFY2(remaining.size() >= 2, "no remaining time shown while it ran");
        // Only the first and last readings are compared, so an estimate that rises for a moment in
        // between does not fail the test.
        QVERIFY2(remaining.last() < remaining.first(),
                 qPrintable(QString("remaining %1 s first, %2 s last").arg(remaining.first()).arg(remaining.last())));

        ProgressFooter* footer = Footer();
        // The bar's text is read whether or not it is visible, since the long completion sentence
        // can leave the footer no room.
        QCOMPARE(footer->Bar()->text(), "100%");
        QVERIFY(footer->isVisible() || !footer->Bar()->isVisible()); // hidden only for want of room
        QCOMPARE(footer->Info()->text(), QString());
        QVERIFY(Status()->text().startsWith("Clip conversion completed in  :"));
        QCOMPARE(Status()->geometry(), statusGeometry);
        QCOMPARE(Child<QPushButton>("CmdClear")->geometry(), clearGeometry);
    }

    // Stop in the middle: the bar stays where the run was.
    void stoppedRunStaysShort()
    {
        const QString input = Media::MakeClip(m_folder->Path(), "long.mp4", 12, "640x480");
        QVERIFY(!input.isEmpty());
        Open();
        Input()->setFileName(input);
        Output()->setFileName(m_folder->File("stopped.mp4"));
        SetOptions("1920*1080", "libx264", "aac");
        bool stopped = false;
        SampleRun("CmdConvert", [&](const QList<Sample>&) {
            // The stop comes once ffmpeg reports more than 1000 ms of the 12 s clip, so the run
            // has visibly started and is still far from its end.
            if (!stopped && Footer()->Parser().HasTime() && Footer()->Parser().TimeMs() > 1000) {
                // Set before the click: if more output arrives while the stop is handled, this
                // callback runs again and must not click a second time.
                stopped = true;
                Click("CmdStopConvert");
            }
        });
        QVERIFY(stopped);
        QVERIFY(Footer()->Parser().Stopped());
        const QString bar = Footer()->Bar()->text();
        // chopped(1) removes the percent sign. A text that is no number, such as "stopped",
        // becomes 0 in toInt() and passes as well.
        QVERIFY2(!bar.isEmpty() && bar != "100%" && bar.chopped(1).toInt() < 100, qPrintable(bar));
    }

    // A conversion that ffmpeg gives up on does not end full either.
    void failedRunStaysShort()
    {
        const QString input = Media::MakeClip(m_folder->Path(), "short.mp4", 1);
        QVERIFY(!input.isEmpty());
        Open();
        Input()->setFileName(input);
        Output()->setFileName(m_folder->File("never.mp4"));
        SetOptions("160*120", "no-such-codec", "aac");
        SampleRun("CmdConvert");
        // ffmpeg names the codec it rejects, which shows that the run failed for the intended
        // reason and not before ffmpeg started.
        QVERIFY(Conv()->CollectedOutput().contains("no-such-codec"));
        QVERIFY(!Footer()->Parser().Finished());
        QVERIFY(Footer()->Bar()->text() != "100%");
    }

    // Media Info on either row shows no bar, before, during or after.
    void informationShowsNoBar_data()
    {
        QTest::addColumn<QString>("row");
        // The rows hold the object names of the two file rows, by which the test finds the widget
        // to click in.
        QTest::newRow("input") << "MediaFile1";
        QTest::newRow("output") << "MediaFile2";
    }

    void informationShowsNoBar()
    {
        QFETCH(QString, row);
        const QString clip = Media::MakeClip(m_folder->Path(), "short.mp4", 1);
        QVERIFY(!clip.isEmpty());
        Open();
        Input()->setFileName(clip);
        // Both rows name the same clip, so the duration expected below is the same whichever one
        // is asked.
        Output()->setFileName(clip);
        auto* media = m_window->findChild<MediaFile*>(row);
        auto* info = media->findChild<QPushButton*>("CmdMediaInfo");
        QVERIFY(info);
        bool barSeen = false;
        // The flag stays set once the bar has been seen, so a bar that shows only briefly is still
        // caught.
        auto connection = connect(Conv(), &Converter::Progress, this,
                                  [&] { barSeen = barSeen || Footer()->Bar()->isVisible(); });
        const QString statusBefore = Status()->text();
        bool statusKept = true;
        auto keep = connect(Conv(), &Converter::Progress, this,
                            [&] { statusKept = statusKept && Status()->text() == statusBefore; });
        info->click();
        disconnect(connection);
        disconnect(keep);
        // Proves that the query ran and read the clip; without it, a button that did nothing would
        // pass the checks for a missing bar.
        QVERIFY(Conv()->CollectedOutput().contains("Duration: 00:00:01.00"));
        QVERIFY(!barSeen);
        QVERIFY(statusKept);
        QVERIFY(!Footer()->Bar()->isVisible());
    }

    // The window's own footer warns of a silent child without touching the status.
    void stallWarningInTheWindow()
    {
        Open();
        Input()->setFileName(m_folder->File("in.mp4"));
        Output()->setFileName(m_folder->File("out.mp4"));
        // The helper prints one line and then stays silent for 1.6 s. That passes the 500 ms
        // threshold set below and lasts beyond the first full second, so the warning has time to
        // read "1 s".
        AppState::ConverterPath() = AppFixture::HelperConverter(*m_folder, "quiet.sh", {"text", "x\\n", "silent", "1.6"});
        Footer()->setStallThresholdMs(500);
        QStringList warnings;
        QStringList statuses;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, [&] {
            if (Footer()->Info()->isVisible() && Footer()->Info()->text().startsWith("No output from ffmpeg for "))
                warnings.append(Footer()->Info()->text());
            // The run's own statuses; its end is told once it is over.
            if (Conv()->IsRunning())
                statuses.append(Status()->text());
        });
        // The timer fires while Click() is still waiting for the run. At 100 ms it looks several
        // times at each second the warning counts.
        sampler.start(100);
        Click("CmdConvert");
        sampler.stop();
        QVERIFY2(warnings.contains("No output from ffmpeg for 1 s"), qPrintable(warnings.join(", ")));
        for (const QString& status : statuses)
            QVERIFY2(status.startsWith("Conversion in progress :") || status == "Starting Conversion... ",
                     qPrintable(status));
        QVERIFY(!Footer()->Info()->isVisible() || Footer()->Info()->text().isEmpty());
    }

    // The copied command, pasted into a shell, runs the same program with the same
    // arguments as Convert does: a converter that prints its arguments says so.
    void copiedCommandHasTheSameArguments()
    {
        Open();
        // The folder has blanks and both kinds of quotes in its name and the script a dollar sign,
        // so the program's own path needs quoting as much as its arguments do.
        const QString tools = m_folder->File("my tools 'x' \"y\"");
        QVERIFY(QDir().mkpath(tools));
        const QString script = tools + "/conv $1";
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "$@" hands on every argument unchanged, blanks and newlines included. The helper then
        // prints how many it received and each one in brackets.
        file.write(("#!/bin/sh\nexec '" + TestPaths::Helper("child_helper") + "' args \"$@\"\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        AppState::ConverterPath() = script;

        // Unquoted, this name would be split at its blanks, expanded by the shell, or run touch
        // and leave a file called pwned. The newline and the characters outside ASCII test that
        // the text survives the clipboard and the shell.
        const QString name = "a  \"b\" 'c' $(touch pwned) `touch pwned` ; & | \\ *\nline 视频 🎬";
        Input()->setFileName(m_folder->File("in " + name + ".mp4"));
        Output()->setFileName(m_folder->File("out " + name + ".mp4"));
        AppFixture::PartsOf(m_window).converter->setConvertStart("5");
        AppFixture::PartsOf(m_window).converter->setConvertDuration("3");

        const QString command = CopyCommandFromMenu();
        QVERIFY2(!command.startsWith("<"), qPrintable(command));
        QProcess sh;
        // A command substitution that did run would create its file here, where the last check
        // looks for it.
        sh.setWorkingDirectory(m_folder->Path());
        sh.start("sh", {"-c", command});
        QVERIFY(sh.waitForFinished(10000));
        const QString pasted = QString::fromUtf8(sh.readAllStandardOutput());

        // The output is cut from where it stood before the click, so only the text of this run is
        // compared with the shell's.
        const qsizetype before = Conv()->CollectedOutput().size();
        Click("CmdConvert");
        const QString ran = Conv()->CollectedOutput().sliced(before);
        QVERIFY(ran.startsWith("argc "));
        QCOMPARE(pasted, ran);
        // Equal outputs alone would not do, as both ways could damage the name alike. This shows
        // that it arrived whole and as a single argument.
        QVERIFY(ran.contains("[" + m_folder->File("in " + name + ".mp4") + "]\n"));
        QVERIFY(!QFile::exists(m_folder->File("pwned")));
    }

    // With the real ffmpeg and hostile file names, the pasted command writes the
    // same file that Convert writes.
    void copiedCommandWritesTheSameFile_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is placed between "in " or "out " and ".mp4", so the last blank here ends up
        // in front of the extension.
        QTest::newRow("blanks") << "my  clip ";
        QTest::newRow("double quotes") << "say \"hi\"";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("dollar") << "$HOME $(touch pwned)";
        QTest::newRow("backticks") << "`touch pwned`";
        QTest::newRow("separators") << "a;b&c|d";
        QTest::newRow("newline") << "line\nbreak";
        QTest::newRow("chinese") << "视频文件";
        QTest::newRow("emoji") << "🎬 clip";
    }

    void copiedCommandWritesTheSameFile()
    {
        QFETCH(QString, name);
        const QString clip = Media::MakeClip(m_folder->Path(), "source.mp4", 1);
        QVERIFY(!clip.isEmpty());
        const QString input = m_folder->File("in " + name + ".mp4");
        const QString output = m_folder->File("out " + name + ".mp4");
        // The clip is made under a plain name and renamed, so the difficult name first meets a
        // command line in the code under test.
        QVERIFY(QFile::rename(clip, input));
        Open();
        Input()->setFileName(input);
        Output()->setFileName(output);
        // The two results are compared byte for byte, so these options must encode the same input
        // to the same bytes every time.
        SetOptions("160*120", "mpeg4", "libmp3lame");

        const QString command = CopyCommandFromMenu();
        QVERIFY2(!command.startsWith("<"), qPrintable(command));
        QProcess sh;
        sh.setWorkingDirectory(m_folder->Path());
        // ffmpeg reads its standard input for key commands and questions; with the null device it
        // gets an end of file instead of waiting.
        sh.setStandardInputFile(QProcess::nullDevice());
        sh.start("sh", {"-c", command});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(sh.exitCode(), 0);
        QVERIFY(QFile::exists(output));
        const QString pasted = m_folder->File("pasted.mp4");
        // Both runs write to the same path. The shell's file is moved away so that Convert starts
        // without an existing output and neither result replaces the other.
        QVERIFY(QFile::rename(output, pasted));

        Click("CmdConvert");
        QVERIFY(m_desktop.messages.isEmpty());
        QVERIFY(Footer()->Parser().Finished());
        QFile a(pasted), b(output);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray viaShell = a.readAll(), viaConvert = b.readAll();
        // Two empty files would compare as equal, so the result must have content first.
        QVERIFY(!viaConvert.isEmpty());
        QVERIFY2(viaShell == viaConvert, "the pasted command wrote a different file");
        QVERIFY(!QFile::exists(m_folder->File("pwned")));
    }
};

QTEST_MAIN(TestProgressE2E)
#include "tst_progress_e2e.moc"
