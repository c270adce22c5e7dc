#include "JobOutcome.h"

#include <QFileInfo>

#include "CauseLine.h"
#include "ProgressParser.h"
#include "SameFile.h"

namespace {
constexpr qsizetype KeptOutput = 64 * 1024;
} // namespace

JobOutcome OutcomeOf(bool stopped, const ProgressParser& parser, const QString& runOutput,
                     const QString& outputPath)
{
    JobOutcome outcome;
    if (stopped) {
        outcome.kind = JobOutcome::Kind::Stopped;
        return outcome;
    }
    const qint64 size = QFileInfo(outputPath).isFile() ? QFileInfo(outputPath).size() : -1;
    if (parser.Finished() && size > 0 && !OutputReportsFailure(runOutput)) {
        outcome.kind = JobOutcome::Kind::Done;
        outcome.outputSize = size;
        return outcome;
    }
    outcome.kind = JobOutcome::Kind::Failed;
    outcome.cause = CauseLine(runOutput);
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
