// Settings and clip files as a user can leave them after editing them by hand: the
// program starts, restores what it can use, keeps its defaults for the rest, and the
// next shutdown writes a well-formed settings file and leaves the clip list as edited.

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <random>

#include "AppState.h"
#include "ClipMenu.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "SettingKeys.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

// Markers in the expected control values.
const QString Default = QChar(1) + QStringLiteral("default"); // as after a start without that setting
// The leading character U+0001 keeps the markers apart from real text: a box that showed the word
// "any" would still be compared.
const QString Any = QChar(1) + QStringLiteral("any"); // not looked at
const QString Keep = QChar(1) + QStringLiteral("keep"); // unchanged by applying the clip

// One entry of a settings file before it becomes bytes. Rows change a list of these and turn it
// into text last, so the order of the lines is kept.
struct Setting {
    QString name;
    QString value;
};

// The twelve control values in the order of SettingKeys::FormValues(), to which they are matched
// by index alone. Index 2 is the start, 65 s, which the boxes show as 1 minute and 5 seconds;
// index 3 is the duration and index 5 the video format. A change in that order has to be made here
// too, and in the clip strings below.
const QStringList& StoredForm()
{
    static const QStringList values = {
        "/srv/media/holiday clip.mp4", "/srv/media/holiday clip.mkv", "65", "30", "320*240", "mpeg4",
        "25", "4:3", "1", "96", "44100", "aac",
    };
    return values;
}

// Left 100, top 80, 660 x 520 pixels.
const QRect StoredFrame(100, 80, 660, 520);

// The complete settings file of a normal session, which most rows start from and damage in one
// place. It names a usable converter, so the options dialog stays away.
QList<Setting> BaseSettings()
{
    QList<Setting> settings;
    for (int i = 0; i < SettingKeys::FormValues().size(); ++i)
        settings.append(Setting{"Converter_Form_" + SettingKeys::FormValues()[i], StoredForm()[i]});
    // Positions and sizes are stored in twips, 15 to a pixel: 1500 / 15 = 100 for the left edge,
    // 1200 / 15 = 80 for the top, 9900 / 15 = 660 and 7800 / 15 = 520 for the size. They must keep
    // matching StoredFrame.
    settings.append(Setting{"Converter_Form_Top", "1200"});
    settings.append(Setting{"Converter_Form_Left", "1500"});
    settings.append(Setting{"Converter_Form_Height", "7800"});
    settings.append(Setting{"Converter_Form_Width", "9900"});
    settings.append(Setting{"Converter_Options_ConverterExecutable", TestPaths::Ffmpeg()});
    settings.append(Setting{"Converter_Options_PlayerExecutable", "/usr/bin/ffplay"});
    settings.append(Setting{"Converter_Options_AutoPlay", "1"});
    settings.append(Setting{"Converter_Options_AutoSave", "0"});
    return settings;
}

// Line ends its text with two characters, which are cut off so that every line can get the wanted
// line end instead.
QByteArray Join(const QList<Setting>& settings, const QByteArray& eol = "\r\n")
{
    QByteArray bytes;
    for (const Setting& s : settings) {
        QByteArray line = Line(s.name, s.value);
        line.chop(2);
        bytes += line + eol;
    }
    return bytes;
}

// Works on its own copy, so the shared base list stays intact and calls can be nested to change
// several values. A name that is not in the list changes nothing.
QList<Setting> With(QList<Setting> settings, const QString& name, const QString& value)
{
    for (Setting& s : settings) {
        if (s.name == name)
            s.value = value;
    }
    return settings;
}

// Settings with one line's bytes replaced.
QByteArray ReplaceLine(const QList<Setting>& settings, const QString& name, const QByteArray& raw)
{
    // The raw bytes go in as they are, so they have to bring their own line end.
    QByteArray bytes;
    for (const Setting& s : settings)
        bytes += s.name == name ? raw : Line(s.name, s.value);
    return bytes;
}

