/*
 * Narrows down a run's end in three steps: first what the runner saw, then how the child ended,
 * and last, for a child that exited by itself, its code and printed text. Each early return leaves
 * exitCode at 0.
 */
#include "RunVerdict.h"

#include "CauseLine.h"

RunVerdict JudgeRun(const RunOutcome& outcome, const QString& runOutput)
{
    RunVerdict verdict;
    verdict.operation = outcome.operation;
    switch (outcome.kind) {
    case RunOutcome::Kind::Stopped:
        verdict.kind = RunVerdict::Kind::Stopped;
        return verdict;
    case RunOutcome::Kind::NeverStarted:
    case RunOutcome::Kind::Refused:
        verdict.kind = RunVerdict::Kind::NotStarted;
        return verdict;
    case RunOutcome::Kind::Done:
    case RunOutcome::Kind::Failed:
        break;
    }
    switch (outcome.exit.kind) {
    case ChildExit::Kind::Stopped:
        verdict.kind = RunVerdict::Kind::Stopped;
        return verdict;
    case ChildExit::Kind::NeverStarted:
        verdict.kind = RunVerdict::Kind::NotStarted;
        return verdict;
    case ChildExit::Kind::Signalled:
        verdict.kind = RunVerdict::Kind::Signalled;
        verdict.signal = outcome.exit.signal;
        return verdict;
    case ChildExit::Kind::Exited:
        break;
    }
    verdict.exitCode = outcome.exit.code;
    // A query is judged by its text alone, so exit code 1 can still succeed. Other runs need both:
    // code 0 with a failure in the text is Failed.
    const bool succeeded = verdict.IsQuery() ? MediaInfoSucceeded(runOutput)
                                             : outcome.exit.code == 0 && !OutputReportsFailure(runOutput);
    verdict.kind = succeeded ? RunVerdict::Kind::Succeeded : RunVerdict::Kind::Failed;
    return verdict;
}
