#pragma once

#include <QString>
#include <QStringList>

#include "QueueJob.h"
#include "RunRequest.h"

// A job's twelve values as the conversion Convert would run for them, without any
// row: the clip window as the converter row reads it back, the fragments of the
// option rows, the two file names.
namespace JobCommand {

// What the run does with an output that exists: replace it (as Convert, whose audio
// fragment brings -y), or never (-n in its place).
enum class Overwrite { Replace, Never };

// The conversion request for the job. Throws AppError (source "Converter") when a clip
// value is not a number, as the converter row's setters do.
// The input's streams, when known, let the default rule keep its subtitles.
RunRequest Request(const QueueJob& job, const QString& converterPath, Overwrite overwrite = Overwrite::Replace,
                   const std::optional<MediaStreams>& inputStreams = std::nullopt);

// The program and its arguments for the job. Throws as Request does.
QStringList Words(const QueueJob& job, const QString& converterPath, Overwrite overwrite = Overwrite::Replace,
                  const std::optional<MediaStreams>& inputStreams = std::nullopt);

// Why the job must not run as its stream choices stand on the input's streams (every
// one unticked), or empty; a job whose clip values are no numbers is told when it runs.
QString StreamRefusal(const QueueJob& job, const std::optional<MediaStreams>& inputStreams);

} // namespace JobCommand
