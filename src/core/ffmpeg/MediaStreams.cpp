/*
 * Turns ffprobe's JSON into a MediaStreams value and answers questions about the streams in it.
 * ProbeArguments builds the command whose output FromJson takes; FromJson finds the JSON object,
 * reads each stream and chapter on its own, and only then fills in a missing audio rate, since
 * that needs the rates of the other streams. The small readers at the top accept a value as a JSON
 * number or as text and give -1, an empty string or the caller's fallback when it can't be read,
 * so one bad field does not spoil the rest. The lookups at the end work on the finished list and
 * change nothing.
 */
#include "MediaStreams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

bool IsOneOf(const QString& codec, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (codec == QLatin1String(name))
            return true;
    }
    return false;
}

// A type that is missing or not listed here becomes Data, so the stream stays in the list and the
// positions of the others are not disturbed.
MediaStream::Kind KindOf(const QString& type)
{
    if (type == u"video")
        return MediaStream::Kind::Video;
    if (type == u"audio")
        return MediaStream::Kind::Audio;
    if (type == u"subtitle")
        return MediaStream::Kind::Subtitle;
    if (type == u"attachment")
        return MediaStream::Kind::Attachment;
    return MediaStream::Kind::Data;
}

// ffprobe writes numbers of seconds as text ("4.023000"), older or other writers as numbers.
double Seconds(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    // A missing value reads as empty text, which fails to convert just as "N/A" does, and both
    // give -1. Callers test for below 0.
    bool ok = false;
    const double seconds = value.toString().toDouble(&ok);
    return ok ? seconds : -1;
}

