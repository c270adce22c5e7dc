/*
 * Answers questions about processes by reading /proc/PID/stat, with no state kept between calls.
 * AllProcesses() takes the listing that the group, child and descendant searches filter, while the
 * single-process checks read one entry. A process can end between the listing and the read; it is
 * then left out.
 */
#include "ProcessChecks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace ProcessChecks {
namespace {

struct Stat {
    int pid = 0;
    char state = 0;
    int ppid = 0;
    int pgrp = 0;
    qint64 cpuTicks = -1;   // utime + stime
};

// /proc/<pid>/stat is "pid (comm) state ppid pgrp ..."; comm may hold blanks and
// parentheses, so the fields start after the last ')'.
bool ReadStat(int pid, Stat* out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skips the parenthesis and the blank, so fields[0] is field 3 of the line and field 14 is
    // fields[11]. For "7 (a) b) S 1 7" the fields start at S, with parent 1 and group 7.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields[0].isEmpty())
        return false;
    out->pid = pid;
    out->state = fields[0].at(0);
    out->ppid = fields[1].toInt();
    out->pgrp = fields[2].toInt();
    // Fields 14 and 15 of the line: utime and stime, in clock ticks.
    if (fields.size() > 12)
        out->cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    return true;
}

QList<Stat> AllProcesses()
{
    QList<Stat> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        Stat st;
        if (ok && ReadStat(pid, &st))
            all.append(st);
    }
    return all;
}

bool Dead(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

} // namespace

QList<int> GroupMembers(int pgid)
{
    QList<int> members;
    if (pgid <= 0)
        return members;
    for (const Stat& st : AllProcesses()) {
        if (st.pgrp == pgid && !Dead(st.state))
            members.append(st.pid);
    }
    return members;
}

bool ProcessGroupAlive(int pgid)
{
    // Signal 0 sends nothing and only tells whether the group can be signalled. A group of zombies
    // still exists, so the members' states are read too. pgid is tested first because kill(0, ...)
    // means the caller's own group.
    if (pgid <= 0 || ::kill(-pgid, 0) != 0)
        return false;
    return !GroupMembers(pgid).isEmpty();
}

bool WaitGroupGone(int pgid, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (!ProcessGroupAlive(pgid))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

QList<int> ChildrenOf(int pid)
{
    QList<int> children;
    for (const Stat& st : AllProcesses()) {
        if (st.ppid == pid)
            children.append(st.pid);
    }
    return children;
}

QList<int> DescendantsOf(int pid)
{
    const QList<Stat> all = AllProcesses();
    QList<int> found{pid};
    // The list grows while it is walked: with 10 the parent of 11 and 11 of 12, it becomes 10, 11,
    // 12, and the result is 11, 12. The contains() test keeps it free of repeats.
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (const Stat& st : all) {
            if (st.ppid == found[i] && !found.contains(st.pid))
                found.append(st.pid);
        }
    }
    found.removeFirst();
    return found;
}

char State(int pid)
{
    Stat st;
    return pid > 0 && ReadStat(pid, &st) ? st.state : char(0);
}

qint64 CpuTicks(int pid)
{
    Stat st;
    return pid > 0 && ReadStat(pid, &st) ? st.cpuTicks : -1;
}

bool ProcessAlive(int pid)
{
    Stat st;
    return pid > 0 && ReadStat(pid, &st) && !Dead(st.state);
}

} // namespace ProcessChecks
