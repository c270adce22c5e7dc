/*
 * Builds one short clip for each shape of media the tests need and checks with ffprobe that a clip
 * really has its shape. A request for a clip looks in a process-wide cache first; on a miss the
 * shape's ffmpeg recipe runs and its outcome is remembered. The recipes, the expected properties
 * and the shape check describe the same clips in separate switches, so a change to one has to be
 * carried into the others.
 */
#include "MediaCorpus.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Media.h"
#include "RunProgram.h"
#include "TestPaths.h"

namespace MediaCorpus {

namespace {

// The picture and sound sources take the same length text, so both end together.
const QString Length = QString::number(Seconds);

// The shape, cast to int, is the key. An empty path stands for a recipe that failed.
struct Made {
    std::unique_ptr<QTemporaryDir> folder;
    QHash<int, QString> files;
};

// The folder is made on the first call and removed with all clips when the static is destroyed at
// normal exit, so paths given out are good for this process alone. A folder that could not be made
// stays in place as an invalid one, which File checks.
Made& Cache()
{
    static Made made;
    if (!made.folder)
        made.folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("trelvano-corpus-XXXXXX")));
    return made;
}

// The rate is text so that a fraction such as 30000/1001 reaches ffmpeg exactly, not as a rounded
// decimal.
QStringList Picture(const QString& rate)
{
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=320x180:rate=%1:duration=%2").arg(rate, Length)};
}

// The sine is mono; the channel count of a clip comes from the output options that follow.
QStringList Sound()
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(Length)};
}

