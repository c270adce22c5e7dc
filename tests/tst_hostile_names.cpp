// File names that a shell, a naive splitter or a narrow code page would mangle, taken
// through a real ffmpeg conversion and a restart: exactly that input is read, exactly
// that output is written, nothing else appears or changes, and the settings and the
// clip list bring the names back intact.

#include <QPushButton>
#include <QtTest>

#include "AppState.h"
#include "ClipMenu.h"
#include "ClipNames.h"
#include "Converter.h"
#include "Media.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "ModStart.h"
#include "ReliabilityKit.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// The option rows of every conversion here: small, fast, and unlike the input.
const QStringList Options = {"176*144", "mpeg4", "10", "4:3", "1", "64", "22050", "mp2"};

QString Repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Every name that a shell would run something for; none of them may appear.
const QStringList Canaries = {"pwned",      "pwned_dollar", "pwned_out",  "pwned_tick", "pwned_tick2",
                              "pwned_semi", "pwned_amp",    "pwned_pipe", "pwned_all"};

} // namespace

class HostileNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void convertsAndRestores_data();
    void convertsAndRestores();
    void cleanup();

private:
    QString m_ffmpeg;
    QString m_startFolder;
};

void HostileNames::initTestCase()
{
    m_ffmpeg = TestPaths::Program("ffmpeg");
    if (m_ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
        QSKIP("ffmpeg and ffprobe are needed");
    m_startFolder = QDir::currentPath();
}

void HostileNames::cleanup()
{
    ResetProcess();
    QDir::setCurrent(m_startFolder);
}

void HostileNames::convertsAndRestores_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    QTest::newRow("blanks") << "two  blanks .mp4" << " out  blanks .mkv";
    QTest::newRow("double quotes") << "say \"cheese\".mp4" << "out \"\" \"quoted.mkv";
    QTest::newRow("$(...)") << "$(touch pwned_dollar).mp4" << "$(touch pwned_out) ${HOME}.mkv";
    QTest::newRow("backticks") << "`touch pwned_tick`.mp4" << "out `touch pwned_tick2`.mkv";
    QTest::newRow(";") << "a; touch pwned_semi;.mp4" << "out;touch pwned;.mkv";
    QTest::newRow("&") << "a & touch pwned_amp &.mp4" << "out && touch pwned.mkv";
    QTest::newRow("|") << "a | touch pwned_pipe.mp4" << "out || touch pwned.mkv";
    QTest::newRow("newline") << "line one\nline two.mp4" << "out\ntouch pwned\n.mkv";
    QTest::newRow("tab and backslashes") << "tab\there \\n \\\\.mp4" << "out\\t 'single'.mkv";
    QTest::newRow("Chinese") << "视频 文件.mp4" << "输出 文件.mkv";
    QTest::newRow("emoji") << "clip 🎬🍿.mp4" << "out 🎞️ 👍🏽.mkv";
    // 255 bytes of UTF-8 each, the longest name the file system takes.
    QTest::newRow("255 bytes of Chinese") << Repeated("中", 83) + "ab.mp4" << Repeated("文", 83) + "cd.mkv";
    QTest::newRow("255 bytes of emoji") << Repeated("🎬", 62) + "abc.mp4" << Repeated("🍿", 62) + "xyz.mkv";
    QTest::newRow("255 bytes of ASCII") << QString(251, u'a') + ".mp4" << QString(251, u'b') + ".mkv";
    QTest::newRow("all at once") << "\"; $(touch pwned_all) `touch pwned` | & 中🎬\n.mp4"
                                 << "\"\" ; | & $(touch pwned) 文🍿.mkv";
}

