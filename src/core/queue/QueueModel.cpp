/*
 * Presents a JobList as a Qt table and keeps the queue's file in step with it. Edits change
 * m_list, tell the views and, where the file is concerned, call Save. Save only posts RequestSave
 * to the event loop; that hands the jobs to the QueueSaver, and the outcome comes back through
 * TakeResult, which emits Saved. SetStorePath has to come before Load, as it takes the lock and
 * sets the path Load reads. Dragged rows travel as job ids, while dropped files are only
 * announced, for the owner to turn into jobs.
 */
#include "QueueModel.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "Logging.h"
#include "QueueSaver.h"
#include "QueueStore.h"

const QString QueueModel::RowsMimeType = QStringLiteral("application/x-trelvano-queue-rows");

namespace {

// Only "/" separates: "clips/a.mkv" gives "a.mkv", and a path without a slash comes back whole.
QString NamePart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QueueModel::QueueModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_saver(std::make_unique<QueueSaver>())
{
    // With the default connection type, a signal emitted on another thread is queued to the
    // model's own, so the result fields are not changed from the writer's side.
    connect(m_saver.get(), &QueueSaver::Written, this, &QueueModel::TakeResult);
}

QueueModel::~QueueModel()
{
    // Nothing of the queue is lost with the window: what waits is written now (and not
    // told: whoever listens may be going too).
    RequestSave();
    // Qt drops calls still posted to an object that is destroyed, so the one from Save would not
    // come; hence the direct call above, before this wait.
    m_saver->Flush();
}

void QueueModel::SetStorePath(const QString& path)
{
    // The old lock goes first, so that an empty path leaves the model holding none. The jobs in
    // the list stay as they are until Load.
    m_lock.Release();
    m_inUseElsewhere = false;
    m_storePath = path;
    if (path.isEmpty())
        return;
    // The folder the file lies in (through a symlink, its target's), not the file: the
    // file is replaced by a new one at every write, the folder stays.
    QFileInfo file(path);
    // Links are followed one at a time; the limit of 40 ends the loop when links point at each
    // other in a circle.
    for (int hops = 0; file.isSymLink() && hops < 40; ++hops)
        file.setFile(file.symLinkTarget());
    switch (m_lock.TryLock(file.absolutePath())) {
    case EntryLock::Result::Taken:
        break;
    case EntryLock::Result::HeldElsewhere:
        m_inUseElsewhere = true;
        // The empty path is what keeps the queue in memory: Save and RequestSave both stop at it.
        m_storePath.clear();
        break;
    case EntryLock::Result::Unavailable:
        // No lock can be had there: the queue is written without one.
        if (QFileInfo(file.absolutePath()).isDir())
            qCWarning(lcStore).noquote() << "no lock for the queue in" << file.absolutePath() << ":" << m_lock.Why();
        break;
    }
}

void QueueModel::Load()
{
    beginResetModel();
    // Reset tells how many jobs it marked interrupted. m_rest takes the lines that could not be
    // read and has to go out with the jobs in RequestSave, or the next write would lose them.
    const int interrupted = m_list.Reset(QueueStore::Load(m_storePath, nullptr, &m_rest));
    endResetModel();
    // The file tells what the window shows: jobs a crash cut short are interrupted.
    if (interrupted > 0)
        Save();
}

void QueueModel::Save()
{
    // The flag merges changes: three edits in one turn of the event loop post one RequestSave,
    // which passes on the jobs as they stand when it runs.
    if (m_storePath.isEmpty() || m_savePosted)
        return;
    m_savePosted = true;
    QMetaObject::invokeMethod(this, &QueueModel::RequestSave, Qt::QueuedConnection);
}

void QueueModel::RequestSave()
{
    // WriteOut and the destructor call this directly. With nothing pending it does nothing, and a
    // posted call that arrives after a direct one finds the flag cleared and ends here.
    if (!m_savePosted)
        return;
    m_savePosted = false;
    // Checked again, since SetStorePath may have cleared the path after Save posted the call.
    if (!m_storePath.isEmpty())
        m_saver->Request(m_storePath, m_list.Jobs(), m_rest);
}

bool QueueModel::WriteOut()
{
    RequestSave();
    const QueueSaver::Result result = m_saver->Flush();
    // Taken here and not left to the signal, so that LastSaveError is current on return. A signal
    // for the same request that arrives later is dropped by TakeResult.
    TakeResult(result.request, result.ok, result.why);
    return result.ok;
}

int QueueModel::Writes() const
{
    return m_saver->Writes();
}

void QueueModel::TakeResult(quint64 request, bool ok, const QString& why)
{
    // A result told late (queued before a WriteOut that took a newer one) changes nothing.
    if (request == 0 || request <= m_resultOf)
        return;
    m_resultOf = request;
    m_lastSaveOk = ok;
    m_lastSaveError = why;
    emit Saved(ok);
}

int QueueModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and Qt expects cells of a table to have no
    // children.
    return parent.isValid() ? 0 : m_list.Count();
}

int QueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.Count())
        return {};
    const QueueJob& job = m_list.At(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case FilesColumn: return NamePart(job.Input()) + QStringLiteral(" → ") + NamePart(job.Output());
        case OptionsColumn: return job.OptionsSummary();
        case StateColumn: return job.StateSummary();
        }
    } else if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case FilesColumn: return job.Input() + QStringLiteral("\n→ ") + job.Output();
        case OptionsColumn: return job.OptionsSummary();
        case StateColumn:
            // The exact number of bytes, which the cell itself would show rounded to a unit such
            // as MiB.
            if (job.state == QueueJob::State::Done && job.outputSize >= 0)
                return QStringLiteral("done, %1 bytes").arg(job.outputSize)
                    + (job.leftOut.isEmpty() ? QString() : QStringLiteral("\n") + job.leftOut);
            return job.StateSummary();
        }
    }
    return {};
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case FilesColumn: return QStringLiteral("Input → Output");
    case OptionsColumn: return QStringLiteral("Options");
    case StateColumn: return QStringLiteral("State");
    }
    return {};
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the table itself. Rows lack the drop flag, so the view offers
    // the places between them and the empty space, not the rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool QueueModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || !m_list.CanRemove(row, count))
        return false;
    // Qt takes the last row inclusively: row 2 and count 3 announce rows 2 to 4. The announcement
    // must come before the list changes, and the end call after.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_list.Remove(row, count);
    endRemoveRows();
    Save();
    return true;
}

bool QueueModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                          const QModelIndex& destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid()
        || !m_list.CanMove(sourceRow, count, destinationChild))
        return false;
    // beginMoveRows refuses a destination inside or at the edge of the moved block. After a
    // refusal endMoveRows must not be called, so the list is left alone.
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild))
        return false;
    m_list.Move(sourceRow, count, destinationChild);
    endMoveRows();
    Save();
    return true;
}

bool QueueModel::MoveUp(int first, int count)
{
    return first > 0 && moveRows(QModelIndex(), first, count, QModelIndex(), first - 1);
}

bool QueueModel::MoveDown(int first, int count)
{
    // Qt counts the destination in rows as they are before the move. To bring rows 2 and 3 below
    // row 4 it is 5, first + count + 1; 4 would be the block's own lower edge, which is refused.
    return first + count < m_list.Count() && moveRows(QModelIndex(), first, count, QModelIndex(), first + count + 1);
}

Qt::DropActions QueueModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions QueueModel::supportedDropActions() const
{
    // Move serves the view's own rows, Copy the files dragged in from elsewhere; canDropMimeData
    // holds rows to Move.
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList QueueModel::mimeTypes() const
{
    return {RowsMimeType, QStringLiteral("text/uri-list")};
}

QMimeData* QueueModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    // A selected row comes with an index for each of its cells, so repeated rows are skipped.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The format is a quint32 count, then the ids, and dropMimeData must read it the same way. Ids
    // are used because row numbers could change while the drag lasts.
    stream << quint32(rows.size());
    for (int row : rows)
        stream << m_list.IdAt(row);
    // The caller owns the returned object, as Qt's model interface has it.
    auto* mime = new QMimeData;
    mime->setData(RowsMimeType, bytes);
    return mime;
}

bool QueueModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) const
{
    Q_UNUSED(row);
    Q_UNUSED(column);
    Q_UNUSED(parent);
    if (!data)
        return false;
    if (data->hasFormat(RowsMimeType))
        return action == Qt::MoveAction;
    return data->hasUrls();
}

