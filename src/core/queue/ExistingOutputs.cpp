/*
 * Finds waiting jobs whose output is already on disk, words the question about them and works out
 * new names. Find yields job ids, which Question and Renames turn back into rows through the list,
 * so those ids must still be in it when they are called. Nothing here changes the list or the
 * disk; Renames hands back a map for the caller to apply.
 */
#include "ExistingOutputs.h"

#include "JobList.h"
#include "ModCommonRoutine.h"
#include "OutputNames.h"

namespace ExistingOutputs {

namespace {

bool Exists(const QString& path)
{
    return ModCommonRoutine::FileExists(path);
}

} // namespace

QStringList Buttons()
{
    // The order matches the Answer enum, so a button's index is its answer; change both together.
    return {QStringLiteral("Replace all"), QStringLiteral("Skip those"), QStringLiteral("Rename"),
            QStringLiteral("Cancel")};
}

QList<quint64> Find(const JobList& list, const QSet<quint64>& passed)
{
    QList<quint64> ids;
    for (int i = 0; i < list.Count(); ++i) {
        // The disk is asked last, after the cheaper tests have ruled out what they can.
        const QueueJob& job = list.At(i);
        // A file the queue itself wrote under that name is no one else's: it is replaced.
        if (job.Runnable() && !job.OwnsOutput() && !passed.contains(list.IdAt(i)) && Exists(job.Output()))
            ids << list.IdAt(i);
    }
    return ids;
}

QString Question(const JobList& list, const QList<quint64>& ids)
{
    constexpr int Shown = 10;
    QString text = ids.size() == 1 ? QStringLiteral("The output of 1 waiting job exists already:\n")
                                   : QStringLiteral("The outputs of %1 waiting jobs exist already:\n").arg(ids.size());
    QStringList names;
    for (quint64 id : ids.mid(0, Shown))
        names << list.At(list.RowOf(id)).Output();
    text += names.join(u'\n');
    // With 13 ids, ten names are listed and the line says 3 more.
    if (ids.size() > Shown)
        text += QStringLiteral("\n… and %1 more").arg(ids.size() - Shown);
    text += QStringLiteral("\n\nReplace them all, skip those jobs, or give their outputs new names?");
    return text;
}

QHash<quint64, QString> Renames(const JobList& list, const QList<quint64>& ids)
{
    const QSet<quint64> renamed(ids.begin(), ids.end());
    // The outputs that stay, and each new name as it is given.
    OutputNames::Taken taken;
    // The jobs to be renamed do not reserve their present outputs. The set must be complete before
    // the first name is chosen, or a name could collide with a job further down.
    for (int i = 0; i < list.Count(); ++i) {
        if (!renamed.contains(list.IdAt(i)))
            taken.Insert(list.At(i).Output());
    }
    QHash<quint64, QString> names;
    for (quint64 id : ids) {
        const QString name = OutputNames::Free(list.At(list.RowOf(id)).Output(), taken, Exists);
        if (name.isEmpty())
            continue;
        // Two jobs that share an output would otherwise be given the same new name, since neither
        // file is on disk yet.
        taken.Insert(name);
        names.insert(id, name);
    }
    return names;
}

} // namespace ExistingOutputs
