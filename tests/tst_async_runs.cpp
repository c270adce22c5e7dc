// Runs that never hold the stack: several ConverterRuns at once, each with a watchdog
// of its own, and the two ends of a run that its read loop once got wrong: a killed
// watchdog, and a descendant that keeps the output pipe open after the converter ended.
// Real children, real ffmpeg, the real platform.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

#include "ChildHelper.h"
#include "ConverterRun.h"
#include "Media.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "StatusTexts.h"
#include "TestPaths.h"

using ChildHelper::GroupKiller;
using ChildHelper::HelperCommand;
using ChildHelper::Quoted;

namespace {

// The parent of a process, or -1.
int ParentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : -1;
}

// One run and what it said.
struct Watched {
    ConverterRun run;
    QList<RunResult> results;
    QString output;
    qint64 finishedAt = -1;   // on the test's clock
    Watched(const QElapsedTimer& clock)
    {
        QObject::connect(&run, &ConverterRun::Finished, &run, [this, &clock](const RunResult& result) {
            results << result;
            finishedAt = clock.elapsed();
        });
        QObject::connect(&run, &ConverterRun::OutputAppended, &run, [this](QStringView text) { output += text; });
    }
};

// A conversion by ffmpeg, read in real time (-re), so that it lasts the clip's length.
RunRequest PacedConversion(const QString& input, const QString& output)
{
    RunRequest request;
    request.operation = Operation::Convert;
    request.converterPath = TestPaths::Ffmpeg() + QStringLiteral(" -re");
    request.inputFile = input;
    request.outputFile = output;
    request.audioFragment = QStringLiteral(" -y -acodec mp2 ");
    request.videoFragment = QStringLiteral(" -vcodec mpeg4 ");
    return request;
}

// child_helper as the converter; the request's own arguments go to its "args".
RunRequest HelperConversion(const QString& actions, const QString& output)
{
    RunRequest request;
    request.operation = Operation::Convert;
    request.converterPath = HelperCommand(actions + QStringLiteral(" args"));
    request.inputFile = QStringLiteral("/media/in.avi");
    request.outputFile = output;
    request.audioFragment = QString();
    request.videoFragment = QString();
    return request;
}

