/*
 * Joins option values into pieces of an ffmpeg command line, each option with a blank before it,
 * so that pieces can be put one after another in any number.
 */
#include "OptionFragments.h"

namespace OptionFragments {

QString Option(const QString& keyword, const QString& value, const QString& unit)
{
    // Trimming serves only this test; a value that is not blank goes in with its own blanks.
    if (value.trimmed().isEmpty())
        return {};
    return u' ' + keyword + u' ' + value + unit;
}

QString Video(const QString& quality, const QString& format, const QString& frameRate, const QString& aspectRatio)
{
    // With all four values empty, the result is a single blank, not an empty string.
    return Option(QStringLiteral("-s"), quality) + Option(QStringLiteral("-vcodec"), format)
        + Option(QStringLiteral("-r"), frameRate) + Option(QStringLiteral("-aspect"), aspectRatio) + u' ';
}

// The unit goes right after the value, so a quality of "128" gives " -ab 128k".
QString AudioOptions(const QString& channels, const QString& quality, const QString& hz, const QString& format)
{
    // No volume option: 256 is ffmpeg's neutral volume, and ffmpeg 7 has no "-vol".
    return Option(QStringLiteral("-ac"), channels) + Option(QStringLiteral("-ab"), quality, QStringLiteral("k"))
        + Option(QStringLiteral("-ar"), hz) + Option(QStringLiteral("-acodec"), format) + u' ';
}

QString Audio(const QString& channels, const QString& quality, const QString& hz, const QString& format)
{
    return QStringLiteral(" -y") + AudioOptions(channels, quality, hz, format);
}

} // namespace OptionFragments
