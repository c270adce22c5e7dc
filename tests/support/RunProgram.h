#pragma once

#include <QString>
#include <QStringList>

// Runs a program (no shell) to its end, stdin from /dev/null, stdout and stderr
// joined; gives its exit code, or -1 when it could not start, crashed or took longer
// than timeoutMs (it is then killed). The joined output goes to *output when given.
int RunProgram(const QString& program, const QStringList& arguments, QString* output = nullptr,
               int timeoutMs = 120000, const QString& workingDirectory = QString());
