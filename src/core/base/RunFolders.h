#pragma once

#include <QString>

// The temporary folders a run keeps while it goes (a pass log, a machine run's job
// list and log): named for their owner, "trelvano-<kind>-<pid>-<start>-XXXXXX" in the
// temporary folder, <start> being when that process started (in clock ticks since
// boot, as /proc tells it), so that a later start can tell the folders of a program
// that died (killed, say) from those of one that lives, a second instance included.
namespace RunFolders {

// The QTemporaryDir template for a folder of this process.
QString Template(const QString& kind);

// Removes the folders of that kind whose owner is gone: its PID names no process, or
// one that started at another time. Folders of a live owner, and names of any other
// form (a shell script's mktemp), stay. How many went.
int RemoveOrphans(const QString& kind, const QString& folder = QString());

// When the process started, or empty when that cannot be read.
QString StartOf(qint64 pid);

} // namespace RunFolders
