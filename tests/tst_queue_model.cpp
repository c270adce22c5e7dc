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
        // Written once the event loop turns; WriteOut waits for it.
        auto onDisk = [&] {
            if (!model.WriteOut())
                return QStringList{"not written: " + model.LastSaveError()};
            JobList list;
            list.Reset(QueueStore::Load(path));
            return Outputs(list);
        };
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(model.Writes(), 1);
        QCOMPARE(onDisk(), QStringList({"/c.mp4", "/a.mp4", "/b.mp4"}));
        QVERIFY(model.MoveDown(0, 1));
        QCOMPARE(onDisk(), QStringList({"/a.mp4", "/c.mp4", "/b.mp4"}));
        QVERIFY(!model.MoveUp(0, 1));
        QVERIFY(model.MoveUp(2, 1));
        QCOMPARE(onDisk(), QStringList({"/a.mp4", "/b.mp4", "/c.mp4"}));
        model.SetRunning(1);
        QVERIFY(model.WriteOut());
        QCOMPARE(States(QueueStore::Load(path)), QStringList({"waiting", "running", "waiting"}));
        QVERIFY(!model.removeRows(1, 1));
        const int writes = model.Writes();
        model.SetProgress(1, 40, 5000);
        QVERIFY(model.WriteOut());
        QCOMPARE(model.Writes(), writes); // progress is not written
        QCOMPARE(model.data(model.index(1, QueueModel::StateColumn)).toString(), QStringLiteral("running 40%, 0:05 left"));
        model.SetFailed(1, "Invalid argument");
        model.SetDone(2, 99);
        QVERIFY(model.WriteOut());
        QCOMPARE(States(QueueStore::Load(path)), QStringList({"waiting", "failed|Invalid argument", "done|99"}));
        model.ClearFinished();
        QCOMPARE(onDisk(), QStringList({"/a.mp4"}));
        QVERIFY(model.removeRows(0, 1));
        QVERIFY(model.WriteOut());
        QCOMPARE(ModCommonRoutine::FileExists(path), true);
        QCOMPARE(QueueStore::Load(path).size(), 0);
        QVERIFY(model.LastSaveSucceeded());

        // Where the file cannot be written, the model says so, and why.
        QueueModel nowhere;
        nowhere.SetStorePath(dir.filePath("no such folder/MyQueue.ini"));
        QSignalSpy failed(&nowhere, &QueueModel::Saved);
        nowhere.AddJob(Job("/a.avi", "/a.mp4"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toBool(), false);
        QVERIFY(!nowhere.LastSaveSucceeded());
        QCOMPARE(nowhere.LastSaveError(), QStringLiteral("No such file or directory"));
        QVERIFY(!nowhere.WriteOut());
    }

    // A burst of changes in one turn of the event loop (Add files… with many files) is
    // one write, and every job is in it once, in order.
    void aBurstOfChangesIsOneWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueModel model;
        model.SetStorePath(path);
        QSignalSpy saved(&model, &QueueModel::Saved);
        for (int i = 0; i < 600; ++i)
            model.AddJob(Job(QString("/in/%1.avi").arg(i), QString("/out/%1.mp4").arg(i)));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(model.WriteOut());
        QCOMPARE(model.Writes(), 1);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(Outputs(model).size(), 600);
        JobList list;
        list.Reset(QueueStore::Load(path));
        QCOMPARE(Outputs(list), Outputs(model));
    }

    // Changes made while a write is under way: what lands on disk at the end is the
    // queue as it stands, every job once, in order, the job names running from 1 on.
    void everyJobIsWrittenOnceInOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueModel model;
        model.SetStorePath(path);
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 500; ++i)
                model.AddJob(Job(QString("/in/%1-%2.avi").arg(round).arg(i), QString("/out/%1-%2.mp4").arg(round).arg(i)),
                             round % 3 == 1 ? 0 : -1);
            if (round % 4 == 3)
                QVERIFY(model.removeRows(100, 50));
            if (round % 5 == 2)
                QVERIFY(model.MoveDown(0, 10));
            QCoreApplication::processEvents(); // a write starts while the next round changes the queue
        }
        QVERIFY(model.WriteOut());
        QCOMPARE(model.rowCount(), 20 * 500 - 5 * 50);
        JobList list;
        list.Reset(QueueStore::Load(path));
        QCOMPARE(Outputs(list), Outputs(model));
        // Each job's two lines once, under names 1 to N in order.
        const QString text = QString::fromLatin1(FileBytes::ReadAll(path));
        const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 * model.rowCount());
        for (int i = 0; i < model.rowCount(); ++i) {
            QVERIFY(lines[2 * i].startsWith(QString("Job %1 = \"").arg(i + 1)));
            QVERIFY(lines[2 * i + 1].startsWith(QString("Job %1 state = \"").arg(i + 1)));
        }
    }

    // The window may go (the program ends) with a write not yet made: it is made.
    void aPendingWriteIsMadeBeforeTheModelGoes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        {
            QueueModel model;
            model.SetStorePath(path);
            model.AddJob(Job("/a.avi", "/a.mp4"));
            model.AddJob(Job("/b.avi", "/b.mp4"));
        }
        JobList list;
        list.Reset(QueueStore::Load(path));
        QCOMPARE(Outputs(list), QStringList({"/a.mp4", "/b.mp4"}));
    }

    // Lines of a hand-edited file that are no job: a second job of one name, a job
    // of too few fields, a state without its job, anything else. Kept and written back
    // as they were, after the jobs; the count is there for the window to tell.
    void linesThatAreNoJobAreKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        const QByteArray second = "Job 1 = \"/dup.avi|/dup.mp4|-1|-1||libx264||||128||aac\"";
        const QByteArray secondState = "job 1 state = \"done|5\"";
        const QByteArray shortLine = "Job 2 = \"/s.avi|/s.mp4|-1\"";
        const QByteArray shortState = "Job 2 state = \"waiting\"";
        const QByteArray noEquals = "\tnot a job at all";
        FileBytes::WriteAll(path, "Job 1 = \"/a.avi|/a.mp4|-1|-1||libx264||||128||aac\"\r\n"
                                  "Job 1 state = \"waiting\"\r\n"
                                  + second + "\r\n" + secondState + "\r\n" + shortLine + "\r\n" + shortState
                                  + "\n" + noEquals + "\r\n"
                                  "Job 3 = \"/c.avi|/c.mp4|-1|-1||libx264||||128||aac\"\r\n");
        QueueModel model;
        model.SetStorePath(path);
        model.Load();
        QCOMPARE(Outputs(model), QStringList({"/a.mp4", "/c.mp4"}));
        QCOMPARE(model.UnreadLines(), 5);
        model.AddJob(Job("/d.avi", "/d.mp4"));
        QVERIFY(model.WriteOut());
        const QByteArray written = FileBytes::ReadAll(path);
        QVERIFY2(written.endsWith("Job 3 state = \"waiting\"\r\n" + second + "\r\n" + secondState + "\r\n" + shortLine
                                  + "\r\n" + shortState + "\r\n" + noEquals + "\r\n"),
                 written.constData());
        // And again after a restart: the same jobs, the same lines kept.
        model.ReleaseLock();
        QueueModel again;
        again.SetStorePath(path);
        again.Load();
        QCOMPARE(Outputs(again), QStringList({"/a.mp4", "/c.mp4", "/d.mp4"}));
        QCOMPARE(again.UnreadLines(), 5);
    }

    void oneProgramOwnsTheQueueFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        auto first = std::make_unique<QueueModel>();
        first->SetStorePath(path);
        QVERIFY(!first->InUseElsewhere());
        first->AddJob(Job("/a.avi", "/a.mp4"));

        // A second program on the same file keeps its queue to itself, also when it
        // names the file by another path.
        QVERIFY(QFile::link(dir.path(), dir.filePath("link")));
        for (const QString& other : {path, dir.filePath("link/") + QueueStore::FileName,
                                     dir.path() + "/./" + QueueStore::FileName}) {
            QueueModel second;
            second.SetStorePath(other);
            QVERIFY2(second.InUseElsewhere(), qPrintable(other));
            QCOMPARE(second.StorePath(), QString());
            second.Load();
            QCOMPARE(second.rowCount(), 0);
            second.AddJob(Job("/b.avi", "/b.mp4"));
            QVERIFY(second.WriteOut());
        }
        QVERIFY(first->WriteOut());
        QCOMPARE(QueueStore::Load(path).size(), 1);
        first->AddJob(Job("/c.avi", "/c.mp4"));
        QVERIFY(first->WriteOut());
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
        QCOMPARE(model.data(model.index(0, QueueModel::StateColumn)).toString(), QStringLiteral("interrupted"));
        QCOMPARE(model.data(model.index(1, QueueModel::StateColumn)).toString(), QStringLiteral("waiting"));
        QCOMPARE(model.data(model.index(0, QueueModel::FilesColumn)).toString(), QStringLiteral("a.avi → a.mp4"));
        QCOMPARE(model.data(model.index(1, QueueModel::OptionsColumn)).toString(), QStringLiteral("libx264, aac 128k, whole file"));
        QCOMPARE(model.headerData(QueueModel::FilesColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Input → Output"));
    }

    // The file says what the window shows once a crash's running jobs are read back,
    // without waiting for any other change, and after the program's end too.
    void interruptedIsWrittenOnceReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QueueStore::FileName);
        QueueJob running = Job("/a.avi", "/a.mp4");
        running.state = QueueJob::State::Running;
        QVERIFY(QueueStore::Save(path, {running, Job("/b.avi", "/b.mp4")}));
        const auto fileStates = [&] {
            QStringList states;
            for (const QueueJob& job : QueueStore::Load(path))
                states << QueueStore::StateText(job);
            return states;
        };
        QCOMPARE(fileStates(), QStringList({"running", "waiting"}));
        {
            QueueModel model;
            model.SetStorePath(path);
            model.Load();
            QTRY_COMPARE(fileStates(), QStringList({"interrupted", "waiting"}));
        }
        QueueModel next;
        next.SetStorePath(path);
        next.Load();
        QVERIFY(next.WriteOut());
        QCOMPARE(fileStates(), QStringList({"interrupted", "waiting"}));
        QVERIFY(FileBytes::ReadAll(path).contains("Job 1 state = \"interrupted\""));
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
