#pragma once

#include <QString>

#include "RunRequest.h"

// What a finished run comes to for the user: the outcome the runner saw, read
// together with what the child printed, since ffmpeg's exit code alone is not the
// truth (5.1 exits 0 on a full disk, 7.1 after "Not overwriting - exiting", and
// "ffmpeg -i FILE" exits 1 even when it described the file).
struct RunVerdict {
    enum class Kind {
        Succeeded,
        Failed,      // exited with exitCode (0 when only its output says it failed)
        Signalled,   // ended by `signal`, which this program did not send
        Stopped,     // stopped on request
        NotStarted,  // no child ran
    };
    Kind kind = Kind::NotStarted;
    Operation operation = Operation::Convert;
    int exitCode = 0;
    int signal = 0;

    bool Succeeded() const { return kind == Kind::Succeeded; }
    bool Failed() const { return kind == Kind::Failed || kind == Kind::Signalled; }
    // The information queries, which write nothing and are told in their own words.
    bool IsQuery() const
    {
        return operation == Operation::InputInformation || operation == Operation::OutputInformation;
    }
};

// runOutput: what the child of this run printed (the run's part of the collection).
RunVerdict JudgeRun(const RunOutcome& outcome, const QString& runOutput);
