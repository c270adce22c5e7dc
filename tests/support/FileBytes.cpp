/*
 * Reads, replaces and hashes whole files, with a marker text in place of an error when reading
 * fails.
 */
#include "FileBytes.h"

#include <QCryptographicHash>

#include <QFile>
#include <QtTest>

namespace FileBytes {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed check returns from this function only; the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray Sha1(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads the open file to its end.
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace FileBytes
