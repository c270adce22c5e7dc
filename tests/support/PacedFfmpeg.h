#pragma once

#include <QString>

#include "AppFixture.h"

// The ffmpeg under test reading its input at its own pace (-re), so that a run lasts
// as long as the clip and can be ended half way on any machine.
namespace PacedFfmpeg {

// Writes the folder's "paced-ffmpeg", which reports how far it got in `progress`.
// Returns its path, or empty when there is no ffmpeg or the script cannot be written.
QString Write(const AppFixture::ProgramFolder& folder, const QString& progress);

// Seconds of output a paced ffmpeg has written (the last out_time in `progress`);
// 0 before the first report or when the file cannot be read.
double WrittenSeconds(const QString& progress);

} // namespace PacedFfmpeg
