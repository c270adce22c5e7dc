// The queue as a table: every change written to its file, one program owning the
// file, rows dragged and files dropped.

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "FileBytes.h"
#include "JobList.h"
#include "ModCommonRoutine.h"
#include "QueueJob.h"
#include "QueueJobs.h"
#include "QueueModel.h"
#include "QueueStore.h"

using QueueJobs::Job;
using QueueJobs::Outputs;
using QueueJobs::States;

namespace {

QStringList Outputs(const QueueModel& model)
{
    return QueueJobs::Outputs(model.List());
}

} // namespace

class TestQueueModel : public QObject {
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- the model

    void modelWritesEveryChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueModel model;
        model.SetStorePath(path);
        QSignalSpy saved(&model, &QueueModel::Saved);
        model.AddJob(Job("/a.avi", "/a.mp4"));
        model.AddJob(Job("/b.avi", "/b.mp4"));
        model.AddJob(Job("/c.avi", "/c.mp4"), 0);
        QCOMPARE(Outputs(model), QStringList({"/c.mp4", "/a.mp4", "/b.mp4"}));
        auto onDisk = [&] {
            JobList list;
            list.Reset(QueueStore::Load(path));
            return Outputs(list);
        };
        QCOMPARE(onDisk(), QStringList({"/c.mp4", "/a.mp4", "/b.mp4"}));
        QVERIFY(model.MoveDown(0, 1));
        QCOMPARE(onDisk(), QStringList({"/a.mp4", "/c.mp4", "/b.mp4"}));
        QVERIFY(!model.MoveUp(0, 1));
        QVERIFY(model.MoveUp(2, 1));
        QCOMPARE(onDisk(), QStringList({"/a.mp4", "/b.mp4", "/c.mp4"}));
        model.SetRunning(1);
        QCOMPARE(States(QueueStore::Load(path)), QStringList({"waiting", "running", "waiting"}));
        QVERIFY(!model.removeRows(1, 1));
        const int writes = int(saved.size());
        model.SetProgress(1, 40, 5000);
        QCOMPARE(int(saved.size()), writes); // progress is not written
        QCOMPARE(model.data(model.index(1, QueueModel::StateColumn)).toString(), QStringLiteral("running 40%, 0:05 left"));
        model.SetFailed(1, "Invalid argument");
        model.SetDone(2, 99);
        QCOMPARE(States(QueueStore::Load(path)), QStringList({"waiting", "failed|Invalid argument", "done|99"}));
        model.ClearFinished();
        QCOMPARE(onDisk(), QStringList({"/a.mp4"}));
        QVERIFY(model.removeRows(0, 1));
        QCOMPARE(ModCommonRoutine::FileExists(path), true);
        QCOMPARE(QueueStore::Load(path).size(), 0);
        QVERIFY(model.LastSaveSucceeded());

        // Where the file cannot be written, the model says so.
        QueueModel nowhere;
        nowhere.SetStorePath(dir.filePath("no such folder/MyQueue.ini"));
        nowhere.AddJob(Job("/a.avi", "/a.mp4"));
        QVERIFY(!nowhere.LastSaveSucceeded());
    }

    void oneProgramOwnsTheQueueFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        auto first = std::make_unique<QueueModel>();
        first->SetStorePath(path);
        QVERIFY(!first->InUseElsewhere());
        first->AddJob(Job("/a.avi", "/a.mp4"));

        // A second program on the same file keeps its queue to itself.
        QueueModel second;
        second.SetStorePath(path);
        QVERIFY(second.InUseElsewhere());
        QCOMPARE(second.StorePath(), QString());
        second.Load();
        QCOMPARE(second.rowCount(), 0);
        second.AddJob(Job("/b.avi", "/b.mp4"));
        QCOMPARE(QueueStore::Load(path).size(), 1);
        first->AddJob(Job("/c.avi", "/c.mp4"));
        QCOMPARE(QueueStore::Load(path).size(), 2);

        // Once the first is gone, the next one takes the file over.
        first.reset();
        QueueModel third;
        third.SetStorePath(path);
        QVERIFY(!third.InUseElsewhere());
        third.Load();
        QCOMPARE(third.rowCount(), 2);
    }

    void modelLoads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueJob running = Job("/a.avi", "/a.mp4");
        running.state = QueueJob::State::Running;
        QVERIFY(QueueStore::Save(path, {running, Job("/b.avi", "/b.mp4")}));
        QueueModel model;
        model.SetStorePath(path);
        model.Load();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, QueueModel::StateColumn)).toString(), QStringLiteral("waiting"));
        QCOMPARE(model.data(model.index(0, QueueModel::FilesColumn)).toString(), QStringLiteral("a.avi → a.mp4"));
        QCOMPARE(model.data(model.index(1, QueueModel::OptionsColumn)).toString(), QStringLiteral("libx264, aac 128k"));
        QCOMPARE(model.headerData(QueueModel::FilesColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Input → Output"));
    }

    void dragMovesRows_data()
    {
        QTest::addColumn<QList<int>>("dragged");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<QString>("order");
        QTest::newRow("first onto the last") << QList<int>{0} << 3 << "BCADE";
        QTest::newRow("last to the top") << QList<int>{4} << 0 << "EABCD";
        QTest::newRow("block to the end") << QList<int>{1, 2} << -1 << "ADEBC";
        QTest::newRow("onto itself") << QList<int>{2} << 2 << "ABCDE";
    }

    void dragMovesRows()
    {
        QFETCH(QList<int>, dragged);
        QFETCH(int, dropRow);
        QFETCH(QString, order);
        QueueModel model;
        for (QChar c : QStringLiteral("ABCDE"))
            model.AddJob(Job("/in/" + QString(c), QString(c)));
        QModelIndexList indexes;
        for (int row : dragged)
            for (int column = 0; column < QueueModel::ColumnCount; ++column)
                indexes << model.index(row, column);
        std::unique_ptr<QMimeData> mime(model.mimeData(indexes));
        QVERIFY(model.canDropMimeData(mime.get(), Qt::MoveAction, dropRow, 0, QModelIndex()));
        // The model moves the rows itself and answers false, so the view removes nothing.
        QVERIFY(!model.dropMimeData(mime.get(), Qt::MoveAction, dropRow, 0, QModelIndex()));
        QCOMPARE(Outputs(model).join(QString()), order);
    }

    void droppedFilesAreOffered()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.avi");
        const QString b = dir.filePath("b c.avi");
        FileBytes::WriteAll(a, "x");
        FileBytes::WriteAll(b, "x");
        QueueModel model;
        QSignalSpy dropped(&model, &QueueModel::FilesDropped);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path()), QUrl("https://example.org/x.mp4"),
                      QUrl::fromLocalFile(b)});
        QVERIFY(model.canDropMimeData(&mime, Qt::CopyAction, -1, -1, QModelIndex()));
        QVERIFY(model.dropMimeData(&mime, Qt::CopyAction, -1, -1, QModelIndex()));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0][0].toStringList(), QStringList({a, b}));
        QCOMPARE(dropped[0][1].toInt(), -1);
        QMimeData folderOnly;
        folderOnly.setUrls({QUrl::fromLocalFile(dir.path())});
        QVERIFY(!model.dropMimeData(&folderOnly, Qt::CopyAction, -1, -1, QModelIndex()));
    }
};

QTEST_MAIN(TestQueueModel)
#include "tst_queue_model.moc"
