#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// GNU parallel's --joblog as it grows: a header, then one line per finished job (the
// last try of a retried one), fields separated by tabs: sequence number, sshlogin,
// start time, run time, bytes sent, bytes returned, exit value, signal, command.
// Only whole lines are read; a line that does not have that form is passed over.
class MachineJobLog {
public:
    struct Entry {
        int seq = 0;         // 1 for the first line of the job list
        QString host;        // the sshlogin, ":" for this machine
        double runtime = 0;
        qint64 sent = 0;     // bytes transferred to the machine for the job
        int exitValue = 0;
        int signal = 0;
        bool operator==(const Entry&) const = default;
    };

    // The entries completed by these further bytes of the file.
    QList<Entry> Feed(const QByteArray& bytes);
    // One line, without its line end; false when it is no entry.
    static bool Parse(const QByteArray& line, Entry* entry);

    // Reads what the file at path has gained since the last call.
    QList<Entry> ReadMore(const QString& path);

private:
    QByteArray m_partial;
    qint64 m_offset = 0;
};