// A clip is one value of twelve fields between bars, in the same order as the form values. That
// lets Fields(HolidayClip) serve as the expected form after the clip is applied.
const QString HolidayClip = "/srv/a.mp4|/srv/a.mkv|5|10|176*144|libx264|15|16:9|2|128|48000|mp2";
// Start and duration of -1 are part of the test: after applying this clip, the form must give back
// -1 for both.
const QString EveningClip = "/srv/b.mp4|/srv/b.mkv|-1|-1|640*480|mpeg2video|30|4:3|2|192|44100|ac3";

// Empty fields are kept by split, so the later ones do not move to another index.
QStringList Fields(const QString& clip)
{
    return clip.split(u'|');
}

// Holiday comes first in the file, but the menu lists the newest clip first. Menu element 1 is
// therefore Evening and element 2 Holiday.
QByteArray BaseClips(const QByteArray& eol = "\r\n")
{
    QByteArray holiday = Line("Holiday", HolidayClip);
    QByteArray evening = Line("Evening", EveningClip);
    holiday.chop(2);
    evening.chop(2);
    return holiday + eol + evening + eol;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes start
// with the PNG signature, as if a picture had been saved under the settings file's name, and may
// hold line ends and equals signs by chance.
QByteArray Garbage(unsigned seed, int size)
{
    std::mt19937 random(seed);
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    while (bytes.size() < size)
        bytes.append(char(random() & 0xFF));
    return bytes;
}

QStringList Repeat(const QString& value, int count)
{
    return QStringList(count, value);
}

// Expected when the settings file holds no usable control value.
QStringList AllDefault()
{
    return Repeat(Default, 12);
}

// For rows where one damaged value must leave the other eleven as stored. The index counts as in
// StoredForm.
QStringList StoredExcept(int index, const QString& value)
{
    QStringList values = StoredForm();
    values[index] = value;
    return values;
}

// The clip entries of the menu, top to bottom.
QStringList MenuNames(frmVideoConvert* window)
{
    QStringList names;
    ClipMenu* menu = window->ClipsMenu();
    // Element 0 is the entry shown while there are no clips, so the clips start at 1.
    for (int i = 1; i < menu->ItemCount(); ++i) {
        if (QAction* item = menu->Item(i))
            names << item->text();
    }
    return names;
}

// Reads the values through the window and not from the settings, in the order that StoredForm and
// Fields use.
QStringList FormValues(frmVideoConvert* window)
{
    QStringList values;
    for (int i = 0; i < SettingKeys::FormValues().size(); ++i)
        values << window->FormValue(i);
    return values;
}

// For looking up saved settings by name. If a name occurred twice, the later value would win, and
// the order of the lines is lost, which is why the clip list is compared without it.
QMap<QString, QString> AsMap(const QList<QPair<QString, QString>>& entries)
{
    QMap<QString, QString> map;
    for (const auto& entry : entries)
        map.insert(entry.first, entry.second);
    return map;
}

} // namespace

// One test body runs over many pairs of damaged files. initTestCase first measures what a start
// without stored values looks like, and the rows refer to that result through the Default marker
// and the storedFrame column.
class HandEditedFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAndRestores_data();
    void startsAndRestores();
    // QTest calls this after every row, also after a failed one, so the state that one start
    // leaves in the process does not reach the next.
    void cleanup() { ResetProcess(); }

private:
    // Measured and not written down, because the defaults come from the program and the window's
    // frame can depend on the platform.
    QStringList m_defaultForm;
    QRect m_defaultFrame;
};

