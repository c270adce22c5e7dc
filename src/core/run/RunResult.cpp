/*
 * Turns the raw end of a run into one verdict with its cause. JudgeRunEnd settles a refusal first,
 * then a lost supervisor, then the child's own end as JudgeRun sees it, and each of these returns
 * at once. Only a success goes on to the file on disk, so a run whose child succeeded can still be
 * judged Failed.
 */
#include "RunResult.h"

#include <QFileInfo>

#include "CauseLine.h"
#include "RunVerdict.h"

namespace {

// The size of a file a run wrote; -1 when there is none (a folder is none either).
qint64 WrittenSize(const QString& path)
{
    if (path.isEmpty())
        return -1;
    // An empty file gives 0 and a missing one -1, so the two stay distinct.
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

} // namespace

RunResult JudgeRunEnd(const RunEnd& end)
{
    RunResult result;
    result.operation = end.outcome.operation;
    result.elapsedSeconds = end.elapsedSeconds;
    result.runnerFailure = end.runnerFailure;
    result.error = end.outcome.error;
    if (end.outcome.kind == RunOutcome::Kind::Refused) {
        result.verdict = RunResult::Verdict::Refused;
        return result;
    }
    // A requested stop is let through to JudgeRun, so losing the supervisor does not turn it into
    // a failure.
    if (end.supervisorLost && end.outcome.kind != RunOutcome::Kind::Stopped) {
        // Whatever the child's status was, nobody saw the run to its end.
        result.verdict = RunResult::Verdict::Failed;
        result.supervisorLost = true;
        result.cause = QStringLiteral("the run's supervisor ended");
        return result;
    }
    const RunVerdict verdict = JudgeRun(end.outcome, end.runOutput);
    switch (verdict.kind) {
    case RunVerdict::Kind::Stopped:
        result.verdict = RunResult::Verdict::Stopped;
        return result;
    case RunVerdict::Kind::NotStarted:
        result.verdict = RunResult::Verdict::NotStarted;
        return result;
    case RunVerdict::Kind::Signalled:
        result.verdict = RunResult::Verdict::Signalled;
        result.signal = verdict.signal;
        result.cause = CauseLine(end.runOutput);
        return result;
    case RunVerdict::Kind::Failed:
        result.verdict = RunResult::Verdict::Failed;
        result.exitCode = verdict.exitCode;
        result.cause = CauseLine(end.runOutput);
        return result;
    case RunVerdict::Kind::Succeeded:
        break;
    }
    result.exitCode = verdict.exitCode;
    // Information runs and the analysis pass have no output to judge and are Done on the child's
    // success alone.
    if (result.WritesOutput() && !end.analysisPass) {
        const qint64 size = WrittenSize(end.outputFile);
        // Covers both a missing file (-1) and an empty one (0).
        if (size <= 0) {
            result.verdict = RunResult::Verdict::Failed;
            result.cause = QStringLiteral("no output file was written");
            return result;
        }
        // The size by name would be another file's when the one written was replaced.
        const std::optional<FileMark> now = FileMark::Of(end.outputFile);
        // Without a mark from the run there is nothing to compare and the file is accepted. With
        // one, a file that can no longer be marked counts as replaced, and that test must precede
        // the use of now.
        if (end.outputMark && (!now || !now->SameFile(*end.outputMark))) {
            result.verdict = RunResult::Verdict::Failed;
            result.cause = QStringLiteral("the output file was replaced during the run");
            return result;
        }
        result.outputSize = size;
        // Stays -1 when the input is not a regular file, which does not affect the verdict.
        result.inputSize = WrittenSize(end.inputFile);
    }
    result.verdict = RunResult::Verdict::Done;
    return result;
}
