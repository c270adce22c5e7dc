#pragma once

#include <QString>
#include <QStringView>

#include "RunRequest.h"

// How one job of the queue ended, and the rules behind it.
struct JobOutcome {
    enum class Kind { Done, Failed, Stopped };
    Kind kind = Kind::Failed;
    qint64 outputSize = -1; // Done
    QString cause;          // Failed
};

// The end of a job's run: stopped when this program stopped it; done only when the
// run's verdict is a success (JudgeRun: the exit status read with what ffmpeg
// printed) and it left an output that is not empty; failed otherwise, with the line
// of the output that names the cause (or, without one, how ffmpeg ended).
JobOutcome OutcomeOf(bool stopped, const RunOutcome& run, const QString& runOutput, const QString& outputPath);

// Why a job must not run because its output is its input (the same file reached by
// another spelling), or empty.
QString SameFileProblem(const QString& input, const QString& output);

// Appends a run's new output to the kept text, which holds only its last part: the
// cause of a failure is near the end.
void AppendRunOutput(QString& kept, QStringView fresh);
