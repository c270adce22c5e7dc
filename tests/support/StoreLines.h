#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Store files as any writer of the plain format writes them, independent of the
// store's own writer: name = "value" CR LF, a value's backslash, LF, CR and tab
// written as \\, \n, \r and \t, the whole in code page 1252 ('?' for a character
// it cannot hold). Names go as they are.
namespace StoreLines {

QByteArray Line(const QString& name, const QString& value);
// One line per name, in order.
QByteArray Lines(const QStringList& names, const QStringList& values);

} // namespace StoreLines
