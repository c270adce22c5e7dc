// The converter row's execution with real children: command line assembly, the
// events of a run, widening, stopping, refusal of a second run, and real ffmpeg
// on media generated here.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

#include "AppState.h"
#include "Audiocontrol.h"
#include "Converter.h"
#include "DOSOutputs.h"
#include "Desktop.h"
#include "ChildHelper.h"
#include "ConverterRig.h"
#include "Media.h"
#include "MediaFile.h"
#include "ProcessChecks.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "VideoControl.h"

namespace {

const QString Separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");
const QString AudioFragment = QStringLiteral(" -y -ac 2 -vol 256 -ab 64k -ar 44100 -acodec mp2 ");
const QString VideoFragment = QStringLiteral(" -s 320x240 -vcodec mpeg4 -r 25 -aspect 4:3 ");

QString Helper()
{
    return TestPaths::Helper(QStringLiteral("child_helper"));
}

// child_helper's "write N" bytes.
QString Pattern(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

int GroupFrom(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("pgid (\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QList<int> OurChildren()
{
    return ProcessChecks::ChildrenOf(int(QCoreApplication::applicationPid()));
}

using ChildHelper::GroupKiller;

using ConverterRig::Event;
using Rig = ConverterRig::Rig;

} // namespace

class TestConverterExec : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void commandLines_data();
    void commandLines();
    void negativeDurationAddsNoLimit();
    void converterPathWithBlankStaysOneProgram();
    void fileNamesStayOneArgument_data();
    void fileNamesStayOneArgument();

    void chunksAndProgress();
    void widening_data();
    void widening();
    void twoRunsInARow();
    void boundedTail();
    void otherCodes_data();
    void otherCodes();
    void programNotFound_data();
    void programNotFound();
    void failuresInExecute_data();
    void failuresInExecute();
    void missingPartners();

    void stopDuringRun_data();
    void stopDuringRun();
    void stopBeforeChildStarts();
    void stopWhileIdleDropsRunner();
    void secondExecuteRefused();
    void destroyedDuringRun();

    void ffmpegConvert_data();
    void ffmpegConvert();
    void ffmpegCopyClip();
    void ffmpegInformation_data();
    void ffmpegInformation();
    void ffmpegHostileNames();
    void ffmpegStop();

private:
    QString m_ffmpeg;
};

void TestConverterExec::initTestCase()
{
    QVERIFY(QFileInfo(Helper()).isExecutable());
    // The helper's path goes unquoted in front of its actions.
    QVERIFY(!Helper().contains(u' '));
    m_ffmpeg = TestPaths::Program("ffmpeg");
}

// ---- the command lines ----------------------------------------------------------

void TestConverterExec::commandLines_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString ff = "/usr/bin/ffmpeg";
    const QString in = "\"/media/in.avi\"";
    const QString out = "\"/media/out.avi\"";
    QTest::newRow("0 no limits") << 0 << "Full" << "Full" << "/media/in.avi" << ff
                                 << ff + " -i " + in + " " + AudioFragment + VideoFragment + " " + out;
    QTest::newRow("0 start 95 duration 30")
        << 0 << "95" << "30" << "/media/in.avi" << ff
        << ff + " -i " + in + " " + " -ss 95  -t 30 " + AudioFragment + VideoFragment + " " + out;
    QTest::newRow("0 start 0") << 0 << "0" << "Full" << "/media/in.avi" << ff
                               << ff + " -i " + in + "  -ss 0 " + AudioFragment + VideoFragment + " " + out;
    QTest::newRow("0 duration 0") << 0 << "10" << "0" << "/media/in.avi" << ff
                                  << ff + " -i " + in + "  -ss 10 " + AudioFragment + VideoFragment + " " + out;
    QTest::newRow("0 only a duration") << 0 << "Full" << "30" << "/media/in.avi" << ff
                                       << ff + " -i " + in + "  -t 30 " + AudioFragment + VideoFragment + " " + out;
    QTest::newRow("2 copy") << 2 << "1" << "2" << "/media/in.avi" << ff
                            << ff + " -i " + in + "  -ss 1  -t 2  -vcodec copy -acodec copy " + out;
    QTest::newRow("2 copy no limits") << 2 << "Full" << "Full" << "/media/in.avi" << ff
                                      << ff + " -i " + in + "  -vcodec copy -acodec copy " + out;
    QTest::newRow("3 input") << 3 << "95" << "30" << "/media/in.avi" << ff << ff + " -i " + in;
    QTest::newRow("4 output") << 4 << "95" << "30" << "/media/in.avi" << ff << ff + " -i " + out;
    QTest::newRow("1") << 1 << "Full" << "Full" << "/media/in.avi" << ff << "";
    QTest::newRow("5") << 5 << "Full" << "Full" << "/media/in.avi" << ff << "";
    QTest::newRow("-1") << -1 << "Full" << "Full" << "/media/in.avi" << ff << "";
    QTest::newRow("quote doubled") << 3 << "Full" << "Full" << "/media/a\"b.avi" << ff
                                   << ff + " -i \"/media/a\"\"b.avi\"";
    QTest::newRow("empty converter path") << 3 << "Full" << "Full" << "/media/in.avi" << "" << " -i " + in;
    QTest::newRow("converter path with options stays unquoted")
        << 3 << "Full" << "Full" << "/media/in.avi" << "/usr/bin/ffmpeg -threads 1"
        << "/usr/bin/ffmpeg -threads 1 -i " + in;
}

void TestConverterExec::commandLines()
{
    QFETCH(int, code);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(QString, input);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Rig rig;
    AppState::ConverterPath() = path;
    rig.input->setFileName(input);
    rig.converter->setConvertStart(start);
    rig.converter->setConvertDuration(duration);
    QCOMPARE(rig.converter->BuildCommandLine(qint16(code)), expected);
}

void TestConverterExec::negativeDurationAddsNoLimit()
{
    Rig rig;
    AppState::ConverterPath() = "ffmpeg";
    rig.converter->setConvertStart("100");
    rig.converter->findChild<QComboBox*>("CmbClipEndMin")->setEditText("1");
    rig.converter->findChild<QComboBox*>("CmbClipEndSec")->setEditText("0");
    QCOMPARE(rig.converter->ConvertDuration(), QString("-40"));
    QCOMPARE(rig.converter->BuildCommandLine(2),
             QString("ffmpeg -i \"/media/in.avi\"  -ss 100  -vcodec copy -acodec copy \"/media/out.avi\""));
}

void TestConverterExec::converterPathWithBlankStaysOneProgram()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("my tools"));
    const QString program = dir.filePath("my tools/conv");
    QVERIFY(QFile::copy(Helper(), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    Rig rig;
    AppState::ConverterPath() = program;
    const QStringList args = Platform::SplitCommandLine(rig.converter->BuildCommandLine(3));
    QCOMPARE(args, QStringList({program, "-i", "/media/in.avi"}));
    // And it really runs: the helper rejects "-i" as an action on its stderr.
    rig.converter->Execute(3);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(rig.converter->CollectedOutput().contains("unknown action -i"),
             qPrintable(rig.converter->CollectedOutput()));
}

void TestConverterExec::fileNamesStayOneArgument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("double quote") << "a\"b.avi";
    QTest::newRow("leading quote") << "\"lead.avi";
    QTest::newRow("trailing quote") << "trail\".avi";
    QTest::newRow("doubled quotes") << "\"\"x\"\".avi";
    QTest::newRow("only a quote") << "\"";
    QTest::newRow("blanks") << "with  two blanks .avi";
    QTest::newRow("tab") << "tab\there.avi";
    QTest::newRow("dollar and semicolon") << "$HOME; rm -rf x.avi";
    QTest::newRow("command substitution") << "$(touch pwned) `touch pwned2`.avi";
    QTest::newRow("shell operators") << "a & b | c > d < e.avi";
    QTest::newRow("backslash before quote") << "a\\\"b\\.avi";
    QTest::newRow("other scripts") << QString::fromUtf8("видео 视频 🎬.avi");
}

