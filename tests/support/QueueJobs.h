#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "JobList.h"
#include "QueueJob.h"

// Small jobs and the columns the queue tests compare.
namespace QueueJobs {

QueueJob Job(const QString& input, const QString& output, const QString& videoFormat = "libx264");
QStringList Outputs(const JobList& list);
QStringList States(const QList<QueueJob>& jobs);

} // namespace QueueJobs
