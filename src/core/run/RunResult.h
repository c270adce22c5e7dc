#pragma once

#include <QString>

#include <optional>

#include "AppError.h"
#include "FileMark.h"
#include "OutputShortfall.h"
#include "RunRequest.h"

// How a requested run came out, judged once where it ended; the status line, the
// footer and the queue only tell it.
struct RunResult {
    enum class Verdict {
        Done,        // the child succeeded (by its status and what it printed) and, for a
                     // conversion or a copy, left an output file that is not empty
        Failed,      // anything else the child did by itself, or its supervisor died
        Signalled,   // ended by `signal`, which this program did not send
        Stopped,     // stopped on request, before or after the child started
        NotStarted,  // no child ran: the request could not be built, or not started
        Refused,     // another run of the same object was going; nothing was done
    };
    Operation operation = Operation::Convert;
    Verdict verdict = Verdict::NotStarted;
    int exitCode = 0;   // Failed: the child's exit code (0 when only its output or the
                        // missing output file says it failed)
    int signal = 0;     // Signalled
    // Failed because the run's watchdog died; this program ended what was left.
    bool supervisorLost = false;
    // Failed or Signalled: the line of the output that names the cause, or what else
    // is known of it ("no output file was written"); empty when nothing names one.
    QString cause;
    qint64 elapsedSeconds = 0;
    // Done conversions and copies: the output written and the input, in bytes.
    qint64 outputSize = -1;
    qint64 inputSize = -1;
    // NotStarted: the request itself could not be built (a clip time that is not a
    // number, a row that was never given) ...
    std::optional<AppError> error;
    // ... or the runner could not start it ("File or command not found").
    QString runnerFailure;
    // Done conversions and copies: how the output, as probed, falls short of what was
    // asked; nothing when it does not, or could not be probed.
    OutputShortfall shortfall;

    bool Succeeded() const { return verdict == Verdict::Done; }
    // Done, but no plain success: the output is shorter than asked or lacks a stream.
    bool Short() const { return verdict == Verdict::Done && shortfall.IsShort(); }
    bool Failed() const { return verdict == Verdict::Failed || verdict == Verdict::Signalled; }
    // The information queries, which write nothing and are told in their own words.
    bool IsQuery() const
    {
        return operation == Operation::InputInformation || operation == Operation::OutputInformation;
    }
    bool WritesOutput() const { return operation == Operation::Convert || operation == Operation::CopyClip; }
};

// Everything a run's end is judged on.
struct RunEnd {
    RunOutcome outcome;
    bool supervisorLost = false;
    QString runOutput;    // what the child of this run printed
    QString outputFile;   // what a conversion or a copy writes
    QString inputFile;
    qint64 elapsedSeconds = 0;
    QString runnerFailure;
    // The analysis pass of two writes nothing: its exit status and output alone count.
    bool analysisPass = false;
    // The file that stood at outputFile's name while the run went; none: not seen.
    std::optional<FileMark> outputMark;
};

// The one judgement of a run: the exit status read with what ffmpeg printed, and, for
// a conversion or a copy, the rule that a run which leaves no output file, or an empty
// one, failed ("no output file was written"); so does one whose output was replaced
// by another file while it ran ("the output file was replaced during the run").
RunResult JudgeRunEnd(const RunEnd& end);
