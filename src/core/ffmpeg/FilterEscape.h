#pragma once

#include <QString>

// Texts inside an ffmpeg filter graph given as one argument (no shell): a value is
// escaped once for its filter's options (":" separates them) and once more for the
// graph ("," "[" "]" ";" separate filters and links); each level takes "\" and "'"
// as its escapes and trims blanks at the ends of what it reads.
namespace FilterEscape {

// A value for "key=value" among a filter's options.
QString OptionValue(const QString& value);
// A filter's text (its name and options) placed into a filter graph.
QString GraphText(const QString& filter);

// The subtitles filter drawing subtitle stream `subtitleNumber` (among the file's
// subtitle streams; below 0: the file's first) of `path`, ready for "-vf".
QString SubtitlesFilter(const QString& path, int subtitleNumber);

} // namespace FilterEscape