int PidIn(const QString& output, const QString& word)
{
    const QRegularExpressionMatch m = QRegularExpression(word + QStringLiteral(" (\\d+)")).match(output);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TstAsyncRuns : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingDesktop> m_desktop;

private slots:
    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        // As the program does at its start.
        m_desktop->AdoptRunOrphans();
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(::getpid()), QList<int>{}, 7000);
        m_desktop.reset();
    }

    void twoRunsAtOnceEachWithItsOwnWatchdog()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        const QString input = Media::MakeClip(dir.path(), QStringLiteral("in.avi"), 4);
        QVERIFY(!input.isEmpty());
        QElapsedTimer clock;
        clock.start();
        Watched a(clock), b(clock);
        const QString outA = dir.filePath(QStringLiteral("a.avi"));
        const QString outB = dir.filePath(QStringLiteral("b.avi"));
        a.run.Start(PacedConversion(input, outA));
        b.run.Start(PacedConversion(input, outB));
        // Both returned at once; both run.
        QVERIFY(a.run.IsRunning() && b.run.IsRunning());
        // Two watchdogs, one ffmpeg under each.
        QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(::getpid()).size(), 2, 5000);
        const QList<int> watchdogs = ProcessChecks::ChildrenOf(::getpid());
        for (int watchdog : watchdogs)
            QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::ChildrenOf(watchdog).size(), 1, 5000);
        const int ffmpegA = ProcessChecks::ChildrenOf(watchdogs[0]).value(0);
        const int ffmpegB = ProcessChecks::ChildrenOf(watchdogs[1]).value(0);
        QVERIFY(ffmpegA != ffmpegB);
        QTest::qWait(1000);
        QVERIFY(a.results.isEmpty() && b.results.isEmpty());

        // Stopping one leaves the other running, to its own end.
        a.run.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(a.results.size(), 1, 10000);
        QCOMPARE(a.results.first().verdict, RunResult::Verdict::Stopped);
        QVERIFY(b.run.IsRunning());
        QVERIFY(b.results.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(b.results.size(), 1, 20000);
        const RunResult& done = b.results.first();
        QVERIFY2(done.Succeeded(), qPrintable(StatusTexts::Ended(done, StatusTexts::Completion::Conversion)));
        QCOMPARE(done.outputSize, QFileInfo(outB).size());
        QVERIFY(Media::Duration(outB) > 3.5);
        // Each collected its own output only.
        QVERIFY(a.output.contains(outA) && !a.output.contains(outB));
        QVERIFY(b.output.contains(outB) && !b.output.contains(outA));
        QCOMPARE(a.results.size(), 1);
    }

    void killedWatchdogEndsTheRun_data()
    {
        QTest::addColumn<QString>("descendant");
        // A setsid daemon holding the output pipe, found by the run's entry.
        QTest::newRow("setsid, holds the pipe") << "holder";
        // "setsid env -i sleep 600 &": no entry of the run, SIGINT ignored, no pipe;
        // it comes to this program as a child it never started.
        QTest::newRow("setsid, environment cleared") << "bare";
    }

    void killedWatchdogEndsTheRun()
    {
        // A converter that started a setsid descendant; its watchdog is killed: this
        // program ends what is left, and says so.
        QFETCH(QString, descendant);
        QTemporaryDir dir;
        QElapsedTimer clock;
        clock.start();
        Watched w(clock);
        w.run.Start(HelperConversion(QStringLiteral("ids %1 600 silent 600").arg(descendant), dir.filePath("out.avi")));
        QTRY_VERIFY_WITH_TIMEOUT(PidIn(w.output, descendant) > 0, 5000);
        const int child = PidIn(w.output, "pid");
        const int holder = PidIn(w.output, descendant);
        GroupKiller killer{child};
        GroupKiller holderKiller{holder};
        QVERIFY(child > 0);
        const int watchdog = ParentOf(child);
        QVERIFY(ProcessChecks::ChildrenOf(::getpid()).contains(watchdog));
        QCOMPARE(::kill(watchdog, SIGKILL), 0);
        const qint64 killedAt = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(w.results.size(), 1, 8000);
        QVERIFY2(w.finishedAt - killedAt <= 6000, qPrintable(QString::number(w.finishedAt - killedAt)));
        // Nothing of the run is left: the converter, the daemon, no zombie.
        QVERIFY(!ProcessChecks::ProcessGroupAlive(child));
        QVERIFY(!ProcessChecks::ProcessAlive(holder));
        QCOMPARE(ProcessChecks::ChildrenOf(::getpid()), QList<int>{});
        const RunResult& result = w.results.first();
        QCOMPARE(result.verdict, RunResult::Verdict::Failed);
        QVERIFY(result.supervisorLost);
        QVERIFY(StatusTexts::Ended(result, StatusTexts::Completion::Conversion)
                    .contains(QRegularExpression("^Clip conversion failed after  :\\d+ seconds \\(the run's supervisor "
                                                 "ended\\)$")));
    }

    void killedWatchdogOfAnFfmpegRun_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }

    void killedWatchdogOfAnFfmpegRun()
    {
        // A conversion whose watchdog is killed: this program ends what is left with
        // one SIGINT (a second makes ffmpeg abandon its trailer), after a SIGCONT that
        // lets a paused ffmpeg act on it rather than meet the SIGKILL after the grace:
        // the MP4 gets its trailer either way.
        QFETCH(bool, paused);
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        const QString input = Media::MakeClip(dir.path(), "in.mp4", 8.0);
        QVERIFY(!input.isEmpty());
        const QString output = dir.filePath("out.mp4");
        RunRequest request = PacedConversion(input, output);
        request.audioFragment = QStringLiteral(" -y -acodec aac ");
        request.videoFragment = QStringLiteral(" -vcodec libx264 -preset ultrafast ");
        QElapsedTimer clock;
        clock.start();
        Watched w(clock);
        w.run.Start(request);
        QTRY_VERIFY_WITH_TIMEOUT(w.output.contains("time=00:00:02"), 15000);
        const QList<int> watchdogs = ProcessChecks::ChildrenOf(::getpid());
        QCOMPARE(watchdogs.size(), qsizetype(1));
        const QList<int> children = ProcessChecks::ChildrenOf(watchdogs[0]);
        QCOMPARE(children.size(), qsizetype(1));
        GroupKiller killer{children[0]};
        if (paused) {
            w.run.SetPaused(true);
            QVERIFY(w.run.IsPaused());
            QTRY_COMPARE_WITH_TIMEOUT(ProcessChecks::State(children[0]), 'T', 5000);
        }
        QCOMPARE(::kill(watchdogs[0], SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.results.size(), 1, 10000);
        QVERIFY(w.results.first().supervisorLost);
        QVERIFY(!ProcessChecks::ProcessGroupAlive(children[0]));
        QString why;
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), {"-v", "error", "-i", output, "-f", "null", "-"}, &why), 0);
        QVERIFY2(why.trimmed().isEmpty(), qPrintable(why));
        QCOMPARE(Media::CodecName(output), QStringLiteral("h264"));
    }

    void descendantHoldingThePipeDoesNotHoldTheRun()
    {
        // The converter writes its output and exits 0 after starting a process of its
        // own session that keeps stdout: the run ends with the converter, and that
        // process goes as after Stop.
        QTemporaryDir dir;
        const QString output = dir.filePath("out.avi");
        QElapsedTimer clock;
        clock.start();
        Watched w(clock);
        w.run.Start(HelperConversion(QStringLiteral("ids holder 600 partial ") + Quoted(output) + " text done",
                                     output));
        QTRY_COMPARE_WITH_TIMEOUT(w.results.size(), 1, 10000);
        const int child = PidIn(w.output, "pid");
        const int holder = PidIn(w.output, "holder");
        GroupKiller holderKiller{holder};
        QVERIFY(holder > 0);
        // The converter's end is about when it printed its last line; the run ended
        // well within 2 s of it, not at Stop or the holder's 600 s.
        QVERIFY2(w.finishedAt < 2000 + 1000, qPrintable(QString::number(w.finishedAt)));
        const RunResult& result = w.results.first();
        QVERIFY2(result.Succeeded(), qPrintable(StatusTexts::Ended(result, StatusTexts::Completion::Conversion)));
        QVERIFY(w.output.contains("done"));
        QVERIFY(!ProcessChecks::ProcessGroupAlive(child));
        QVERIFY2(ProcessChecks::WaitGroupGone(holder, 2000), "the holder outlived the run");
    }
};

QTEST_GUILESS_MAIN(TstAsyncRuns)
#include "tst_async_runs.moc"
