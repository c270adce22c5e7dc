#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "AppError.h"
#include "ChildExit.h"
#include "MediaStreams.h"
#include "StreamChoices.h"

// The converter's execution type codes, as StartOperation and ExecutionType carry
// them. Any other value of the underlying type may be requested too; it builds an
// empty command line.
enum class Operation : qint16 {
    Ended = -1,              // no operation: the last run has ended
    Convert = 0,             // the input into the output, with the options and the clip window
    CopyClip = 2,            // the clip window of the input into the output, streams copied
    InputInformation = 3,    // the converter's report on the input file
    OutputInformation = 4,   // the converter's report on the output file
};

constexpr qint16 Code(Operation operation) { return qint16(operation); }

// Everything one run is made of, taken from the converter row and its partners at
// the moment it is requested.
struct RunRequest {
    Operation operation = Operation::Convert;
    QString converterPath;
    // Absent when the row that holds it was never given (or is gone); an operation
    // that needs it then fails before anything starts.
    std::optional<QString> inputFile;
    std::optional<QString> outputFile;
    std::optional<QString> audioFragment;
    std::optional<QString> videoFragment;
    // The caller has asked: a copy may replace an existing output (-y). A conversion's
    // audio fragment always carries its own -y.
    bool replaceOutput = false;
    // ConvertStart and ConvertDuration: whole seconds, "-1" for no limit.
    QString clipStart = QStringLiteral("-1");
    QString clipDuration = QStringLiteral("-1");
    // Conversions and copies: which of the input's streams go into the output (none
    // chosen: the default rule), and the input's streams as probed (absent: not known).
    StreamChoices streamChoices;
    std::optional<MediaStreams> inputStreams;
    // One pass of a two-pass conversion: these arguments follow the converter path in
    // place of the ones the request would build (each stays one argument).
    QStringList passArguments;
    // The first of two passes, which only analyses: it writes no output to judge.
    bool analysisPass = false;

    bool WritesOutput() const
    {
        return (operation == Operation::Convert || operation == Operation::CopyClip) && !analysisPass;
    }
};

// How a requested run ended. Every request ends with exactly one.
struct RunOutcome {
    enum class Kind {
        Done,          // the child ended by itself with status 0
        Failed,        // the child ended with another status, or by a signal it was not sent
        Stopped,       // stopped on request (Stop, closing), before or after the child started
        NeverStarted,  // no child ran: the request could not be built, or the runner could not start it
        Refused,       // another run of the same object was still going; nothing was done
    };
    Kind kind = Kind::NeverStarted;
    Operation operation = Operation::Convert;
    // The child's end as the runner saw it; NeverStarted when no child ran.
    ChildExit exit;
    // Set when the request itself failed (a timing value that is not a number, a row
    // that was never given): nothing was started and the run ends without Converted.
    std::optional<AppError> error;
};
