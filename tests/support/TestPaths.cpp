/*
 * Resolves paths for the tests, from folders fixed at build time, from environment variables or
 * from PATH.
 */
#include "TestPaths.h"

#include <QStandardPaths>

namespace TestPaths {

namespace {

QString Chosen(const char* variable, const QString& name)
{
    const QString chosen = qEnvironmentVariable(variable);
    // A variable set to an empty string counts as unset.
    return chosen.isEmpty() ? QStandardPaths::findExecutable(name) : chosen;
}

} // namespace

QString Helper(const QString& name) { return QStringLiteral(TRELVANO_HELPERS_DIR) + "/" + name; }
QString SourceDir() { return QStringLiteral(TRELVANO_SOURCE_DIR); }
QString BuildDir() { return QStringLiteral(TRELVANO_BUILD_DIR); }
QString Ffmpeg() { return Chosen("TRELVANO_TEST_FFMPEG", QStringLiteral("ffmpeg")); }
QString Ffprobe() { return Chosen("TRELVANO_TEST_FFPROBE", QStringLiteral("ffprobe")); }

QString Program(const QString& name)
{
    // Sends these two names through the overrides, so that callers asking by name get the same
    // binaries as Ffmpeg() and Ffprobe().
    if (name == u"ffmpeg")
        return Ffmpeg();
    if (name == u"ffprobe")
        return Ffprobe();
    return QStandardPaths::findExecutable(name);
}

} // namespace TestPaths
