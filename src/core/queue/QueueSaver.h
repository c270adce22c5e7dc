#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "QueueJob.h"
#include "QueueStore.h"

// Writes the queue's file on a thread of its own, so that the window never waits for
// the disk however long the queue is. A request replaces the one still waiting (only
// the newest state of the queue matters), so a burst of changes costs one write at
// most while another is under way. Results come back as Written on the owner's thread.
//
// Threads: the jobs are handed over as an implicitly shared copy, which the writer only
// reads; every other member the two threads share is behind m_mutex. The standard
// thread, mutex and condition variable, whose every step a thread sanitizer sees.
class QueueSaver : public QObject {
    Q_OBJECT
public:
    explicit QueueSaver(QObject* parent = nullptr);
    // Writes what still waits, then ends the thread.
    ~QueueSaver() override;

    // The queue to write into path; returns the request's number (counting from 1).
    quint64 Request(const QString& path, const QList<QueueJob>& jobs, const QueueStore::Rest& rest);
    struct Result {
        quint64 request = 0; // 0: nothing written yet
        bool ok = true;
        QString why;
    };
    // Waits until every request so far is written; the last write's result.
    Result Flush();
    // How many times the file was written (or its write attempted).
    int Writes() const;

signals:
    // After each write, on the owner's thread; request is the number of the newest
    // request it carried.
    void Written(quint64 request, bool ok, const QString& why);

private:
    struct Snapshot {
        quint64 request = 0;
        QString path;
        QList<QueueJob> jobs;
        QueueStore::Rest rest;
    };
    void Loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a request came, or the end
    std::condition_variable m_idle; // a write ended
    std::optional<Snapshot> m_waiting;
    quint64 m_requested = 0;
    Result m_last;
    int m_writes = 0;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once everything above is made
};
