#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class JobList;

// The question asked once, before the queue runs or is exported, about waiting jobs
// whose output exists already, and what each answer does to those jobs.
namespace ExistingOutputs {

// The buttons, in this order; Skip those is the default, Cancel the escape.
enum Answer { ReplaceAll, SkipThose, Rename, Cancel };
QStringList Buttons();

// The waiting jobs (by id, in queue order) whose output exists, but those in `passed`.
QList<quint64> Find(const JobList& list, const QSet<quint64>& passed = {});

// "The outputs of 3 waiting jobs exist already: ..." with at most ten names shown.
QString Question(const JobList& list, const QList<quint64>& ids);

// Rename: a new output for each of the jobs, by the queue's naming rule, away from
// every other job's output and from what is on disk; a job with no free name left
// is missing from the result (it does not run now).
QHash<quint64, QString> Renames(const JobList& list, const QList<quint64>& ids);

} // namespace ExistingOutputs