void TestConverterExec::fileNamesStayOneArgument()
{
    QFETCH(QString, name);
    Rig rig;
    const QString in = "/media/in " + name;
    const QString out = "/media/out " + name;
    rig.input->setFileName(in);
    rig.output->setFileName(out);
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    const QStringList options = {"-y", "-ac", "2", "-vol", "256", "-ab", "64k", "-ar", "44100", "-acodec", "mp2",
                                 "-s", "320x240", "-vcodec", "mpeg4", "-r", "25", "-aspect", "4:3"};
    AppState::ConverterPath() = "ffmpeg";
    QCOMPARE(Platform::SplitCommandLine(rig.converter->BuildCommandLine(0)),
             QStringList({"ffmpeg", "-i", in}) + options + QStringList{out});

    // A real child sees the same arguments.
    rig.RunHelper("args", 0);
    QStringList seen;
    const QStringList lines = rig.converter->CollectedOutput().split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.startsWith(u'['))
            seen << line.mid(1, line.size() - 2);
    QCOMPARE(seen, QStringList({"-i", in}) + options + QStringList{out});
    QCOMPARE(lines.value(0), QString("argc %1").arg(options.size() + 3));
    QVERIFY(rig.desktop.messages.isEmpty());
}

// ---- events of a run ---------------------------------------------------------------

