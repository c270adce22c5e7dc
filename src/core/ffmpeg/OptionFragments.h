#pragma once

#include <QString>

// The argument fragments of the option rows: what their GetCommand returns, made
// from the values alone, so that a queued job gets the words Convert would give.
namespace OptionFragments {

// " keyword value" (the unit right after the value), or nothing when the value is
// empty or blank: a keyword without its value would take the next option as it.
QString Option(const QString& keyword, const QString& value, const QString& unit = QString());

// " -s Q -vcodec F -r R -aspect A " with each empty option left out.
QString Video(const QString& quality, const QString& format, const QString& frameRate, const QString& aspectRatio);

// The audio options without the overwrite switch: " -ac C -ab Qk -ar H -acodec F ".
QString AudioOptions(const QString& channels, const QString& quality, const QString& hz, const QString& format);
// The audio row's fragment: " -y" and the audio options.
QString Audio(const QString& channels, const QString& quality, const QString& hz, const QString& format);

} // namespace OptionFragments
