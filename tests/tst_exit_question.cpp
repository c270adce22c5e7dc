// Exit by the keyboard during a conversion, in the real program under a private X
// server, keys pressed with xdotool as a user presses them: Esc asks before the run is
// ended, No (the default, Enter) lets it go on, Yes ends it and the program; SIGTERM
// never asks. The conversion is the real ffmpeg, paced so that it is still running.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "AppFixture.h"
#include "Media.h"
#include "PacedFfmpeg.h"
#include "ProcessChecks.h"
#include "StoreLines.h"
#include "TestPaths.h"
#include "Ui.h"
#include "XDisplay.h"

namespace {

const QString MainTitle = QStringLiteral("^Trelvano \\(FFMPEG GUI Interface\\)$");
const QString QuestionTitle = QStringLiteral("^Trelvano$");

// Polls until condition holds, or the deadline passes.
template <typename Condition>
bool WaitFor(Condition condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestExitQuestion : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<XDisplay> m_x;
    AppFixture::ProgramFolder m_folder;
    QString m_progress;
    QString m_output;
    QProcess m_program;
    QString m_window;

    // The program in its own portable folder, converting a 30 s clip at its pace.
    void StartConverting()
    {
        QVERIFY2(m_x->Error().isEmpty(), qPrintable(m_x->Error()));
        QVERIFY(m_folder.IsValid());
        QVERIFY(m_folder.CopyChoices());
        QFile::remove(m_folder.File("trelvano"));
        QVERIFY(QFile::copy(TestPaths::BuildDir() + "/trelvano", m_folder.File("trelvano")));
        const QString input = Media::MakeClip(m_folder.Path(), "in.mp4", 30.0);
        QVERIFY(!input.isEmpty());
        m_progress = m_folder.File("progress");
        m_output = m_folder.File("out.mkv");
        QFile::remove(m_progress);
        QFile::remove(m_output);
        QFile::remove(m_folder.File("ConverterSettings.ini"));
        const QString converter = PacedFfmpeg::Write(m_folder, m_progress);
        QVERIFY(!converter.isEmpty());
        QVERIFY(m_folder.Write("ConverterSettings.ini",
                               StoreLines::Line("Converter_Options_ConverterExecutable", converter)
                                   + StoreLines::Line("Converter_Form_Input", input)
                                   + StoreLines::Line("Converter_Form_Output", m_output)
                                   + StoreLines::Line("Converter_Form_VideoFormat", "libx264 -preset ultrafast")));
        m_program.setProcessEnvironment(m_x->Environment(QProcessEnvironment::systemEnvironment()));
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(m_folder.File("trelvano"), {});
        QVERIFY(m_program.waitForStarted(10000));
        QVERIFY(WaitFor([this] { return !(m_window = m_x->FindWindow(MainTitle)).isEmpty(); }, 30000));
        QVERIFY(m_x->Click(m_window, Ui::Px(2078 + 855 / 2), Ui::Px(375 / 2)));
        QVERIFY2(WaitFor([this] { return PacedFfmpeg::WrittenSeconds(m_progress) > 0.5; }, 30000),
                 qPrintable(QString::fromLocal8Bit(m_program.readAll())));
    }

    // The run's processes below the program (its watchdog and ffmpeg).
    QList<int> RunProcesses() const { return ProcessChecks::DescendantsOf(int(m_program.processId())); }

    void EndsCleanly(const QList<int>& during)
    {
        QVERIFY(m_program.waitForFinished(20000));
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
        QVERIFY(!during.isEmpty());
        for (int pid : during)
            QVERIFY2(!ProcessChecks::ProcessAlive(pid), "nothing of the run outlives the program");
        // ffmpeg was ended as by its "q": what it wrote is a whole file.
        QVERIFY(Media::Duration(m_output) > 0);
    }

private slots:
    void initTestCase() { m_x = std::make_unique<XDisplay>(); }

    void cleanup()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    void escapeAsksAndNoIsTheDefault()
    {
        StartConverting();
        if (QTest::currentTestFailed())
            return;
        // A click into the log pane makes the window the active one; Esc is Exit.
        QVERIFY(m_x->Click(m_window, Ui::Px(4000), Ui::Px(4000)));
        QVERIFY(m_x->Key("Escape"));
        QString question;
        QVERIFY(WaitFor([&] { return !(question = m_x->FindWindow(QuestionTitle)).isEmpty(); }, 10000));
        // Enter takes the default button: No. The run goes on.
        QVERIFY(m_x->Key("Return"));
        QVERIFY(WaitFor([this] { return m_x->FindWindow(QuestionTitle).isEmpty(); }, 10000));
        const double before = PacedFfmpeg::WrittenSeconds(m_progress);
        QVERIFY2(WaitFor([&] { return PacedFfmpeg::WrittenSeconds(m_progress) > before + 1.0; }, 20000),
                 "ffmpeg goes on writing after No");
        QCOMPARE(m_program.state(), QProcess::Running);
        const QList<int> during = RunProcesses();
        // Asked again, Yes: the run stops and the program ends.
        QVERIFY(m_x->Click(m_window, Ui::Px(4000), Ui::Px(4000)));
        QVERIFY(m_x->Key("Escape"));
        QVERIFY(WaitFor([&] { return !m_x->FindWindow(QuestionTitle).isEmpty(); }, 10000));
        QVERIFY(m_x->Key("y"));
        EndsCleanly(during);
    }

    void terminationNeverAsks()
    {
        StartConverting();
        if (QTest::currentTestFailed())
            return;
        const QList<int> during = RunProcesses();
        QCOMPARE(::kill(pid_t(m_program.processId()), SIGTERM), 0);
        EndsCleanly(during);
        QVERIFY(m_x->FindWindow(QuestionTitle).isEmpty());
    }
};

QTEST_MAIN(TestExitQuestion)
#include "tst_exit_question.moc"
