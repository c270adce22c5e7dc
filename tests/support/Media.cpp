#include "Media.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "TestPaths.h"

namespace Media {

QString RunToEnd(const QString& program, const QStringList& arguments, int* exitCode)
{
    if (exitCode)
        *exitCode = -1;
    if (program.isEmpty())
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (exitCode && process.exitStatus() == QProcess::NormalExit)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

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
    int code = -1;
    RunToEnd(TestPaths::Program("ffmpeg"), args, &code);
    return code == 0 && QFileInfo::exists(path) ? path : QString();
}

QString StreamEntry(const QString& path, const QString& kind, const QString& entry)
{
    int code = -1;
    const QString out = RunToEnd(TestPaths::Program("ffprobe"),
                                 {"-v", "error", "-select_streams", kind + ":0", "-show_entries",
                                  "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", path},
                                 &code);
    if (code != 0)
        return {};
    return out.section(u'\n', 0, 0).trimmed();
}

double Duration(const QString& path)
{
    int code = -1;
    const QString out = RunToEnd(TestPaths::Program("ffprobe"),
                                 {"-v", "error", "-show_entries", "format=duration", "-of",
                                  "default=noprint_wrappers=1:nokey=1", path},
                                 &code);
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
