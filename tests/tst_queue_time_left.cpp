// The whole queue's time left over a queue of short jobs, on a clock of the test's:
// each job's progress is ffmpeg's own lines read by the progress parser, the runner's
// arithmetic is the estimator's, and the figure is judged against the time the
// scripted queue really has left at that moment.

#include <QtTest>

#include <algorithm>
#include <cmath>

#include "ProgressParser.h"
#include "QueueTimeLeft.h"

namespace {

constexpr qint64 MediaMs = 35000;   // each input's length
constexpr qint64 StartMs = 500;     // ffmpeg's start before its first progress line
constexpr qint64 SlowMs = 1000;     // the first second of encoding goes at 70%
constexpr qint64 EncodeMs = 6500;   // so that each job takes 7 s
constexpr qint64 LineMs = 500;      // ffmpeg's progress lines come every half second
constexpr qint64 GapMs = 100;       // between a job's end and the next one's start

// Media converted after `ms` of encoding.
double MediaAfter(qint64 ms)
{
    const double rate = double(MediaMs) / (0.7 * SlowMs + double(EncodeMs - SlowMs));
    const double slow = double(std::min(ms, SlowMs));
    return std::min(double(MediaMs), 0.7 * rate * slow + rate * double(std::max<qint64>(0, ms - SlowMs)));
}

QByteArray ProgressLine(qint64 mediaMs)
{
    const qint64 cs = mediaMs / 10;
    return QStringLiteral("size=     100kB time=%1:%2:%3.%4 bitrate= 128.0kbits/s speed=5.4x\r")
        .arg(cs / 360000, 2, 10, QChar(u'0'))
        .arg(cs / 6000 % 60, 2, 10, QChar(u'0'))
        .arg(cs / 100 % 60, 2, 10, QChar(u'0'))
        .arg(cs % 100, 2, 10, QChar(u'0'))
        .toLatin1();
}

struct Job {
    qint64 started = -1;   // below 0: waiting
    qint64 ended = -1;
    ProgressParser parser;
    qint64 leftMs = -1;    // as the runner keeps it from the job's last line
};

} // namespace