void HostileNames::convertsAndRestores()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QVERIFY(input.toUtf8().size() <= 255 && output.toUtf8().size() <= 255);
    if (QByteArray(QTest::currentDataTag()).startsWith("255"))
        QCOMPARE(input.toUtf8().size(), 255);

    Folder program;
    Folder media;
    QVERIFY(program.CopyChoices());
    QVERIFY(program.Write("ConverterSettings.ini", OptionLines(m_ffmpeg)));
    QVERIFY(media.Write("canary.txt", "a canary: nothing may touch it\n"));
    const QString in = Media::MakeClip(media.Path(), input, 1.0, "160x120");
    QVERIFY2(!in.isEmpty(), "ffmpeg could not make the input");
    const QString out = media.File(output);
    QCOMPARE(in, media.File(input));
    // Anything a shell ran would land here.
    QVERIFY(QDir::setCurrent(media.Path()));

    RecordingDesktop desktop;
    Program app(desktop);
    frmVideoConvert* window = app.Start(program.Path());
    QVERIFY(window);
    QVERIFY(!app.OptionsShown());
    window->SetFormValue(0, in);
    window->SetFormValue(1, out);
    window->SetFormValue(2, "-1");
    window->SetFormValue(3, "-1");
    for (int i = 0; i < Options.size(); ++i)
        window->SetFormValue(4 + i, Options[i]);

    // The values just set reach the settings file within a second; they are in it now.
    QVERIFY(ModStart::FlushSettings());
    QVERIFY(LoadStore(program.File("ConverterSettings.ini")).contains(qMakePair(QStringLiteral("Converter_Form_Input"), in)));
    const QMap<QString, Entry> mediaBefore = Snapshot(media.Path());
    const QMap<QString, Entry> programBefore = Snapshot(program.Path());
    window->findChild<QPushButton*>("CmdConvert")->click();
    AppFixture::AwaitRuns();

    // Exactly that input was read and exactly that output written.
    auto* converter = AppFixture::PartsOf(window).converter;
    const QString log = converter->CollectedOutput();
    QVERIFY2(log.contains("from '" + in + "':"), qPrintable(log.right(3000)));
    QVERIFY2(log.contains("to '" + out + "':"), qPrintable(log.right(3000)));
    QVERIFY2(window->StatusText().contains(", Clip Size: "), qPrintable(window->StatusText()));
    QCOMPARE(Media::CodecName(out, "v"), QStringLiteral("mpeg4"));
    QCOMPARE(Media::FrameSize(out), QSize(176, 144));
    QCOMPARE(Media::CodecName(out, "a"), QStringLiteral("mp2"));
    QVERIFY(qAbs(Media::Duration(out) - 1.0) < 0.3);

    // Nothing else was created or touched.
    QCOMPARE(Differences(mediaBefore, Snapshot(media.Path())), QStringList{"+ " + output});
    QCOMPARE(Differences(programBefore, Snapshot(program.Path())), QStringList());
    for (const QString& canary : Canaries) {
        QVERIFY2(!QFileInfo::exists(media.File(canary)), qPrintable(canary));
        QVERIFY2(!QFileInfo::exists(program.File(canary)), qPrintable(canary));
    }
    QVERIFY(desktop.startedDetached.isEmpty());

    // A clip of this configuration, named after the input where the list file allows.
    const QString clipName = ClipNames::Problem(input).isEmpty() ? input : QStringLiteral("hostile clip");
    desktop.inputAnswers = QStringList{clipName};
    const int messagesBefore = int(desktop.messages.size());
    window->mnuSaveAs_Click();
    const bool clipRefused = desktop.messages.size() > messagesBefore;
    const bool clipSaved = AppState::ClipList().Count() == 1;
    QVERIFY2(clipSaved != clipRefused, "a clip must be saved, or refused with a message");
    // "|" separates a clip's values, so a name holding one cannot be kept in a clip.
    QCOMPARE(clipRefused, input.contains(u'|') || output.contains(u'|'));
    QCOMPARE(app.Close(), 1);

    // The shutdown wrote the two store files and nothing else.
    QStringList written = Differences(programBefore, Snapshot(program.Path()));
    written.sort();
    QCOMPARE(written, (QStringList{"+ MyCliplist.ini", "~ ConverterSettings.ini"}));
    QCOMPARE(StoreFileProblem(program.Read("ConverterSettings.ini")), QString());
    QCOMPARE(StoreFileProblem(program.Read("MyCliplist.ini")), QString());

    // A restart brings the names back, from the settings and from the clip.
    window = app.Start(program.Path());
    QVERIFY(window);
    QVERIFY(!app.OptionsShown());
    QCOMPARE(window->FormValue(0), in);
    QCOMPARE(window->FormValue(1), out);
    if (clipSaved) {
        // The entry shows the name as typed: an "&" is no access key there.
        QCOMPARE(window->ClipsMenu()->Item(1)->text(), QString(clipName).replace("&", "&&"));
        window->SetFormValue(0, "/elsewhere/in.mp4");
        window->SetFormValue(1, "/elsewhere/out.mkv");
        window->mnuOpenItem_Click(1);
        QCOMPARE(window->FormValue(0), in);
        QCOMPARE(window->FormValue(1), out);
        for (int i = 0; i < Options.size(); ++i)
            QCOMPARE(window->FormValue(4 + i), Options[i]);
    }
    QCOMPARE(app.Close(), 1);
    for (const QString& canary : Canaries)
        QVERIFY2(!QFileInfo::exists(media.File(canary)), qPrintable(canary));
}

QTEST_MAIN(HostileNames)
#include "tst_hostile_names.moc"
