/*
 * Turns the list of jobs into name/value store lines and back again. Build and Save both go
 * through Fill, so the text and the file hold the same entries; Load decodes the bytes and leaves
 * the parsing to Read. StateText and ReadState are the two halves of one small format and have to
 * change together. Nothing is remembered between calls: the Rest that Load fills must be handed to
 * the next Save, or the unreadable lines and the encoding are lost.
 */
#include "QueueStore.h"

#include <QHash>

#include "ModCommonRoutine.h"
#include "NameValueCollection.h"

namespace QueueStore {

const QString FileName = QStringLiteral("MyQueue.ini");

namespace {

const QString JobPrefix = QStringLiteral("Job ");
const QString StateSuffix = QStringLiteral(" state");

// Jobs are numbered afresh from their place in the list, so a file holding only "Job 3" and "Job
// 7" is written back as "Job 1" and "Job 2".
NameValueCollection Fill(const QList<QueueJob>& jobs, const Rest& rest)
{
    NameValueCollection store;
    store.setFileEncoding(rest.encoding);
    store.setKeptLines(rest.lines);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const QString name = JobPrefix + QString::number(i + 1);
        store.setItem(name, jobs[i].ClipValue());
        store.setItem(name + StateSuffix, StateText(jobs[i]));
    }
    return store;
}

// Empty unless the job both owns its output and has a mark, so a caller can append it
// unconditionally; the bar is part of the result.
QString Mark(const QueueJob& job)
{
    return job.ownOutput && job.outputMark ? u'|' + job.outputMark->ToText() : QString();
}

// A state line starts with the job prefix too, so the suffix has to rule it out. What follows the
// prefix is not checked to be a number.
bool IsJobName(const QString& name)
{
    return name.startsWith(JobPrefix, Qt::CaseInsensitive) && !name.endsWith(StateSuffix, Qt::CaseInsensitive);
}

} // namespace

QString StateText(const QueueJob& job)
{
    switch (job.state) {
    // Readers before the interrupted state take any word they do not know for
    // waiting, and ignore what follows a bar after "waiting".
    // The mark of the file the queue wrote follows in a field of its own.
    case QueueJob::State::Waiting:
        return job.ownOutput && job.outputMark ? QStringLiteral("waiting|own") + Mark(job) : QStringLiteral("waiting");
    case QueueJob::State::Interrupted: return QStringLiteral("interrupted") + Mark(job);
    case QueueJob::State::Running: return QStringLiteral("running") + Mark(job);
    case QueueJob::State::Stopped: return QStringLiteral("stopped");
    case QueueJob::State::Done: return QStringLiteral("done|") + QString::number(job.outputSize);
    case QueueJob::State::Failed: return QStringLiteral("failed|") + job.cause;
    }
    return QStringLiteral("waiting");
}

// Every field that depends on the state is reset first, so nothing from an earlier state survives
// in a reused job.
void ReadState(const QString& text, QueueJob& job)
{
    // Only the first bar separates, so a failure cause may hold bars itself: "failed|a|b" gives
    // the cause "a|b".
    const qsizetype bar = text.indexOf(u'|');
    const QString word = (bar < 0 ? text : text.left(bar)).trimmed().toLower();
    const QString rest = bar < 0 ? QString() : text.mid(bar + 1);
    job.outputSize = -1;
    job.cause.clear();
    job.ownOutput = false;
    job.outputMark.reset();
    // Own only with the mark of the file the queue left: without it a file at that
    // name may be one the user saved there since.
    const auto markIn = [&](QStringView field) {
        job.outputMark = FileMark::FromText(field);
        job.ownOutput = job.outputMark.has_value();
    };
    if (word == QStringLiteral("running")) {
        job.state = QueueJob::State::Running;
        markIn(rest);
    } else if (word == QStringLiteral("interrupted")) {
        job.state = QueueJob::State::Interrupted;
        markIn(rest);
    } else if (word == QStringLiteral("stopped")) {
        job.state = QueueJob::State::Stopped;
    } else if (word == QStringLiteral("done")) {
        job.state = QueueJob::State::Done;
        bool ok = false;
        const qint64 size = rest.trimmed().toLongLong(&ok);
        // "done|2048" gives 2048, while "done", "done|abc" and "done|-5" all give -1, the size not
        // being known.
        job.outputSize = ok && size >= 0 ? size : -1;
    } else if (word == QStringLiteral("failed")) {
        job.state = QueueJob::State::Failed;
        job.cause = rest;
    } else {
        // Anything else, a hand edit say, runs again rather than being lost.
        job.state = QueueJob::State::Waiting;
        // For "waiting|own|<mark>" the rest is "own|<mark>": the second bar is at 3 and the mark
        // starts at 4.
        const qsizetype markBar = rest.indexOf(u'|');
        if (word == QStringLiteral("waiting") && markBar >= 0 && rest.left(markBar).trimmed() == QStringLiteral("own"))
            markIn(QStringView(rest).mid(markBar + 1));
    }
}