void TestConverterExec::chunksAndProgress()
{
    Rig rig;
    rig.RunHelper("write 600 exit 0", 3);

    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 3);
    QCOMPARE(rig.events.first().executionType, qint16(3));
    const QList<Event> progress = rig.Of("progress");
    // At least 256 + 256 + 88, then the last, empty read.
    QVERIFY2(progress.size() >= 4, qPrintable(QString::number(progress.size())));
    QString previous;
    for (const Event& e : progress) {
        QVERIFY(e.text.startsWith(previous));
        QVERIFY(e.text.size() - previous.size() <= 256);
        QCOMPARE(e.executionType, qint16(3));
        previous = e.text;
    }
    // The last read is empty: one more Progress with the text unchanged.
    QCOMPARE(progress.last().text, progress.at(progress.size() - 2).text);
    QCOMPARE(progress.last().text, Pattern(600));
    QCOMPARE(rig.converter->CollectedOutput(), Pattern(600));
    QCOMPARE(rig.Of("converted").value(0).text, Pattern(600) + Separator);
    QCOMPARE(rig.Of("converted").value(0).executionType, qint16(3));
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY(OurChildren().isEmpty());
}

void TestConverterExec::widening_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("collected");
    QTest::newRow("lone cr") << "text a\\rb" << "a\r\nb";
    // Every "\r" becomes "\r\n", also the one of a "\r\n" already there.
    QTest::newRow("cr lf") << "text a\\r\\nb" << "a\r\n\nb";
    QTest::newRow("cr at the end") << "text 10%\\r" << "10%\r\n";
    QTest::newRow("several") << "text \\r\\r\\rx" << "\r\n\r\n\r\nx";
    QTest::newRow("line feed alone") << "text a\\nb" << "a\nb";
    QTest::newRow("cr, then lf in the next chunk") << "text x\\r sleep 0.3 text \\ny" << "x\r\n\ny";
    QTest::newRow("stderr joined") << "text out\\r err err\\r" << "out\r\nerr\r\n";
    QTest::newRow("character split across reads")
        << "split-utf8" << QString(255, u'a') + QString::fromUtf8("\u20ac|end\n");
}

void TestConverterExec::widening()
{
    QFETCH(QString, actions);
    QFETCH(QString, collected);
    Rig rig;
    rig.RunHelper(actions + " exit 0");
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.converter->CollectedOutput(), collected);
    QCOMPARE(rig.Of("converted").value(0).text, collected + Separator);
    QVERIFY(rig.desktop.messages.isEmpty());
}

void TestConverterExec::twoRunsInARow()
{
    Rig rig;
    rig.RunHelper("text first\\n exit 0");
    QCOMPARE(rig.Of("converted").value(0).text, "first\n" + Separator);
    rig.events.clear();
    rig.RunHelper("text second\\r exit 0", 4);
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 4);
    const QList<Event> progress = rig.Of("progress");
    // Every text of the second run begins with all of the first, without its separator.
    for (const Event& e : progress) {
        QVERIFY(e.text.startsWith("first\n"));
        QVERIFY(!e.text.contains(u'='));
    }
    QCOMPARE(progress.last().text, QString("first\nsecond\r\n"));
    QCOMPARE(rig.converter->RunStart(), qsizetype(6));
    QCOMPARE(rig.Of("converted").value(0).text, "first\nsecond\r\n" + Separator);
}

