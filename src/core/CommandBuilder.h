#pragma once

#include <QString>

struct RunRequest;

// The ffmpeg command line of a request: the converter path, then by operation the
// quoted file names, the clip part (" -ss ", " -t "), the audio and video fragments.
// Empty for an unknown operation. Throws AppError (source "Converter") when a row
// the operation needs is absent, or a clip value is not a number.
QString BuildCommandLine(const RunRequest& request);