QString Build(const QList<QueueJob>& jobs, const Rest& rest)
{
    return Fill(jobs, rest).BuildContents();
}

bool Save(const QString& path, const QList<QueueJob>& jobs, const Rest& rest, QString* why)
{
    NameValueCollection store = Fill(jobs, rest);
    store.setFileName(path);
    const bool saved = store.SaveCollectionToFile();
    if (why)
        *why = store.LastSaveError();
    return saved;
}

QList<QueueJob> Load(const QString& path, bool* ok, Rest* rest)
{
    QByteArray bytes;
    const bool loaded = ModCommonRoutine::ReadBytesFromFile(path, bytes, 0);
    if (ok)
        *ok = loaded;
    // Reset before the early return, so that a failed load does not leave the caller with the
    // lines of another file.
    if (rest)
        *rest = Rest();
    if (!loaded)
        return {};
    NameValueCollection::Encoding encoding = NameValueCollection::Encoding::Cp1252;
    const QString text = NameValueCollection::DecodeFile(bytes, encoding);
    QList<QueueJob> jobs = Read(text, rest);
    if (rest)
        rest->encoding = encoding;
    return jobs;
}

// Works in two passes: first the lines are indexed by name, then jobs are paired with their
// states, so a state line may stand before its job. Jobs come in file order, whatever their
// numbers.
QList<QueueJob> Read(const QString& text, Rest* rest)
{
    struct Entry {
        qsizetype line;
        NameValueCollection::StoreLine read;
    };
    const QList<QStringView> lines = NameValueCollection::Lines(text);
    QList<Entry> entries;               // the first line of each name, in file order
    QHash<QString, qsizetype> byName;   // case-folded name -> its entry
    // One flag per line; whatever is still false at the end goes into rest.
    QList<bool> used(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        NameValueCollection::StoreLine read = NameValueCollection::ReadLine(lines[i]);
        if (read.kind == NameValueCollection::StoreLine::Kind::Blank
            || read.kind == NameValueCollection::StoreLine::Kind::Comment) {
            used[i] = true;
            continue;
        }
        if (read.kind != NameValueCollection::StoreLine::Kind::Entry)
            continue;
        const QString folded = read.name.toCaseFolded();
        if (byName.contains(folded))
            continue; // a second line of that name: kept as it is
        // The size before the append is the index the new entry is about to get.
        byName.insert(folded, entries.size());
        entries.append(Entry{i, std::move(read)});
    }

    QList<QueueJob> jobs;
    for (const Entry& entry : std::as_const(entries)) {
        if (!IsJobName(entry.read.name))
            continue;
        QueueJob job;
        // Neither line is marked used here, so a job that cannot be read goes into rest together
        // with its state line.
        if (!QueueJob::FromClipValue(entry.read.value, job))
            continue;
        used[entry.line] = true;
        const auto state = byName.constFind((entry.read.name + StateSuffix).toCaseFolded());
        if (state != byName.cend()) {
            ReadState(entries[*state].read.value, job);
            used[entries[*state].line] = true;
        } else {
            // An empty text makes the job waiting, with no size, cause or mark.
            ReadState(QString(), job);
        }
        jobs.append(job);
    }
    if (rest) {
        rest->lines.clear();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!used[i])
                rest->lines.append(lines[i].toString());
        }
    }
    return jobs;
}

} // namespace QueueStore
