// The queue's file when things go wrong: a full disk under it, a hand-edited file
// with lines the queue cannot read, and a burst of files added at once. Nothing of the
// queue is lost without a word, and a burst is one write.

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <unistd.h>

#include "AppState.h"
#include "FileBytes.h"
#include "ModStart.h"
#include "QueueModel.h"
#include "QueueStore.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "ReliabilityKit.h"
#include "SmallFileSystem.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using namespace ReliabilityKit;

namespace {

const QStringList Options{"-1", "-1", "320*240", "libx264", "25", "4:3", "2", "64", "44100", "aac"};

QByteArray JobLine(int n, const QString& input, const QString& output)
{
    return Line(QStringLiteral("Job %1").arg(n), (QStringList{input, output} + Options).join(u'|'));
}

// A program folder at path: the shipped choice lists and settings that need no
// options window.
bool PrepareFolder(const QString& path)
{
    QFile::remove(path + "FFMPEGSettings.ini");
    if (!QFile::copy(TestPaths::SourceDir() + "/data/FFMPEGSettings.ini", path + "FFMPEGSettings.ini"))
        return false;
    FileBytes::WriteAll(path + "ConverterSettings.ini", OptionLines(TestPaths::Ffmpeg()));
    return QFileInfo(path + "ConverterSettings.ini").size() > 0;
}

void SetValues(frmVideoConvert* window, const QString& input, const QString& output)
{
    const QStringList values = QStringList{input, output} + Options;
    for (int i = 0; i < values.size(); ++i)
        window->SetFormValue(i, values[i]);
}

QStringList Outputs(const QList<QueueJob>& jobs)
{
    QStringList outputs;
    for (const QueueJob& job : jobs)
        outputs << job.Output();
    return outputs;
}

} // namespace

