/*
 * Checks how the ffmpeg arguments for a conversion are worked out from a described input, an
 * output name and the user's stream choices. Helpers build small media descriptions in memory,
 * pass them through StreamMapping::Build and compare the resulting lists of strings, so the order
 * of arguments counts as well as their content. What could not be carried over is checked through
 * the left-out entries beside those arguments. The last tests cover the text level below this:
 * merging several video filters into one option, and escaping names for filter text.
 */
#include <QTest>

#include "FilterEscape.h"
#include "StreamMapping.h"

// The burnIn test has a data column of this type, and QTest stores column values as QVariant,
// which needs the type known to the meta-type system.
Q_DECLARE_METATYPE(StreamChoices)

namespace {

using Kind = MediaStream::Kind;

// Builds one stream description. The disposition list is the only source for the three flag
// members, so a test can't describe a stream whose list and flags disagree: {"default", "comment"}
// sets isDefault and leaves "comment" in the list alone.
MediaStream Make(int index, Kind kind, const QString& codec, const QString& language = {}, const QString& title = {},
                 const QStringList& flags = {})
{
    MediaStream s;
    s.index = index;
    s.kind = kind;
    s.codec = codec;
    s.language = language;
    s.title = title;
    s.dispositions = flags;
    s.isDefault = flags.contains("default");
    s.forced = flags.contains("forced");
    s.attachedPicture = flags.contains("attached_pic");
    return s;
}

// The MKV of the conversion tests: video, two audio tracks, SRT and ASS (forced),
// a text attachment, two chapters.
MediaStreams Film()
{
    // Two numberings matter in the expectations. The stream index counts the whole file, while
    // ffmpeg's a:N and s:N count within a type: stream 4 is the second subtitle, so it is mapped
    // as 0:4 but gets its codec as -c:s:1. The attachment has an empty codec, which leftOutText
    // relies on.
    MediaStreams m;
    m.streams << Make(0, Kind::Video, "h264") << Make(1, Kind::Audio, "aac", "eng", "English stereo", {"default"})
              << Make(2, Kind::Audio, "aac", "fra", QString::fromUtf8("Français"))
              << Make(3, Kind::Subtitle, "subrip", "eng", "Plain")
              << Make(4, Kind::Subtitle, "ass", "fra", "Forced signs", {"forced"})
              << Make(5, Kind::Attachment, "");
    m.chapters << MediaChapter{0, 2, "One"} << MediaChapter{2, 4, "Two"};
    return m;
}

// The smallest film with one subtitle, at index 2. Tests therefore look for 0:2 in the maps and
// -c:s:0 in the codecs.
MediaStreams WithSubtitle(const QString& codec)
{
    MediaStreams m;
    m.streams << Make(0, Kind::Video, "h264") << Make(1, Kind::Audio, "aac", "eng") << Make(2, Kind::Subtitle, codec, "eng");
    return m;
}

// Runs a mapping with the settings that most rows leave alone. A clipStart of -1 stands for no
// seek. The input name is fixed here, so tests that need another name, or no media at all, fill in
// a request themselves.
StreamMapping Map(const MediaStreams& media, const QString& output, const StreamChoices& choices = {},
                  bool copy = false, double clipStart = -1, bool audioOnly = false)
{
    StreamMappingRequest request;
    request.inputFile = "/media/in.mkv";
    request.outputFile = output;
    request.media = media;
    request.choices = choices;
    request.streamCopy = copy;
    request.clipStart = clipStart;
    request.audioOnly = audioOnly;
    return StreamMapping::Build(request);
}

// Metadata and chapters are taken from input 0 and close the expected lists. The options appear
// even where the container drops the chapters, as in the AVI row.
const QStringList Keep{"-map_metadata", "0", "-map_chapters", "0"};
// Flags are written for tracks without any too: "0" clears a disposition, so ffmpeg can't pick a
// default of its own for that track. The first four entries are the audio half, which mid(0, 4)
// cuts out for outputs that hold no subtitles.
const QStringList FilmFlags{"-disposition:a:0", "default", "-disposition:a:1", "0",
                            "-disposition:s:0", "0", "-disposition:s:1", "forced"};

// Reduces the left-out entries to "index reason" so that they compare as plain strings. Index -1
// marks something that is not a stream of the input, such as the chapters or an external file.
QStringList Why(const StreamMapping& m)
{
    QStringList list;
    for (const LeftOutStream& l : m.leftOut)
        list << QStringLiteral("%1 %2").arg(l.index).arg(l.why);
    return list;
}

} // namespace

