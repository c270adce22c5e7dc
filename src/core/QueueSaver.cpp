/*
 * Writes queue files on a thread of its own, so that Request returns without waiting for the disk.
 * Request leaves a numbered snapshot in a single slot; Loop takes it, saves it with the mutex
 * released and records the result that Flush waits for. The mutex guards the slot, the counters,
 * the last result and the stop flag.
 */
#include "QueueSaver.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

QueueSaver::QueueSaver(QObject* parent)
    : QObject(parent)
{
    m_thread.reset(QThread::create([this] { Loop(); }));
    m_thread->setObjectName(QStringLiteral("queue file"));
    m_thread->start();
}

QueueSaver::~QueueSaver()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // The loop writes what still waits before it ends.
    m_thread->wait();
}

quint64 QueueSaver::Request(const QString& path, const QList<QueueJob>& jobs, const QueueStore::Rest& rest)
{
    QMutexLocker lock(&m_mutex);
    // A snapshot still waiting is overwritten: requests 4 and 5 made while 3 is being written lead
    // to one write, that of 5.
    m_waiting = Snapshot{++m_requested, path, jobs, rest};
    m_wake.wakeAll();
    return m_requested;
}

QueueSaver::Result QueueSaver::Flush()
{
    QMutexLocker lock(&m_mutex);
    // Numbers only grow, so the result of 5 also settles a replaced 4.
    while (m_last.request < m_requested)
        m_idle.wait(&m_mutex);
    return m_last;
}

int QueueSaver::Writes() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

void QueueSaver::Loop()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (!m_waiting && !m_stop)
            m_wake.wait(&m_mutex);
        if (!m_waiting)
            return; // stopped with nothing left to write
        Snapshot snapshot = std::move(*m_waiting);
        m_waiting.reset();
        lock.unlock();
        const quint64 request = snapshot.request;
        QString why;
        const bool ok = QueueStore::Save(snapshot.path, snapshot.jobs, snapshot.rest, &why);
        // The copy of the jobs goes here, on this thread, before the result is told.
        snapshot = Snapshot();
        lock.relock();
        ++m_writes;
        m_last = Result{request, ok, why};
        m_idle.wakeAll();
        // Queued, so Written is emitted in the thread this object lives in, not on the writer's.
        QMetaObject::invokeMethod(
            this, [this, request, ok, why] { emit Written(request, ok, why); }, Qt::QueuedConnection);
    }
}