class TestQueueFaults : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetProcess(); }

    // On a full disk: the status line says the queue was not written and why, and goes
    // on saying it after the next message; Exit's warning names the queue's file too.
    void aFailedWriteIsTold()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        SmallFileSystem disk("256k");
        if (!disk.Mounted())
            QSKIP(qPrintable("a small tmpfs cannot be mounted here: " + disk.Why()));
        QVERIFY(PrepareFolder(disk.Path()));
        RecordingDesktop desktop;
        Program program(desktop);
        frmVideoConvert* window = program.Start(disk.Path());
        QVERIFY(window && !program.OptionsShown());
        QueueWindow* queue = window->Queue();
        QVERIFY(queue);
        QVERIFY(disk.Fill(0));

        SetValues(window, "/srv/media/small.mp4", "/srv/out/small.mkv");
        queue->AddCurrent();
        const QString path = disk.Path() + QueueStore::FileName;
        const QString failure = "The queue could not be written to " + path + ": No space left on device.";
        QTRY_VERIFY2(queue->StatusText().contains(failure), qPrintable(queue->StatusText()));
        QCOMPARE(queue->Model()->rowCount(), 1);
        // The next message does not hide it.
        SetValues(window, "/srv/media/other.mp4", "/srv/out/other.mkv");
        queue->AddCurrent();
        QTest::qWait(200);
        QVERIFY2(queue->StatusText().contains("Added other.mp4") && queue->StatusText().contains(failure),
                 qPrintable(queue->StatusText()));

        QCOMPARE(program.Close(), 1);
        QCOMPARE(desktop.messages.size(), 1);
        QVERIFY2(desktop.messages[0].text.contains(path + ": No space left on device"),
                 qPrintable(desktop.messages[0].text));
    }

    // The disk gets room again: the next write takes everything, and the note goes.
    void aLaterWriteTakesWhatWasNotWritten()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small tmpfs");
        SmallFileSystem disk("256k");
        if (!disk.Mounted())
            QSKIP(qPrintable("a small tmpfs cannot be mounted here: " + disk.Why()));
        QVERIFY(PrepareFolder(disk.Path()));
        RecordingDesktop desktop;
        Program program(desktop);
        frmVideoConvert* window = program.Start(disk.Path());
        QVERIFY(window && !program.OptionsShown());
        QueueWindow* queue = window->Queue();
        QVERIFY(disk.Fill(0));
        SetValues(window, "/srv/media/a.mp4", "/srv/out/a.mkv");
        queue->AddCurrent();
        QTRY_VERIFY2(queue->StatusText().contains("could not be written"), qPrintable(queue->StatusText()));
        QVERIFY(QFile::remove(disk.Path() + "filler"));
        SetValues(window, "/srv/media/b.mp4", "/srv/out/b.mkv");
        queue->AddCurrent();
        QTRY_VERIFY2(!queue->StatusText().contains("could not be written"), qPrintable(queue->StatusText()));
        QTRY_COMPARE(Outputs(QueueStore::Load(disk.Path() + QueueStore::FileName)),
                     QStringList({"/srv/out/a.mkv", "/srv/out/b.mkv"}));
        QCOMPARE(program.Close(), 1);
        QVERIFY(desktop.messages.isEmpty());
    }

    // A hand-edited queue file: a job number used twice, a job of too few fields.
    // Those lines are written back as they were, and the status line counts them.
    void linesTheQueueCannotReadAreKept()
    {
        Folder folder;
        QVERIFY(PrepareFolder(folder.Path()));
        QByteArray second = JobLine(1, "/srv/twice.mp4", "/srv/twice.mkv");
        QByteArray shortJob = Line("Job 3", "/srv/short.mp4|/srv/short.mkv|-1");
        const QByteArray file = JobLine(1, "/srv/one.mp4", "/srv/one.mkv") + Line("Job 1 state", "waiting") + second
                                + JobLine(2, "/srv/two.mp4", "/srv/two.mkv") + shortJob;
        QVERIFY(folder.Write(QueueStore::FileName, file));
        RecordingDesktop desktop;
        Program program(desktop);
        frmVideoConvert* window = program.Start(folder.Path());
        QVERIFY(window && !program.OptionsShown());
        QueueWindow* queue = window->Queue();
        QCOMPARE(Outputs(queue->Model()->List().Jobs()), QStringList({"/srv/one.mkv", "/srv/two.mkv"}));
        const QString note = "2 lines of " + folder.File(QueueStore::FileName) + " could not be read as jobs";
        QVERIFY2(queue->StatusText().contains(note), qPrintable(queue->StatusText()));

        QSignalSpy saved(queue->Model(), &QueueModel::Saved);
        SetValues(window, "/srv/three.mp4", "/srv/three.mkv");
        queue->AddCurrent();
        QTRY_VERIFY(!saved.isEmpty());
        QVERIFY2(queue->StatusText().contains("Added three.mp4") && queue->StatusText().contains(note),
                 qPrintable(queue->StatusText()));
        QCOMPARE(program.Close(), 1);
        second.chop(2);
        shortJob.chop(2);
        const QByteArray written = folder.Read(QueueStore::FileName);
        QVERIFY2(written.contains("\r\n" + second + "\r\n") && written.contains("\r\n" + shortJob + "\r\n"),
                 written.constData());
        QCOMPARE(Outputs(QueueStore::Load(folder.File(QueueStore::FileName))),
                 QStringList({"/srv/one.mkv", "/srv/two.mkv", "/srv/three.mkv"}));
        QVERIFY(desktop.messages.isEmpty());
    }

    // "Add files…" with 600 files writes the file once, every job in it once, in order.
    void manyFilesAddedAreOneWrite()
    {
        Folder folder;
        QVERIFY(PrepareFolder(folder.Path()));
        RecordingDesktop desktop;
        Program program(desktop);
        frmVideoConvert* window = program.Start(folder.Path());
        QVERIFY(window && !program.OptionsShown());
        QueueWindow* queue = window->Queue();
        SetValues(window, "/srv/in/first.avi", folder.Path() + "out/x.mkv");
        QStringList files, outputs;
        for (int i = 0; i < 600; ++i) {
            files << QStringLiteral("/srv/in/clip %1.avi").arg(i, 3, 10, QLatin1Char('0'));
            outputs << folder.Path() + QStringLiteral("out/clip %1.mkv").arg(i, 3, 10, QLatin1Char('0'));
        }
        QSignalSpy saved(queue->Model(), &QueueModel::Saved);
        queue->AddFiles(files);
        QCOMPARE(queue->StatusText(), QStringLiteral("Added 600 jobs."));
        QTRY_VERIFY(!saved.isEmpty());
        QTest::qWait(300);
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved[0][0].toBool());
        QCOMPARE(Outputs(QueueStore::Load(folder.File(QueueStore::FileName))), outputs);
        QCOMPARE(program.Close(), 1);
    }
};

QTEST_MAIN(TestQueueFaults)
#include "tst_queue_faults.moc"