// Matroska keeps a stream's length only as a tag: "00:00:04.023000000".
double TagDuration(const QString& text)
{
    // Static, so the pattern is compiled once and not for each stream. Hours may have any number
    // of digits and the fraction may be absent.
    static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d{1,2}):(\\d{1,2}(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return -1;
    // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
}

// Tags are spelled as the container keeps them ("language", "LANGUAGE", "title").
QString Tag(const QJsonObject& tags, const QString& name)
{
    // The lookup by key is case-sensitive, so the keys are walked instead. If two differ only in
    // case, the first in the object's order wins, even when its value is empty.
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// A rate in bit/s as ffprobe writes it ("128000") or as a number; below 0 when none.
double Rate(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble() > 0 ? value.toDouble() : -1;
    bool ok = false;
    const double rate = value.toString().trimmed().toDouble(&ok);
    // Text such as "inf" converts without an error, so the finite test is needed to keep it out of
    // the sums in RateFromContainer.
    return ok && rate > 0 && std::isfinite(rate) ? rate : -1;
}

// The container's rate less the rates that are known is the rate of the one stream
// whose rate is missing (Matroska written by ffmpeg keeps none of its own). Cover
// pictures, subtitles and data take next to nothing and are not counted.
void RateFromContainer(MediaStreams& media, double containerRate)
{
    // Rate gives -1 for a container without a rate, and there is nothing to subtract from then.
    if (containerRate <= 0)
        return;
    MediaStream* missing = nullptr;
    double known = 0;
    for (MediaStream& stream : media.streams) {
        const bool counts = (stream.kind == MediaStream::Kind::Video && !stream.attachedPicture)
            || stream.kind == MediaStream::Kind::Audio;
        if (!counts)
            continue;
        if (stream.bitRate > 0) {
            known += stream.bitRate;
        } else if (missing) {
            // A second stream without a rate: one total can't be split between two unknowns, so
            // both stay unknown.
            return;
        } else {
            missing = &stream;
        }
    }
    // With a container rate of 1128000 and a video of 1000000, the audio gets 128000. A video
    // without a rate takes the place of the missing stream but is left unknown. When the known
    // rates reach or exceed the total, nothing is set, as the result would not be a positive rate.
    if (missing && missing->kind == MediaStream::Kind::Audio && containerRate > known)
        missing->bitRate = containerRate - known;
}

int Integer(const QJsonValue& value, int fallback)
{
    // toInt also gives the fallback for a number that has a fraction or does not fit an int.
    if (value.isDouble())
        return value.toInt(fallback);
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    return ok ? number : fallback;
}

MediaStream ReadStream(const QJsonObject& object, int position)
{
    MediaStream stream;
    // Without an index of its own, the stream takes its place in the array as its number.
    stream.index = Integer(object.value(u"index"), position);
    stream.kind = KindOf(object.value(u"codec_type").toString());
    stream.codec = object.value(u"codec_name").toString();
    const QJsonObject tags = object.value(u"tags").toObject();
    stream.language = Tag(tags, QStringLiteral("language"));
    stream.title = Tag(tags, QStringLiteral("title"));
    stream.fileName = Tag(tags, QStringLiteral("filename"));
    const QJsonObject disposition = object.value(u"disposition").toObject();
    // ffprobe lists the flags with 0 or 1, and only those that are not 0 are kept. The three
    // booleans below are looked up in this list, so it has to be filled first.
    for (auto it = disposition.begin(); it != disposition.end(); ++it) {
        if (Integer(it.value(), 0) != 0)
            stream.dispositions << it.key();
    }
    stream.isDefault = stream.dispositions.contains(QStringLiteral("default"));
    stream.forced = stream.dispositions.contains(QStringLiteral("forced"));
    stream.attachedPicture = stream.dispositions.contains(QStringLiteral("attached_pic"));
    stream.channels = Integer(object.value(u"channels"), 0);
    stream.duration = Seconds(object.value(u"duration"));
    // The stream's own field comes first and the tag is only a fallback. If the tag is missing
    // too, TagDuration gets empty text and the duration stays -1.
    if (stream.duration < 0)
        stream.duration = TagDuration(Tag(tags, QStringLiteral("DURATION")));
    stream.bitRate = Rate(object.value(u"bit_rate"));
    // Tag compares whole names, so "BPS" does not find "BPS-eng" and the second spelling needs a
    // lookup of its own.
    if (stream.bitRate < 0)
        stream.bitRate = Rate(QJsonValue(Tag(tags, QStringLiteral("BPS"))));
    if (stream.bitRate < 0)
        stream.bitRate = Rate(QJsonValue(Tag(tags, QStringLiteral("BPS-eng"))));
    return stream;
}

MediaChapter ReadChapter(const QJsonObject& object)
{
    MediaChapter chapter;
    // A missing start (-1) becomes 0, and an end that is missing or too early becomes the start:
    // 12.5 with no end gives a chapter from 12.5 to 12.5.
    chapter.start = qMax(0.0, Seconds(object.value(u"start_time")));
    chapter.end = qMax(chapter.start, Seconds(object.value(u"end_time")));
    chapter.title = Tag(object.value(u"tags").toObject(), QStringLiteral("title"));
    return chapter;
}

std::optional<QJsonObject> TopObject(const QByteArray& output)
{
    QJsonParseError error{};
    // Output that is JSON alone is done here; the search for braces below is only for output with
    // other text around it.
    QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (document.isObject())
        return document.object();
    // On a joined output ffprobe's messages stand before or after its JSON, which
    // opens with "{" and closes with "}", each on a line of its own.
    const qsizetype open = output.startsWith('{') ? 0 : output.indexOf("\n{");
    // The last such brace is taken, because inner objects may close on lines of their own too. If
    // there is none, close is -1 and the test below ends the search.
    const qsizetype close = output.lastIndexOf("\n}");
    if (open < 0 || close < open)
        return std::nullopt;
    // The + 2 takes in the line break and the brace that close points at. A line break at the
    // front is harmless, as JSON allows blanks before the object.
    document = QJsonDocument::fromJson(output.mid(open, close + 2 - open), &error);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool MediaStream::IsTextSubtitle() const
{
    return kind == Kind::Subtitle
        && IsOneOf(codec, {"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text", "microdvd", "subviewer",
                           "subviewer1", "sami", "realtext", "jacosub", "mpl2", "pjs", "stl", "vplayer", "ttml"});
}

// This is not the opposite of IsTextSubtitle: a subtitle whose codec is in neither list gets false
// from both, so callers must allow for a third case.
bool MediaStream::IsBitmapSubtitle() const
{
    return kind == Kind::Subtitle
        && IsOneOf(codec, {"dvd_subtitle", "dvb_subtitle", "hdmv_pgs_subtitle", "xsub", "dvb_teletext"});
}

QString MediaStream::KindName() const
{
    return KindName(kind);
}

QString MediaStream::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Video:
        return QStringLiteral("video");
    case Kind::Audio:
        return QStringLiteral("audio");
    case Kind::Subtitle:
        return QStringLiteral("subtitle");
    case Kind::Attachment:
        return QStringLiteral("attachment");
    case Kind::Data:
        break;
    }
    return QStringLiteral("data");
}

QStringList MediaStreams::ProbeArguments(const QString& path)
{
    // "-i" keeps a name that starts with "-" a file name, and "./" a relative name
    // with a colon ("a:b.mkv") one that is not read as a protocol.
    const bool relative = !path.startsWith(u'/') && !path.startsWith(QStringLiteral("./"))
        && !path.startsWith(QStringLiteral("../"));
    // Each argument is an item of its own, so a path with blanks needs no quotes. "a:b.mkv"
    // becomes "./a:b.mkv", while "/x/a:b.mkv" stays as it is.
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
            QStringLiteral("-show_chapters"), QStringLiteral("-show_format"), QStringLiteral("-of"),
            QStringLiteral("json"), QStringLiteral("-i"), relative && path.contains(u':') ? QStringLiteral("./") + path : path};
}