void HandEditedFiles::initTestCase()
{
    // What a start without any control value or geometry gives.
    RecordingDesktop desktop;
    Folder folder;
    QVERIFY(folder.CopyChoices());
    // Only the options are written. Without a converter the options dialog would come up first,
    // and this would not be the plain start that the rows are compared with.
    QVERIFY(folder.Write("ConverterSettings.ini", OptionLines(TestPaths::Ffmpeg())));
    Program program(desktop);
    frmVideoConvert* window = program.Start(folder.Path());
    QVERIFY(window);
    QVERIFY(!program.OptionsShown());
    m_defaultForm = FormValues(window);
    m_defaultFrame = window->frameGeometry();
    QCOMPARE(program.Close(), 1);
    // The stored frame must differ from the default, or the geometry rows prove nothing.
    QVERIFY(m_defaultFrame != StoredFrame);
    // If the stored values equalled the defaults, a start that restored nothing would pass as
    // well.
    QVERIFY(m_defaultForm != StoredForm());
}

void HandEditedFiles::startsAndRestores_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("clips");
    QTest::addColumn<QStringList>("form");       // the twelve control values after the start
    QTest::addColumn<bool>("storedFrame");       // the stored geometry applied, else the default
    QTest::addColumn<bool>("optionsDialog");     // the options came up first (no usable converter)
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<QStringList>("boxes");      // "objectName=text" of line edits and combo boxes
    QTest::addColumn<QStringList>("menu");       // clip entries, newest first
    QTest::addColumn<int>("apply");              // menu element to apply, 0 for none
    QTest::addColumn<QStringList>("applied");    // the twelve values afterwards
    QTest::addColumn<QStringList>("keptSettings"); // names whose stored values must survive the shutdown

    const QList<Setting> base = BaseSettings();
    const QStringList none;
    const QStringList baseMenu = {"Evening", "Holiday"};

    QTest::newRow("as written") << Join(base) << BaseClips() << StoredForm() << true << false << true << none
                                << baseMenu << 2 << Fields(HolidayClip) << QStringList{"Converter_Options_AutoPlay"};

    QTest::newRow("0-byte files") << QByteArray() << QByteArray() << AllDefault() << false << true << false << none
                                  << none << 0 << none << none;

    QTest::newRow("binary garbage") << Garbage(1, 16384) << Garbage(2, 16384) << AllDefault() << false << true
                                    << false << none << QStringList{Any} << 0 << none << none;

    QTest::newRow("only comments")
        << QByteArray("# Trelvano settings\r\n   # Converter_Form_Input = \"/srv/x.mp4\"\r\n#\r\n\t# tabbed\r\n")
        << QByteArray("# my clips\r\n# Holiday = \"/srv/a.mp4\"\r\n") << AllDefault() << false << true << false
        << none << none << 0 << none << none;

    QTest::newRow("CR line ends") << Join(base, "\r") << BaseClips("\r") << StoredForm() << true << false << true
                                  << none << baseMenu << 1 << Fields(EveningClip) << none;

    QTest::newRow("LF line ends") << Join(base, "\n") << BaseClips("\n") << StoredForm() << true << false << true
                                  << none << baseMenu << 1 << Fields(EveningClip) << none;

    {
        // One line ended by LF alone and one by CR alone in a CR LF file, as an editor
        // or "echo >>" leaves them: each ends its line; blank lines of any kind are skipped.
        QByteArray settings = Join(base);
        settings.replace("Converter_Form_VideoAspectRatio = \"4:3\"\r\n", "Converter_Form_VideoAspectRatio = \"4:3\"\n");
        settings.replace("Converter_Form_AudioChannels = \"1\"\r\n", "Converter_Form_AudioChannels = \"1\"\r");
        settings.replace("Converter_Form_Top", "\n\r\n\r\r\nConverter_Form_Top");
        QByteArray clips = BaseClips();
        clips.replace("\r\nEvening", "\nEvening");
        QTest::newRow("mixed line ends") << settings << clips + "\n\r\n\r\n" << StoredForm() << true << false << true
                                         << none << baseMenu << 2 << Fields(HolidayClip) << none;
    }

    {
        // Notes of the user's among the entries stay where they were.
        QByteArray settings = "# set up for the club's camera\r\n" + Join(base);
        settings.replace("Converter_Form_Top", "Remember: the camera records 4:3\r\n  # geometry below\r\nConverter_Form_Top");
        QTest::newRow("notes written by hand") << settings << BaseClips() << StoredForm() << true << false << true
                                               << none << baseMenu << 0 << none << none;
    }

    {
        const QString huge(10 * 1024 * 1024, u'x');
        QByteArray settings = Join(base) + Line("Converter_Notes", huge) + QByteArray(10 * 1024 * 1024, 'y') + "\r\n";
        QByteArray clips = "# " + QByteArray(10 * 1024 * 1024, 'z') + "\r\n" + BaseClips();
        QTest::newRow("10 MB lines") << settings << clips << StoredForm() << true << false << true << none << baseMenu
                                     << 2 << Fields(HolidayClip) << QStringList{"Converter_Notes"};
    }

    {
        QByteArray settings = Join(base) + "converter_form_input = \"/srv/elsewhere.mp4\"\r\n"
                              + Line("Converter_Form_VideoFormat", "libx264");
        QByteArray clips = BaseClips() + Line("HOLIDAY", EveningClip);
        QTest::newRow("duplicate keys") << settings << clips << StoredForm() << true << false << true << none
                                        << baseMenu << 2 << Fields(HolidayClip) << none;
    }

    // The value's last character is taken for the missing closing quote.
    QTest::newRow("unterminated quote")
        << ReplaceLine(base, "Converter_Form_VideoFormat", "Converter_Form_VideoFormat = \"mpeg4\r\n") << BaseClips()
        << StoredExcept(5, "mpeg") << true << false << true << none << baseMenu << 0 << none << none;

    QTest::newRow("geometry not a number")
        << Join(With(With(base, "Converter_Form_Left", "abc"), "Converter_Form_Width", "9900 twips")) << BaseClips()
        << StoredForm() << false << false << true << none << baseMenu << 0 << none << none;

    QTest::newRow("geometry off every screen")
        << Join(With(With(base, "Converter_Form_Left", "9000000"), "Converter_Form_Top", "-9000000")) << BaseClips()
        << StoredForm() << false << false << true << none << baseMenu << 0 << none << none;

    QTest::newRow("geometry of no size") << Join(With(base, "Converter_Form_Width", "0")) << BaseClips()
                                         << StoredForm() << false << false << true << none << baseMenu << 0 << none
                                         << none;

    // The duration boxes stay as they were created; the start is still restored.
    QTest::newRow("duration of letters")
        << Join(With(base, "Converter_Form_Duration", "half a minute")) << BaseClips() << StoredExcept(3, Any) << true
        << false << true << QStringList{"cmbDuration=", "CmbClipEndMin=", "CmbClipEndSec=", "cmbStart=5", "CmbStartMin=1"}
        << baseMenu << 0 << none << none;

    QTest::newRow("AutoPlay = 7")
        << Join(With(With(base, "Converter_Options_AutoPlay", "7"), "Converter_Options_AutoSave", "yes")) << BaseClips()
        << StoredForm() << true << false << false << none << baseMenu << 0 << none << none;

    {
        QByteArray clips = Line("Holiday", HolidayClip) + Line("Short", "/srv/s.mp4|/srv/s.mkv|7");
        QStringList applied = Repeat(Keep, 12);
        applied[0] = "/srv/s.mp4";
        applied[1] = "/srv/s.mkv";
        applied[2] = "7";
        applied[3] = Any; // follows the new start over the unchanged end boxes
        QTest::newRow("clip with 3 fields") << Join(base) << clips << StoredForm() << true << false << true << none
                                            << QStringList{"Short", "Holiday"} << 1 << applied << none;
    }

    {
        QByteArray clips = Line("Long", HolidayClip + "|x13|x14|x15|x16|x17|x18|x19|x20") + Line("Evening", EveningClip);
        QTest::newRow("clip with 20 fields") << Join(base) << clips << StoredForm() << true << false << true << none
                                             << QStringList{"Evening", "Long"} << 2 << Fields(HolidayClip) << none;
    }

    {
        // The name ends at the first "="; the rest, unquoted, is the value as it stands.
        QByteArray clips = Line("Holiday", HolidayClip) + "Night=Day = \"/srv/n.mp4|/srv/n.mkv|1|2\"\r\n";
        QStringList applied = Repeat(Keep, 12);
        applied[0] = "Day = \"/srv/n.mp4";
        applied[1] = "/srv/n.mkv";
        applied[2] = "1";
        applied[3] = Any; // "2\"" is no number: the duration boxes stay as they were
        QTest::newRow("clip name with =") << Join(base) << clips << StoredForm() << true << false << true << none
                                          << QStringList{"Night", "Holiday"} << 1 << applied << none;
    }

    {
        // A "#" before the "=" starts a comment; one inside a quoted value is part of it.
        const QString withHash = "/srv/Track #1/a.mp4|/srv/Track #1/a.mkv|5|10|176*144|libx264|15|16:9|2|128|48000|mp2";
        QByteArray clips = Line("Clip #2", EveningClip) + Line("Holiday", withHash);
        QTest::newRow("clip name with #") << Join(base) << clips << StoredForm() << true << false << true << none
                                          << QStringList{"Holiday"} << 1 << Fields(withHash) << none;
    }
}

