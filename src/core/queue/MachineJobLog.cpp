/*
 * Follows a growing job log: ReadMore fetches the bytes after m_offset, Feed cuts them into whole
 * lines, and Parse turns each into an entry or rejects it. Both the offset and the unfinished line
 * carry over between calls, so one object serves one file.
 */
#include "MachineJobLog.h"

#include <QFile>

bool MachineJobLog::Parse(const QByteArray& line, Entry* entry)
{
    const QList<QByteArray> fields = line.split('\t');
    // At least nine, not exactly nine: a command that holds tabs itself splits into more fields.
    if (fields.size() < 9)
        return false;
    bool ok = false;
    Entry e;
    // This also drops the header, whose first field is no number.
    e.seq = fields[0].toInt(&ok);
    if (!ok || e.seq <= 0)
        return false;
    e.host = QString::fromUtf8(fields[1]);
    if (e.host.isEmpty())
        return false;
    e.runtime = fields[3].trimmed().toDouble(&ok);
    if (!ok)
        return false;
    e.sent = fields[4].trimmed().toLongLong(&ok);
    if (!ok || e.sent < 0)
        return false;
    e.exitValue = fields[6].toInt(&ok);
    if (!ok || e.exitValue < 0)
        return false;
    e.signal = fields[7].toInt(&ok);
    if (!ok || e.signal < 0)
        return false;
    if (entry)
        *entry = e;
    return true;
}

QList<MachineJobLog::Entry> MachineJobLog::Feed(const QByteArray& bytes)
{
    QList<Entry> entries;
    m_partial += bytes;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = m_partial.indexOf('\n', from);
        if (end < 0)
            break;
        Entry entry;
        if (Parse(m_partial.mid(from, end - from), &entry))
            entries << entry;
        from = end + 1;
    }
    // The rest after the last line end waits for the next bytes. UTF-8 is decoded only from whole
    // lines, so a character split between two reads stays intact.
    m_partial.remove(0, from);
    return entries;
}

QList<MachineJobLog::Entry> MachineJobLog::ReadMore(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
        return {};
    const QByteArray bytes = file.readAll();
    m_offset += bytes.size();
    return Feed(bytes);
}
