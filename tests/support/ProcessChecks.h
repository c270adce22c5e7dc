#pragma once

#include <QList>
#include <QtGlobal>

// Looks at processes the way a user would with ps: by process group, through /proc.
// Zombies do not count as alive (a dead child whose parent has not reaped it yet
// runs nothing).
namespace ProcessChecks {

// Live (non-zombie) members of the process group.
QList<int> GroupMembers(int pgid);
// True while some member of the group is alive.
bool ProcessGroupAlive(int pgid);
// Polls until no member of the group is alive; false if one still is after ms.
bool WaitGroupGone(int pgid, int ms);
// Direct children of a process, zombies included (to spot unreaped or stray ones).
QList<int> ChildrenOf(int pid);
// Every process below pid (children, their children, ...), zombies included. A
// run's child is a child of its watchdog, which is this program's child.
QList<int> DescendantsOf(int pid);
// True while the process exists and is not a zombie.
bool ProcessAlive(int pid);
// The state letter of /proc/<pid>/stat ('T' once SIGSTOP has stopped it), or 0.
char State(int pid);
// The CPU time the process has used, user and system, in clock ticks; -1 when gone.
qint64 CpuTicks(int pid);

} // namespace ProcessChecks
