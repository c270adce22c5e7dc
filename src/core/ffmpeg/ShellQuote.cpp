#include "ShellQuote.h"

namespace ShellQuote {
namespace {

bool IsSafe(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '_': case '-': case '.': case '/': case ',': case ':': case '@': case '%': case '+': case '=':
        return true;
    default:
        return false;
    }
}

bool IsBare(const QString& word)
{
    // zsh expands a leading "=" to the path of a command.
    if (word.isEmpty() || word.startsWith(u'='))
        return false;
    for (QChar c : word) {
        if (!IsSafe(c))
            return false;
    }
    return true;
}

QString SingleQuoted(const QString& word)
{
    QString quoted;
    quoted.reserve(word.size() + 2);
    quoted += u'\'';
    for (QChar c : word) {
        if (c == u'\'')
            quoted += QStringLiteral("'\\''");
        else
            quoted += c;
    }
    quoted += u'\'';
    return quoted;
}

} // namespace

QString Quote(const QString& argument)
{
    return IsBare(argument) ? argument : SingleQuoted(argument);
}

QString Command(const QStringList& arguments)
{
    QString text;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (i > 0)
            text += u' ';
        // A bare program name could be an alias or keyword; one with a "/" is a path
        // (an "=" in it can then not make an assignment, whose name has no "/").
        const bool program = i == 0;
        if (program && !word.contains(u'/'))
            text += SingleQuoted(word);
        else
            text += Quote(word);
    }
    return text;
}

} // namespace ShellQuote
