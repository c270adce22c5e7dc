/*
 * Turns the lines of a preset file into Preset values and lays one over a clip's values. Load
 * passes each stored pair to Parse and keeps those it accepts, without reporting the rest. Apply
 * works on a copy, replacing the run of options and sending the output name through WithExtension.
 */
#include "Presets.h"

#include "NameValueCollection.h"

namespace Presets {

bool Parse(const QString& name, const QString& value, Preset& preset)
{
    const QStringList fields = value.split(u'|');
    // Empty options still count as fields, so eight bars are needed even when options are blank.
    if (fields.size() != OptionCount + 1 || fields.last().trimmed().isEmpty())
        return false;
    preset.name = name;
    preset.options = fields.mid(0, OptionCount);
    preset.extension = fields.last().trimmed();
    if (preset.extension.startsWith(u'.'))
        preset.extension.remove(0, 1);
    // An extension of "." gets this far and ends up empty; preset is already filled then, so use
    // it only on true.
    return !preset.extension.isEmpty();
}

QList<Preset> Load(const QString& path)
{
    QList<Preset> presets;
    if (path.isEmpty())
        return presets;
    NameValueCollection store;
    store.setFileName(path);
    if (!store.LoadContents())
        return presets;
    const QStringList names = store.Keys();
    const QStringList values = store.Values();
    for (qsizetype i = 0; i < names.size(); ++i) {
        Preset preset;
        if (Parse(names[i], values[i], preset))
            presets.append(preset);
    }
    return presets;
}

QString WithExtension(const QString& fileName, const QString& extension)
{
    if (fileName.isEmpty())
        return fileName;
    // In "a.b/clip" the slash is at 3 and the dot at 1, so the folder's dot is ignored.
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot that starts the name (".hidden") is not an extension's.
    const bool hasExtension = dot > slash + 1;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    return stem + u'.' + extension;
}

QStringList Apply(const QStringList& clipValues, const Preset& preset)
{
    QStringList values = clipValues;
    // Pads a short list so that the indexed writes below stay in range.
    while (values.size() < ClipFields::Count)
        values.append(QString());
    for (int i = 0; i < OptionCount; ++i)
        values[FirstOption + i] = preset.options.value(i);
    values[ClipFields::Output] = WithExtension(values[ClipFields::Output], preset.extension);
    return values;
}

} // namespace Presets
