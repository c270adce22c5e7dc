/*
 * Turns names and values into the bytes of a store file.
 */
#include "StoreLines.h"

#include "ModCommonRoutine.h"

namespace StoreLines {

QByteArray Line(const QString& name, const QString& value)
{
    QString escaped = value;
    // Backslashes go first, or those added for \n, \r and \t would be doubled too.
    escaped.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t");
    return ModCommonRoutine::EncodeCp1252(name + " = \"" + escaped + "\"\r\n");
}

QByteArray Lines(const QStringList& names, const QStringList& values)
{
    QByteArray bytes;
    for (int i = 0; i < names.size(); ++i)
        bytes += Line(names[i], values.value(i));
    return bytes;
}

} // namespace StoreLines
