#include "CommandLineSplit.h"

namespace Platform {

// Blanks (space, tab) separate arguments outside a quoted run. A '"' toggles the
// run and is dropped, except that inside a run "" stands for one literal '"'.
// A token that saw a quote exists even when empty, so `""` alone is one empty
// argument. An unterminated run simply lasts to the end of the text.
QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList tokens;
    QString current;
    bool inToken = false;
    bool quoted = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (c == u'"') {
            if (quoted && i + 1 < n && commandLine.at(i + 1) == u'"') {
                current += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inToken = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inToken) {
                tokens.append(current);
                current.clear();
                inToken = false;
            }
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        tokens.append(current);
    return tokens;
}

QString QuoteArgument(const QString& argument, LeadingDash dash)
{
    QString inner = argument;
    if (dash == LeadingDash::AsPath && inner.startsWith(u'-'))
        inner.prepend(QStringLiteral("./"));
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace Platform
