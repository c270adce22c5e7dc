#include "JobOutcome.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "ModCommonRoutine.h"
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
    if (parser.Finished() && size > 0) {
        outcome.kind = JobOutcome::Kind::Done;
        outcome.outputSize = size;
        return outcome;
    }
    outcome.kind = JobOutcome::Kind::Failed;
    outcome.cause = JobCauseLine(runOutput);
    return outcome;
}

QString JobCauseLine(const QString& runOutput)
{
    static const QRegularExpression tag(QStringLiteral("^\\[[^\\]]* @ 0x[0-9a-fA-F]+\\]\\s*"));
    const QStringList lines = runOutput.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty() || line.startsWith(QStringLiteral("frame=")) || line.startsWith(QStringLiteral("size="))
            || line.startsWith(QStringLiteral("=====")))
            continue;
        line.remove(tag);
        return line;
    }
    return {};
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