void TestConverterExec::boundedTail()
{
    const QString unit = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+";
    // Past the bound once, by less than what a drop frees: exactly one drop.
    const qint64 total = Converter::MaxCollected + (Converter::MaxCollected - Converter::KeptAfterDrop) / 2;
    Rig rig;
    rig.keepProgressText = false;
    qsizetype largest = 0;
    int drops = 0;
    qsizetype previous = 0;
    rig.onProgress = [&](const QString& text) {
        largest = qMax(largest, text.size());
        if (text.size() < previous)
            ++drops;
        previous = text.size();
    };
    rig.RunHelper(QStringLiteral("flood-noline %1 exit 0").arg(total));

    const QString& kept = rig.converter->CollectedOutput();
    QVERIFY(largest <= Converter::MaxCollected);
    // Dropped rarely, in one large step, not per chunk.
    QCOMPARE(drops, 1);
    QVERIFY(kept.size() >= Converter::KeptAfterDrop);
    QCOMPARE(kept.size() + rig.converter->DroppedCount(), total);
    QCOMPARE(rig.converter->RunStart(), qsizetype(0));
    // The kept text is exactly the newest part of what the child wrote.
    QString expected;
    expected.reserve(kept.size());
    for (qint64 i = rig.converter->DroppedCount(); i < total; ++i)
        expected += unit.at(i % unit.size());
    QVERIFY(kept == expected);
    QVERIFY(rig.Of("converted").value(0).text == expected + Separator);
}

void TestConverterExec::otherCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("1") << 1;
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
}

void TestConverterExec::otherCodes()
{
    QFETCH(int, code);
    Rig rig;
    rig.RunHelper("text earlier\\n exit 0");
    rig.events.clear();
    rig.converter->Execute(qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "message", "converted"}));
    QCOMPARE(rig.events.at(0).code, code);
    QCOMPARE(rig.events.at(1).text, QString("Command Line empty"));
    QCOMPARE(rig.events.at(1).code, 1);
    // The previous collection plus the separator.
    QCOMPARE(rig.events.at(2).text, "earlier\n" + Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
}

void TestConverterExec::programNotFound_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("empty path, convert") << "" << 0;
    QTest::newRow("empty path, copy") << "" << 2;
    QTest::newRow("empty path, input") << "" << 3;
    QTest::newRow("empty path, output") << "" << 4;
    QTest::newRow("missing program") << "/nonexistent/ffmpeg" << 0;
}

void TestConverterExec::programNotFound()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    Rig rig;
    AppState::ConverterPath() = path;
    rig.converter->Execute(qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "message", "converted"}));
    QCOMPARE(rig.events.at(1).text, QString("File or command not found"));
    QCOMPARE(rig.events.at(1).code, 1);
    QCOMPARE(rig.events.at(2).text, Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(OurChildren().isEmpty());
}

void TestConverterExec::failuresInExecute_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("box2");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("start beyond every number") << "cmbStart" << "1e400" << "" << "" << 0
                                               << "Overflow - Converter - 6";
    QTest::newRow("start beyond every number, information") << "cmbStart" << "1e400" << "" << "" << 3
                                                            << "Overflow - Converter - 6";
    QTest::newRow("end beyond every number") << "CmbClipEndSec" << "1e400" << "" << "" << 2
                                             << "Overflow - Converter - 6";
    QTest::newRow("start not a number") << "CmbStartMin" << "-1e400" << "cmbStart" << "1e400" << 0
                                        << "Type mismatch - Converter - 13";
}

void TestConverterExec::failuresInExecute()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, box2);
    QFETCH(QString, text2);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    Rig rig;
    rig.RunHelper("exit 0");
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    rig.events.clear();

    rig.converter->findChild<QComboBox*>(box)->setEditText(text);
    if (!box2.isEmpty())
        rig.converter->findChild<QComboBox*>(box2)->setEditText(text2);
    rig.RunHelper("touch " + marker + " exit 0", qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"message"}));
    QCOMPARE(rig.events.size(), 1);
    QCOMPARE(rig.events.value(0).text, message);
    QCOMPARE(rig.events.value(0).code, 0);   // no icon
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
    QVERIFY(!QFile::exists(marker));

    // Nothing is left stuck: with sound boxes the next run goes ahead.
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    rig.events.clear();
    rig.RunHelper("touch " + marker + " exit 0", qint16(code));
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QVERIFY(QFile::exists(marker));
}

