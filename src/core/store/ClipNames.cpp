/*
 * Judges a clip name twice: first by a list of characters known to do harm, so the message can
 * name them, then by a real round trip through the collection's text form, in memory.
 */
#include "ClipNames.h"

#include <QStringList>

#include "NameValueCollection.h"

namespace ClipNames {

namespace {

// What the file's line syntax does to a name: stored alone and read back.
bool SurvivesTheFile(const QString& name)
{
    // The count catches a name that is dropped or splits into several entries, the comparison one
    // that comes back altered.
    NameValueCollection probe;
    probe.setItem(name, QString());
    NameValueCollection back;
    back.ParseContents(probe.BuildContents());
    return back.Count() == 1 && back.Keys().first() == name;
}

} // namespace

QString Problem(const QString& name)
{
    QStringList reasons;
    if (name.isEmpty())
        reasons << QStringLiteral("it is empty");
    if (name.contains(u'='))
        reasons << QStringLiteral("\"=\"");
    if (name.contains(u'#'))
        reasons << QStringLiteral("\"#\"");
    if (name.contains(u'\t'))
        reasons << QStringLiteral("a tab");
    if (name.contains(u'\r') || name.contains(u'\n'))
        reasons << QStringLiteral("a line break");
    if (name.startsWith(u' ') || name.endsWith(u' '))
        reasons << QStringLiteral("a blank at its start or end");
    // A name that fails only the round trip has no reasons, so its message leaves out the "it
    // holds" part.
    if (reasons.isEmpty() && SurvivesTheFile(name))
        return QString();
    QString text = QStringLiteral("The clip name \"%1\" cannot be kept in the clip list as typed").arg(name);
    if (!reasons.isEmpty())
        text += QStringLiteral(": it holds ") + reasons.join(QStringLiteral(", "));
    text += QStringLiteral(".\nNames may not hold \"=\", \"#\", tabs or line breaks, nor begin or end with a "
                           "blank. Nothing was saved.");
    return text;
}

} // namespace ClipNames
