#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <memory>

#include "EntryLock.h"
#include "JobList.h"
#include "QueueStore.h"

class QueueSaver;

// The queue as a table: input → output, the options, the state. Every change of
// the jobs or of a state is written to the queue's file, once per turn of the event
// loop however many changes it made, by a writer thread; progress is not written.
// Rows can be dragged within the view, and files dropped on it become jobs
// (FilesDropped), which the owner names.
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FilesColumn, OptionsColumn, StateColumn, ColumnCount };
    static const QString RowsMimeType;

    explicit QueueModel(QObject* parent = nullptr);
    ~QueueModel() override;

    // The file the queue lives in; empty keeps it in memory only. The queue is this
    // program's for as long as the model lives: while another running Trelvano holds
    // the same file, this one keeps its queue in memory only (InUseElsewhere), so that
    // neither overwrites the other's jobs. The lock is the kernel's (flock on the folder
    // the file lies in), so every program finds the same one whatever its environment,
    // and a program that died holds none.
    void SetStorePath(const QString& path);
    QString StorePath() const { return m_storePath; }
    bool InUseElsewhere() const { return m_inUseElsewhere; }
    // Lets the next program have the file (at shutdown: the process ends without
    // unwinding). The model still writes it, unlocked.
    void ReleaseLock() { m_lock.Release(); }
    // Replaces the jobs by the file's (running ones come back waiting).
    void Load();
    // Lines of the file that are no job the queue can read; written back as they were.
    int UnreadLines() const { return int(m_rest.lines.size()); }
    // Writes what is not written yet and waits for it; false, with LastSaveError(),
    // when the file could not be written. At shutdown, before the process ends.
    bool WriteOut();
    // False when the last write of the file failed, and why.
    bool LastSaveSucceeded() const { return m_lastSaveOk; }
    QString LastSaveError() const { return m_lastSaveError; }
    // Writes of the file so far (for the tests: a burst of changes is written once).
    int Writes() const;

    const JobList& List() const { return m_list; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Inserts before row (-1 appends); returns the job's id.
    quint64 AddJob(const QueueJob& job, int row = -1);
    bool MoveUp(int first, int count);
    bool MoveDown(int first, int count);
    void ClearFinished();

    // The state changes of a run, by row.
    void SetRunning(int row);
    void SetProgress(int row, double percent, qint64 remainingMs);
    void SetPaused(int row, bool paused);
    void SetDone(int row, qint64 outputSize, const QString& leftOut = QString(), const QString& shortfall = QString());
    void SetFailed(int row, const QString& cause);
    // note: what a machine run's stop left to say of its output.
    void SetStopped(int row, const QString& note = QString());
    // Where a machine run runs the job; shown, not written.
    void SetMachine(int row, const QString& machine);
    void SetWaiting(int row);
    // Cut short by the program's end: Start runs it again, over its own partial output.
    void SetInterrupted(int row);
    // "Retry": a failed, stopped or interrupted job waits again; false for any other.
    bool Retry(int row);
    // "Retry failed": Retry for every job; how many wait again.
    int RetryFailed();
    void SetOutput(int row, const QString& output);
    // The file a job's run wrote at its output; written, not shown.
    void SetOutputMark(int row, const std::optional<FileMark>& mark);
    // "Fit into N MB" of a job (0: none).
    void SetTarget(int row, double megabytes);

signals:
    // Local files dropped on the view, to become jobs before row (-1: at the end).
    void FilesDropped(const QStringList& paths, int row);
    // After every write of the file, with its result.
    void Saved(bool ok);

private:
    // Marks the jobs as to be written; the write is requested once the event loop turns.
    void Save();
    void RequestSave();
    void TakeResult(quint64 request, bool ok, const QString& why);
    void RowChanged(int row);

    JobList m_list;
    QueueStore::Rest m_rest;
    QString m_storePath;
    EntryLock m_lock;
    bool m_inUseElsewhere = false;
    bool m_savePosted = false;
    bool m_lastSaveOk = true;
    QString m_lastSaveError;
    quint64 m_resultOf = 0; // the newest request whose result was taken
    std::unique_ptr<QueueSaver> m_saver;
};
