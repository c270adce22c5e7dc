/*
 * Checks conversion presets from their ini text up to the finished media file. The table in
 * BuiltIn() is the reference: its names, their order and the expected streams are compared with
 * what Load, the submenu and real conversions give. Parse splits a line into eight options and an
 * extension, and Apply lays these over a clip's twelve values, the same layout the form rows use.
 * The conversion test runs ffmpeg and reads the result back through Probe(), on which Container()
 * and StreamCount() are built. Tests that use the window or the converter change process-wide
 * state, so they reset it around their work.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

#include "AppFixture.h"
#include "AppState.h"
#include "ClipMenu.h"
#include "Converter.h"
#include "ConverterRig.h"
#include "FormRows.h"
#include "Media.h"
#include "Presets.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

QString ShippedFile()
{
    return TestPaths::SourceDir() + "/data/Presets.ini";
}

// What ffprobe must find in a preset's output.
struct Expected {
    // Holds the names Container() returns, which for the MP4 and Matroska families are not
    // ffprobe's own format names.
    QString container;  // "mp4", "m4a", "webm", "mkv", "mp3", "ogg", "flac"
    QString video;      // codec name, or empty for no video stream
    QString audio;      // codec name
    int height = 0;     // 0: the input's
    // Only true is checked; false demands nothing about the position of the index.
    bool faststart = false;
};

// The order matters: the names are compared as a list with the file and the submenu, and
// submenuListsAndApplies picks entries by index, 3 for H.265 and 7 for MP3. Inserting an entry
// before these means changing those indexes too.
const QList<QPair<QString, Expected>>& BuiltIn()
{
    static const QList<QPair<QString, Expected>> list = {
        {"H.264 MP4, CRF 20", {"mp4", "h264", "aac"}},
        {"H.264 MP4, CRF 23", {"mp4", "h264", "aac"}},
        {"H.264 MP4, CRF 28", {"mp4", "h264", "aac"}},
        {"H.265 MP4, CRF 26", {"mp4", "hevc", "aac"}},
        {"VP9 WebM, CRF 32", {"webm", "vp9", "opus"}},
        {"AV1 (SVT) MKV", {"mkv", "av1", "opus"}},
        {"Copy streams into MKV", {"mkv", "h264", "aac"}},
        {"MP3 192k", {"mp3", "", "mp3"}},
        {"AAC 160k", {"m4a", "", "aac"}},
        {"Opus 128k", {"ogg", "", "opus"}},
        {"FLAC", {"flac", "", "flac"}},
        {"720p web MP4 with faststart", {"mp4", "h264", "aac", 720, true}},
    };
    return list;
}

// Returns bare values, one per line, because the output format drops the keys and section
// wrappers. A failed run and a query that matches nothing both give an empty string.
QString Probe(const QString& path, const QStringList& entries)
{
    QString out;
    const int code = RunProgram(TestPaths::Program("ffprobe"),
                                QStringList{"-v", "error"} + entries
                                    + QStringList{"-of", "default=noprint_wrappers=1:nokey=1", path},
                                &out);
    // Trimming removes the final newline, which StreamCount() would otherwise count as one more
    // stream.
    return code == 0 ? out.trimmed() : QString();
}

// The container as the file's own header names it.
QString Container(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // ffprobe gives WebM and Matroska the same format name, so the document type has to be found
    // as text in the first bytes. If neither word is there, the odd result "matroska?" equals no
    // expected container and shows up in the failed comparison.
    const QByteArray head = file.read(4096);
    const QString format = Probe(path, {"-show_entries", "format=format_name"});
    if (format.startsWith("matroska"))
        return head.contains("webm") ? "webm" : head.contains("matroska") ? "mkv" : "matroska?";
    // MP4 and M4A also share one format name; the major brand in the file tells them apart.
    if (format.startsWith("mov,mp4")) {
        const QString brand = Probe(path, {"-show_entries", "format_tags=major_brand"});
        return brand.startsWith("M4A") ? "m4a" : "mp4";
    }
    return format;
}

// Counts the index lines ffprobe prints for one kind of stream, such as "v": the output "0\n1"
// splits into two parts and gives 2. The empty case is handled apart, since splitting an empty
// string still gives one part.
int StreamCount(const QString& path, const QString& kind)
{
    const QString out = Probe(path, {"-select_streams", kind, "-show_entries", "stream=index"});
    return out.isEmpty() ? 0 : int(out.split(u'\n').size());
}

// Compares the first places where the two box names occur in the bytes. Both must be found: a
// missing "moov" would give -1, which is less than the offset of any "mdat" and would pass as
// being in front.
bool MoovBeforeMdat(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const qsizetype moov = bytes.indexOf("moov");
    const qsizetype mdat = bytes.indexOf("mdat");
    return moov >= 0 && mdat >= 0 && moov < mdat;
}

} // namespace

class TestPresets : public QObject {
    Q_OBJECT

private slots:
    void shippedSetIsTheBuiltInOne()
    {
        const QList<Presets::Preset> presets = Presets::Load(ShippedFile());
        QStringList names;
        for (const Presets::Preset& preset : presets) {
            names << preset.name;
            // Options are addressed by fixed positions, so a preset must carry the full number
            // even when many are empty.
            QCOMPARE(preset.options.size(), Presets::OptionCount);
            QVERIFY(!preset.extension.isEmpty());
        }
        QStringList expected;
        for (const auto& entry : BuiltIn())
            expected << entry.first;
        QCOMPARE(names, expected);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("extension");
        // Eight bars make nine fields: options 0 to 7, then the extension.
        QTest::newRow("full") << "1280*720|libx264 -crf 23|25|16:9|2|128|48000|aac|mp4" << true
                              << QStringList{"1280*720", "libx264 -crf 23", "25", "16:9", "2", "128", "48000", "aac"}
                              << "mp4";
        QTest::newRow("empty options") << "||||||||mkv" << true << QStringList(8, QString()) << "mkv";
        // A leading dot is dropped, so "webm" and ".webm" mean the same.
        QTest::newRow("dotted extension") << "||||||||.webm" << true << QStringList(8, QString()) << "webm";
        // This has the right nine fields, but the last one is empty, and a preset without an
        // extension is refused.
        QTest::newRow("no extension") << "|libx264||||||aac|" << false << QStringList() << QString();
        QTest::newRow("eight fields") << "|libx264|||||aac|mp4" << false << QStringList() << QString();
        QTest::newRow("ten fields") << "||libx264||||||aac|mp4" << false << QStringList() << QString();
        // A clip's value has twelve fields, as the two files and the two window values come before
        // the options. The field count alone keeps it from being taken for a preset.
        QTest::newRow("a clip value") << "/in.avi|/out.avi|-1|-1|640*480|mpeg4|25|4:3|2|64|44100|mp2" << false
                                      << QStringList() << QString();
    }

    void parse()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        Presets::Preset preset;
        QCOMPARE(Presets::Parse("name", value, preset), valid);
        // For refused values the options and extension columns are only fillers, and what Parse
        // leaves in the preset is not checked.
        if (!valid)
            return;
        QCOMPARE(preset.name, QStringLiteral("name"));
        QFETCH(QStringList, options);
        QFETCH(QString, extension);
        QCOMPARE(preset.options, options);
        QCOMPARE(preset.extension, extension);
    }

    void loadSkipsWhatIsNoPreset()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("Presets.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The commented line holds nine fields with an extension, so it would be a valid preset if
        // the leading "#" were not respected. "Short" has four fields and must be dropped without
        // ending the load, since "Also good" comes after it. The CRLF endings must not end up in
        // the values.
        file.write("# a comment = \"|||||||x|y\"\r\n"
                   "Good = \"|libx264||||||aac|mp4\"\r\n"
                   "Short = \"|libx264|aac|mp4\"\r\n"
                   "Also good = \"|||||192||libmp3lame -vn|mp3\"\r\n");
        // Closing flushes the text to disk before Load opens the file by its name.
        file.close();
        const QList<Presets::Preset> presets = Presets::Load(file.fileName());
        QCOMPARE(presets.size(), 2);
        QCOMPARE(presets[0].name, QStringLiteral("Good"));
        QCOMPARE(presets[1].name, QStringLiteral("Also good"));
        QCOMPARE(presets[1].options[7], QStringLiteral("libmp3lame -vn"));
        // A missing file and an empty path both mean no presets.
        QVERIFY(Presets::Load(dir.filePath("missing.ini")).isEmpty());
        QVERIFY(Presets::Load(QString()).isEmpty());
    }

    void builtFolderHoldsThePresets()
    {
        // Beside the program, as a portable install has them.
        QCOMPARE(Presets::Load(TestPaths::BuildDir() + "/Presets.ini").size(), BuiltIn().size());
    }

    void withExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("replaced") << "/v/out.avi" << "/v/out.mkv";
        QTest::newRow("last dot only") << "/v/out.part.avi" << "/v/out.part.mkv";
        QTest::newRow("added") << "/v/out" << "/v/out.mkv";
        // A dot in a folder name does not start an extension, so the new one is added and the
        // folder stays as it is.
        QTest::newRow("dotted folder") << "/v.d/out" << "/v.d/out.mkv";
        // The dot that begins a file name is not an extension either; cutting there would lose the
        // whole name.
        QTest::newRow("hidden file") << "/v/.out" << "/v/.out.mkv";
        QTest::newRow("relative") << "out.mp4" << "out.mkv";
        QTest::newRow("blanks kept") << "/my clips/a b.mp4" << "/my clips/a b.mkv";
        // An empty output name must not turn into a bare ".mkv".
        QTest::newRow("empty stays") << "" << "";
    }

    void withExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        QCOMPARE(Presets::WithExtension(name, "mkv"), result);
    }

    void applyKeepsFilesAndClipWindow()
    {
        // Each of the eight options differs from the preset's, so one that Apply failed to replace
        // would show. Option i lands at clip position i + 4: the video options, number 1, go to
        // position 5 and the audio codec, number 7, to position 11.
        const QStringList clip{"/v/in.avi", "/v/out.avi", "95", "30", "640*480", "mpeg4",
                               "25",        "4:3",        "2",  "64", "44100",   "mp2"};
        Presets::Preset preset;
        QVERIFY(Presets::Parse("P", "1280*720|libx264 -crf 23|30|16:9|1|160|48000|aac|mp4", preset));
        const QStringList applied = Presets::Apply(clip, preset);
        QCOMPARE(applied, QStringList({"/v/in.avi", "/v/out.mp4", "95", "30", "1280*720", "libx264 -crf 23", "30",
                                       "16:9", "1", "160", "48000", "aac"}));
    }

    void submenuListsAndApplies()
    {
        RecordingDesktop desktop;
        auto folder = AppFixture::FreshStart();
        QVERIFY(folder);
        QVERIFY(folder->CopyChoices()); // a portable install
        // The file is put in place before the window is created, so that it is there whenever the
        // submenu is filled.
        QVERIFY(QFile::copy(ShippedFile(), folder->File("Presets.ini")));
        QPointer<frmVideoConvert> window = new frmVideoConvert();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QMenu* submenu = window->ClipsMenu()->mnuPresets;
        QCOMPARE(submenu->title(), QStringLiteral("Presets"));
        QStringList captions;
        for (QAction* action : submenu->actions())
            captions << action->text();
        QStringList expected;
        for (const auto& entry : BuiltIn())
            expected << entry.first;
        QCOMPARE(captions, expected);

        const QStringList before{"/v/in put.avi", "/v/out.avi", "95",  "30",    "640*480", "mpeg4",
                                 "25",            "4:3",        "2",   "64",    "44100",   "mp2"};
        for (int i = 0; i < before.size(); ++i)
            window->SetFormValue(i, before[i]);
        // Taken after the clip is set and before a preset is chosen, to prove that choosing one
        // leaves the end of the clip alone.
        const QString clipEnd = window->Rows().converter->ConvertEnd();

        submenu->actions()[3]->trigger(); // H.265 MP4, CRF 26
        QStringList values = window->Rows().Values();
        // Empty preset options overwrite too: "640*480", "25" and "4:3" are gone rather than kept
        // from the clip.
        QCOMPARE(values, QStringList({"/v/in put.avi", "/v/out.mp4", "95", "30", "",
                                      "libx265 -crf 26 -preset medium -pix_fmt yuv420p -tag:v hvc1", "", "", "",
                                      "160", "", "aac"}));
        QCOMPARE(window->Rows().converter->ConvertEnd(), clipEnd);

        // Applied on top of the H.265 values, so it also shows that nothing of the earlier preset
        // stays: position 5 is emptied and ".mp4" becomes ".mp3".
        submenu->actions()[7]->trigger(); // MP3 192k
        values = window->Rows().Values();
        QCOMPARE(values[1], QStringLiteral("/v/out.mp3"));
        QCOMPARE(values[9], QStringLiteral("192"));
        QCOMPARE(values[11], QStringLiteral("libmp3lame -vn"));
        QCOMPARE(values[5], QString());
        window->close();
        AppFixture::ResetProcess();
    }

    void withoutPresetsFileTheSubmenuSaysSo()
    {
        RecordingDesktop desktop;
        auto folder = AppFixture::FreshStart();
        QVERIFY(folder);
        QVERIFY(folder->CopyChoices());
        QPointer<frmVideoConvert> window = new frmVideoConvert();
        const QList<QAction*> actions = window->ClipsMenu()->mnuPresets->actions();
        // The single entry is a disabled notice naming the file, so the submenu is never blank and
        // the notice can't be triggered.
        QCOMPARE(actions.size(), 1);
        QVERIFY(!actions[0]->isEnabled());
        QVERIFY(actions[0]->text().contains("Presets.ini"));
        AppFixture::ResetProcess();
    }

    void everyPresetConverts_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto& entry : BuiltIn())
            QTest::newRow(entry.first.toUtf8().constData()) << entry.first;
    }

    // Each shipped preset through the rows and converter that Convert uses, with the
    // real ffmpeg, and what came out read back with ffprobe.
    void everyPresetConverts()
    {
        QFETCH(QString, name);
        const QString ffmpeg = TestPaths::Program("ffmpeg");
        if (ffmpeg.isEmpty() || TestPaths::Program("ffprobe").isEmpty())
            QSKIP("ffmpeg or ffprobe is not installed");
        Expected expected;
        for (const auto& entry : BuiltIn())
            if (entry.first == name)
                expected = entry.second;
        Presets::Preset preset;
        for (const Presets::Preset& p : Presets::Load(ShippedFile()))
            if (p.name == name)
                preset = p;
        // If Load gave no preset of this name, the default one is still here with an empty name,
        // and the test stops before indexing its options.
        QCOMPARE(preset.name, name);
        QString encoders;
        RunProgram(ffmpeg, {"-hide_banner", "-encoders"}, &encoders);
        // The AV1 encoder is an optional part of ffmpeg, so its absence skips the row instead of
        // failing it. The blanks around the name make it match as a whole word.
        if (preset.options[1].startsWith("libsvtav1") && !encoders.contains(" libsvtav1 "))
            QSKIP(qPrintable("this ffmpeg (" + ffmpeg + ") has no libsvtav1 encoder"));

        QTemporaryDir dir;
        const QString input = Media::MakeClip(dir.path(), "in.mp4", 1.0);
        QVERIFY(!input.isEmpty());

        RecordingDesktop desktop;
        AppState::Reset();
        AppState::ConverterPath() = ffmpeg;
        ConverterRig::Rows rows;
        // No preset uses "avi", so the comparison after Apply proves that the extension was really
        // changed. Four values here and eight empty options make up the twelve that Apply expects.
        QStringList values{input, dir.filePath("out.avi"), "-1", "-1"};
        values += QStringList(8, QString());
        values = Presets::Apply(values, preset);
        QCOMPARE(values[1], dir.filePath("out." + preset.extension));
        rows.SetValues(values);
        QString log;
        // Connected before Execute so that the log is caught; it is used only to explain a missing
        // output file.
        connect(rows.converter, &Converter::Converted, this, [&log](const QString& text) { log = text; });
        // The output is examined right after this call without waiting for a signal, so the test
        // depends on Execute returning only when the conversion is over.
        rows.converter->Execute(0);
        QVERIFY(desktop.messages.isEmpty());

        const QString output = values[1];
        QVERIFY2(QFile::exists(output), qPrintable(log.right(2000)));
        QCOMPARE(Container(output), expected.container);
        if (expected.video.isEmpty()) {
            QCOMPARE(StreamCount(output, "v"), 0);
        } else {
            QCOMPARE(Media::CodecName(output, "v"), expected.video);
            QCOMPARE(Media::StreamEntry(output, "v", "pix_fmt"), QStringLiteral("yuv420p"));
            // 240 is the height of the generated input clip; only a preset with a height of its
            // own, such as 720, may change it.
            QCOMPARE(Media::FrameSize(output).height(), expected.height ? expected.height : 240);
        }
        QCOMPARE(Media::CodecName(output, "a"), expected.audio);
        // The clip is made with a length of 1.0, and the lower bound leaves room for codecs that
        // shorten or pad the ends a little.
        QVERIFY(Media::Duration(output) > 0.8);
        if (expected.faststart)
            QVERIFY(MoovBeforeMdat(output));
        // A failed check returns before this point, which is why each row also resets the state
        // before it sets the converter path.
        AppState::Reset();
    }
};

QTEST_MAIN(TestPresets)
#include "tst_presets.moc"