bool QueueModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                              const QModelIndex& parent)
{
    Q_UNUSED(column);
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Dropped on a row: before it.
    int destination = row >= 0 ? row : parent.isValid() ? parent.row() : m_list.Count();
    if (data->hasFormat(RowsMimeType)) {
        QByteArray bytes = data->data(RowsMimeType);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        quint32 n = 0;
        stream >> n;
        QList<int> rows;
        // Ends with the data even if the count promises more ids.
        for (quint32 i = 0; i < n && !stream.atEnd(); ++i) {
            quint64 id = 0;
            stream >> id;
            const int at = m_list.RowOf(id);
            // A job that has left the queue since the drag began has no row and is skipped.
            if (at >= 0)
                rows << at;
        }
        std::sort(rows.begin(), rows.end());
        if (rows.isEmpty())
            return false;
        // The dragged rows as one block (a contiguous selection is what the view allows).
        const int first = rows.first();
        const int count = rows.last() - first + 1;
        // A drop within the block's own bounds is refused by moveRows and leaves the order
        // unchanged.
        moveRows(QModelIndex(), first, count, QModelIndex(), destination);
        // The move is done here; false keeps the view from removing the rows it dragged.
        return false;
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Folders and paths that do not exist are passed over; a link to a file counts as a file.
        if (QFileInfo(path).isFile())
            paths << path;
    }
    if (paths.isEmpty())
        return false;
    emit FilesDropped(paths, row >= 0 ? destination : -1);
    return true;
}

quint64 QueueModel::AddJob(const QueueJob& job, int row)
{
    // A row equal to the count is valid and appends; anything outside the range is turned into
    // that.
    if (row < 0 || row > m_list.Count())
        row = m_list.Count();
    beginInsertRows(QModelIndex(), row, row);
    const quint64 id = m_list.Insert(row, job);
    endInsertRows();
    Save();
    return id;
}

void QueueModel::ClearFinished()
{
    const QList<int> rows = m_list.FinishedRows();
    if (rows.isEmpty())
        return;
    // From the bottom, so that the rows above keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        // Finished rows need not be neighbours, and one begin/end pair covers only an unbroken
        // range, so each row gets its own.
        beginRemoveRows(QModelIndex(), *it, *it);
        m_list.Remove(*it, 1);
        endRemoveRows();
    }
    Save();
}

void QueueModel::RowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void QueueModel::SetRunning(int row)
{
    // The list changes before the signal, here and in the setters below, because views answer
    // dataChanged by reading data() again.
    m_list.SetRunning(row);
    RowChanged(row);
    Save();
}

void QueueModel::SetProgress(int row, double percent, qint64 remainingMs)
{
    const QueueJob& job = m_list.At(row);
    // Only whole percents and whole seconds are shown, so a step from 42.1 to 42.9 within the same
    // second is dropped. The list keeps the old values then, and the next call is compared with
    // what was last told.
    if (int(job.percent) == int(percent) && job.remainingMs / 1000 == remainingMs / 1000)
        return;
    m_list.SetProgress(row, percent, remainingMs);
    emit dataChanged(index(row, StateColumn), index(row, StateColumn));
}

void QueueModel::SetPaused(int row, bool paused)
{
    if (m_list.At(row).paused == paused)
        return;
    m_list.SetPaused(row, paused);
    // Nothing of it is in the file.
    emit dataChanged(index(row, StateColumn), index(row, StateColumn));
}

void QueueModel::SetDone(int row, qint64 outputSize, const QString& leftOut, const QString& shortfall)
{
    m_list.SetDone(row, outputSize, leftOut, shortfall);
    RowChanged(row);
    Save();
}

void QueueModel::SetFailed(int row, const QString& cause)
{
    m_list.SetFailed(row, cause);
    RowChanged(row);
    Save();
}

void QueueModel::SetMachine(int row, const QString& machine)
{
    m_list.SetMachine(row, machine);
    RowChanged(row);
}

void QueueModel::SetStopped(int row, const QString& note)
{
    m_list.SetStopped(row, note);
    RowChanged(row);
    Save();
}

void QueueModel::SetInterrupted(int row)
{
    m_list.SetInterrupted(row);
    RowChanged(row);
    Save();
}

bool QueueModel::Retry(int row)
{
    // The row is checked before At uses it; a waiting, running or done job is refused.
    if (row < 0 || row >= m_list.Count() || !m_list.At(row).Retriable())
        return false;
    SetWaiting(row);
    return true;
}

int QueueModel::RetryFailed()
{
    int n = 0;
    for (int row = 0; row < m_list.Count(); ++row)
        n += Retry(row);
    return n;
}

void QueueModel::SetWaiting(int row)
{
    m_list.SetWaiting(row);
    RowChanged(row);
    Save();
}

void QueueModel::SetTarget(int row, double megabytes)
{
    m_list.SetTarget(row, megabytes);
    // The target is part of the options text, so the row has to be drawn again.
    RowChanged(row);
    Save();
}

void QueueModel::SetOutputMark(int row, const std::optional<FileMark>& mark)
{
    // No column shows the mark, so the views are not told.
    m_list.SetOutputMark(row, mark);
    Save();
}

void QueueModel::SetOutput(int row, const QString& output)
{
    m_list.SetOutput(row, output);
    RowChanged(row);
    Save();
}