void TestConverterExec::missingPartners()
{
    RecordingDesktop desktop;
    AppState::ConverterPath() = Helper();
    Converter c;
    int events = 0;
    connect(&c, &Converter::StartOperation, &c, [&] { ++events; });
    connect(&c, &Converter::Converted, &c, [&] { ++events; });
    c.Execute(0);
    QCOMPARE(events, 0);
    QCOMPARE(desktop.messages.size(), 1);
    QCOMPARE(desktop.messages.first().text, QString("Object variable or With block variable not set - Converter - 91"));
    QCOMPARE(desktop.messages.first().icon, Platform::MessageIcon::None);
    QCOMPARE(c.ExecutionType(), qint16(0));
    QVERIFY(!c.IsRunning());
}

// ---- stopping and refusing ------------------------------------------------------------

void TestConverterExec::stopDuringRun_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("fromTimer");
    QTest::newRow("chatty, stopped from a progress handler")
        << "ids grandchild 30 flood 4000000000" << false;
    QTest::newRow("silent, stopped while waiting") << "ids grandchild 30 silent 30" << true;
    QTest::newRow("silent, ignoring SIGTERM") << "ignore-term ids grandchild 30 silent 30" << true;
}

void TestConverterExec::stopDuringRun()
{
    QFETCH(QString, actions);
    QFETCH(bool, fromTimer);
    Rig rig;
    GroupKiller killer;
    QElapsedTimer sinceStop;
    int progressAtStop = -1;
    auto stop = [&] {
        progressAtStop = int(rig.Of("progress").size());
        sinceStop.start();
        rig.converter->StopConvert();
    };
    rig.onProgress = [&](const QString& text) {
        if (killer.pgid < 0 && GroupFrom(text) > 0) {
            killer.pgid = GroupFrom(text);
            if (fromTimer)
                QTimer::singleShot(200, rig.converter.data(), stop);
        }
        if (!fromTimer && progressAtStop < 0 && rig.Of("progress").size() >= 50)
            stop();
    };
    rig.RunHelper(actions + " exit 0", 0);

    QVERIFY(sinceStop.isValid());
    QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(killer.pgid > 0);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(killer.pgid));
    QVERIFY(OurChildren().isEmpty());
    // No chunk after the stop; the run ends as usual.
    QCOMPARE(int(rig.Of("progress").size()), progressAtStop);
    QCOMPARE(rig.events.last().kind, QString("converted"));
    QCOMPARE(rig.events.last().text, rig.converter->CollectedOutput() + Separator);
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(rig.desktop.messages.isEmpty());
    // The dropped runner is gone once its run returned; the next run gets a new one.
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.events.clear();
    rig.onProgress = nullptr;
    rig.RunHelper("text again exit 0");
    QVERIFY(rig.converter->CollectedOutput().endsWith("again"));
}

void TestConverterExec::stopBeforeChildStarts()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("started");
    Rig rig;
    // Pending before Execute, so it runs in Execute's first yield.
    QTimer::singleShot(0, rig.converter.data(), [&] { rig.converter->StopConvert(); });
    rig.RunHelper("touch " + marker + " text x exit 0", 0);
    QCOMPARE(rig.Kinds(), QStringList({"start", "converted"}));
    QCOMPARE(rig.events.last().text, Separator);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));

    rig.events.clear();
    rig.RunHelper("touch " + marker + " text x exit 0", 0);
    QVERIFY(QFile::exists(marker));
    QCOMPARE(rig.Of("converted").value(0).text, "x" + Separator);
}

void TestConverterExec::stopWhileIdleDropsRunner()
{
    Rig rig;
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.converter->StopConvert();
    rig.RunHelper("text one exit 0");
    QCOMPARE(rig.converter->findChildren<DOSOutputs*>().size(), 1);
    QPointer<DOSOutputs> first = rig.converter->findChild<DOSOutputs*>();
    rig.converter->StopConvert();
    QVERIFY(first.isNull());
    QVERIFY(rig.converter->findChildren<DOSOutputs*>().isEmpty());
    rig.RunHelper("text two exit 0");
    QCOMPARE(rig.converter->findChildren<DOSOutputs*>().size(), 1);
    QCOMPARE(rig.converter->CollectedOutput(), QString("onetwo"));
}

