#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Command lines that start the child_helper test program, and the clean-up of what
// such a child leaves behind when a test fails half way.
namespace ChildHelper {

// One argument quoted the way this program's command lines are written.
QString Quoted(const QString& s);
// child_helper with the actions given, as one command line.
QString HelperCommand(const QString& actions);
// Writes a file named `name` in `folder` that is no program, with or without the
// execute bit, and gives its path (empty when it cannot be written).
QString NotAProgram(const QString& folder, const QString& name, bool executable);

// What a child_helper with "log-signals PATH" noted: who it is, every signal it got
// and when, and the last moment it was seen alive after one; in ms of the monotonic clock.
struct SignalLog {
    int pid = 0;
    int pgid = 0;
    QStringList names;
    QList<qint64> times;
    qint64 lastAlive = 0;
};
SignalLog ReadSignalLog(const QString& path);
// Now, on the clock of the signal log.
qint64 MonotonicMs();

// Kills the whole group when the test ends, however it ends.
struct GroupKiller {
    int pgid = -1;
    ~GroupKiller();
};

} // namespace ChildHelper
