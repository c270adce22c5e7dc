/*
 * Sorts the end of a run into stopped, done or failed, in a fixed order: a stop outranks
 * everything, then success, then the most specific cause at hand, and last a sentence made from
 * the exit code or signal. Beside it stand the refusal of a job whose output is its input and the
 * bounded buffer for a run's text.
 */
#include "JobOutcome.h"

#include "SameFile.h"

namespace {
constexpr qsizetype KeptOutput = 64 * 1024;
} // namespace

JobOutcome OutcomeOf(bool stopped, const RunResult& result)
{
    JobOutcome outcome;
    if (stopped || result.verdict == RunResult::Verdict::Stopped) {
        outcome.kind = JobOutcome::Kind::Stopped;
        return outcome;
    }
    if (result.Succeeded()) {
        outcome.kind = JobOutcome::Kind::Done;
        outcome.outputSize = result.outputSize;
        if (result.Short())
            outcome.shortfall = result.shortfall.RowText();
        return outcome;
    }
    outcome.kind = JobOutcome::Kind::Failed;
    if (result.error) {
        outcome.cause = result.error->Description();
        return outcome;
    }
    outcome.cause = result.cause;
    if (!outcome.cause.isEmpty())
        return outcome;
    // No window tells a queued job's runner failure: its row does.
    if (result.verdict == RunResult::Verdict::NotStarted && !result.runnerFailure.isEmpty()) {
        outcome.cause = result.runnerFailure;
        return outcome;
    }
    switch (result.verdict) {
    case RunResult::Verdict::Signalled:
        outcome.cause = QStringLiteral("ffmpeg ended by signal %1").arg(result.signal);
        break;
    case RunResult::Verdict::Failed:
        outcome.cause = QStringLiteral("ffmpeg exit code %1").arg(result.exitCode);
        break;
    default:
        outcome.cause = QStringLiteral("ffmpeg did not start");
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
    // Cut only past 128 Ki characters, back to the last 64 Ki, so that removing from the front
    // happens rarely and not on each append.
    if (kept.size() > 2 * KeptOutput) {
        qsizetype drop = kept.size() - KeptOutput;
        // A cut between the halves of a surrogate pair would leave a lone low half in front.
        if (drop < kept.size() && kept.at(drop).isLowSurrogate())
            ++drop;
        kept.remove(0, drop);
    }
}
