#pragma once

#include <QString>

// Where the tests find their helper programs, the sources, the build and the ffmpeg
// under test.
namespace TestPaths {

// Path of a helper program built from tests/helpers/<name>.cpp.
QString Helper(const QString& name);
QString SourceDir();
QString BuildDir();
// The ffmpeg and ffprobe under test: $TRELVANO_TEST_FFMPEG and $TRELVANO_TEST_FFPROBE
// when set (taken as they are, so that a wrong one fails rather than skips), else
// the ones on PATH; empty when missing.
QString Ffmpeg();
QString Ffprobe();
// "ffmpeg" and "ffprobe" as above; any other program as found on PATH.
QString Program(const QString& name);

} // namespace TestPaths