void TestConverterExec::secondExecuteRefused()
{
    Rig rig;
    GroupKiller killer;
    QList<int> childrenBefore;
    QList<int> childrenAfter;
    bool runningInside = false;
    qint16 typeAfterRefusal = 0;
    rig.onProgress = [&](const QString& text) {
        if (killer.pgid > 0 || GroupFrom(text) < 0)
            return;
        killer.pgid = GroupFrom(text);
        runningInside = rig.converter->IsRunning();
        childrenBefore = OurChildren();
        rig.converter->Execute(0);
        rig.converter->Execute(3);
        typeAfterRefusal = rig.converter->ExecutionType();
        childrenAfter = OurChildren();
    };
    // Also one that arrives in the yield before the child starts.
    QTimer::singleShot(0, rig.converter.data(), [&] { rig.converter->Execute(2); });
    rig.RunHelper("ids text one\\n silent 0.3 text two\\n exit 0", 4);

    QVERIFY(runningInside);
    QCOMPARE(typeAfterRefusal, qint16(4));
    // No second child was started.
    QVERIFY(childrenBefore.contains(killer.pgid));
    QCOMPARE(childrenAfter, childrenBefore);
    QCOMPARE(rig.Of("start").size(), 1);
    QCOMPARE(rig.Of("start").first().code, 4);
    QCOMPARE(rig.Of("converted").size(), 1);
    QCOMPARE(rig.events.last().kind, QString("converted"));
    // The running operation went on to its end.
    QVERIFY(rig.converter->CollectedOutput().endsWith("one\ntwo\n"));
    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.converter->ExecutionType(), qint16(-1));
    QVERIFY(!rig.converter->IsRunning());
}

void TestConverterExec::destroyedDuringRun()
{
    Rig rig;
    GroupKiller killer;
    QElapsedTimer sinceDelete;
    rig.onProgress = [&](const QString& text) {
        if (killer.pgid < 0 && GroupFrom(text) > 0) {
            killer.pgid = GroupFrom(text);
            QTimer::singleShot(200, &rig.window, [&] {
                sinceDelete.start();
                delete rig.converter.data();
            });
        }
    };
    rig.RunHelper("ids grandchild 30 silent 30 exit 0", 0);
    QVERIFY(rig.converter.isNull());
    QVERIFY(sinceDelete.isValid());
    QVERIFY2(sinceDelete.elapsed() < 1000, qPrintable(QString::number(sinceDelete.elapsed())));
    QVERIFY(killer.pgid > 0);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(killer.pgid));
    QVERIFY(OurChildren().isEmpty());
    QVERIFY(rig.Of("converted").isEmpty());
    QVERIFY(rig.desktop.messages.isEmpty());
}

// ---- real ffmpeg ---------------------------------------------------------------------

void TestConverterExec::ffmpegConvert_data()
{
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("videoFormat");
    QTest::addColumn<QString>("audioFormat");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::newRow("avi mpeg4 mp2") << "out.avi" << "320x240" << "mpeg4" << "mp2" << "mpeg4" << "mp2";
    QTest::newRow("mkv libx264 aac") << "out.mkv" << "176x144" << "libx264" << "aac" << "h264" << "aac";
}

void TestConverterExec::ffmpegConvert()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(QString, outName);
    QFETCH(QString, size);
    QFETCH(QString, videoFormat);
    QFETCH(QString, audioFormat);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 2, "640x480");
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.video->setQuality(size);
    rig.video->setFormat(videoFormat);
    rig.audio->setFormat(audioFormat);
    rig.converter->setConvertStart("Full");
    rig.converter->setConvertDuration("Full");
    rig.converter->Execute();

    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 0);
    const QString log = rig.events.last().text;
    QVERIFY(log.contains("Input #0"));
    QVERIFY2(log.contains("Output #0"), qPrintable(log.right(2000)));
    QCOMPARE(Media::CodecName(out, "v"), videoCodec);
    const QStringList wh = size.split(u'x');
    QCOMPARE(Media::FrameSize(out), QSize(wh.at(0).toInt(), wh.at(1).toInt()));
    QCOMPARE(Media::CodecName(out, "a"), audioCodec);
    QCOMPARE(Media::StreamEntry(out, "a", "sample_rate"), QString("44100"));
    QCOMPARE(Media::StreamEntry(out, "a", "channels"), QString("2"));
    QVERIFY(qAbs(Media::Duration(out) - 2.0) < 0.5);
}

