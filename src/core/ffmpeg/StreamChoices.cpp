/*
 * Turns a job's stream choices into one line of text and back, and tells whether they leave
 * nothing to keep. ToText writes the stream choices, then the burn-in, then the subtitle files;
 * FromText cuts the text at ";" and each item at its first "=", and the name before it decides how
 * the rest is read. A burned-in file is stored as a position among the subtitle files, so their
 * order is part of the data.
 */
#include "StreamChoices.h"

#include <QByteArray>
#include <QStringList>

#include "MediaStreams.h"

// The text: items joined with ";".
//   <index>=keep|drop[+default][+forced]   the choice for one stream of the input
//   burn=<index> | burn=x<position>        the subtitle burned into the picture
//   sub=<language>,<flags>,<path>          an external subtitle file; flags as above
//                                          without keep/drop, "+"-joined, may be empty
// The language and the path are percent-encoded (UTF-8).

namespace {

// Only letters, digits and "-._~" stay bare, so a separator inside a path cannot split an item:
// "a;b.srt" becomes "a%3Bb.srt".
QString Encoded(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString Decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1()));
}

QString Flags(bool isDefault, bool forced)
{
    QStringList flags;
    if (isDefault)
        flags << QStringLiteral("default");
    if (forced)
        flags << QStringLiteral("forced");
    return flags.join(u'+');
}

// index is overwritten even when the result is false, so it may be used only after true. A number
// too large for an int fails through ok, "-1" through its sign.
bool ReadIndex(const QString& text, int& index)
{
    bool ok = false;
    index = text.toInt(&ok);
    // Digits only: "+1", " 1" and "1e0" are no index of ours.
    for (QChar c : text) {
        if (!c.isDigit())
            return false;
    }
    return ok && !text.isEmpty();
}

} // namespace

QString StreamChoices::ToText() const
{
    QStringList items;
    // QMap iterates by ascending key, so equal choices always give the same text.
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        QString item = QString::number(it.key()) + u'=' + (it->kept ? QStringLiteral("keep") : QStringLiteral("drop"));
        const QString flags = Flags(it->isDefault, it->forced);
        if (!flags.isEmpty())
            item += u'+' + flags;
        items << item;
    }
    if (burnIn)
        items << QStringLiteral("burn=") + (burnIn->external ? QStringLiteral("x") : QString())
                     + QString::number(burnIn->number);
    for (const ExternalSubtitle& external : externals)
        items << QStringLiteral("sub=") + Encoded(external.language) + u',' + Flags(external.isDefault, external.forced)
                     + u',' + Encoded(external.path);
    return items.join(u';');
}

StreamChoices StreamChoices::FromText(const QString& text)
{
    StreamChoices choices;
    for (const QString& item : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = item.left(equals);
        const QString value = item.mid(equals + 1);
        if (name == u"burn") {
            const bool external = value.startsWith(u'x');
            int number = -1;
            // Whether the file exists can be checked only after the loop, since ToText writes the
            // "sub" items after this one.
            if (ReadIndex(external ? value.mid(1) : value, number))
                choices.burnIn = BurnInSubtitle{external, number};
        } else if (name == u"sub") {
            // Empty parts are kept: "sub=,,a.srt" has no language and no flags but still counts
            // three parts.
            const QStringList parts = value.split(u',');
            if (parts.size() != 3 || parts[2].isEmpty())
                continue;
            ExternalSubtitle external;
            external.language = Decoded(parts[0]);
            const QStringList flags = parts[1].split(u'+', Qt::SkipEmptyParts);
            external.isDefault = flags.contains(QStringLiteral("default"));
            external.forced = flags.contains(QStringLiteral("forced"));
            external.path = Decoded(parts[2]);
            choices.externals << external;
        } else {
            int index = -1;
            // Without SkipEmptyParts the list has at least one part, so flags[0] exists even for
            // "3=".
            const QStringList flags = value.split(u'+');
            if (!ReadIndex(name, index) || (flags[0] != u"keep" && flags[0] != u"drop"))
                continue;
            StreamChoice choice;
            choice.kept = flags[0] == u"keep";
            choice.isDefault = flags.contains(QStringLiteral("default"));
            choice.forced = flags.contains(QStringLiteral("forced"));
            // A later item for the same stream replaces the earlier one.
            choices.streams.insert(index, choice);
        }
    }
    // A burn-in of a file that is not there reads as none.
    if (choices.burnIn && choices.burnIn->external && choices.burnIn->number >= choices.externals.size())
        choices.burnIn.reset();
    return choices;
}

// A stream without a choice counts as kept, so one such stream is enough for false. With no
// streams and no subtitle files the result is true.
bool StreamChoices::KeepsNone(const MediaStreams& media) const
{
    if (!externals.isEmpty())
        return false;
    for (const MediaStream& stream : media.streams) {
        const auto it = streams.find(stream.index);
        if (it == streams.end() || it->kept)
            return false;
    }
    return true;
}
