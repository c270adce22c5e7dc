/*
 * Makes small media files with ffmpeg and reads results back with ffprobe or a PSNR measurement.
 * MakeMkv and MakeMp4 first write their subtitle and metadata files beside the output, then join
 * them to the generated picture and tones from Sources, and Run does the encoding. The number of
 * inputs Sources gives and the order in which callers add theirs fix the indexes in the -map
 * options, so the two must change together. A failure comes back as an empty path, a Probe with ok
 * false or a negative PSNR.
 */
#include "StreamFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RunProgram.h"
#include "TestPaths.h"

namespace StreamFixtures {

namespace {

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The two cues have the same times as those in WriteSrt, so one moment in the video suits tests of
// either subtitle; the texts differ, which tells the tracks apart.
const char* const Ass = "[Script Info]\n"
                        "ScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
                        "[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
                        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
                        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,"
                        "0,2,10,10,10,1\n\n"
                        "[Events]\n"
                        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:00.50,0:00:02.50,Default,,0,0,0,,Bonjour\n"
                        "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Encore\n";

// With a time base of 1/1000 the START and END values are milliseconds, so 2000 is the border at
// two seconds.
const char* const Chapters = ";FFMETADATA1\n"
                             "title=Stream fixture\n\n"
                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n\n"
                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n";

// These are inputs 0 (picture), 1 and 2 (tones of 440 and 660 Hz); the first file a caller adds is
// input 3.
QStringList Sources()
{
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
            "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=4"};
}

QString Run(const QStringList& args, const QString& path)
{
    // With -y an existing file is overwritten; without it ffmpeg would refuse, its stdin being the
    // null device.
    QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
    all << args << path;
    QString out;
    const int code = RunProgram(TestPaths::Program("ffmpeg"), all, &out);
    if (code != 0)
        qWarning("fixture %s: %s", qPrintable(path), qPrintable(out));
    // An exit code of 0 is not enough: an empty or absent output file counts as a failure as well.
    return code == 0 && QFileInfo(path).size() > 0 ? path : QString();
}

bool Flag(const QJsonObject& stream, const char* name)
{
    // A stream without a disposition object, or without this key, reads as 0 and so as false.
    return stream.value("disposition").toObject().value(QLatin1String(name)).toInt() != 0;
}

} // namespace

QString WriteSrt(const QString& path, const QString& text)
{
    const QByteArray t = text.toUtf8();
    // The blank line after the first text ends that cue, so the text itself must not contain one.
    const QByteArray srt = "1\n00:00:00,500 --> 00:00:02,500\n" + t + "\n\n2\n00:00:03,000 --> 00:00:04,000\n" + t + "\n";
    return Write(path, srt) ? path : QString();
}

QString MakeMkv(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString srt = WriteSrt(dir.filePath("fixture-eng.srt"), "Hello there");
    const QString ass = dir.filePath("fixture-fra.ass");
    const QString meta = dir.filePath("fixture-chapters.txt");
    const QString notes = dir.filePath("notes.txt");
    if (srt.isEmpty() || !Write(ass, Ass) || !Write(meta, Chapters) || !Write(notes, "fixture notes\n"))
        return {};
    QStringList args = Sources();
    // The files become inputs 3 (SRT), 4 (ASS) and 5 (metadata), which the maps below rely on.
    // -attach adds a stream to the output and is no input, so it takes no index and needs no -map.
    args << "-i" << srt << "-i" << ass << "-i" << meta << "-attach" << notes
         << "-map" << "0:v" << "-map" << "1:a" << "-map" << "2:a" << "-map" << "3:s" << "-map" << "4:s"
         << "-map_metadata" << "5" << "-map_chapters" << "5"
         << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-c:s" << "copy"
         << "-metadata:s:a:0" << "language=eng" << "-metadata:s:a:0" << "title=English stereo"
         << "-metadata:s:a:1" << "language=fra" << "-metadata:s:a:1" << QString::fromUtf8("title=Français")
         << "-metadata:s:s:0" << "language=eng" << "-metadata:s:s:0" << "title=Plain"
         << "-metadata:s:s:1" << "language=fra" << "-metadata:s:s:1" << "title=Forced signs"
         << "-metadata:s:t:0" << "mimetype=text/plain"
         << "-disposition:a:0" << "default" << "-disposition:a:1" << "0"
         << "-disposition:s:0" << "0" << "-disposition:s:1" << "forced";
    return Run(args, dir.filePath(name));
}

