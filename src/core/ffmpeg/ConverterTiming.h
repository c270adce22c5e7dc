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

// A clip value means "no limit" when it says "Full" or "-1" (blanks around it
// ignored) or begins with a negative number.
bool IsNoLimit(const QString& text);

// The clip window as the converter row gives it back once its start and then its
// duration were set to these texts: "-1" or whole seconds each. Throws what the
// row's setters throw (a duration that is not a number, whole seconds beyond 32 bits).
struct ClipWindow {
    QString start;
    QString duration;
};
ClipWindow RowClipWindow(const QString& start, const QString& duration, const QString& source);

// Clip times beyond this many seconds do not fit the milliseconds that progress is
// counted in.
constexpr qint64 MaxClipSeconds = std::numeric_limits<qint64>::max() / 1000;
// Whole seconds of a request's clip value (ConvertStart, ConvertDuration): -1 (no
// limit) for "-1", a negative number or a text that is none; MaxClipSeconds + 1 for a
// time too large to count (infinity too).
qint64 SecondsOf(const QString& text);

} // namespace ConverterTiming