std::optional<MediaStreams> MediaStreams::FromJson(const QByteArray& output)
{
    const std::optional<QJsonObject> top = TopObject(output);
    // An empty list of streams still gives a result; only a missing one, or a value that is not an
    // array, gives nothing.
    if (!top || !top->value(u"streams").isArray())
        return std::nullopt;
    MediaStreams media;
    const QJsonArray streams = top->value(u"streams").toArray();
    for (qsizetype i = 0; i < streams.size(); ++i)
        media.streams << ReadStream(streams.at(i).toObject(), int(i));
    for (const QJsonValue& chapter : top->value(u"chapters").toArray())
        media.chapters << ReadChapter(chapter.toObject());
    const QJsonObject format = top->value(u"format").toObject();
    media.duration = Seconds(format.value(u"duration"));
    // Must come after the loop over the streams, whose rates it adds up.
    RateFromContainer(media, Rate(format.value(u"bit_rate")));
    media.title = Tag(format.value(u"tags").toObject(), QStringLiteral("title"));
    return media;
}

// Searches by the stream's own number, not by its place in the list. The pointer leads into the
// list, so it must not be used once streams is changed or gone.
const MediaStream* MediaStreams::Stream(int index) const
{
    for (const MediaStream& stream : streams) {
        if (stream.index == index)
            return &stream;
    }
    return nullptr;
}

int MediaStreams::Count(MediaStream::Kind kind) const
{
    int count = 0;
    for (const MediaStream& stream : streams)
        count += stream.kind == kind ? 1 : 0;
    return count;
}

// For video, audio, audio, subtitle numbered 0 to 3, index 2 gives 1: one audio stream stands
// before it.
int MediaStreams::PositionInKind(int index) const
{
    const MediaStream* wanted = Stream(index);
    if (!wanted)
        return -1;
    int position = 0;
    for (const MediaStream& stream : streams) {
        // Compares addresses, which works because Stream returned a pointer into this same list.
        if (&stream == wanted)
            return position;
        position += stream.kind == wanted->kind ? 1 : 0;
    }
    return -1;
}
