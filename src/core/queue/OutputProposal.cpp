#include "OutputProposal.h"

#include <QFileInfo>

namespace {

// The extension of a path's name part, without the dot; empty for none.
QString ExtensionOf(const QString& path)
{
    const qsizetype name = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > name ? path.mid(dot + 1) : QString();
}

} // namespace

QString OutputProposal::For(const QString& input, const QString& outputBox, const QString& extension,
                            const OutputNames::Taken& taken, const std::function<bool(const QString&)>& onDisk)
{
    if (input.trimmed().isEmpty() || (!outputBox.trimmed().isEmpty() && outputBox != m_proposed))
        return {};
    QString ext = extension;
    if (ext.isEmpty())
        ext = ExtensionOf(outputBox);
    if (ext.isEmpty())
        ext = ExtensionOf(input);
    if (ext.isEmpty())
        return {};
    // The input's own folder, written as the input names it when it is absolute.
    const QFileInfo info(input);
    const QString folder = info.isAbsolute() ? input.left(input.lastIndexOf(u'/') + 1) : info.absolutePath() + u'/';
    const QString wanted = OutputNames::ForInput(folder + info.fileName(), folder + QStringLiteral("x.") + ext);
    if (wanted.isEmpty())
        return {};
    // The input itself is taken too: the output is never proposed over it.
    OutputNames::Taken used = taken;
    used.Insert(input);
    const QString name = OutputNames::Free(wanted, used, onDisk);
    if (name.isEmpty() || name == outputBox)
        return {};
    m_proposed = name;
    return name;
}

void OutputProposal::Changed(const QString& before, const QString& after)
{
    if (!m_proposed.isEmpty() && before == m_proposed)
        m_proposed = after;
}