void TestConverterExec::ffmpegCopyClip()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 6);
    QVERIFY(!in.isEmpty());
    QVERIFY(Media::Duration(in) > 5.5);
    const QString out = dir.filePath("clip.avi");
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->setConvertStart("1");
    rig.converter->setConvertDuration("2");
    rig.converter->Execute(2);
    QVERIFY(rig.desktop.messages.isEmpty());
    // A copy ends with Converted too; Copied is never raised.
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    QCOMPARE(rig.events.first().code, 2);
    const double length = Media::Duration(out);
    QVERIFY2(qAbs(length - 2.0) < 0.5, qPrintable(QString::number(length)));
    // Streams copied as they are.
    QCOMPARE(Media::CodecName(out, "v"), Media::CodecName(in, "v"));
    QCOMPARE(Media::FrameSize(out), QSize(320, 240));
}

void TestConverterExec::ffmpegInformation_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("3 input") << 3;
    QTest::newRow("4 output") << 4;
}

void TestConverterExec::ffmpegInformation()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 1);
    const QString out = Media::MakeClip(dir.path(), "out.mkv", 1, "176x144", false);
    QVERIFY(!in.isEmpty() && !out.isEmpty());
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->Execute(qint16(code));
    QVERIFY(rig.desktop.messages.isEmpty());
    QCOMPARE(rig.Kinds(), QStringList({"start", "progress", "converted"}));
    const QString log = rig.events.last().text;
    const QString described = code == 3 ? in : out;
    QVERIFY2(log.contains("Input #0, " + QString(code == 3 ? "avi" : "matroska,webm") + ", from '" + described + "'"),
             qPrintable(log));
    QVERIFY(log.contains(code == 3 ? "320x240" : "176x144"));
    QVERIFY(log.endsWith(Separator));
    // Asking changes no file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestConverterExec::ffmpegHostileNames()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString inName = "in \"q\" $(touch pwned); `touch pwned2` & x.avi";
    const QString outName = "out 'single' \"\"double\"\" $HOME | y.avi";
    const QString in = Media::MakeClip(dir.path(), inName, 1);
    QVERIFY(!in.isEmpty());
    const QString out = dir.filePath(outName);
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, out);
    rig.converter->Execute(0);
    QVERIFY(rig.desktop.messages.isEmpty());
    QVERIFY2(QFile::exists(out), qPrintable(rig.converter->CollectedOutput().right(1500)));
    QCOMPARE(Media::CodecName(out, "v"), QString("mpeg4"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({inName, outName}));
    QVERIFY(!QFile::exists("pwned") && !QFile::exists("pwned2"));

    rig.converter->Execute(3);
    QVERIFY(rig.events.last().text.contains("from '" + in + "'"));
}

void TestConverterExec::ffmpegStop()
{
    if (m_ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    QTemporaryDir dir;
    const QString in = Media::MakeClip(dir.path(), "in.avi", 20);
    QVERIFY(!in.isEmpty());
    Rig rig;
    rig.UseFfmpeg(m_ffmpeg, in, dir.filePath("big.avi"));
    rig.video->setQuality("1280x960");
    QList<int> leaders;
    QElapsedTimer sinceStop;
    rig.onProgress = [&](const QString& text) {
        if (!sinceStop.isValid() && text.contains("Output #0")) {
            // The running ffmpeg, which leads a process group of its own.
            for (int pid : OurChildren()) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ffmpeg"
                    && ProcessChecks::GroupMembers(pid).contains(pid))
                    leaders << pid;
            }
            sinceStop.start();
            rig.converter->StopConvert();
        }
    };
    rig.converter->Execute(0);
    QVERIFY(sinceStop.isValid());
    QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
    QCOMPARE(leaders.size(), 1);
    QVERIFY(!ProcessChecks::ProcessGroupAlive(leaders.first()));
    QVERIFY(OurChildren().isEmpty());
    QCOMPARE(rig.events.last().kind, QString("converted"));
    // Stopped before it got far: nowhere near the 20 s of the input.
    QVERIFY(!rig.converter->CollectedOutput().contains("Lsize="));
}

QTEST_MAIN(TestConverterExec)
#include "tst_converter_exec.moc"