QString MakeMp4(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString srt = WriteSrt(dir.filePath("fixture-mp4.srt"), "Hello there");
    if (srt.isEmpty())
        return {};
    QStringList args = Sources();
    // MP4 does not take SRT text as it is, so the subtitle is converted to mov_text, where the MKV
    // copies its subtitles.
    args << "-i" << srt << "-map" << "0:v" << "-map" << "1:a" << "-map" << "2:a" << "-map" << "3:s"
         << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-c:s" << "mov_text"
         << "-metadata:s:a:0" << "language=eng" << "-metadata:s:a:1" << "language=fra"
         << "-metadata:s:s:0" << "language=eng";
    return Run(args, dir.filePath(name));
}

QList<Stream> Probe::OfType(const QString& type) const
{
    QList<Stream> list;
    for (const Stream& s : streams) {
        if (s.type == type)
            list << s;
    }
    return list;
}

Probe ProbeFile(const QString& path)
{
    Probe probe;
    QString out;
    // RunProgram joins stderr to stdout, so -v quiet is needed to keep log lines out of the JSON,
    // which would no longer parse.
    const int code = RunProgram(TestPaths::Program("ffprobe"),
                                {"-v", "quiet", "-show_streams", "-show_chapters", "-show_format", "-of", "json", path},
                                &out);
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    if (code != 0 || !doc.isObject())
        return probe;
    probe.ok = true;
    for (const QJsonValue& v : doc.object().value("streams").toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonObject tags = o.value("tags").toObject();
        Stream s;
        s.index = o.value("index").toInt(-1);
        s.type = o.value("codec_type").toString();
        s.codec = o.value("codec_name").toString();
        s.language = tags.value("language").toString();
        s.title = tags.value("title").toString();
        s.handler = tags.value("handler_name").toString();
        s.isDefault = Flag(o, "default");
        s.forced = Flag(o, "forced");
        probe.streams << s;
    }
    probe.chapters = int(doc.object().value("chapters").toArray().size());
    probe.title = doc.object().value("format").toObject().value("tags").toObject().value("title").toString();
    return probe;
}

double AreaPsnr(const QString& a, const QString& b, int frame, const QRect& area)
{
    // The comma inside eq() is escaped because a bare one would end the select filter. Frame 10
    // with a 320x60 area at 0,180 gives select=eq(n\,10),crop=320:60:0:180.
    const QString crop = QStringLiteral("select=eq(n\\,%1),crop=%2:%3:%4:%5")
                             .arg(frame).arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    // After select one frame is left per video, and setpts=N stamps it 0 in both, so psnr pairs
    // the two even when their original times differ. stats_file=- prints the figures for each
    // frame to stdout.
    const QString graph = QStringLiteral("[0:v]%1,setpts=N[a];[1:v]%1,setpts=N[b];[a][b]psnr=stats_file=-").arg(crop);
    QString out;
    const int code = RunProgram(TestPaths::Program("ffmpeg"),
                                {"-hide_banner", "-nostdin", "-i", a, "-i", b, "-lavfi", graph, "-f", "null", "-"}, &out);
    if (code != 0)
        return -1;
    for (const QString& line : out.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("psnr_avg:"));
        // Only the per-frame lines start with "n:"; the closing summary does not.
        if (!line.startsWith(QStringLiteral("n:")) || at < 0)
            continue;
        // The 9 is the length of "psnr_avg:". From "psnr_avg:44.91 psnr_y:43.80" this takes 44.91,
        // up to the next blank.
        const QString value = line.mid(at + 9).section(u' ', 0, 0);
        // Equal pictures have no error, which ffmpeg prints as inf; a large finite number lets
        // tests compare it with a threshold like any other result.
        if (value == u"inf")
            return 1e9;
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? v : -1;
    }
    // Reached when ffmpeg succeeded but printed no frame line, as when both videos end before
    // `frame`.
    return -1;
}

} // namespace StreamFixtures
