#include "JobOutcome.h"

#include <QFileInfo>

#include "CauseLine.h"
#include "SameFile.h"

namespace {
constexpr qsizetype KeptOutput = 64 * 1024;
} // namespace

JobOutcome OutcomeOf(bool stopped, const ChildExit& exit, const QString& runOutput, const QString& outputPath)
{
    JobOutcome outcome;
    if (stopped || exit.kind == ChildExit::Kind::Stopped) {
        outcome.kind = JobOutcome::Kind::Stopped;
        return outcome;
    }
    const QFileInfo output(outputPath);
    const qint64 size = output.isFile() ? output.size() : -1;
    if (exit.Succeeded() && size > 0 && !OutputReportsFailure(runOutput)) {
        outcome.kind = JobOutcome::Kind::Done;
        outcome.outputSize = size;
        return outcome;
    }
    outcome.kind = JobOutcome::Kind::Failed;
    outcome.cause = CauseLine(runOutput);
    if (!outcome.cause.isEmpty())
        return outcome;
    switch (exit.kind) {
    case ChildExit::Kind::NeverStarted:
        outcome.cause = QStringLiteral("ffmpeg did not start");
        break;
    case ChildExit::Kind::Signalled:
        outcome.cause = QStringLiteral("ffmpeg ended by signal %1").arg(exit.signal);
        break;
    case ChildExit::Kind::Exited:
        outcome.cause = exit.code != 0 ? QStringLiteral("ffmpeg exit code %1").arg(exit.code)
                                       : QStringLiteral("no output was written");
        break;
    case ChildExit::Kind::Stopped:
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
    if (kept.size() > 2 * KeptOutput) {
        qsizetype drop = kept.size() - KeptOutput;
        if (drop < kept.size() && kept.at(drop).isLowSurrogate())
            ++drop;
        kept.remove(0, drop);
    }
}
