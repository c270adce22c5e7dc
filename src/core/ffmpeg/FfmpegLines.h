#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// How to read single lines of ffmpeg's console output, the same on 5.1 and 7.x.
namespace FfmpegLines {

// The lines of an output; "\r" (progress updates) ends a line as "\n" does.
QList<QStringView> Split(const QString& output);

// The line without the context tags that ffmpeg puts before a component's messages,
// "[mp4 @ 0x55d0c8a2c940] " (5.x) or "[vost#0:0/libx264 @ 0x55557ca4bd00] " (7.x),
// however many stand in a row.
QStringView WithoutContext(QStringView line);

// Lines of ffmpeg's own that say the output was not written whole, whatever the exit
// code: 5.1 exits 0 on a full disk, 7.1 exits 0 after "Not overwriting". The line as
// printed: an indented one (the input's metadata echoed) never counts.
bool IsFailure(QStringView line);

// ffmpeg's summary at the end of a run that wrote its output:
// "video:23kB audio:9kB ... muxing overhead: 19.8%" (sizes in KiB from 6.1 on).
bool IsSummary(QStringView line);

// The statistics an encoder prints when it closes, and its opening notes: aac's
// "Qavg: 112.310", libx264's "kb/s:350.98", "frame I:1 Avg QP:...", "using cpu
// capabilities: ..." (tags stripped or not). They never name a cause.
bool IsEncoderStatistics(QStringView line);

// The banner, the stream headers, the progress and summary reports and the encoders'
// statistics: lines that never name what went wrong. The line as printed (tags stripped or not).
bool IsReport(QStringView line);

} // namespace FfmpegLines
