#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The keyframes of an input's first video stream: where a stream copy can begin.
namespace Keyframes {

// ffprobe's arguments (the program not included) that list the keyframe times of
// the first video stream, one a line. The input follows -i, so a name that starts
// with "-" is never read as an option.
QStringList ProbeArguments(const QString& input);
// The same, reading only from `from` to `to` seconds (ffprobe seeks to the keyframe
// at or before `from`, so that one is listed too). A long file is then not read whole.
QStringList ProbeArguments(const QString& input, double from, double to);

// The times in seconds of ffprobe's output, ascending and each once. Blank lines, the
// trailing comma that 5.1 prints after some lines, "N/A" and anything else that is
// no time are skipped.
QList<double> Parse(QStringView output);

// The last keyframe at or before `seconds` (a start below 0 is the beginning); none
// when every keyframe lies after it or none is known.
std::optional<double> AtOrBefore(const QList<double>& keyframes, double seconds);

// The whole second a clip box takes for a start chosen at `seconds` (a slider's
// position, a keyframe snapped to): the nearest one, unless a copy from there would
// begin at another keyframe than a copy from `seconds`; then the first whole second
// after it, which a copy still begins at that keyframe from (unless another keyframe
// lies before that second too).
qint64 WholeSecondStart(const QList<double>& keyframes, double seconds);

// "M:SS.s", tenths rounded first: 25 gives "0:25.0", 59.96 gives "1:00.0",
// 4530 gives "75:30.0".
QString ClockText(double seconds);
// "A copy starts at the keyframe at 0:20.0, 5.0 s before the asked start": the copy
// of a clip that starts at `askedStart` (below 0: the beginning). Empty when no
// keyframe at or before it is known.
QString CopyNote(const QList<double>& keyframes, double askedStart);

} // namespace Keyframes
