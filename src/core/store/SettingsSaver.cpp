#include "SettingsSaver.h"

#include <QMetaObject>

#include "Logging.h"

SettingsSaver::SettingsSaver(NameValueCollection& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_thread([this] { Loop(); })
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(DelayMs);
    connect(&m_delay, &QTimer::timeout, this, &SettingsSaver::Save);
    m_store.setChanged([this] { Changed(); });
}

SettingsSaver::~SettingsSaver()
{
    m_store.setChanged({});
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The loop writes what still waits before it ends.
    m_thread.join();
}

void SettingsSaver::Changed()
{
    // The first change of a burst starts the delay; the later ones go with it.
    if (!m_delay.isActive())
        m_delay.start();
}

void SettingsSaver::Save()
{
    m_delay.stop();
    if (!m_store.HasPendingChanges() || m_store.FileName().isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // A request still waiting is replaced: the pending changes hold all of it.
        m_waiting = Request{m_store.FileName(), m_store.PendingChanges()};
    }
    m_wake.notify_all();
}

SettingsSaver::Result SettingsSaver::Flush()
{
    if (m_delay.isActive())
        Save();
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_waiting && !m_writing; });
    }
    TakeDone();
    const std::lock_guard lock(m_mutex);
    return m_last;
}

int SettingsSaver::Writes() const
{
    const std::lock_guard lock(m_mutex);
    return m_writes;
}

void SettingsSaver::TakeDone()
{
    QList<Done> done;
    {
        const std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    for (const Done& write : std::as_const(done)) {
        if (write.ok) {
            m_store.SettlePending(write.changes);
            m_lastWarning.clear();
        } else if (write.why != m_lastWarning) {
            // The end of the program tries again and tells the user.
            qCWarning(lcStore).noquote() << m_store.FileName() << "not written:" << write.why;
            m_lastWarning = write.why;
        }
        emit Written(write.ok, write.why);
    }
}

void SettingsSaver::Loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stop; });
        if (!m_waiting)
            return; // stopped with nothing left to write
        Request request = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        lock.unlock();
        QString why;
        const bool ok = NameValueCollection::MergeChanges(request.fileName, request.changes, &why);
        lock.lock();
        m_writing = false;
        ++m_writes;
        m_last = Result{ok, why};
        m_done.append(Done{std::move(request.changes), ok, why});
        m_idle.notify_all();
        QMetaObject::invokeMethod(this, [this] { TakeDone(); }, Qt::QueuedConnection);
    }
}