class TestQueueTimeLeft : public QObject {
    Q_OBJECT
private slots:
    void shortJobs_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("atOnce");
        QTest::newRow("8 jobs of 7 s, 4 at once") << 8 << 4;
        QTest::newRow("8 jobs of 7 s, 2 at once") << 8 << 2;
        QTest::newRow("8 jobs of 7 s, one at a time") << 8 << 1;
    }

    // From the 5th second on the figure is within 25% of the time the queue really has
    // left; it is known from the first seconds, and a first guess ("about") until a
    // job of those options has ended.
    void shortJobs()
    {
        QFETCH(int, jobs);
        QFETCH(int, atOnce);
        const QStringList options{"-1", "-1", "", "", "", "", "", "128", "", "libmp3lame"};
        QueueTimeLeft estimate;
        // The probe told every input's length when the queue started.
        for (int i = 0; i < jobs; ++i)
            estimate.KnowDuration(QStringLiteral("/in/%1.wav").arg(i), MediaMs);

        // The scripted run: which job runs when, and when the queue ends.
        QList<Job> queue(jobs);
        {
            QList<qint64> slotFree(atOnce, 0);
            for (int i = 0; i < jobs; ++i) {
                auto slot = std::min_element(slotFree.begin(), slotFree.end());
                queue[i].started = *slot + (*slot > 0 ? GapMs : 0);
                queue[i].ended = queue[i].started + StartMs + EncodeMs;
                *slot = queue[i].ended;
            }
        }
        qint64 end = 0;
        for (const Job& job : queue)
            end = std::max(end, job.ended);
        for (Job& job : queue) {
            job.parser.SetFileNames(QStringLiteral("/in/a.wav"), QStringLiteral("/out/a.mp3"));
            job.parser.Reset();
        }

        const QueueTimeLeft::Waiting whole{options, MediaMs};
        int judged = 0;
        bool settledSeen = false;
        // Every 100 ms of the run: each job's output up to then, then the figure the
        // window would show.
        for (qint64 now = 0; now < end; now += 100) {
            for (Job& job : queue) {
                if (now < job.started)
                    continue;
                const qint64 elapsed = now - job.started;
                if (now >= job.ended) {
                    if (job.leftMs != -2) {
                        job.parser.Feed(u"video:0kB audio:547kB subtitle:0kB other streams:0kB global headers:0kB\n");
                        job.parser.End(false);
                        estimate.Finished(options, job.parser.ExpectedMs(), job.ended - job.started);
                        job.leftMs = -2;
                    }
                    continue;
                }
                if (elapsed == 0)
                    job.parser.Feed(QString::fromLatin1("Input #0, wav, from '/in/a.wav':\n"
                                                        "  Duration: 00:00:35.00, bitrate: 1411 kb/s\n"));
                if (elapsed >= StartMs && (elapsed - StartMs) % LineMs == 0) {
                    job.parser.Feed(QString::fromLatin1(ProgressLine(qint64(MediaAfter(elapsed - StartMs)))));
                    if (job.parser.HasTime())
                        estimate.Observe(options, job.parser.TimeMs(), elapsed);
                    job.leftMs = job.parser.RemainingMs(elapsed);
                }
            }
            QList<QueueTimeLeft::Running> running;
            QList<QueueTimeLeft::Waiting> waiting;
            for (const Job& job : queue) {
                if (now < job.started)
                    waiting << whole;
                else if (now < job.ended)
                    running << QueueTimeLeft::Running{job.leftMs, whole, now - job.started};
            }
            const QueueTimeLeft::Estimate figure = estimate.Remaining(running, waiting, atOnce);
            const qint64 real = end - now;
            if (now >= 2000)
                QVERIFY2(figure.ms >= 0, qPrintable(QStringLiteral("unknown at %1 ms").arg(now)));
            if (now < queue[0].ended)
                QVERIFY2(!figure.settled, qPrintable(QStringLiteral("settled at %1 ms").arg(now)));
            settledSeen = settledSeen || figure.settled;
            if (now >= 5000) {
                QVERIFY2(std::abs(double(figure.ms - real)) <= 0.25 * double(real),
                         qPrintable(QStringLiteral("at %1 ms: %2 ms said, %3 ms left").arg(now).arg(figure.ms).arg(real)));
                ++judged;
            }
        }
        QVERIFY(settledSeen);
        QVERIFY(judged > 50);
    }

    // A job that has not yet told its own time left counts as a whole one at the speed
    // seen; a speed from a run that has gone a second or less is no guess yet; a
    // guess, then the same speed from a whole job, is settled only by the latter.
    void firstSeconds()
    {
        const QStringList options{"-1", "-1", "", "", "", "", "", "128", "", "aac"};
        QueueTimeLeft estimate;
        const QueueTimeLeft::Waiting whole{options, 20000};
        QCOMPARE(estimate.Remaining({QueueTimeLeft::Running{-1, whole}}, {}, 1).ms, qint64(-1));
        estimate.Observe(options, 5000, 999);
        QCOMPARE(estimate.Speed(options), -1.0);
        estimate.Observe(options, 8000, 2000);
        QCOMPARE(estimate.Speed(options), 4.0);
        QVERIFY(!estimate.Settled(options));
        // A job that has just started does not replace what a longer run showed.
        estimate.Observe(options, 1500, 1000);
        QCOMPARE(estimate.Speed(options), 4.0);
        QueueTimeLeft::Estimate figure = estimate.Remaining({QueueTimeLeft::Running{-1, whole}}, {whole}, 2);
        QCOMPARE(figure.ms, qint64(5000));
        QVERIFY(!figure.settled);
        estimate.Finished(options, 20000, 4000);
        QCOMPARE(estimate.Speed(options), 5.0);
        QVERIFY(estimate.Settled(options));
        figure = estimate.Remaining({QueueTimeLeft::Running{3000, whole, 10000}}, {whole}, 1);
        QCOMPARE(figure.ms, qint64(7000));
        QVERIFY(figure.settled);
        // A job in its first seconds has what whole jobs took before it, not its own
        // figure of a slow start; once it outlasts them its own figure counts again.
        QCOMPARE(estimate.Remaining({QueueTimeLeft::Running{9000, whole, 1000}}, {}, 1).ms, qint64(3000));
        QCOMPARE(estimate.Remaining({QueueTimeLeft::Running{9000, whole, 5000}}, {}, 1).ms, qint64(9000));
        // Ten seconds of one run settle it too.
        const QStringList other{"-1", "-1", "", "", "", "", "", "96", "", "aac"};
        estimate.Observe(other, 30000, 9999);
        QVERIFY(!estimate.Settled(other));
        estimate.Observe(other, 30000, 10000);
        QVERIFY(estimate.Settled(other));
    }
};

QTEST_GUILESS_MAIN(TestQueueTimeLeft)
#include "tst_queue_time_left.moc"
