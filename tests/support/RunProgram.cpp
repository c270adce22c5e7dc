/*
 * Runs another program for the tests and blocks until it ends or its time is up, folding the ways
 * it can fail into -1.
 */
#include "RunProgram.h"

#include <QProcess>

int RunProgram(const QString& program, const QStringList& arguments, QString* output, int timeoutMs,
               const QString& workingDirectory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    const bool finished = process.waitForFinished(timeoutMs);
    // After the kill it waits again, so that the rest of the output can be read below.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
