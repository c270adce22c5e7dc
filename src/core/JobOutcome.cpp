#include "JobOutcome.h"

#include <QDir>
#include <QFileInfo>

#include "CauseLine.h"
#include "ProgressParser.h"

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
    const QFileInfo in(input);
    if (!in.exists())
        return {};
    const QString inPath = in.canonicalFilePath();
    const QFileInfo out(output);
    QString outPath;
    if (out.exists())
        outPath = out.canonicalFilePath();
    else
        outPath = QDir(out.absolutePath()).canonicalPath() + u'/' + out.fileName();
    if (inPath.isEmpty() || inPath != outPath)
        return {};
    return QStringLiteral("The output is the input file itself: %1").arg(output);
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