// QTest pairs a slot with the one of the same name plus _data and runs it once per row, so a
// renamed test must keep both names in step.
class TestStreamMapping : public QObject {
    Q_OBJECT

private slots:
    void defaultRule_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("leftOut");
        // Capital V selects video streams that are not attached pictures, and the question mark
        // lets ffmpeg go on when nothing matches. Subtitles and attachments are mapped by index
        // instead, since each of them may be kept or dropped by itself.
        const QStringList av{"-map", "0:V?", "-map", "0:a?"};
        QTest::newRow("mkv") << "/o/out.mkv"
                             << av + QStringList{"-map", "0:3", "-map", "0:4", "-map", "0:5", "-c:s:0", "copy",
                                                 "-c:s:1", "copy"} + FilmFlags + Keep
                             << QStringList();
        // The upper-case name shows that the container is found without regard to case. Track
        // titles are repeated as handler_name for MP4, numbered by type in the output: stream 3
        // becomes s:0 and stream 4 becomes s:1.
        QTest::newRow("mp4") << "/o/OUT.MP4"
                             << av + QStringList{"-map", "0:3", "-map", "0:4", "-c:s:0", "mov_text", "-c:s:1", "mov_text"}
                                    + FilmFlags
                                    + QStringList{"-metadata:s:a:0", "handler_name=English stereo", "-metadata:s:a:1",
                                                  QString::fromUtf8("handler_name=Français"), "-metadata:s:s:0",
                                                  "handler_name=Plain", "-metadata:s:s:1", "handler_name=Forced signs"}
                                    + Keep
                             << QStringList{"5 MP4 holds no attachments"};
        QTest::newRow("webm") << "/o/out.webm"
                              << av + QStringList{"-map", "0:3", "-map", "0:4", "-c:s:0", "webvtt", "-c:s:1", "webvtt"}
                                     + FilmFlags + Keep
                              << QStringList{"5 WebM holds no attachments"};
        // With no subtitles in the output, the subtitle codecs and flags must vanish along with
        // the maps. Chapters are told once, as -1, whatever their number.
        QTest::newRow("avi") << "/o/out.avi"
                             << av + FilmFlags.mid(0, 4) + Keep
                             << QStringList{"3 AVI holds no subtitles", "4 AVI holds no subtitles",
                                            "5 AVI holds no attachments", "-1 AVI holds no chapters"};
        // Two reasons meet here: video and subtitles go because the output is audio only, but the
        // attachment is still reported with the container's own reason.
        QTest::newRow("mp3") << "/o/out.mp3" << QStringList{"-map", "0:a?"} + FilmFlags.mid(0, 4) + Keep
                             << QStringList{"0 the output holds audio only", "3 the output holds audio only",
                                            "4 the output holds audio only", "5 MP3 holds no attachments"};
        // An extension that isn't recognised still gets video and audio. Only what the container
        // might refuse is held back, and the message shows the extension in capitals.
        QTest::newRow("unknown") << "/o/out.xyz" << av + FilmFlags.mid(0, 4) + Keep
                                 << QStringList{"3 XYZ files are not known to hold subtitles",
                                                "4 XYZ files are not known to hold subtitles",
                                                "5 XYZ holds no attachments"};
    }

    // Compares complete lists, so an extra argument fails as surely as a missing one. No external
    // subtitle is chosen, hence no further inputs.
    void defaultRule()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, leftOut);
        const StreamMapping m = Map(Film(), output);
        QCOMPARE(m.outputArguments, arguments);
        QCOMPARE(m.inputArguments, QStringList());
        QCOMPARE(Why(m), leftOut);
    }

    // The sentence shown to the user names the kind, codec, language and title of a stream and
    // skips empty parts: the attachment has none of the last three and reads just "(attachment)".
    // Chapters are counted, and a mapping that drops nothing gives an empty string.
    void leftOutText()
    {
        const StreamMapping m = Map(Film(), "/o/out.avi");
        QCOMPARE(m.LeftOutText(),
                 QStringLiteral("Left out: stream 3 (subtitle, subrip, eng, \"Plain\"): AVI holds no subtitles; "
                                "stream 4 (subtitle, ass, fra, \"Forced signs\"): AVI holds no subtitles; "
                                "stream 5 (attachment): AVI holds no attachments; 2 chapters: AVI holds no chapters"));
        QCOMPARE(Map(Film(), "/o/out.mkv").LeftOutText(), QString());
    }

    // Without a reading of the input, video and audio are still mapped, and it is told.
    void unprobed()
    {
        // The media member stays as constructed, with no streams in it. The optional maps need no
        // stream list, so they still work, while subtitles can't be named by index and the single
        // left-out entry tells of that.
        StreamMappingRequest request;
        request.inputFile = "/media/in.mkv";
        request.outputFile = "/o/out.mkv";
        const StreamMapping m = StreamMapping::Build(request);
        QCOMPARE(m.outputArguments, QStringList({"-map", "0:V?", "-map", "0:a?"}) + Keep);
        QCOMPARE(m.leftOut.size(), 1);
        request.outputFile = "/o/out.m4a";
        QCOMPARE(StreamMapping::Build(request).outputArguments, QStringList({"-map", "0:a?"}) + Keep);
    }

    void subtitleCodecs_data()
    {
        // The outputs are bare names because only the extension decides. The encoder column is the
        // expected value after -c:s:0, and "copy" there means that the container takes the codec
        // as it is.
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("encoder");   // empty: left out
        // Asking for a stream copy does not force the subtitle to be copied: MP4 takes no SubRip,
        // so this one stream is converted while the rest of the job copies.
        QTest::newRow("srt into mp4, copy") << "subrip" << "a.mp4" << true << "mov_text";
        QTest::newRow("srt into m4v") << "subrip" << "a.m4v" << false << "mov_text";
        QTest::newRow("ass into mov, copy") << "ass" << "a.mov" << true << "mov_text";
        QTest::newRow("mov_text into mp4, copy") << "mov_text" << "a.mp4" << true << "copy";
        // The reverse case: mov_text belongs to the MP4 family and becomes SRT in Matroska, with
        // or without copy.
        QTest::newRow("mov_text into mkv") << "mov_text" << "a.mkv" << false << "srt";
        QTest::newRow("mov_text into mkv, copy") << "mov_text" << "a.mkv" << true << "srt";
        QTest::newRow("webvtt into webm, copy") << "webvtt" << "a.webm" << true << "copy";
        QTest::newRow("ass into webm, copy") << "ass" << "a.webm" << true << "webvtt";
        QTest::newRow("pgs into mkv") << "hdmv_pgs_subtitle" << "a.mkv" << false << "copy";
        QTest::newRow("dvd into mkv, copy") << "dvd_subtitle" << "a.mkv" << true << "copy";
        // ffmpeg can't turn picture subtitles into text ones, so where the container wants text
        // they are left out. The same codec passes into MKV above by copy.
        QTest::newRow("pgs into mp4") << "hdmv_pgs_subtitle" << "a.mp4" << false << "";
        QTest::newRow("dvb into webm") << "dvb_subtitle" << "a.webm" << true << "";
        // A codec that isn't known is dropped even for MKV, since a wrong guess would make the
        // whole conversion fail instead of losing one track.
        QTest::newRow("unknown into mkv") << "eia_608" << "a.mkv" << false << "";
        QTest::newRow("srt into flv") << "subrip" << "a.flv" << false << "";
    }

    // Copy (Sub Clip) follows the same rule as a conversion.
    void subtitleCodecs()
    {
        QFETCH(QString, codec);
        QFETCH(QString, output);
        QFETCH(bool, copy);
        QFETCH(QString, encoder);
        const StreamMapping m = Map(WithSubtitle(codec), output, {}, copy);
        // The only subtitle of the input is also the first of the output. indexOf gives -1 when
        // the option is absent, which is what the left-out rows expect.
        const qsizetype at = m.outputArguments.indexOf("-c:s:0");
        if (encoder.isEmpty()) {
            QCOMPARE(at, -1);
            QVERIFY(!m.outputArguments.contains("0:2"));
            QCOMPARE(m.leftOut.size(), 1);
            QCOMPARE(m.leftOut[0].index, 2);
        } else {
            QVERIFY(at > 0);
            QCOMPARE(m.outputArguments.value(at + 1), encoder);
            QVERIFY(m.outputArguments.contains("0:2"));
            QVERIFY(m.leftOut.isEmpty());
        }
    }

    // Only the French track and the forced subtitle; a stream without a choice (the
    // attachment) follows the default rule.
    void chosenStreams()
    {
        StreamChoices choices;
        // The three values are keep, default and forced. Output numbering follows what is kept:
        // with stream 1 unticked, stream 2 becomes a:0 and takes "default", and stream 4 becomes
        // s:0 and takes "forced".
        choices.streams.insert(0, StreamChoice{true, false, false});
        choices.streams.insert(1, StreamChoice{false, false, false});
        choices.streams.insert(2, StreamChoice{true, true, false});
        choices.streams.insert(3, StreamChoice{false, false, false});
        choices.streams.insert(4, StreamChoice{true, false, true});
        const StreamMapping m = Map(Film(), "/o/out.mkv", choices);
        // As soon as choices exist, the type-wide maps give way to one map per kept stream,
        // because 0:a? would bring back the unticked track.
        QCOMPARE(m.outputArguments,
                 QStringList({"-map", "0:0", "-map", "0:2", "-map", "0:4", "-map", "0:5", "-c:s:0", "copy",
                              "-disposition:a:0", "default", "-disposition:s:0", "forced"}) + Keep);
        // Unticking is the user's own wish and is not reported as a loss.
        QVERIFY(m.leftOut.isEmpty());
    }

    void nothingMapped_data()
    {
        // Which of the film's streams stay ticked, in what output; what the mapping says.
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<QString>("refusal");   // empty: none
        QTest::newRow("every stream unticked") << QList<int>{} << "/o/out.mkv" << false
                                               << "every stream is unticked in Streams; tick one to keep";
        // The refusal carries the left-out text, so the user learns why the kept streams failed.
        // Streams that were unticked are not listed in it.
        QTest::newRow("only the subtitles, in AVI")
            << QList<int>{3, 4} << "/o/out.avi" << false
            << "none of the streams kept in Streams can go into the output (Left out: stream 3 (subtitle, subrip, "
               "eng, \"Plain\"): AVI holds no subtitles; stream 4 (subtitle, ass, fra, \"Forced signs\"): AVI holds "
               "no subtitles; 2 chapters: AVI holds no chapters)";
        QTest::newRow("only the video, audio only asked")
            << QList<int>{0} << "/o/out.mka" << true
            << "none of the streams kept in Streams can go into the output (Left out: stream 0 (video, h264): the "
               "output holds audio only)";
        QTest::newRow("one audio track") << QList<int>{2} << "/o/out.mkv" << false << QString();
        // An attachment counts as a mapped stream, so this is no refusal even though neither
        // picture nor sound remains.
        QTest::newRow("the attachment alone") << QList<int>{5} << "/o/out.mkv" << false << QString();
    }

    // With no stream mapped, ffmpeg picks its own: the unticked ones would come back.
    void nothingMapped()
    {
        QFETCH(QList<int>, kept);
        QFETCH(QString, output);
        QFETCH(bool, audioOnly);
        QFETCH(QString, refusal);
        StreamChoices choices;
        // Gives every stream an explicit choice; one without would fall back to the default rule
        // and be kept. The loop's reference to a member keeps the whole temporary from Film()
        // alive until the loop ends.
        for (const MediaStream& s : Film().streams)
            choices.streams.insert(s.index, StreamChoice{kept.contains(s.index), false, false});
        const StreamMapping m = Map(Film(), output, choices, false, -1, audioOnly);
        QCOMPARE(m.refusal, refusal);
        // contains matches whole entries, so -map_metadata and -map_chapters don't count as a map.
        QCOMPARE(m.outputArguments.contains("-map"), refusal.isEmpty());
    }

    // A chosen default replaces default and forced only; the input's other flags stay.
    void chosenFlagsKeepOthers()
    {
        MediaStreams media;
        media.streams << Make(0, Kind::Video, "h264") << Make(1, Kind::Audio, "aac", "eng", {}, {"default", "comment"})
                      << Make(2, Kind::Subtitle, "subrip", "eng", {}, {"hearing_impaired", "forced"});
        StreamChoices choices;
        choices.streams.insert(1, StreamChoice{true, false, false});
        choices.streams.insert(2, StreamChoice{true, true, false});
        const StreamMapping m = Map(media, "/o/out.mkv", choices);
        // The audio had default and comment and its choice asks for neither flag, leaving
        // "comment". The subtitle loses forced, gains default and keeps hearing_impaired, joined
        // with a plus sign. Stream 0 has no choice and is still mapped, by index.
        QCOMPARE(m.outputArguments,
                 QStringList({"-map", "0:0", "-map", "0:1", "-map", "0:2", "-c:s:0", "copy", "-disposition:a:0",
                              "comment", "-disposition:s:0", "default+hearing_impaired"}) + Keep);
    }

    void coverPictures_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("noPicture");    // the options ask for -vn
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("leftOut");
        const QStringList flags{"-disposition:a:0", "default"};
        // 0:V? passes over attached pictures, so the cover needs a map of its own. It is copied
        // rather than encoded, which keeps the picture as it was and leaves the output's video
        // encoder out of it.
        QTest::newRow("m4a") << "a.m4a" << false
                             << QStringList({"-map", "0:1", "-map", "0:a?", "-c:v:0", "copy"}) + flags + Keep
                             << QStringList();
        QTest::newRow("mp3 with -vn") << "a.mp3" << true << QStringList({"-map", "0:a?"}) + flags + Keep
                                      << QStringList{"1 the options ask for no picture"};
        // The cover comes after the moving video among the output's video streams.
        QTest::newRow("mp4 with video") << "a.mp4" << false
                                        << QStringList({"-map", "0:V?", "-map", "0:1", "-map", "0:a?", "-c:v:1", "copy"})
                                               + flags + Keep
                                        << QStringList();
        QTest::newRow("avi") << "a.avi" << false << QStringList({"-map", "0:V?", "-map", "0:a?"}) + flags + Keep
                             << QStringList{"1 ffmpeg writes no cover pictures into AVI"};
        QTest::newRow("mkv") << "a.mkv" << false << QStringList({"-map", "0:V?", "-map", "0:a?"}) + flags + Keep
                             << QStringList{"1 ffmpeg writes no cover pictures into MKV"};
    }

    void coverPictures()
    {
        QFETCH(QString, output);
        QFETCH(bool, noPicture);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, leftOut);
        MediaStreams media;
        media.streams << Make(0, Kind::Audio, "mp3", {}, {}, {"default"})
                      << Make(1, Kind::Video, "mjpeg", {}, {}, {"attached_pic"});
        // Only the MP4 row gets a moving video. It is put in front but has index 2, so the row
        // also shows that maps use the index member and not the place in the list: the cover
        // remains 0:1.
        if (output.endsWith("mp4"))
            media.streams.prepend(Make(2, Kind::Video, "h264"));
        // The noPicture column goes in as audioOnly; the request has one switch for both wishes.
        const StreamMapping m = Map(media, output, {}, false, -1, noPicture);
        QCOMPARE(m.outputArguments, arguments);
        QCOMPARE(Why(m), leftOut);
    }

    void burnIn_data()
    {
        QTest::addColumn<StreamChoices>("choices");
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("clipStart");
        QTest::addColumn<QStringList>("filter");    // the filter option and its text
        // A burn-in holds whether the subtitle is an external file, then its number. For a stream
        // that is the input's index, but the filter's si counts subtitles only: stream 3 is 0 and
        // stream 4 is 1, hence si=1.
        StreamChoices forced;
        forced.burnIn = BurnInSubtitle{false, 4};
        QTest::newRow("ass stream") << forced << "/media/in.mkv" << -1.0
                                    << QStringList{"-vf", "subtitles=filename=/media/in.mkv:si=1"};
        // Pictures of a sought input are timed from the seek, the subtitles from the file's start.
        QTest::newRow("after a seek") << forced << "/media/in.mkv" << 95.5
                                      << QStringList{"-vf", "setpts=PTS+95.5/TB,subtitles=filename=/media/in.mkv:si=1,"
                                                            "setpts=PTS-95.5/TB"};
        // The name is escaped twice, first as an option value and then as graph text. A quote
        // becomes \' and then \\\', a colon becomes \: and then \\:, while a comma is touched by
        // the second pass only and becomes \, in the end.
        QTest::newRow("hostile name") << forced << "/m/it's: a, [b]; c\\d.mkv" << -1.0
                                      << QStringList{"-vf", "subtitles=filename=/m/it\\\\\\'s\\\\:\\\\\\ a\\,\\\\\\ \\[b\\]"
                                                            "\\;\\\\\\ c\\\\\\\\d.mkv:si=1"};
        // The ./ in front stops ffmpeg from reading "in:" as a protocol. Escaping alone wouldn't
        // help, since it is undone before the name is opened.
        QTest::newRow("relative name") << forced << "in:put.mkv" << -1.0
                                       << QStringList{"-vf", "subtitles=filename=./in\\\\:put.mkv:si=1"};
        // For an external subtitle the number is the place in externals, here 0. The file holds
        // one subtitle, so no si is given.
        StreamChoices file;
        file.externals << ExternalSubtitle{"/s/extra.srt", "deu", false, false};
        file.burnIn = BurnInSubtitle{true, 0};
        QTest::newRow("subtitle file") << file << "/media/in.mkv" << -1.0
                                       << QStringList{"-vf", "subtitles=filename=/s/extra.srt"};
    }

    void burnIn()
    {
        QFETCH(StreamChoices, choices);
        QFETCH(QString, input);
        QFETCH(double, clipStart);
        QFETCH(QStringList, filter);
        StreamMappingRequest request;
        request.inputFile = input;
        request.outputFile = "/o/out.mp4";
        request.media = Film();
        request.choices = choices;
        request.clipStart = clipStart;
        const StreamMapping m = StreamMapping::Build(request);
        // Takes the option and its value as a pair, wherever they stand, and leaves the rest of
        // the arguments to the other tests.
        const qsizetype at = m.outputArguments.indexOf("-vf");
        QVERIFY(at >= 0);
        QCOMPARE(m.outputArguments.mid(at, 2), filter);
        // What is drawn is not also a subtitle stream, and a burned file is no input.
        QVERIFY(m.inputArguments.isEmpty());
        // Stream 4 is drawn in the first case and must not be mapped as well, while stream 3
        // stays. With an external file drawn, the input's own subtitles are both untouched.
        if (!choices.burnIn->external) {
            QVERIFY(!m.outputArguments.contains("0:4"));
            QVERIFY(m.outputArguments.contains("0:3"));
            QVERIFY(Why(m).contains("4 burned into the picture"));
        } else {
            QVERIFY(m.outputArguments.contains("0:4"));
        }
    }

    void burnInBitmap()
    {
        MediaStreams media = WithSubtitle("hdmv_pgs_subtitle");
        media.streams << Make(3, Kind::Subtitle, "subrip", "fra");
        StreamChoices choices;
        choices.burnIn = BurnInSubtitle{false, 2};
        const StreamMapping m = Map(media, "/o/out.mp4", choices);
        // Picture subtitles can't go through the subtitles filter, so they are laid over the video
        // in a graph with two inputs. The graph's output label is then mapped in place of the
        // video; mapping 0:0 too would add a second, unburned picture. Stream 3 becomes s:0, as
        // stream 2 is no longer a subtitle track.
        QCOMPARE(m.outputArguments,
                 QStringList({"-map", "[burned]", "-map", "0:1", "-map", "0:3", "-c:s:0", "mov_text",
                              "-disposition:a:0", "0", "-disposition:s:0", "0", "-filter_complex",
                              "[0:0][0:2]overlay[burned]"}) + Keep);
        QCOMPARE(Why(m), QStringList{"2 burned into the picture"});
    }

    // A stream copy draws nothing: the subtitle stays a stream and the user is told.
    void burnInNeedsConversion()
    {
        StreamChoices choices;
        choices.burnIn = BurnInSubtitle{false, 4};
        const StreamMapping m = Map(Film(), "/o/out.mkv", choices, true);
        QVERIFY(!m.outputArguments.contains("-vf"));
        QVERIFY(m.outputArguments.contains("0:4"));
        QCOMPARE(Why(m), QStringList{"-1 a stream copy draws nothing into the picture"});
        // An audio-only output refuses the burn-in for its own reason. The streams it can't hold
        // are reported too, so this looks for one entry instead of comparing the list.
        const StreamMapping audio = Map(Film(), "/o/out.m4a", choices);
        QVERIFY(!audio.outputArguments.contains("-vf"));
        QVERIFY(Why(audio).contains("-1 an audio-only output has no picture"));
    }

    // A burn-in chosen for another input is told, not drawn.
    void burnInOfNoSuchSubtitle()
    {
        StreamChoices choices;
        choices.burnIn = BurnInSubtitle{false, 2};  // audio in this input
        const StreamMapping m = Map(Film(), "/o/out.mkv", choices);
        QVERIFY(!m.outputArguments.contains("-vf"));
        QCOMPARE(Why(m), QStringList{"-1 the input has no such subtitle"});
    }

    void externalFiles()
    {
        StreamChoices choices;
        // The values are file, language, default and forced. The names are awkward on purpose: one
        // has a blank, one begins with a dash like an option, and the last has an ending that is
        // not a subtitle format.
        choices.externals << ExternalSubtitle{"/s/extra one.srt", "deu", false, true}
                          << ExternalSubtitle{"-x.ass", "", true, false}
                          << ExternalSubtitle{"http:notes.txt", "eng", false, false};
        const StreamMapping m = Map(Film(), "/o/out.mkv", choices, false, 2);
        // -ss works on the input that follows it, so it is repeated for each file to keep the
        // subtitles in step with the sought film. The leading ./ keeps -x.ass from being taken for
        // an option.
        QCOMPARE(m.inputArguments, QStringList({"-ss", "2", "-i", "/s/extra one.srt", "-ss", "2", "-i", "./-x.ass"}));
        // The film is input 0, so the accepted files are inputs 1 and 2, and their tracks follow
        // the film's two subtitles as s:2 and s:3. Only the first has a language to write. The
        // refused file takes up no number.
        QCOMPARE(m.outputArguments,
                 QStringList({"-map", "0:V?", "-map", "0:a?", "-map", "0:3", "-map", "0:4", "-map", "1:s:0", "-map",
                              "2:s:0", "-map", "0:5", "-c:s:0", "copy", "-c:s:1", "copy", "-c:s:2", "copy", "-c:s:3",
                              "copy"})
                     + FilmFlags
                     + QStringList({"-disposition:s:2", "forced", "-disposition:s:3", "default",
                                    "-metadata:s:s:2", "language=deu", "-ss", "0"})
                     + Keep);
        QCOMPARE(Why(m), QStringList{"-1 not an SRT, ASS or WebVTT file"});

        const StreamMapping mp4 = Map(Film(), "/o/out.mp4", choices);
        QCOMPARE(mp4.inputArguments, QStringList({"-i", "/s/extra one.srt", "-i", "./-x.ass"}));
        QCOMPARE(mp4.outputArguments.mid(mp4.outputArguments.indexOf("-c:s:2"), 4),
                 QStringList({"-c:s:2", "mov_text", "-c:s:3", "mov_text"}));
        // When the container holds no subtitles, the files aren't opened as inputs at all. The
        // count is 2 because the third is turned away for another reason.
        const StreamMapping avi = Map(Film(), "/o/out.avi", choices);
        QVERIFY(avi.inputArguments.isEmpty());
        QCOMPARE(Why(avi).count("-1 AVI holds no subtitles"), 2);
    }

    // A conversion after a seek starts its output at 0 when subtitles go into it; a
    // stream copy keeps what comes before the start.
    void startAfterSeek_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<double>("clipStart");
        QTest::addColumn<bool>("startsAtZero");
        QTest::newRow("mkv after a seek") << "a.mkv" << false << 2.0 << true;
        QTest::newRow("mkv from the start") << "a.mkv" << false << -1.0 << false;
        QTest::newRow("mkv copy after a seek") << "a.mkv" << true << 2.0 << false;
        // AVI takes none of the film's subtitles, so nothing calls for the output's own start to
        // be set.
        QTest::newRow("avi after a seek") << "a.avi" << false << 2.0 << false;
    }

    void startAfterSeek()
    {
        QFETCH(QString, output);
        QFETCH(bool, copy);
        QFETCH(double, clipStart);
        QFETCH(bool, startsAtZero);
        const QStringList args = Map(Film(), output, {}, copy, clipStart).outputArguments;
        // Looks only at the output arguments, where -ss cuts the output; the seek into an input
        // stands in front of its -i and is a different option to ffmpeg.
        QCOMPARE(args.contains("-ss"), startsAtZero);
        if (startsAtZero)
            QCOMPARE(args.mid(args.indexOf("-ss"), 2), QStringList({"-ss", "0"}));
    }

    void foldVideoFilters_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("folded");
        // ffmpeg uses only the last -vf given for a stream, so a preset's scale would be lost to
        // the burn-in. The filters are joined in their order of appearance and stand where the
        // last one stood.
        QTest::newRow("preset scale and burn-in")
            << QStringList{"-c:v", "libx264", "-vf", "scale=-2:720", "-pix_fmt", "yuv420p", "-map", "0:V?", "-vf", "subtitles=x"}
            << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-map", "0:V?", "-vf", "scale=-2:720,subtitles=x"};
        // -filter:v is the long form of the same option; it is gathered as well and the result is
        // written as -vf.
        QTest::newRow("filter:v") << QStringList{"-filter:v", "a", "-vf", "b", "-vf", "c"}
                                  << QStringList{"-vf", "a,b,c"};
        QTest::newRow("one") << QStringList{"-vf", "a", "-y"} << QStringList{"-vf", "a", "-y"};
        QTest::newRow("none") << QStringList{"-an", "-y"} << QStringList{"-an", "-y"};
        // An option without a value at the end has nothing to join, and the list comes back
        // unchanged.
        QTest::newRow("dangling") << QStringList{"-vf", "a", "-vf"} << QStringList{"-vf", "a", "-vf"};
        // ffmpeg allows no -vf on a stream that comes out of a complex graph, so the filter moves
        // inside the graph, before its output label.
        QTest::newRow("into the mapped overlay graph")
            << QStringList{"-vf", "scale=1:2", "-map", "[burned]", "-filter_complex", "[0:0][0:2]overlay[burned]"}
            << QStringList{"-map", "[burned]", "-filter_complex", "[0:0][0:2]overlay,scale=1:2[burned]"};
        // The label [x] is not mapped, so that graph doesn't feed the output's picture and the
        // simple filters are joined among themselves.
        QTest::newRow("a graph not mapped")
            << QStringList{"-filter_complex", "[0:0]null[x]", "-vf", "a", "-vf", "b"}
            << QStringList{"-filter_complex", "[0:0]null[x]", "-vf", "a,b"};
    }

    void foldVideoFilters()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, folded);
        QCOMPARE(FoldVideoFilters(arguments), folded);
    }

    void filterEscape_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("graph");
        // The two columns show each escaping by itself on the raw value. A file name inside a
        // filter needs both, option first, as in the hostile name row of burnIn_data.
        QTest::newRow("plain") << "/a/b.srt" << "/a/b.srt" << "/a/b.srt";
        // Colon and equals sign separate options within a filter, so they matter to the option
        // level only. The graph level must leave them, or it would break the filter's own
        // separators.
        QTest::newRow("colon and equals") << "a:b=c" << "a\\:b\\=c" << "a:b=c";
        QTest::newRow("quote") << "it's" << "it\\'s" << "it\\'s";
        QTest::newRow("backslash") << "a\\b" << "a\\\\b" << "a\\\\b";
        QTest::newRow("blanks") << " a b " << "\\ a\\ b\\ " << "\\ a\\ b\\ ";
        // The other way round: these characters separate filters and mark labels, which only the
        // graph parser looks for.
        QTest::newRow("graph specials") << "a,b[c];d" << "a,b[c];d" << "a\\,b\\[c\\]\\;d";
    }

    void filterEscape()
    {
        QFETCH(QString, value);
        QFETCH(QString, option);
        QFETCH(QString, graph);
        QCOMPARE(FilterEscape::OptionValue(value), option);
        QCOMPARE(FilterEscape::GraphText(value), graph);
    }
};

// Runs without a GUI application object, so no display is needed. The class is declared in this
// source file, so the moc result has to be included after it for the signals and slots data to be
// built.
QTEST_GUILESS_MAIN(TestStreamMapping)
#include "tst_stream_mapping.moc"
