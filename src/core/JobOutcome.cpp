/*
 * Decides how a job ended once its ffmpeg run is over, settling a stop first, then success, and
 * only then looking for the cause of a failure. A caller's stop flag or a verdict of stopped
 * outranks whatever was printed or written. A recorded run error comes before a line of the
 * output, and the exit status is the last resort.
 */
#include "JobOutcome.h"

#include <QFileInfo>

#include "CauseLine.h"
#include "RunVerdict.h"
#include "SameFile.h"

namespace {
constexpr qsizetype KeptOutput = 64 * 1024;
} // namespace

JobOutcome OutcomeOf(bool stopped, const RunOutcome& run, const QString& runOutput, const QString& outputPath)
{
    JobOutcome outcome;
    const RunVerdict verdict = JudgeRun(run, runOutput);
    if (stopped || verdict.kind == RunVerdict::Kind::Stopped) {
        outcome.kind = JobOutcome::Kind::Stopped;
        return outcome;
    }
    const QFileInfo output(outputPath);
    // A missing path or a folder gives -1 and so fails the size test below just as an empty file
    // does.
    const qint64 size = output.isFile() ? output.size() : -1;
    if (verdict.Succeeded() && size > 0) {
        outcome.kind = JobOutcome::Kind::Done;
        outcome.outputSize = size;
        return outcome;
    }
    outcome.kind = JobOutcome::Kind::Failed;
    if (run.error) {
        outcome.cause = run.error->Description();
        return outcome;
    }
    outcome.cause = CauseLine(runOutput);
    if (!outcome.cause.isEmpty())
        return outcome;
    switch (verdict.kind) {
    case RunVerdict::Kind::NotStarted:
        outcome.cause = QStringLiteral("ffmpeg did not start");
        break;
    case RunVerdict::Kind::Signalled:
        outcome.cause = QStringLiteral("ffmpeg ended by signal %1").arg(verdict.signal);
        break;
    case RunVerdict::Kind::Failed:
        outcome.cause = QStringLiteral("ffmpeg exit code %1").arg(verdict.exitCode);
        break;
    case RunVerdict::Kind::Succeeded:
        outcome.cause = QStringLiteral("no output was written");
        break;
    case RunVerdict::Kind::Stopped:
        break;
    }
    return outcome;
}

QString SameFileProblem(const QString& input, const QString& output)
{
    if (!SameFile::IsSameFile(input, output))
        return {};
    return QStringLiteral("The output file is the input file: writing it would destroy it");
}

void AppendRunOutput(QString& kept, QStringView fresh)
{
    kept.append(fresh);
    // Waiting for twice KeptOutput keeps the cuts rare: at 131,073 characters the first 65,537 go
    // and 65,536 stay.
    if (kept.size() > 2 * KeptOutput) {
        qsizetype drop = kept.size() - KeptOutput;
        // A cut inside a surrogate pair would leave its low half alone at the front, so that half
        // goes too.
        if (drop < kept.size() && kept.at(drop).isLowSurrogate())
            ++drop;
        kept.remove(0, drop);
    }
}
