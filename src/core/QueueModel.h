#pragma once

#include <QAbstractTableModel>
#include <QLockFile>
#include <QString>

#include <memory>

#include "JobList.h"

// The queue as a table: input → output, the options, the state. Every change of
// the jobs or of a state is written to the queue's file at once; progress is not.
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
    // neither overwrites the other's jobs. The lock of a program that died is taken over.
    void SetStorePath(const QString& path);
    QString StorePath() const { return m_storePath; }
    bool InUseElsewhere() const { return m_inUseElsewhere; }
    // Lets the next program have the file (at shutdown: the process ends without
    // unwinding). The model still writes it, unlocked.
    void ReleaseLock() { m_lock.reset(); }
    // Replaces the jobs by the file's (running ones come back waiting).
    void Load();
    // False when the last write of the file failed.
    bool LastSaveSucceeded() const { return m_lastSaveOk; }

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
    void SetDone(int row, qint64 outputSize);
    void SetFailed(int row, const QString& cause);
    void SetStopped(int row);
    void SetWaiting(int row);
    void SetOutput(int row, const QString& output);

signals:
    // Local files dropped on the view, to become jobs before row (-1: at the end).
    void FilesDropped(const QStringList& paths, int row);
    // After every write of the file, with its result.
    void Saved(bool ok);

private:
    void Save();
    void RowChanged(int row);

    JobList m_list;
    QString m_storePath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_inUseElsewhere = false;
    bool m_lastSaveOk = true;
};
