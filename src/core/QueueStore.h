#pragma once

#include <QList>
#include <QString>

#include "QueueJob.h"

// The queue's file, "MyQueue.ini" beside the clip list, in the store format: for
// each job in order, its twelve values as a clip value, and its state:
//     Job 1 = "in|out|start|duration|... the eight options"
//     Job 1 state = "waiting"            (or "running", "stopped",
//                                          "done|<bytes>", "failed|<cause line>")
namespace QueueStore {

extern const QString FileName; // "MyQueue.ini"

QString Build(const QList<QueueJob>& jobs);
// Replaces the file with the jobs (atomically, as every store is written); false
// when it could not be written, the old file then staying whole.
bool Save(const QString& path, const QList<QueueJob>& jobs);
// The jobs of the file, in its order; a job whose value is not twelve fields is left
// out. A job saved while it ran reads as running (the list makes it waiting). A
// missing or unreadable file gives no jobs and false.
QList<QueueJob> Load(const QString& path, bool* ok = nullptr);

QString StateText(const QueueJob& job);
void ReadState(const QString& text, QueueJob& job);

} // namespace QueueStore