void HandEditedFiles::startsAndRestores()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, clips);
    QFETCH(QStringList, form);
    QFETCH(bool, storedFrame);
    QFETCH(bool, optionsDialog);
    QFETCH(bool, autoPlay);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, menu);
    QFETCH(int, apply);
    QFETCH(QStringList, applied);
    QFETCH(QStringList, keptSettings);

    RecordingDesktop desktop;
    Folder folder;
    QVERIFY(folder.CopyChoices());
    const QByteArray choices = folder.Read("FFMPEGSettings.ini");
    QVERIFY(folder.Write("ConverterSettings.ini", settings));
    QVERIFY(folder.Write("MyCliplist.ini", clips));

    Program program(desktop);
    frmVideoConvert* window = program.Start(folder.Path());
    QVERIFY2(window, "the main window did not come up");
    QCOMPARE(program.OptionsShown(), optionsDialog);

    // Every usable value restored, the others at their defaults.
    const QStringList restored = FormValues(window);
    for (int i = 0; i < 12; ++i) {
        if (form[i] == Any)
            continue;
        const QString expected = form[i] == Default ? m_defaultForm[i] : form[i];
        QVERIFY2(restored[i] == expected, qPrintable(QStringLiteral("%1: got \"%2\", expected \"%3\"")
                                                          .arg(SettingKeys::FormValues()[i], restored[i].left(100),
                                                               expected.left(100))));
    }
    QCOMPARE(window->frameGeometry(), storedFrame ? StoredFrame : m_defaultFrame);
    QCOMPARE(AppState::AutoPlayEnabled(), autoPlay);
    for (const QString& box : boxes) {
        const QString name = box.section(u'=', 0, 0);
        const QString text = box.section(u'=', 1);
        QString actual;
        if (auto* combo = window->findChild<QComboBox*>(name))
            actual = combo->currentText();
        else if (auto* edit = window->findChild<QLineEdit*>(name))
            actual = edit->text();
        else
            QFAIL(qPrintable("no box named " + name));
        QVERIFY2(actual == text, qPrintable(QStringLiteral("%1 shows \"%2\"").arg(name, actual)));
    }

    // The clip menu.
    ClipMenu* clipMenu = window->ClipsMenu();
    if (menu != QStringList{Any}) {
        QCOMPARE(MenuNames(window), menu);
        QCOMPARE(clipMenu->Item(0)->isVisible(), menu.isEmpty());
    } else {
        QCOMPARE(clipMenu->Item(0)->isVisible(), AppState::ClipList().Count() == 0);
    }
    if (apply > 0) {
        const QStringList before = FormValues(window);
        window->mnuOpenItem_Click(qint16(apply));
        const QStringList after = FormValues(window);
        for (int i = 0; i < 12; ++i) {
            if (applied[i] == Any)
                continue;
            const QString expected = applied[i] == Keep ? before[i] : applied[i];
            QVERIFY2(after[i] == expected, qPrintable(QStringLiteral("applied %1: got \"%2\", expected \"%3\"")
                                                          .arg(SettingKeys::FormValues()[i], after[i], expected)));
        }
    }

    // The next shutdown writes well-formed files holding what the window showed.
    const QStringList atClose = FormValues(window);
    QCOMPARE(program.Close(), 1);

    const QByteArray writtenSettings = folder.Read("ConverterSettings.ini");
    const QByteArray writtenClips = folder.Read("MyCliplist.ini");
    const QByteArray tag(QTest::currentDataTag());
    if (tag == "only comments" || tag == "binary garbage") {
        // Not one entry in it, or more lines of something else than entries: not a
        // store's file, which stays whole, and the user is told.
        QCOMPARE(writtenSettings, settings);
        QCOMPARE(writtenClips, clips);
        QCOMPARE(desktop.messages.size(), 1);
        QVERIFY2(desktop.messages[0].text.contains(folder.File("ConverterSettings.ini") + ": it is not a store file"),
                 qPrintable(desktop.messages[0].text));
        return;
    }
    // Lines that are no entries (but blank ones) are kept as they were.
    QStringList notes;
    const QString settingsText = ModCommonRoutine::DecodeCp1252(settings);
    for (QStringView line : NameValueCollection::Lines(settingsText)) {
        const auto kind = NameValueCollection::ReadLine(line).kind;
        if (kind == NameValueCollection::StoreLine::Kind::Comment || kind == NameValueCollection::StoreLine::Kind::Skipped)
            notes << line.toString();
    }
    for (const QString& note : std::as_const(notes))
        QVERIFY2(ModCommonRoutine::DecodeCp1252(writtenSettings).contains(note + "\r\n"), qPrintable(note.left(100)));
    QString problem = StoreFileProblem(writtenSettings, notes);
    QVERIFY2(problem.isEmpty(), qPrintable("ConverterSettings.ini: " + problem));
    // No clip was saved during the session: the clip list stays as it was edited.
    QCOMPARE(writtenClips, clips);

    bool ok = false;
    const QMap<QString, QString> saved = AsMap(LoadStore(folder.File("ConverterSettings.ini"), &ok));
    QVERIFY(ok);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(saved.value("Converter_Form_" + SettingKeys::FormValues()[i]), atClose[i]);
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
        const QString text = saved.value(QStringLiteral("Converter_Form_") + QLatin1String(key));
        bool number = false;
        text.toLongLong(&number);
        QVERIFY2(number, qPrintable(QStringLiteral("%1 saved as \"%2\"").arg(QLatin1String(key), text)));
    }
    QVERIFY(!saved.value("Converter_Options_ConverterExecutable").isEmpty());
    NameValueCollection original;
    original.ParseContents(ModCommonRoutine::DecodeCp1252(settings));
    for (const QString& name : keptSettings)
        QVERIFY2(saved.value(name) == original.Item(name), qPrintable(name + " was not kept"));

    // The clip list on file is the one the program held.
    const QList<QPair<QString, QString>> savedClips = LoadStore(folder.File("MyCliplist.ini"), &ok);
    QVERIFY(ok);
    QCOMPARE(savedClips.size(), AppState::ClipList().Count());
    for (int i = 0; i < savedClips.size(); ++i) {
        QCOMPARE(savedClips[i].first, AppState::ClipList().Keys()[i]);
        QCOMPARE(savedClips[i].second, AppState::ClipList().Values()[i]);
    }
    QCOMPARE(folder.Read("FFMPEGSettings.ini"), choices);
}

// The test opens the real main window, so it needs the full application object with widgets.
QTEST_MAIN(HandEditedFiles)
#include "tst_hand_edited_files.moc"
