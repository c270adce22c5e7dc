/*
 * Turns the stages and the end of a run into the sentences of the status line, and judges whether
 * the chosen converter can be found. A result goes through Ended, which picks a sentence by
 * verdict, borrows Completed for the successes and hangs a shortened cause on some failures. The
 * overload for a bare verdict first fills a RunResult and then takes the same path, so both word
 * an end alike. The functions keep no state and can be called in any order.
 */
#include "StatusTexts.h"

#include "CommandLineSplit.h"
#include "ModCommonRoutine.h"

#include "CauseLine.h"

namespace StatusTexts {

namespace {

constexpr qint64 SecondsPerDay = 24 * 60 * 60;

// ": L", or nothing when no cause is named. A child that printed one endless line
// must not make the status line endless.
QString CausePart(QString cause)
{
    // An empty cause comes back without the colon, so callers can append the result
    // unconditionally.
    if (cause.isEmpty())
        return cause;
    // A cause of 301 characters is cut to 299 and gets the ellipsis, 300 in all; exactly 300 stays
    // whole. The leading ": " comes on top of the limit.
    if (cause.size() > MaxCauseLength) {
        cause.truncate(MaxCauseLength - 1);
        // Not half a surrogate pair.
        if (cause.back().isHighSurrogate())
            cause.chop(1);
        cause += u'\u2026';
    }
    return QStringLiteral(": ") + cause;
}

} // namespace

QString Starting(Operation operation)
{
    switch (operation) {
    case Operation::Convert: return QStringLiteral("Starting Conversion... ");
    case Operation::CopyClip: return QStringLiteral("Starting copy... ");
    default: return QString();
    }
}

QString InProgress(Operation operation, qint64 seconds)
{
    switch (operation) {
    case Operation::Convert:
        return QStringLiteral("Conversion in progress :") + QString::number(seconds) + QStringLiteral(" seconds");
    case Operation::CopyClip:
        return QStringLiteral("Copy in progress :") + QString::number(seconds) + QStringLiteral(" seconds");
    default:
        return QString();
    }
}

QString Completed(Completion completion, qint64 elapsedSeconds, qint64 outputSize, qint64 inputSize)
{
    // Zero counts as a size that was read; one negative value drops both sizes.
    const bool sizes = outputSize >= 0 && inputSize >= 0;
    const QString elapsed = QString::number(elapsedSeconds) + QStringLiteral(" seconds");
    const QString output = QString::number(outputSize);
    const QString input = QString::number(inputSize);
    if (completion == Completion::Copy) {
        QString status = QStringLiteral("Clip copy completed in  :") + elapsed;
        if (sizes)
            status += QStringLiteral("Source Full Length: ") + input + QStringLiteral(" bytes, Clip Size: ") + output
                      + QStringLiteral(" bytes.");
        return status;
    }
    // A conversion names the clip first and breaks the line before the source: 12 seconds, 500 and
    // 9000 bytes end in "12 seconds, Clip Size: 500 bytes," and, on the next line, "Source Full
    // Length: 9000 bytes."
    QString status = QStringLiteral("Clip conversion completed in  :") + elapsed;
    if (sizes)
        status += QStringLiteral(", Clip Size: ") + output + QStringLiteral(" bytes,") + QStringLiteral("\r\n")
                  + QStringLiteral("Source Full Length: ") + input + QStringLiteral(" bytes.");
    return status;
}

QString Ended(const RunResult& result, Completion completion)
{
    const QString elapsed = QString::number(result.elapsedSeconds) + QStringLiteral(" seconds");
    switch (result.verdict) {
    // Queries are sorted out before the sizes and the shortfall are looked at, since they write no
    // output that could have either.
    case RunResult::Verdict::Done:
        if (result.IsQuery())
            return QStringLiteral("Media information shown in the log");
        // Ended well but short: the sizes give way to what it lacks.
        if (result.Short())
            return Completed(completion, result.elapsedSeconds, -1, -1) + QStringLiteral(", ")
                   + result.shortfall.StatusText();
        return Completed(completion, result.elapsedSeconds, result.outputSize, result.inputSize);
    case RunResult::Verdict::Failed:
        if (result.IsQuery())
            return QStringLiteral("Media information failed") + CausePart(result.cause);
        // Tested ahead of the exit code, because with the supervisor gone the sentence names that
        // as the reason and leaves out code and cause.
        if (result.supervisorLost)
            return QStringLiteral("Clip conversion failed after  :") + elapsed
                   + QStringLiteral(" (the run's supervisor ended)");
        return QStringLiteral("Clip conversion failed after  :") + elapsed + QStringLiteral(" (ffmpeg exit code ")
               + QString::number(result.exitCode) + u')' + CausePart(result.cause);
    case RunResult::Verdict::Signalled:
        return QStringLiteral("Clip conversion failed after  :") + elapsed + QStringLiteral(" (ffmpeg ended by signal ")
               + QString::number(result.signal) + u')';
    case RunResult::Verdict::Stopped:
        return QStringLiteral("Clip conversion stopped after  :") + elapsed;
    // Both leave the switch for the sentence below it. The switch has no default, so a compiler
    // that checks enum switches can point out a verdict added later.
    case RunResult::Verdict::NotStarted:
    case RunResult::Verdict::Refused:
        break;
    }
    return QStringLiteral("Clip conversion did not start");
}

QString Ended(const RunVerdict& verdict, Completion completion, qint64 elapsedSeconds, const QString& runOutput,
              qint64 outputSize, qint64 inputSize)
{
    // Fields not set here keep their defaults, so supervisorLost stays false and a failure is told
    // by its exit code.
    RunResult result;
    result.operation = verdict.operation;
    result.exitCode = verdict.exitCode;
    result.signal = verdict.signal;
    result.elapsedSeconds = elapsedSeconds;
    result.outputSize = outputSize;
    result.inputSize = inputSize;
    // The cause is looked up for Failed alone, the one verdict whose sentence shows it.
    if (verdict.kind == RunVerdict::Kind::Failed)
        result.cause = CauseLine(runOutput);
    switch (verdict.kind) {
    case RunVerdict::Kind::Succeeded: result.verdict = RunResult::Verdict::Done; break;
    case RunVerdict::Kind::Failed: result.verdict = RunResult::Verdict::Failed; break;
    case RunVerdict::Kind::Signalled: result.verdict = RunResult::Verdict::Signalled; break;
    case RunVerdict::Kind::Stopped: result.verdict = RunResult::Verdict::Stopped; break;
    case RunVerdict::Kind::NotStarted: result.verdict = RunResult::Verdict::NotStarted; break;
    }
    return Ended(result, completion);
}

namespace {

// The program the converter path starts: the whole text when it names a file, else
// its first word (the path may carry options of its own).
QString ConverterProgram(const QString& converterPath)
{
    // The whole text is tried first so that a path with a blank survives: "/opt/my tools/ffmpeg"
    // would otherwise be split at the blank.
    if (ModCommonRoutine::FileExists(converterPath))
        return converterPath;
    // value(0) gives an empty text when the split yields no words, which the callers read as no
    // converter chosen.
    return Platform::SplitCommandLine(converterPath).value(0);
}

} // namespace

QString ConverterMissing(const QString& converterPath)
{
    const QString wayOut = QStringLiteral(": choose it in Options (Alt+O)");
    const QString program = ConverterProgram(converterPath);
    if (program.isEmpty())
        return QStringLiteral("No ffmpeg is chosen") + wayOut;
    return QStringLiteral("ffmpeg was not found at ") + program + wayOut;
}

bool IsConverterMissing(const QString& converterPath)
{
    const QString program = ConverterProgram(converterPath);
    // "ffmpeg" has no slash and passes; "/opt/x/ffmpeg -v error" is reduced to "/opt/x/ffmpeg" and
    // must exist as a file.
    return program.isEmpty() || (program.contains(u'/') && !ModCommonRoutine::FileExists(program));
}

qint64 ElapsedSeconds(const QTime& start, const QTime& now)
{
    // From 23:59:50 to 00:00:10 secsTo gives -86380, and adding 86400 makes 20. Whole days cannot
    // be seen this way: a run of 25 hours reads as one hour.
    qint64 seconds = start.secsTo(now);
    if (seconds < 0)
        seconds += SecondsPerDay;
    return seconds;
}

} // namespace StatusTexts
