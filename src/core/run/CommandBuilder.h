#pragma once

#include <QString>
#include <QStringList>

#include "StreamMapping.h"

struct RunRequest;

// The component named in the converter's errors.
inline const QString ConverterSource = QStringLiteral("Converter");

// The ffmpeg command line of a request: the converter path, then by operation the
// clip start (" -ss ", before " -i "), the quoted file names, the clip length
// (" -t "), the audio and video fragments; a conversion's or a copy's stream mapping
// after the input and before the output.
// A request with pass arguments is the converter path and those, each one argument.
// Empty for an unknown operation. Throws AppError (source ConverterSource) when a row
// the operation needs is absent, or a clip value is not a number.
QString BuildCommandLine(const RunRequest& request);
// The same command as the program and its arguments, the words the runner's splitting
// of that line gives (the converter path may bring options of its own). Throws as above.
QStringList BuildCommandWords(const RunRequest& request);

// How a conversion or a copy maps the input's streams (the request's choices and
// probed streams, its output's container, a stream copy and an audio-only output as
// its options ask); empty for the other operations. Throws as above.
StreamMapping BuildStreamMapping(const RunRequest& request);
// Why the request must not run as its stream choices stand (every stream unticked), or
// empty; a request that cannot be built says so when it is started.
QString StreamRefusal(const RunRequest& request);

// The command line of the converter with an argument list of the program's own making:
// the path as the requests write it, each argument quoted so that it stays exactly one.
QString BuildCommandLine(const QString& converterPath, const QStringList& arguments);
