#pragma once

#include <QString>
#include <QTime>

#include "RunRequest.h"
#include "RunResult.h"
#include "RunVerdict.h"

// The texts of the main window's status line for the life of a run.
namespace StatusTexts {

// Shown when an operation starts: "Starting Conversion... " and "Starting copy... ";
// nothing (a null text) for the information queries, which leave the line as it was.
QString Starting(Operation operation);
// While a conversion or a copy runs: "Conversion in progress :N seconds" and
// "Copy in progress :N seconds"; a null text for the others.
QString InProgress(Operation operation, qint64 seconds);

// The report of a finished run. The file sizes come both or not at all: a size
// below 0 (a missing or unnamed file) leaves only the elapsed time.
enum class Completion { Conversion, Copy };
QString Completed(Completion completion, qint64 elapsedSeconds, qint64 outputSize, qint64 inputSize);

// The report of a run that has ended, told as its result says:
//   "Clip conversion failed after  :N seconds (ffmpeg exit code C): L"
//   "Clip conversion failed after  :N seconds (the run's supervisor ended)"
//   "Clip conversion failed after  :N seconds (ffmpeg ended by signal S)"
//   "Clip conversion stopped after  :N seconds"
//   "Clip conversion did not start"
//   "Media information shown in the log", "Media information failed: L"
// and Completed's sentence for a conversion or a copy that succeeded, the only runs
// whose sizes are told; one whose output fell short says instead what it lacks:
//   "Clip conversion completed in  :N seconds, but the output lasts 1:24 of the 1:30 asked". L is the result's cause; ": L" is left out when there is none.
QString Ended(const RunResult& result, Completion completion);
// The same for a verdict on its own: L is the cause line of runOutput, the run's own
// output; pass -1 for sizes not read.
QString Ended(const RunVerdict& verdict, Completion completion, qint64 elapsedSeconds, const QString& runOutput,
              qint64 outputSize, qint64 inputSize);

// The converter set in Options is not there: its program and the way out,
// "ffmpeg was not found at P: choose it in Options (Alt+O)" (none at all: "No ffmpeg
// is chosen: ..."). Frames and Streams say the same.
QString ConverterMissing(const QString& converterPath);
// True when the converter's program (the path, or its first word when the path
// carries options) is a path that names no file, or there is none; a bare name is
// left to the lookup on PATH when the run starts.
bool IsConverterMissing(const QString& converterPath);

// The cause as the status line shows it: one line, at most this long.
constexpr qsizetype MaxCauseLength = 300;

// Whole seconds from start to now, times of day without a date: a run that passed
// midnight has gone on for a day more.
qint64 ElapsedSeconds(const QTime& start, const QTime& now);

} // namespace StatusTexts
