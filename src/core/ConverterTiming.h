#pragma once

#include <QString>

#include <limits>

// Number readings of the clip window.
namespace ConverterTiming {

// The number a text begins with, blanks, tabs and line feeds ignored anywhere,
// "." the decimal point; 0 when it begins with no number. Never fails.
double LeadingNumber(const QString& text);
// The text as a number in the user's locale, surrounding blanks allowed;
// throws AppError (type mismatch, 13) when it is not a number.
double StrictNumber(const QString& text, const QString& source);
// Rounded to whole seconds, halves to even; throws AppError (overflow, 6) outside 32 bits.
qint32 WholeSeconds(double value, const QString& source);
// Plain decimal text of a number: "95", "-1", "2.5".
QString NumberText(double value);

// Clip times beyond this many seconds do not fit the milliseconds that progress is
// counted in.
constexpr qint64 MaxClipSeconds = std::numeric_limits<qint64>::max() / 1000;
// Whole seconds of a request's clip value (ConvertStart, ConvertDuration): -1 (no
// limit) for "-1", a negative number or a text that is none; MaxClipSeconds + 1 for a
// time too large to count (infinity too).
qint64 SecondsOf(const QString& text);

} // namespace ConverterTiming