// libx264 as a phone or a camera writes it: keyframes every `gop` frames.
QStringList H264(int gop)
{
    // The value is the longest distance between keyframes, 2 s for 50 frames at 25 a second. Scene
    // changes may still add some, which LongGop rules out with options of its own.
    return {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", QString::number(gop)};
}

QStringList Aac(int channels)
{
    return {"-c:a", "aac", "-b:a", "96k", "-ac", QString::number(channels)};
}

// The path goes last because ffmpeg applies the options before a file name to that file. An exit
// code of 0 is not enough: a missing or empty file counts as failure too.
bool Ffmpeg(const QStringList& args, const QString& path)
{
    QStringList all{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all << args << path;
    QString out;
    const int code = RunProgram(TestPaths::Program("ffmpeg"), all, &out);
    if (code != 0 || QFileInfo(path).size() <= 0) {
        qWarning("corpus %s: ffmpeg exit code %d: %s", qPrintable(QFileInfo(path).fileName()), code, qPrintable(out));
        return false;
    }
    return true;
}

// Inputs come before the codec options in each recipe, since an option placed ahead of an -i would
// apply to that input. Helper files go into the clip's own folder and vanish with it.
bool Make(Shape shape, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    switch (shape) {
    case Shape::AacOffset: {
        // As ffmpeg 5.1 writes H.264 with AAC into Matroska: the sound from 0, priming
        // samples and all, the picture from 0.021 s. The sound goes through ADTS, which
        // keeps no timing, so that 7.1 (which would start the sound before 0) makes
        // the same file.
        const QString sound = QDir(folder).filePath(QStringLiteral("aac-offset-sound.aac"));
        if (!Ffmpeg(Sound() + Aac(2), sound))
            return false;
        // The 1/1000 time base comes first, so that 21/1000/TB is 21 whole ticks; in ticks of 1/25
        // s the shift would be about half a tick. -enc_time_base keeps the encoder from rounding
        // it away.
        return Ffmpeg(Picture("25") + QStringList{"-i", sound, "-vf", "settb=1/1000,setpts=PTS+21/1000/TB",
                                                  "-enc_time_base", "1/1000"}
                          + H264(50) + QStringList{"-c:a", "copy"},
                      path);
    }
    // Frames 0 to 4 get the times 0, 50, 100, 120 and 170 ms. Three frames take 120 ms, so the
    // average is still 25 a second.
    case Shape::VariableRate:
        // Millisecond times, 50, 50 and 20 ms apart, kept as they are by the muxer.
        return Ffmpeg(Picture("25") + Sound()
                          + QStringList{"-vf", "settb=1/1000,setpts=(N*40+mod(N\\,3)*10)/1000/TB", "-fps_mode", "vfr",
                                        "-enc_time_base", "1/1000", "-video_track_timescale", "1000"}
                          + H264(50) + Aac(2),
                      path);
    case Shape::NtscBFrames:
        return Ffmpeg(Picture("30000/1001") + Sound() + H264(60) + QStringList{"-bf", "3"} + Aac(2), path);
    case Shape::Rotated: {
        // The display matrix is set on a stream copy: 7.1 takes -display_rotation on
        // the input, 5.1 the rotate tag on the output (7.1 ignores the tag).
        const QString plain = QDir(folder).filePath(QStringLiteral("rotated-plain.mp4"));
        if (!Ffmpeg(Picture("30") + Sound() + H264(30) + Aac(2), plain))
            return false;
        // The help text tells which way this ffmpeg knows, so no version number is compared.
        QString out;
        RunProgram(TestPaths::Program("ffmpeg"), {"-hide_banner", "-h", "full"}, &out);
        if (out.contains(QStringLiteral("-display_rotation")))
            return Ffmpeg({"-display_rotation:v:0", "90", "-i", plain, "-c", "copy"}, path);
        return Ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"}, path);
    }
    // setfield marks the frames as top field first without changing the picture; the two flags ask
    // the encoder for interlaced coding.
    case Shape::Interlaced:
        return Ffmpeg(Picture("25") + Sound() + QStringList{"-vf", "setfield=tff"} + H264(50)
                          + QStringList{"-flags", "+ildct+ilme"} + Aac(2),
                      path);
    case Shape::Surround:
        return Ffmpeg(Picture("25") + Sound() + QStringList{"-af", "aformat=channel_layouts=5.1"} + H264(50) + Aac(6),
                      path);
    case Shape::Mono:
        return Ffmpeg(Picture("25") + Sound() + H264(50) + Aac(1), path);
    case Shape::NoAudio:
        return Ffmpeg(Picture("25") + H264(50), path);
    // The song is input 0 and the cover input 1, and the maps take one stream from each. The cover
    // is copied as a JPEG and marked attached_pic, which sets it apart from a real video stream.
    case Shape::CoverArt: {
        const QString cover = QDir(folder).filePath(QStringLiteral("cover.jpg"));
        if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=300x300:rate=1:duration=1", "-frames:v", "1"}, cover))
            return false;
        return Ffmpeg(Sound() + QStringList{"-i", cover, "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-b:a",
                                            "128k", "-ac", "2", "-c:v", "copy", "-disposition:v:0", "attached_pic",
                                            "-id3v2_version", "3", "-metadata", "title=Corpus song"},
                      path);
    }
    // 250 frames at 25 a second put the keyframes 10 s apart; the check further down expects
    // LongGopKeyframeSeconds between them.
    case Shape::LongGop:
        return Ffmpeg(Picture("25") + Sound() + H264(250) + QStringList{"-keyint_min", "250", "-sc_threshold", "0"}
                          + Aac(2),
                      path);
    }
    return false;
}

// Output that is no JSON gives an empty object as well, so callers need one test for both
// failures.
QJsonObject ProbeJson(const QString& path)
{
    QString out;
    const int code = RunProgram(TestPaths::Program("ffprobe"),
                                {"-v", "quiet", "-show_streams", "-show_format", "-of", "json", path}, &out);
    return code == 0 ? QJsonDocument::fromJson(out.toUtf8()).object() : QJsonObject();
}

QList<QJsonObject> StreamsOf(const QJsonObject& probe, const QString& type)
{
    QList<QJsonObject> found;
    for (const QJsonValue& v : probe.value("streams").toArray()) {
        if (v.toObject().value("codec_type").toString() == type)
            found << v.toObject();
    }
    return found;
}

// ffprobe lists a cover as a video stream too; the disposition tells them apart.
bool Picture(const QJsonObject& stream)
{
    return stream.value("disposition").toObject().value("attached_pic").toInt() != 0;
}

// ffprobe writes some numbers as JSON strings, such as a duration, and others as numbers. A
// missing value gives 0.
double Number(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : value.toString().toDouble();
}

// Distinct durations of the video's frames as shown, in milliseconds.
QSet<int> FrameDurations(const QString& path)
{
    QList<double> times = Media::FrameTimes(path);
    std::sort(times.begin(), times.end());
    QSet<int> durations;
    // Rounding to whole milliseconds makes 0.1 - 0.05 and 0.15 - 0.1 the same entry, 50. The last
    // frame has no successor and adds nothing.
    for (qsizetype i = 1; i < times.size(); ++i)
        durations.insert(int(std::lround((times[i] - times[i - 1]) * 1000)));
    return durations;
}

int Rotation(const QJsonObject& stream)
{
    for (const QJsonValue& v : stream.value("side_data_list").toArray()) {
        if (v.toObject().contains("rotation"))
            return v.toObject().value("rotation").toInt();
    }
    return 0;
}

} // namespace

// A new shape has to be added by hand here, in Make and in Name; Extension, AudioChannels and
// FrameRate would give it their defaults.
QList<Shape> AllShapes()
{
    return {Shape::AacOffset, Shape::VariableRate, Shape::NtscBFrames, Shape::Rotated, Shape::Interlaced,
            Shape::Surround,  Shape::Mono,         Shape::NoAudio,     Shape::CoverArt, Shape::LongGop};
}

// The name is also the file's base name, so it must be unique and must not clash with the recipes'
// helper files.
QString Name(Shape shape)
{
    switch (shape) {
    case Shape::AacOffset: return QStringLiteral("aac-offset");
    case Shape::VariableRate: return QStringLiteral("variable-rate");
    case Shape::NtscBFrames: return QStringLiteral("ntsc-b-frames");
    case Shape::Rotated: return QStringLiteral("rotated");
    case Shape::Interlaced: return QStringLiteral("interlaced");
    case Shape::Surround: return QStringLiteral("surround");
    case Shape::Mono: return QStringLiteral("mono");
    case Shape::NoAudio: return QStringLiteral("no-audio");
    case Shape::CoverArt: return QStringLiteral("cover-art");
    case Shape::LongGop: return QStringLiteral("long-gop");
    }
    return QString();
}

// ffmpeg picks the container from the extension, and some recipes depend on it:
// -video_track_timescale belongs to the MP4 muxer.
QString Extension(Shape shape)
{
    switch (shape) {
    case Shape::AacOffset:
    case Shape::Interlaced:
    case Shape::Surround: return QStringLiteral("mkv");
    case Shape::CoverArt: return QStringLiteral("mp3");
    default: return QStringLiteral("mp4");
    }
}

// A cover picture does not count as video.
bool HasVideo(Shape shape) { return shape != Shape::CoverArt; }
bool HasAudio(Shape shape) { return shape != Shape::NoAudio; }

int AudioChannels(Shape shape)
{
    switch (shape) {
    case Shape::NoAudio: return 0;
    case Shape::Mono: return 1;
    case Shape::Surround: return 6;
    default: return 2;
    }
}

// The variable-rate clip reports its average. 30000.0 keeps the division from being cut to 29.
double FrameRate(Shape shape)
{
    switch (shape) {
    case Shape::NtscBFrames: return 30000.0 / 1001;
    case Shape::Rotated: return 30;
    case Shape::CoverArt: return 0;
    default: return 25;
    }
}

QString File(Shape shape)
{
    Made& made = Cache();
    const auto kept = made.files.constFind(int(shape));
    if (kept != made.files.cend())
        return *kept;
    // Nothing is cached here, while a recipe that fails below is kept as an empty path and not run
    // again.
    if (!made.folder->isValid())
        return QString();
    const QString path = made.folder->filePath(Name(shape) + u'.' + Extension(shape));
    const QString file = Make(shape, path) ? path : QString();
    made.files.insert(int(shape), file);
    return file;
}

QList<double> KeyframeTimes(const QString& path)
{
    return Media::FrameTimes(path, QStringLiteral("v"), true);
}

// An empty string means the clip has its shape; otherwise the text names the first difference
// found.
QString ShapeProblem(Shape shape, const QString& path)
{
    const QJsonObject probe = ProbeJson(path);
    if (probe.isEmpty())
        return QStringLiteral("ffprobe cannot read it");
    const double duration = Number(probe.value("format").toObject().value("duration"));
    // The margin leaves room for codec padding and the 21 ms shift.
    if (std::abs(duration - Seconds) > 0.25)
        return QStringLiteral("it lasts %1 s").arg(duration);
    QList<QJsonObject> video;
    QList<QJsonObject> covers;
    for (const QJsonObject& s : StreamsOf(probe, "video"))
        (Picture(s) ? covers : video) << s;
    const QList<QJsonObject> audio = StreamsOf(probe, "audio");
    // These two count checks must stay ahead of the switch, which reads video[0] and audio[0]
    // without asking again.
    if (video.size() != (HasVideo(shape) ? 1 : 0))
        return QStringLiteral("%1 video streams").arg(video.size());
    if (audio.size() != (HasAudio(shape) ? 1 : 0))
        return QStringLiteral("%1 audio streams").arg(audio.size());
    if (HasAudio(shape) && audio[0].value("channels").toInt() != AudioChannels(shape))
        return QStringLiteral("%1 audio channels").arg(audio[0].value("channels").toInt());
    if (shape != Shape::CoverArt && !covers.isEmpty())
        return QStringLiteral("a cover picture");

    switch (shape) {
    case Shape::AacOffset: {
        const double start = Number(video[0].value("start_time"));
        if (audio[0].value("codec_name").toString() != u"aac" || start < 0.015 || start > 0.03)
            return QStringLiteral("video starts at %1 s, audio %2").arg(start).arg(audio[0].value("codec_name").toString());
        return QString();
    }
    case Shape::VariableRate: {
        const QSet<int> durations = FrameDurations(path);
        bool long_ = false;
        bool short_ = false;
        for (int d : durations) {
            // The windows surround the 50 and 20 ms steps; a constant 25 frames a second gives 40
            // ms, which is in neither.
            long_ = long_ || (d >= 45 && d <= 55);
            short_ = short_ || (d >= 15 && d <= 25);
        }
        return long_ && short_ ? QString() : QStringLiteral("frame durations do not vary");
    }
    case Shape::NtscBFrames:
        if (video[0].value("r_frame_rate").toString() != u"30000/1001")
            return QStringLiteral("frame rate ") + video[0].value("r_frame_rate").toString();
        return video[0].value("has_b_frames").toInt() > 0 ? QString() : QStringLiteral("no B-frames");
    case Shape::Rotated:
        // The sign of the angle is ignored, so a quarter turn either way passes.
        return std::abs(Rotation(video[0])) == 90 ? QString()
                                                  : QStringLiteral("rotation %1").arg(Rotation(video[0]));
    case Shape::Interlaced:
        // Top field first, however the coded order is told.
        return QStringList{"tt", "tb"}.contains(video[0].value("field_order").toString())
                   ? QString()
                   : QStringLiteral("field order ") + video[0].value("field_order").toString();
    case Shape::Surround:
        return audio[0].value("channel_layout").toString() == u"5.1"
                   ? QString()
                   : QStringLiteral("channel layout ") + audio[0].value("channel_layout").toString();
    case Shape::Mono:
    case Shape::NoAudio:
        return QString();
    case Shape::CoverArt:
        if (covers.size() != 1 || audio[0].value("codec_name").toString() != u"mp3")
            return QStringLiteral("%1 cover pictures").arg(covers.size());
        return QString();
    case Shape::LongGop: {
        const QList<double> keys = KeyframeTimes(path);
        QList<double> wanted;
        // The end is left out, as no frame starts there. The tolerance of 0.05 s below is a little
        // more than one 40 ms frame.
        for (double t = 0; t < Seconds; t += LongGopKeyframeSeconds)
            wanted << t;
        if (keys.size() != wanted.size())
            return QStringLiteral("%1 keyframes").arg(keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (std::abs(keys[i] - wanted[i]) > 0.05)
                return QStringLiteral("a keyframe at %1 s").arg(keys[i]);
        }
        return QString();
    }
    }
    return QString();
}

} // namespace MediaCorpus
