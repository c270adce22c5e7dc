#pragma once

#include <QString>
#include <QStringView>

#include "RunResult.h"

// How one job of the queue ended, and the rules behind it.
struct JobOutcome {
    enum class Kind { Done, Failed, Stopped };
    Kind kind = Kind::Failed;
    qint64 outputSize = -1; // Done
    QString shortfall;      // Done, but short: "short: 1:24 of 1:30"; empty when whole
    QString cause;          // Failed
};

// A job as its run's result tells it: stopped when this program stopped it (the
// queue's own flag too: ffmpeg exits 255 after a clean stop); done only when the run
// succeeded, output written; failed otherwise, with the result's cause (or, without
// one, how ffmpeg ended).
JobOutcome OutcomeOf(bool stopped, const RunResult& result);

// Why a job must not run because its output is its input (the same file reached by
// another spelling), or empty.
QString SameFileProblem(const QString& input, const QString& output);

// Appends a run's new output to the kept text, which holds only its last part: the
// cause of a failure is near the end.
void AppendRunOutput(QString& kept, QStringView fresh);
