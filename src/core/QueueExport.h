#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "QueueJob.h"

// The waiting jobs of the queue as files for GNU parallel: a list of jobs, one
// "input<TAB>output" a line, and a POSIX shell script that runs one job from those
// two arguments with the job's options:
//     parallel --colsep '\t' ./job.sh {1} {2} :::: jobs.tsv
// Jobs whose options differ get a script and a list each (job-1.sh with jobs-1.tsv, ...).
namespace QueueExport {

// Where the input and output stand in the words of a group's command.
extern const QString InputMark;
extern const QString OutputMark;

struct Group {
    QStringList words;
    QList<QueueJob> jobs;
    QString script; // file name, e.g. "job.sh"
    QString list;   // e.g. "jobs.tsv"
};

struct Plan {
    QList<Group> groups;
    // Why nothing can be exported; empty when the plan can be written.
    QString problem;
    QStringList FileNames() const;
};

// Groups the waiting jobs by the words of their conversion with converterPath, in
// queue order. Names holding a tab or a line break are refused, as is a queue without
// waiting jobs.
Plan MakePlan(const QList<QueueJob>& jobs, const QString& converterPath);

// The script for one group, quoted as "Copy command" quotes.
QString Script(const Group& group);
QByteArray List(const Group& group);

// Writes every file of the plan into folder (the script executable); false with the
// reason in *error when a file could not be written.
bool Write(const QString& folder, const Plan& plan, QString* error);
// What to tell the user after Write succeeded: the files and how to run them.
QString Summary(const QString& folder, const Plan& plan);

} // namespace QueueExport
