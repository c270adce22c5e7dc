// The queue's file under a long queue: how long the window's event loop waits while
// a queue of 10 000 jobs is written after a change, and while 600 files are added to
// it with "Add files…". A 10 ms timer runs in the program meanwhile; its largest delay
// is the figure. The reference is the time one write of the file takes, which the
// window would wait for if the write were made on its thread.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "AppHarness.h"
#include "QueueModel.h"
#include "QueueStore.h"
#include "QueueWindow.h"
#include "frmVideoConvert.h"

using namespace Bench;

namespace {

constexpr int QueueJobs = 10000;
constexpr int AddedFiles = 600;
constexpr int Runs = 5;

class TimerProbe {
public:
    TimerProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_maxGap = 0;
        m_last = NowMs();
        m_timer.start();
    }
    // Largest delay past the 10 ms, the wait since the last tick included.
    double Stop()
    {
        Tick();
        m_timer.stop();
        return std::max(0.0, m_maxGap - 10);
    }

private:
    void Tick()
    {
        const double now = NowMs();
        m_maxGap = std::max(m_maxGap, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    double m_last = 0;
    double m_maxGap = 0;
};

// Runs the event loop until the model has told a write, at most a minute.
bool WaitForWrite(QueueModel* model)
{
    QEventLoop loop;
    bool written = false;
    const auto connection = QObject::connect(model, &QueueModel::Saved, &loop, [&](bool ok) {
        written = ok;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return written;
}

QStringList Inputs(const QString& folder, const QString& stem, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("%1/%2 %3.avi").arg(folder, stem).arg(i, 5, 10, QLatin1Char('0'));
    return paths;
}

} // namespace

int main(int argc, char* argv[])
{
    DefaultToOffscreen();
    QApplication application(argc, argv);
    App app;
    if (!app.Start())
        return 1;
    auto* window = qobject_cast<frmVideoConvert*>(app.window);
    QueueWindow* queue = window ? window->Queue() : nullptr;
    if (!queue) {
        Fail("the main window has no queue");
        return 1;
    }
    const QString folder = app.folder.path();
    window->SetFormValue(1, folder + "/out/x.mkv");
    queue->Present();
    QueueModel* model = queue->Model();

    queue->AddFiles(Inputs("/srv/media", "clip", QueueJobs));
    if (model->rowCount() != QueueJobs || !model->WriteOut()) {
        Fail(QString("the queue of %1 jobs was not made and written: %2 rows, %3")
                 .arg(QueueJobs)
                 .arg(model->rowCount())
                 .arg(model->LastSaveError()));
        return 1;
    }
    Spin(200);

    // The reference: one write of the file as it stands, on this thread.
    std::vector<double> writes;
    for (int run = 0; run < Runs; ++run) {
        const double start = NowMs();
        QueueStore::Save(model->StorePath() + ".reference", model->List().Jobs());
        writes.push_back(NowMs() - start);
    }

    TimerProbe probe;
    std::vector<double> saveDelays;
    for (int run = 0; run < Runs; ++run) {
        probe.Start();
        Spin(30);
        // A change of one job's state, as a run makes at its start and end.
        QTimer::singleShot(0, model, [model, run] { model->MoveDown(run, 1); });
        const bool ok = WaitForWrite(model);
        Spin(30);
        saveDelays.push_back(probe.Stop());
        if (!ok) {
            Fail("a write of the queue failed: " + model->LastSaveError());
            return 1;
        }
    }
    Note("one write of %d jobs on the window's thread: %s ms", QueueJobs, qPrintable(List(writes, 1)));
    Note("largest timer delay per save: %s ms", qPrintable(List(saveDelays, 1)));
    Figure(QString("largest delay of a 10 ms timer while a queue of %1 jobs is written [one write of the file %2 ms, "
                   "median of %3; worst of %3 saves]")
               .arg(QueueJobs)
               .arg(Median(writes), 0, 'f', 1)
               .arg(Runs),
           Max(saveDelays), 1, "<=", 50, "ms");

    std::vector<double> addDelays, addTimes;
    for (int run = 0; run < Runs; ++run) {
        probe.Start();
        Spin(30);
        const int before = model->rowCount();
        const QStringList files = Inputs("/srv/added", QStringLiteral("batch %1").arg(run), AddedFiles);
        double start = 0;
        QTimer::singleShot(0, queue, [queue, files, &start] {
            start = NowMs();
            queue->AddFiles(files);
        });
        const bool ok = WaitForWrite(model);
        addTimes.push_back(NowMs() - start);
        Spin(30);
        addDelays.push_back(probe.Stop());
        if (!ok || model->rowCount() != before + AddedFiles) {
            Fail("adding the files failed: " + queue->StatusText());
            return 1;
        }
    }
    Note("adding %d files, until the file was written: %s ms", AddedFiles, qPrintable(List(addTimes, 1)));
    Note("largest timer delay per addition: %s ms", qPrintable(List(addDelays, 1)));
    Figure(QString("largest delay of a 10 ms timer while %1 files are added to a queue of %2 jobs [until the file "
                   "was written %3 ms, median of %4; worst of %4 additions]")
               .arg(AddedFiles)
               .arg(QueueJobs)
               .arg(Median(addTimes), 0, 'f', 1)
               .arg(Runs),
           Max(addDelays), 1, "<=", 50, "ms");
    return app.CheckNoMessages("the queue benchmark") ? 0 : 1;
}
