/*
 * Holds the video and audio option rows to the ffmpeg arguments they build, the lists they offer
 * and the properties they keep. Choices come by one path: LoadChoices writes an ini file and loads
 * it into the process-wide AppState, and a row built after that fills its boxes from there. So the
 * choices must be loaded before a row is constructed, and the store is reset before each test.
 * Values come by another path, through setters, typed text or a PropertyBag, and are read back
 * from the getters and GetCommand.
 */
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "AppState.h"
#include "Audiocontrol.h"
#include "MediaFile.h"
#include "NameValueCollection.h"
#include "PropertyBag.h"
#include "VideoControl.h"

namespace {

// A missing box gives a one-item list with a message in it. An empty list would let a misspelt box
// name pass in the rows that expect no choices.
QStringList Choices(const QWidget* row, const char* comboName)
{
    QStringList items;
    const auto* combo = row->findChild<QComboBox*>(QString::fromLatin1(comboName));
    if (!combo)
        return {QStringLiteral("<no combo %1>").arg(QString::fromLatin1(comboName))};
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Reads the box itself and not the row's property, so a test can check that the two agree.
QString EditText(const QWidget* row, const char* comboName)
{
    const auto* combo = row->findChild<QComboBox*>(QString::fromLatin1(comboName));
    return combo ? combo->currentText() : QStringLiteral("<no combo>");
}

// Loads a real choices file into the process-wide store, as start-up does.
void LoadChoices(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.path() + "/FFMPEGSettings.ini";
    QFile file(path);
    // A failing check in this helper returns from the helper alone: the test is marked as failed,
    // but its remaining lines still run.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    // Closed before loading, so that buffered content is in the file when LoadContents reads it.
    file.close();
    // The reset comes before the file name is set, so the name belongs to the store that is then
    // loaded and no earlier choices remain.
    AppState::Reset();
    AppState::FfmpegChoices().setFileName(path);
    QVERIFY(AppState::FfmpegChoices().LoadContents());
}

// The rows offer these two lists whatever the choices file holds, so they are spelt out here and
// not read from it.
const QStringList FrameRates{"5", "10", "15", "20", "25", "30", "35", "40"};
const QStringList ChannelCounts{"0", "1", "2"};

} // namespace

// Qt Test calls init() before every data row, so each one starts from a reset store. The temporary
// folder is shared, and LoadChoices overwrites the same file in it.
class TestOptionRows : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        AppState::Reset();
    }

    // init() resets ahead of a test, which leaves the choices of the last one to be dropped here.
    void cleanupTestCase() { AppState::Reset(); }

    // A command starts with a blank, and each option adds its name, a blank, the value and a
    // blank. The order of the options is fixed and differs from that of the values column: audio
    // Channels comes last in the column but first after -y in the command.
    void getCommand_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QStringList>("values");  // video: Quality, Format, FrameRate, AspectRatio
                                                  // audio: Quality, Hz, Format, Channels
        QTest::addColumn<QString>("expected");

        // The defaults rows carry an empty list, which getCommand() must not index.
        QTest::newRow("video defaults") << "video" << true << QStringList{}
            << " -s 640*480 -vcodec mpeg -r 15 -aspect 1.3333 ";
        // With nothing to pass, the leading blank is what remains.
        QTest::newRow("video empty") << "video" << false << QStringList{"", "", "", ""}
            << " ";
        // An empty value drops the option's name too. A bare -s would make ffmpeg take the next
        // word as its size.
        QTest::newRow("video one empty") << "video" << false << QStringList{"", "mpeg4", "25", "16:9"}
            << " -vcodec mpeg4 -r 25 -aspect 16:9 ";
        // A value of blanks or tabs counts as empty, so three of the four options are dropped
        // here.
        QTest::newRow("video blanks only are empty") << "video" << false << QStringList{"640*480", "  ", "\t", ""}
            << " -s 640*480 ";
        // Blanks around or inside a value that has other text are kept: " libx264 " between its
        // two separating blanks gives two blanks on either side.
        QTest::newRow("video inner and outer blanks") << "video" << false
            << QStringList{"640 480", " libx264 ", "29.97", "4 : 3"}
            << " -s 640 480 -vcodec  libx264  -r 29.97 -aspect 4 : 3 ";
        // Values go in as they stand: the row neither escapes a quote nor expands a dollar sign.
        QTest::newRow("video off the list, quotes kept") << "video" << false
            << QStringList{"hd720", "a\"b", "$RATE", "1.85"}
            << " -s hd720 -vcodec a\"b -r $RATE -aspect 1.85 ";

        QTest::newRow("audio defaults") << "audio" << true << QStringList{}
            << " -y -ac 2 -ab 64k -ar 48000 -acodec mp3 ";
        // -y belongs to no value, so it stays when all four are empty.
        QTest::newRow("audio empty") << "audio" << false << QStringList{"", "", "", ""}
            << " -y ";
        // The k is tied to the bit rate. Added without a rate, it would leave "-ab k" in the
        // command.
        QTest::newRow("audio empty bit rate leaves no k") << "audio" << false << QStringList{"", "44100", "aac", "2"}
            << " -y -ac 2 -ar 44100 -acodec aac ";
        QTest::newRow("audio channels and frequency empty") << "audio" << false << QStringList{"64", "", "mp3", ""}
            << " -y -ab 64k -acodec mp3 ";
        QTest::newRow("audio blank bit rate") << "audio" << false << QStringList{" ", "48000", "mp2", "1"}
            << " -y -ac 1 -ar 48000 -acodec mp2 ";
        QTest::newRow("audio bit rate already ending in k") << "audio" << false
            << QStringList{"128k", "44100", "aac", "1"}
            << " -y -ac 1 -ab 128kk -ar 44100 -acodec aac ";
        QTest::newRow("audio inner blanks") << "audio" << false
            << QStringList{"1 28", "44 100", "lib mp3lame", " 2"}
            << " -y -ac  2 -ab 1 28k -ar 44 100 -acodec lib mp3lame ";
        // "0" is text like any other, so -ac 0 is written. What drops an option is empty or blank
        // text, not a zero.
        QTest::newRow("audio channel 0 and off-list rate") << "audio" << false
            << QStringList{"96", "12345", "flac", "0"}
            << " -y -ac 0 -ab 96k -ar 12345 -acodec flac ";
    }

    void getCommand()
    {
        QFETCH(QString, row);
        QFETCH(bool, defaults);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        if (row == "video") {
            VideoControl video;
            // A new row shows empty texts. Reading an empty bag puts the design defaults in, which
            // the defaults rows expect and the other rows overwrite with all four setters.
            video.ReadProperties(PropertyBag());
            if (!defaults) {
                video.setQuality(values[0]);
                video.setFormat(values[1]);
                video.setFrameRate(values[2]);
                video.setAspectRatio(values[3]);
            }
            QCOMPARE(video.GetCommand(), expected);
        } else {
            Audiocontrol audio;
            audio.ReadProperties(PropertyBag());
            if (!defaults) {
                // The indexes follow the audio order given at the values column: Quality, Hz,
                // Format, Channels.
                audio.setQuality(values[0]);
                audio.setHz(values[1]);
                audio.setFormat(values[2]);
                audio.setChannels(values[3]);
            }
            QCOMPARE(audio.GetCommand(), expected);
        }
    }

    // Each file is written as on disk, with quoted values and CRLF line ends. The names in a value
    // are separated by two bars.
    void listsFromTheChoicesFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("two names") << QByteArray("VideoQuality = \"640*480||320*240\"\r\n")
            << "video" << "CmbQualityVideo" << QStringList{"640*480", "320*240"};
        // The text after the last pair of bars counts as a piece, even when it is empty.
        QTest::newRow("trailing bars add an empty choice")
            << QByteArray("Aspectratio = \"4:3||16:9||\"\r\n")
            << "video" << "CmbAspect" << QStringList{"4:3", "16:9", ""};
        // Four bars in a row are two separators with an empty piece between them, and the final
        // pair adds another: 8000, empty, 44100, empty.
        QTest::newRow("empty pieces kept") << QByteArray("Frequency = \"8000||||44100||\"\r\n")
            << "audio" << "CmbHz" << QStringList{"8000", "", "44100", ""};
        // A list without its key stays empty: no built-in choices step in, and the key that is
        // present fills its own box alone.
        QTest::newRow("key missing") << QByteArray("VideoFormat = \"mpeg4\"\r\n")
            << "video" << "CmbQualityVideo" << QStringList{};
        // An empty value means no choices. Merely splitting it at the bars would give one empty
        // choice.
        QTest::newRow("empty value") << QByteArray("AudioQuality = \"\"\r\n")
            << "audio" << "CmbQualityAudio" << QStringList{};
        QTest::newRow("key case ignored") << QByteArray("audioquality = \"64||128\"\r\n")
            << "audio" << "CmbQualityAudio" << QStringList{"64", "128"};
        // A sort by character code would put H264 and Mpeg ahead of avi. Without regard to case,
        // Mpeg comes before mpeg4 because it is the shorter of two equal beginnings.
        QTest::newRow("video formats sorted without regard to case")
            << QByteArray("VideoFormat = \"mpeg4||H264||flv||Mpeg||avi||libx264\"\r\n")
            << "video" << "CmbFormatVideo"
            << QStringList{"avi", "flv", "H264", "libx264", "Mpeg", "mpeg4"};
        QTest::newRow("audio formats sorted without regard to case")
            << QByteArray("AudioFormat = \"wmav2||AAC||ac3||Flac||mp2\"\r\n")
            << "audio" << "CmbFormatAudio" << QStringList{"AAC", "ac3", "Flac", "mp2", "wmav2"};
        // Sorting would move 160*120 to the front and a before B, so this order shows that the
        // file's own is kept.
        QTest::newRow("other lists are not sorted")
            << QByteArray("VideoQuality = \"800*600||160*120||B||a\"\r\n")
            << "video" << "CmbQualityVideo" << QStringList{"800*600", "160*120", "B", "a"};
        QTest::newRow("frame rates fixed whatever the file says")
            << QByteArray("FrameRate = \"1||2\"\r\nVideoFrameRate = \"1||2\"\r\n")
            << "video" << "CmbFrameRateVideo" << FrameRates;
        // LoadChoices also verifies that loading succeeds, so an empty file has to count as a
        // valid one.
        QTest::newRow("empty file, frame rates still offered") << QByteArray()
            << "video" << "CmbFrameRateVideo" << FrameRates;
        QTest::newRow("empty file, channels still offered") << QByteArray()
            << "audio" << "CmbChannels" << ChannelCounts;
        QTest::newRow("empty file, no formats") << QByteArray()
            << "audio" << "CmbFormatAudio" << QStringList{};
        QTest::newRow("channels fixed whatever the file says")
            << QByteArray("Channels = \"6||8\"\r\nAudioChannels = \"6\"\r\n")
            << "audio" << "CmbChannels" << ChannelCounts;
    }

    void listsFromTheChoicesFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, row);
        QFETCH(QString, combo);
        QFETCH(QStringList, expected);
        // Must come before the widget is made, since the row takes its lists from the store as it
        // is constructed.
        LoadChoices(m_dir, file);
        std::unique_ptr<QWidget> widget;
        if (row == "video")
            widget = std::make_unique<VideoControl>();
        else
            widget = std::make_unique<Audiocontrol>();
        QCOMPARE(Choices(widget.get(), qPrintable(combo)), expected);
    }

    void shippedChoicesFileFillsEveryList()
    {
        QFile shipped(QStringLiteral(TRELVANO_SOURCE_DIR) + "/data/FFMPEGSettings.ini");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // Works on a copy in the temporary folder, so the shipped file is just read.
        LoadChoices(m_dir, shipped.readAll());
        VideoControl video;
        Audiocontrol audio;
        // The frame rates and channels are left out here because they don't come from the file.
        // They are compared with their fixed lists at the end.
        for (const auto& [row, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
                 {&video, "CmbQualityVideo"}, {&video, "CmbFormatVideo"}, {&video, "CmbAspect"},
                 {&audio, "CmbQualityAudio"}, {&audio, "CmbHz"}, {&audio, "CmbFormatAudio"}}) {
            const QStringList items = Choices(row, name);
            // More than one item is asked for because a value that was not split at its bars would
            // show up as a single long choice.
            QVERIFY2(items.size() > 1, name);
        }
        QStringList formats = Choices(&video, "CmbFormatVideo");
        QStringList sorted = formats;
        // Uses the same order as the rows and a stable sort, so names that differ in case alone
        // keep their places and don't count as unsorted.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(formats, sorted);
        QCOMPARE(Choices(&video, "CmbFrameRateVideo"), FrameRates);
        QCOMPARE(Choices(&audio, "CmbChannels"), ChannelCounts);
    }

    void shippedChoicesShowWhole()
    {
        // The format boxes are narrower than some codec names by design; the others
        // must show every shipped value whole, first digit included.
        QFile shipped(QStringLiteral(TRELVANO_SOURCE_DIR) + "/data/FFMPEGSettings.ini");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        LoadChoices(m_dir, shipped.readAll());
        // The rows go into a window that is really shown, because the widths of the edit fields
        // are measured below and have to be the laid-out ones.
        QWidget window;
        auto* video = new VideoControl(&window);
        auto* audio = new Audiocontrol(&window);
        // Moved down so that the two rows don't lie on top of each other.
        audio->move(0, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const auto& [row, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
                 {video, "CmbQualityVideo"}, {video, "CmbFrameRateVideo"}, {video, "CmbAspect"},
                 {audio, "CmbQualityAudio"}, {audio, "CmbHz"}, {audio, "CmbChannels"}}) {
            auto* combo = row->findChild<QComboBox*>(name);
            QVERIFY(combo);
            const QLineEdit* edit = combo->lineEdit();
            const int room = edit->width() - 4;  // the edit's own margin of 2 on each side
            for (const QString& item : Choices(row, name)) {
                // The width of the text in pixels, in the edit's own font. An edit 60 px wide has
                // room for 56, so a choice that needs 57 fails.
                const int needed = edit->fontMetrics().horizontalAdvance(item);
                QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                                        .arg(name, item).arg(needed).arg(room)));
            }
        }
    }

    void textsEmptyAfterInitialize()
    {
        // Every list from the file gets a choice here, because a QComboBox makes the first item
        // added to it the current one. The row has to clear that text after filling the box, or a
        // new row would show a value nobody chose.
        LoadChoices(m_dir, "VideoQuality = \"640*480||320*240\"\r\nVideoFormat = \"mpeg4||flv\"\r\n"
                           "Aspectratio = \"4:3\"\r\nAudioQuality = \"64\"\r\nFrequency = \"44100\"\r\n"
                           "AudioFormat = \"mp3\"\r\n");
        VideoControl video;
        Audiocontrol audio;
        QCOMPARE(video.Quality(), QString());
        QCOMPARE(video.Format(), QString());
        QCOMPARE(video.FrameRate(), QString());
        QCOMPARE(video.AspectRatio(), QString());
        QCOMPARE(audio.Quality(), QString());
        QCOMPARE(audio.Hz(), QString());
        QCOMPARE(audio.Format(), QString());
        QCOMPARE(audio.Channels(), QString());
    }

    // The rows' design values, exported for the main window: what a new row shows,
    // what it leaves unwritten, and what the window's empty design values replace.
    void exportedDefaults_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("exported");
        QTest::addColumn<QString>("value");
        // The value is spelt out next to the constant so that a changed default is noticed. Values
        // equal to the default are left out when saving, so a file saved under the old default
        // would be read back with the new one.
        QTest::newRow("video Quality") << "video" << "Quality" << VideoControl::DefaultQuality << "640*480";
        QTest::newRow("video Format") << "video" << "Format" << VideoControl::DefaultFormat << "mpeg";
        QTest::newRow("video FrameRate") << "video" << "FrameRate" << VideoControl::DefaultFrameRate << "15";
        QTest::newRow("video AspectRatio") << "video" << "AspectRatio" << VideoControl::DefaultAspectRatio << "1.3333";
        QTest::newRow("audio Quality") << "audio" << "Quality" << Audiocontrol::DefaultQuality << "64";
        QTest::newRow("audio Hz") << "audio" << "Hz" << Audiocontrol::DefaultHz << "48000";
        QTest::newRow("audio Channels") << "audio" << "Channels" << Audiocontrol::DefaultChannels << "2";
        QTest::newRow("audio Format") << "audio" << "Format" << Audiocontrol::DefaultFormat << "mp3";
        QTest::newRow("media file Title") << "media" << "Title" << MediaFile::DefaultTitle << "Input";
    }

    void exportedDefaults()
    {
        QFETCH(QString, row);
        QFETCH(QString, property);
        QFETCH(QString, exported);
        QFETCH(QString, value);
        QCOMPARE(exported, value);
        PropertyBag none;
        // Read as the host's nothing: the default shows and is not written back.
        PropertyBag written;
        // Reading from an empty bag must show the default, and writing straight afterwards must
        // leave it out, since the value equals the default.
        if (row == "video") {
            VideoControl video;
            video.ReadProperties(none);
            video.WriteProperties(written);
            // A name that matches none of those tested falls through to the last getter, so a new
            // property needs its own branch here.
            QCOMPARE(property == "Quality" ? video.Quality() : property == "Format" ? video.Format()
                     : property == "FrameRate" ? video.FrameRate() : video.AspectRatio(), exported);
        } else if (row == "audio") {
            Audiocontrol audio;
            audio.ReadProperties(none);
            audio.WriteProperties(written);
            QCOMPARE(property == "Quality" ? audio.Quality() : property == "Hz" ? audio.Hz()
                     : property == "Channels" ? audio.Channels() : audio.Format(), exported);
        } else {
            MediaFile media;
            media.ReadProperties(none);
            media.WriteProperties(written);
            QCOMPARE(media.Title(), exported);
        }
        QVERIFY(!written.Contains(property));
        // The window's empty design value differs from the default, so it is kept.
        PropertyBag design;
        // WriteProperty stores a value that differs from the default given with it, and an empty
        // text does. ReadProperty then returns the stored empty text: its default stands in for a
        // missing name, not for an empty value.
        design.WriteProperty(property, QString(), exported);
        QVERIFY(design.Contains(property));
        QCOMPARE(design.ReadProperty(property, exported), QString());
    }

    void persistedPropertiesAndDefaults()
    {
        PropertyBag bag;
        // The bag covers the three cases: Quality with a value of its own, AspectRatio stored as
        // empty, and Format and FrameRate absent, which are to come out as their defaults.
        bag.WriteProperty("Quality", "320*240", "640*480");
        bag.WriteProperty("AspectRatio", "", "1.3333");
        VideoControl video;
        video.ReadProperties(bag);
        QCOMPARE(video.Quality(), QStringLiteral("320*240"));
        QCOMPARE(video.Format(), QStringLiteral("mpeg"));
        QCOMPARE(video.FrameRate(), QStringLiteral("15"));
        QCOMPARE(video.AspectRatio(), QString());
        // Reading the host's values is not a change of them.
        QVERIFY(!video.Changes().IsChanged("Quality"));

        PropertyBag saved;
        // A setter marks its property as changed, unlike ReadProperties. FrameRate was not set and
        // so stays unmarked.
        video.setFormat("flv");
        video.WriteProperties(saved);
        QVERIFY(video.Changes().IsChanged("Format"));
        QVERIFY(!video.Changes().IsChanged("FrameRate"));
        VideoControl again;
        again.ReadProperties(saved);
        // Both rows give " -s 320*240 -vcodec flv -r 15 ". The 15 was never saved and comes from
        // the default again, while the empty aspect ratio was saved and still drops its option.
        QCOMPARE(again.GetCommand(), video.GetCommand());
        QVERIFY(!saved.Contains("FrameRate"));  // equal to its default

        Audiocontrol audio;
        PropertyBag audioBag;
        audioBag.WriteProperty("Hz", "22050", "48000");
        audioBag.WriteProperty("Channels", "", "2");
        audio.ReadProperties(audioBag);
        // The two absent properties give 64k and mp3. The stored empty channel count leaves out
        // -ac and does not fall back to 2.
        QCOMPARE(audio.GetCommand(), QStringLiteral(" -y -ab 64k -ar 22050 -acodec mp3 "));
        // All four values differ from their defaults, so each of them is saved and the second
        // audio row has to read every one from the bag.
        audio.setQuality("128");
        audio.setHz("44100");
        audio.setChannels("1");
        audio.setFormat("aac");
        for (const char* name : {"Quality", "Hz", "Channels", "Format"})
            QVERIFY2(audio.Changes().IsChanged(name), name);
        PropertyBag audioSaved;
        audio.WriteProperties(audioSaved);
        Audiocontrol audioAgain;
        audioAgain.ReadProperties(audioSaved);
        QCOMPARE(audioAgain.GetCommand(), QStringLiteral(" -y -ac 1 -ab 128k -ar 44100 -acodec aac "));
    }

    void setValueAddsNoChoice()
    {
        LoadChoices(m_dir, "VideoQuality = \"640*480||320*240\"\r\nFrequency = \"44100||48000\"\r\n");
        VideoControl video;
        // A value that is not on the list is accepted as text and goes into the command, but the
        // list stays as loaded.
        video.setQuality("1234*567");
        QCOMPARE(video.Quality(), QStringLiteral("1234*567"));
        QCOMPARE(Choices(&video, "CmbQualityVideo"), (QStringList{"640*480", "320*240"}));
        QVERIFY(video.GetCommand().contains(" -s 1234*567 "));
        // A value that is on the list must not add a second entry either.
        video.setQuality("320*240");
        QCOMPARE(Choices(&video, "CmbQualityVideo"), (QStringList{"640*480", "320*240"}));

        Audiocontrol audio;
        audio.setHz("11111");
        QCOMPARE(audio.Hz(), QStringLiteral("11111"));
        QCOMPARE(Choices(&audio, "CmbHz"), (QStringList{"44100", "48000"}));
        QVERIFY(audio.GetCommand().contains(" -ar 11111 "));
    }

    // An editable QComboBox completes typed text without regard to case by default, and adds it to
    // the list on Return. These texts show whether the row prevents both.
    void typedTextStaysAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        // Would turn into mpeg4 if the box took over the spelling of the matching choice.
        QTest::newRow("other case than a choice") << "MPEG4";
        // Would grow into mpeg2video or mpeg4 if the box completed it.
        QTest::newRow("prefix of a choice") << "mpe";
        QTest::newRow("not a choice") << "theora x";
    }

    void typedTextStaysAsTyped()
    {
        QFETCH(QString, typed);
        LoadChoices(m_dir, "VideoFormat = \"mpeg4||flv||mpeg2video\"\r\n");
        QWidget window;
        auto* video = new VideoControl(&window);
        // Somewhere for the focus to go, since leaving the box is one of the moments when its text
        // could be altered.
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* combo = video->findChild<QComboBox*>("CmbFormatVideo");
        QVERIFY(combo);
        combo->setFocus();
        QTest::keyClicks(combo->lineEdit(), typed);
        QCOMPARE(video->Format(), typed);
        // Return and the loss of focus both end the editing, and the text is checked after the two
        // of them.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        other->setFocus();
        // Handles the events that are still waiting after the focus change before the text is
        // read.
        QApplication::processEvents();
        QCOMPARE(video->Format(), typed);
        QCOMPARE(EditText(video, "CmbFormatVideo"), typed);
        // The list holds the loaded choices, sorted, without the typed text.
        QCOMPARE(Choices(video, "CmbFormatVideo"), (QStringList{"flv", "mpeg2video", "mpeg4"}));
    }

    void pickedChoiceBecomesTheValue()
    {
        LoadChoices(m_dir, "AudioFormat = \"mp3||aac\"\r\n");
        Audiocontrol audio;
        auto* combo = audio.findChild<QComboBox*>("CmbFormatAudio");
        QVERIFY(combo);
        // Looked up by text because the list is sorted: mp3 is first in the file but second in the
        // box.
        combo->setCurrentIndex(combo->findText("mp3"));
        QCOMPARE(audio.Format(), QStringLiteral("mp3"));
        // -acodec is the last option, so the command ends with it. The other boxes were never set
        // and add nothing.
        QVERIFY(audio.GetCommand().endsWith(" -acodec mp3 "));
    }

private:
    // Made once for all tests and deleted, with the choices file in it, when the test object goes.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestOptionRows)
#include "tst_option_rows.moc"
