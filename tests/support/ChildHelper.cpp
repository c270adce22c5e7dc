#include "ChildHelper.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include "CommandLineSplit.h"
#include "TestPaths.h"

namespace ChildHelper {

QString Quoted(const QString& s)
{
    return Platform::QuoteArgument(s);
}

QString HelperCommand(const QString& actions)
{
    return Quoted(TestPaths::Helper(QStringLiteral("child_helper"))) + u' ' + actions;
}

QString NotAProgram(const QString& folder, const QString& name, bool executable)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("\x01\x02\x03\x04 not a program\n") < 0)
        return QString();
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

GroupKiller::~GroupKiller()
{
    if (pgid > 0)
        ::kill(-pgid, SIGKILL);
}

} // namespace ChildHelper
