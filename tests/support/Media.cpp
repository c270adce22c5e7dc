/*
 * Makes small test clips with ffmpeg and reads back what a media file holds. Each function builds
 * an argument list, hands it to RunProgram and turns the exit code or the printed text into a
 * value, with an empty, invalid or negative one for failure. Nothing is kept between calls, so
 * every reading starts a program again.
 */
#include "Media.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "RunProgram.h"
#include "TestPaths.h"

namespace Media {

// The length is set on the sources and again with -t on the output. The sine source is mono; -ac 2
// makes it stereo.
QString MakeClip(const QString& folder, const QString& name, double seconds, const QString& size, bool withAudio)
{
    const QString path = QDir(folder).filePath(name);
    const QString length = QString::number(seconds, 'g', 10);
    QStringList args{"-hide_banner", "-loglevel", "error", "-y",
                     "-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size, length)};
    if (withAudio)
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(length) << "-ac" << "2";
    args << "-pix_fmt" << "yuv420p" << "-t" << length << path;
    const int code = RunProgram(TestPaths::Program("ffmpeg"), args);
    return code == 0 && QFileInfo::exists(path) ? path : QString();
}

// The key interval is counted in frames: 2 seconds at 25 frames a second give -g 50. The same
// number as -keyint_min, with -sc_threshold 0, keeps scene changes from adding keyframes.
QString MakeKeyframedClip(const QString& folder, const QString& name, double seconds, int keyframeSeconds,
                          const QString& size, const QString& preset)
{
    const QString path = QDir(folder).filePath(name);
    const QString length = QString::number(seconds, 'g', 10);
    const QString gop = QString::number(keyframeSeconds * 25);
    QStringList args{"-hide_banner", "-loglevel", "error", "-y",
                     "-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size, length),
                     "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(length),
                     "-ac", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", gop, "-keyint_min", gop,
                     "-sc_threshold", "0", "-c:a", "aac", "-t", length, path};
    if (!preset.isEmpty()) {
        // The last three arguments are -t, its length and the path, so size - 3 puts -preset
        // before -t. The list has then grown by one, and the same expression puts the value right
        // after -preset.
        args.insert(args.size() - 3, QStringLiteral("-preset"));
        args.insert(args.size() - 3, preset);
    }
    const int code = RunProgram(TestPaths::Program("ffmpeg"), args);
    return code == 0 && QFileInfo::exists(path) ? path : QString();
}

QList<double> FrameTimes(const QString& path, const QString& kind, bool keyframesOnly)
{
    QStringList arguments{"-v", "error", "-select_streams", kind + ":0"};
    if (keyframesOnly)
        arguments << "-skip_frame" << "nokey";
    arguments << "-show_entries" << "frame=best_effort_timestamp_time" << "-of" << "csv=p=0" << path;
    QString out;
    const int code = RunProgram(TestPaths::Program("ffprobe"), arguments, &out);
    QList<double> times;
    if (code != 0)
        return times;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        // A csv line may carry more fields after the time. A time that is no number, such as N/A,
        // is left out.
        const double t = line.section(u',', 0, 0).trimmed().toDouble(&ok);
        if (ok)
            times.append(t);
    }
    return times;
}

// Both chains renumber their frames from 0 at 25 a second, so the filter pairs them one to one.
// For first 10 and count 3 the reference gives frames 10 to 12, and loop=2 adds two copies to the
// clip's first frame.
QList<double> FirstFramePsnr(const QString& clip, const QString& reference, int first, int count)
{
    // The clip's first frame, repeated, against the run of reference frames, pair by pair.
    const QString graph = QStringLiteral("[1:v]select='between(n\\,%1\\,%2)',setpts=N/25/TB[ref];"
                                         "[0:v]select='eq(n\\,0)',loop=loop=%3:size=1:start=0,setpts=N/25/TB[one];"
                                         "[one][ref]psnr=stats_file=-")
                              .arg(first).arg(first + count - 1).arg(count - 1);
    QString out;
    const int code = RunProgram(TestPaths::Program("ffmpeg"),
                                {"-hide_banner", "-nostdin", "-i", clip, "-i", reference, "-lavfi", graph, "-f",
                                 "null", "-"},
                                &out);
    QList<double> psnr;
    if (code != 0)
        return psnr;
    for (const QString& line : out.split(u'\n')) {
        const qsizetype at = line.indexOf(QStringLiteral("psnr_avg:"));
        if (!line.startsWith(QStringLiteral("n:")) || at < 0)
            continue;
        const QString value = line.mid(at + 9).section(u' ', 0, 0);
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Identical pictures are printed as inf; text that is no number becomes -1 and still holds
        // its place in the list.
        psnr.append(value == u"inf" ? 1e9 : (ok ? v : -1));
    }
    // A reference that ends early gives fewer pairs, and then an empty list instead of a shorter
    // one.
    return psnr.size() == count ? psnr : QList<double>();
}

int MajorVersionUnderTest()
{
    QString out;
    RunProgram(TestPaths::Program("ffmpeg"), {"-hide_banner", "-version"}, &out);
    // Both 7.1.5 and n7.1 give 7; a version that does not start with a number gives -1.
    const QRegularExpressionMatch m = QRegularExpression("^ffmpeg version n?(\\d+)\\.").match(out);
    const int major = m.hasMatch() ? m.captured(1).toInt() : -1;
    if (!qEnvironmentVariableIsEmpty("TRELVANO_TEST_FFMPEG_MAJOR")) {
        const int wanted = qEnvironmentVariableIntValue("TRELVANO_TEST_FFMPEG_MAJOR");
        if (major != wanted) {
            // qFail records the failure but does not leave the test function, so the caller goes
            // on with -1.
            QTest::qFail(qPrintable(QString("ffmpeg %1 runs where %2 was asked for").arg(major).arg(wanted)), __FILE__,
                         __LINE__);
            return -1;
        }
    }
    return major;
}

QString StreamEntry(const QString& path, const QString& kind, const QString& entry)
{
    QString out;
    const int code = RunProgram(TestPaths::Program("ffprobe"),
                                {"-v", "error", "-select_streams", kind + ":0", "-show_entries", "stream=" + entry,
                                 "-of", "default=noprint_wrappers=1:nokey=1", path},
                                &out);
    if (code != 0)
        return {};
    return out.section(u'\n', 0, 0).trimmed();
}

double Duration(const QString& path)
{
    QString out;
    const int code = RunProgram(TestPaths::Program("ffprobe"),
                                {"-v", "error", "-show_entries", "format=duration", "-of",
                                 "default=noprint_wrappers=1:nokey=1", path},
                                &out);
    bool ok = false;
    const double value = out.trimmed().toDouble(&ok);
    return code == 0 && ok ? value : -1;
}

QString CodecName(const QString& path, const QString& kind)
{
    return StreamEntry(path, kind, QStringLiteral("codec_name"));
}

QSize FrameSize(const QString& path)
{
    const QString width = StreamEntry(path, "v", "width");
    const QString height = StreamEntry(path, "v", "height");
    // An empty answer fails toInt, so a missing video stream gives an invalid size, not 0x0.
    bool okW = false;
    bool okH = false;
    const int w = width.toInt(&okW);
    const int h = height.toInt(&okH);
    return okW && okH ? QSize(w, h) : QSize();
}

} // namespace Media
