#pragma once

#include <QString>
#include <QTime>

#include "RunRequest.h"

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

// Whole seconds from start to now, times of day without a date: a run that passed
// midnight has gone on for a day more.
qint64 ElapsedSeconds(const QTime& start, const QTime& now);

} // namespace StatusTexts
