#pragma once

#include <QString>

// What a finished ffmpeg run's output says about its outcome, for the status line.
// Pure functions of the run's whole output; the same on ffmpeg 5.1 and 7.x.

// The line that names why the run failed, context tags ("[vost#0:0 @ 0x...] ")
// stripped; empty when the output holds no line but ffmpeg's reports.
//
// The rule: ffmpeg ends a failure with lines of its own that only say that something
// failed ("Error opening output files: Encoder not found", "Conversion failed!", 7.x's
// "Task finished with error code ..."). The cause is the last line before the first of
// those that reads as an error; a warning printed earlier ("too many threads") does
// not. With no such line: that first wrap-up line itself, else the last line.
QString CauseLine(const QString& output);

// Whether the output says the run failed even when ffmpeg exited 0: 5.1 exits 0 on a
// full disk ("Error writing trailer ...: No space left on device"), 7.1 after
// "Not overwriting - exiting".
bool OutputReportsFailure(const QString& output);

// "ffmpeg -i FILE" alone always exits 1 ("At least one output file must be
// specified"); the query answered when ffmpeg described the file ("Input #0, ...").
bool MediaInfoSucceeded(const QString& output);
