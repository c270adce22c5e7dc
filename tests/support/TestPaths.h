#pragma once

#include <QString>

// Where the tests find their helper programs, the sources and the build.
namespace TestPaths {

// Path of a helper program built from tests/helpers/<name>.cpp.
QString Helper(const QString& name);
QString SourceDir();
QString BuildDir();
// The real ffmpeg, ffprobe and ffplay on PATH, or empty when missing.
QString Program(const QString& name);

} // namespace TestPaths
