#pragma once

#include <QString>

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

// Kills the whole group when the test ends, however it ends.
struct GroupKiller {
    int pgid = -1;
    ~GroupKiller();
};

} // namespace ChildHelper
