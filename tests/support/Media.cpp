#include "Media.h"

#include <QDir>
#include <QFileInfo>
#include "RunProgram.h"
#include "TestPaths.h"

namespace Media {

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
    bool okW = false;
    bool okH = false;
    const int w = width.toInt(&okW);
    const int h = height.toInt(&okH);
    return okW && okH ? QSize(w, h) : QSize();
}

} // namespace Media
