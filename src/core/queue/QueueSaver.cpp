/*
 * A single writer thread takes the newest snapshot out of one waiting place, saves it with the
 * mutex released, then records the result and posts Written to the owner's event loop. Request and
 * the destructor wake it through m_wake, while Flush sleeps on m_idle until a finished write has
 * caught up with the newest request.
 */
#include "QueueSaver.h"

#include <QMetaObject>

QueueSaver::QueueSaver(QObject* parent)
    : QObject(parent)
    , m_thread([this] { Loop(); })
{
}

QueueSaver::~QueueSaver()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The loop writes what still waits before it ends.
    m_thread.join();
}

quint64 QueueSaver::Request(const QString& path, const QList<QueueJob>& jobs, const QueueStore::Rest& rest)
{
    quint64 request;
    {
        const std::lock_guard lock(m_mutex);
        request = ++m_requested;
        m_waiting = Snapshot{request, path, jobs, rest};
    }
    m_wake.notify_all();
    return request;
}

QueueSaver::Result QueueSaver::Flush()
{
    std::unique_lock lock(m_mutex);
    // Numbers may be skipped: if 1, 2 and 3 come in a burst, a write of 3 alone ends the wait.
    // Before the first request 0 >= 0 holds, so it returns at once.
    m_idle.wait(lock, [this] { return m_last.request >= m_requested; });
    return m_last;
}

int QueueSaver::Writes() const
{
    const std::lock_guard lock(m_mutex);
    return m_writes;
}

void QueueSaver::Loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stop; });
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
        lock.lock();
        ++m_writes;
        m_last = Result{request, ok, why};
        m_idle.notify_all();
        // Queued, so Flush can return before Written for that request is emitted.
        QMetaObject::invokeMethod(
            this, [this, request, ok, why] { emit Written(request, ok, why); }, Qt::QueuedConnection);
    }
}
