#pragma once

#include <QString>
#include <QStringList>

// Quoting of an argument list for a POSIX shell, so that pasting the text into a
// terminal (or passing it to `sh -c`) runs the same program with the same arguments.
namespace ShellQuote {

// One word: left bare when it holds only characters no shell treats specially,
// otherwise in single quotes, with each ' written as '\''. Empty gives ''.
QString Quote(const QString& argument);

// The whole command, blanks between the words. The program word is quoted even when
// it is a bare name: a quoted name is never taken for an alias, a keyword or an
// assignment by the user's shell, while PATH is still searched for it.
QString Command(const QStringList& arguments);

} // namespace ShellQuote
