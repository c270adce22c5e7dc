#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "NameValueCollection.h"

// Writes a store's changes into its file soon after they are made, so that a crash
// loses none of them: a change starts a short delay, and what changed until its end
// is merged into the file as it is on disk (NameValueCollection::MergeChanges, the
// merge of the clip list) in one write, on a thread of its own, so that the window
// never waits for the disk or for another program's lock. A failed write leaves the
// changes pending for the next one and for the end of the program, which tells it.
//
// Threads: the writer gets a copy of the changes and the file name; every member the
// two threads share is behind m_mutex. What was written is settled in the store on
// the owner's thread.
class SettingsSaver : public QObject {
    Q_OBJECT
public:
    // How long after a first change the write starts; changes meanwhile go with it.
    static constexpr int DelayMs = 400;

    // Listens to the store's changes; the store must outlive the saver, or be
    // replaced (its listener with it) before the saver goes.
    explicit SettingsSaver(NameValueCollection& store, QObject* parent = nullptr);
    // Writes what waits, then ends the thread. Stops listening.
    ~SettingsSaver() override;

    struct Result {
        bool ok = true;
        QString why;
    };
    // Waits until every write asked for so far has ended and settles it in the store:
    // afterwards the store's pending changes are those no write carried. The last
    // write's result (ok when there was none).
    Result Flush();
    // How many writes ended (done or failed).
    int Writes() const;

signals:
    // After each write, on the owner's thread.
    void Written(bool ok, const QString& why);

private:
    struct Request {
        QString fileName;
        QList<NameValueCollection::Change> changes;
    };
    struct Done {
        QList<NameValueCollection::Change> changes;
        bool ok = false;
        QString why;
    };
    void Changed();
    void Save();
    // The writes that ended, settled in the store on this thread.
    void TakeDone();
    void Loop();

    NameValueCollection& m_store;
    QTimer m_delay;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a request came, or the end
    std::condition_variable m_idle; // a write ended
    std::optional<Request> m_waiting;
    bool m_writing = false;
    QList<Done> m_done;
    Result m_last;
    int m_writes = 0;
    bool m_stop = false;
    QString m_lastWarning; // told once until the reason changes
    std::thread m_thread; // last: it starts once everything above is made
};
