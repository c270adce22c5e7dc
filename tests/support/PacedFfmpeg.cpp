/*
 * Wraps the ffmpeg under test in a small shell script and reads the progress file that the wrapped
 * run keeps writing.
 */
#include "PacedFfmpeg.h"

#include <QFile>

#include "TestPaths.h"

namespace PacedFfmpeg {

QString Write(const AppFixture::ProgramFolder& folder, const QString& progress)
{
    const QString ffmpeg = TestPaths::Ffmpeg();
    if (ffmpeg.isEmpty())
        return QString();
    // exec gives ffmpeg the shell's PID, so ending the started process ends ffmpeg itself.
    const QByteArray script = "#!/bin/sh\nexec '" + ffmpeg.toUtf8() + "' -re -progress '" + progress.toUtf8()
                              + "' \"$@\"\n";
    if (!folder.Write("paced-ffmpeg", script))
        return QString();
    const QString path = folder.File("paced-ffmpeg");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

double WrittenSeconds(const QString& progress)
{
    QFile file(progress);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const qsizetype at = text.lastIndexOf("out_time=");
    if (at < 0)
        return 0;
    // A last report read while it is half written can have fewer than three parts and then gives
    // 0. "00:01:02.500000" is 15 characters and gives 0 + 60 + 2.5 = 62.5.
    const QList<QByteArray> parts = text.mid(at + 9, 15).split('\n').first().split(':');
    if (parts.size() != 3)
        return 0;
    return parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble();
}

} // namespace PacedFfmpeg
