#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "NameValueCollection.h"
#include "QueueJob.h"

// The queue's file, "MyQueue.ini" beside the clip list, in the store format: for
// each job in order, its twelve values as a clip value, and its state:
//     Job 1 = "in|out|start|duration|... the eight options"
//     Job 1 state = "waiting"            (or "running", "stopped",
//                                          "done|<bytes>", "failed|<cause line>")
// A job whose output the queue wrote adds the mark of that file (FileMark::ToText):
// "waiting|own|<mark>", "running|<mark>", "interrupted|<mark>".
// Lines the queue cannot read (a second line of a job's name, a job of fewer than
// twelve fields, any other line) are kept and written back after the jobs as they were.
namespace QueueStore {

extern const QString FileName; // "MyQueue.ini"

// What a file holds besides its jobs: the lines the queue could not read, in their
// order and as they stood, and the file's encoding, which saving keeps.
struct Rest {
    QStringList lines;
    NameValueCollection::Encoding encoding = NameValueCollection::Encoding::Cp1252;
};

QString Build(const QList<QueueJob>& jobs, const Rest& rest = {});
// Replaces the file with the jobs and the rest (atomically, as every store is
// written); false, with the reason in *why, when it could not be written or is not a
// store file, the old file then staying whole.
bool Save(const QString& path, const QList<QueueJob>& jobs, const Rest& rest = {}, QString* why = nullptr);
// The jobs of the file, in its order; what it cannot read goes into *rest. A job saved
// while it ran reads as running (the list makes it waiting). A missing or unreadable
// file gives no jobs and false.
QList<QueueJob> Load(const QString& path, bool* ok = nullptr, Rest* rest = nullptr);
// The same from a file's text.
QList<QueueJob> Read(const QString& text, Rest* rest = nullptr);

QString StateText(const QueueJob& job);
void ReadState(const QString& text, QueueJob& job);

} // namespace QueueStore
