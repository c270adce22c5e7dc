/*
 * Turns the list of jobs into named entries and back. Fill gives each job two entries, its clip
 * value and its state, which Build returns as text and Save writes to a file; Load pairs them
 * again by name. StateText and ReadState are the two halves of the state format, so a change to
 * one needs the same change in the other.
 */
#include "QueueStore.h"

#include "NameValueCollection.h"

namespace QueueStore {

const QString FileName = QStringLiteral("MyQueue.ini");

namespace {

const QString JobPrefix = QStringLiteral("Job ");
const QString StateSuffix = QStringLiteral(" state");

NameValueCollection Fill(const QList<QueueJob>& jobs)
{
    NameValueCollection store;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // Numbered from 1 by position at each save, so a number is no lasting id: once the first
        // job is removed, the former Job 2 is written as Job 1.
        const QString name = JobPrefix + QString::number(i + 1);
        store.setItem(name, jobs[i].ClipValue());
        store.setItem(name + StateSuffix, StateText(jobs[i]));
    }
    return store;
}

} // namespace

QString StateText(const QueueJob& job)
{
    switch (job.state) {
    case QueueJob::State::Waiting: return QStringLiteral("waiting");
    case QueueJob::State::Running: return QStringLiteral("running");
    case QueueJob::State::Stopped: return QStringLiteral("stopped");
    case QueueJob::State::Done: return QStringLiteral("done|") + QString::number(job.outputSize);
    case QueueJob::State::Failed: return QStringLiteral("failed|") + job.cause;
    }
    return QStringLiteral("waiting");
}

void ReadState(const QString& text, QueueJob& job)
{
    // Only the first bar splits, so a cause may hold bars itself: "failed|a|b" gives the cause
    // "a|b".
    const qsizetype bar = text.indexOf(u'|');
    const QString word = (bar < 0 ? text : text.left(bar)).trimmed().toLower();
    const QString rest = bar < 0 ? QString() : text.mid(bar + 1);
    // Reset first, so that a reused job keeps no size or cause from its former state.
    job.outputSize = -1;
    job.cause.clear();
    if (word == QStringLiteral("running")) {
        job.state = QueueJob::State::Running;
    } else if (word == QStringLiteral("stopped")) {
        job.state = QueueJob::State::Stopped;
    } else if (word == QStringLiteral("done")) {
        job.state = QueueJob::State::Done;
        bool ok = false;
        const qint64 size = rest.trimmed().toLongLong(&ok);
        // -1 marks an unknown size: "done|", "done|abc" and "done|-5" all give it, and the job
        // still counts as done.
        job.outputSize = ok && size >= 0 ? size : -1;
    } else if (word == QStringLiteral("failed")) {
        job.state = QueueJob::State::Failed;
        job.cause = rest;
    } else {
        // Anything else, a hand edit say, runs again rather than being lost.
        job.state = QueueJob::State::Waiting;
    }
}

QString Build(const QList<QueueJob>& jobs)
{
    return Fill(jobs).BuildContents();
}

bool Save(const QString& path, const QList<QueueJob>& jobs)
{
    NameValueCollection store = Fill(jobs);
    store.setFileName(path);
    return store.SaveCollectionToFile();
}

QList<QueueJob> Load(const QString& path, bool* ok)
{
    NameValueCollection store;
    store.setFileName(path);
    const bool loaded = store.LoadContents();
    if (ok)
        *ok = loaded;
    QList<QueueJob> jobs;
    if (!loaded)
        return jobs;
    const QStringList names = store.Keys();
    const QStringList values = store.Values();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // State entries begin with the job prefix too; without the suffix test they would be tried
        // as jobs. The number in the name is not read.
        if (!name.startsWith(JobPrefix, Qt::CaseInsensitive) || name.endsWith(StateSuffix, Qt::CaseInsensitive))
            continue;
        QueueJob job;
        if (!QueueJob::FromClipValue(values[i], job))
            continue;
        ReadState(store.Item(name + StateSuffix), job);
        jobs.append(job);
    }
    return jobs;
}

} // namespace QueueStore
