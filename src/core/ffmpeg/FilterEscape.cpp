#include "FilterEscape.h"

namespace {

QString Escaped(const QString& text, const QString& special)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        // Every blank is escaped, not only those at the ends, which each level trims.
        if (c == u'\\' || c == u'\'' || special.contains(c) || c.isSpace())
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace

namespace FilterEscape {

QString OptionValue(const QString& value)
{
    return Escaped(value, QStringLiteral(":="));
}

QString GraphText(const QString& filter)
{
    return Escaped(filter, QStringLiteral("[],;"));
}

QString SubtitlesFilter(const QString& path, int subtitleNumber)
{
    QString filter = QStringLiteral("subtitles=filename=") + OptionValue(path);
    if (subtitleNumber >= 0)
        filter += QStringLiteral(":si=") + QString::number(subtitleNumber);
    return GraphText(filter);
}

} // namespace FilterEscape
