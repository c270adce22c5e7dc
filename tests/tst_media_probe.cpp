/*
 * Runs MediaProbe on real media files with a real ffprobe and checks what it signals, what it
 * keeps and how many children it starts. A probing test makes a fresh probe, hangs an Answers
 * recorder on it, calls Request and lets the event loop turn until the recorder holds the awaited
 * number of answers. The probe being new, its kept answers and counts start from nothing. The
 * media files are made once in initTestCase and shared, so a test that alters a file works on a
 * copy. Running children must be counted straight after Request, before the event loop turns.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "AppState.h"
#include "Media.h"
#include "MediaProbe.h"
#include "RecordingDesktop.h"
#include "StreamFixtures.h"
#include "TestPaths.h"

using Times = QList<double>;

// What one probe told, in the order it told it.
struct Answers {
    struct Streams {
        QString path;
        MediaStreams streams;
    };
    struct Frames {
        QString path;
        // Seconds, as asked for; both are -1 when the whole file was asked for.
        double from, to;
        Times times;
    };
    struct Failure {
        ProbeRequest request;
        QString why;
    };
    // The order of arrival is kept within each list, not from one list to another.
    QList<Streams> streams;
    QList<Frames> keyframes;
    QList<Failure> failures;
    // Tests wait on this sum, failures included, so a failed probe ends the wait and the next
    // check reports it. Waiting for the wanted kind alone would run out the full 60 s.
    int Count() const { return int(streams.size() + keyframes.size() + failures.size()); }

    // Wires the three signals to the lists. The lambdas hold this, so the object has to stay where
    // it was built: a copy would receive no answers.
    explicit Answers(MediaProbe& probe)
    {
        QObject::connect(&probe, &MediaProbe::StreamsReady, &probe,
                         [this](const QString& path, const MediaStreams& s) { streams << Streams{path, s}; });
        QObject::connect(&probe, &MediaProbe::KeyframesReady, &probe,
                         [this](const QString& path, double from, double to, const Times& times) {
                             keyframes << Frames{path, from, to, times};
                         });
        QObject::connect(&probe, &MediaProbe::Failed, &probe,
                         [this](const ProbeRequest& request, const QString& why) { failures << Failure{request, why}; });
    }
};

class TestMediaProbe : public QObject {
    Q_OBJECT

private:
    // Holds the fixtures and the changed copies, and is deleted with its content along with the
    // test object.
    QTemporaryDir m_dir;
    QString m_mkv;     // two audio tracks, two subtitles, chapters
    QString m_clip;    // 40 s, a keyframe every 10 s
    // Made last in initTestCase and deleted in cleanupTestCase, so it is still null there if the
    // set-up stopped early; delete accepts that.
    RecordingDesktop* m_desktop = nullptr;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, not just the set-up.
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(m_dir.isValid());
        m_mkv = StreamFixtures::MakeMkv(m_dir.path());
        QVERIFY(!m_mkv.isEmpty());
        m_clip = Media::MakeKeyframedClip(m_dir.path(), "keyed.mp4", 40, 10);
        QVERIFY(!m_clip.isEmpty());
        m_desktop = new RecordingDesktop;
    }

    // Qt Test calls this before each test function and each data row. The path is set after Reset
    // so that it is what the test sees, and NoProbeProgram can change it without troubling the
    // tests that follow.
    void init()
    {
        AppState::Reset();
        AppState::ConverterPath() = TestPaths::Ffmpeg();
    }

    void cleanupTestCase()
    {
        delete m_desktop;
    }

    // The ffprobe under test lies beside the ffmpeg under test, as the real programs do.
    void ProbeBesideConverter()
    {
        QCOMPARE(MediaProbe::ProgramFor(TestPaths::Ffmpeg()), TestPaths::Ffprobe());
        // With no ffprobe in the folder the answer falls back to the bare name, which is then
        // looked for on the search path. A converter given without a folder ends at the same bare
        // name.
        const QString folder = m_dir.filePath("noprobe");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(MediaProbe::ProgramFor(folder + "/ffmpeg"), QStringLiteral("ffprobe"));
        QCOMPARE(MediaProbe::ProgramFor(QStringLiteral("ffmpeg")), QStringLiteral("ffprobe"));
    }

    void StreamsOfARealFile()
    {
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(m_mkv));
        // Request has started the child by the time it returns, so it is counted before the event
        // loop turns.
        QCOMPARE(probe.Running(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(answers.failures.size(), 0);
        const MediaStreams& s = answers.streams[0].streams;
        QCOMPARE(answers.streams[0].path, m_mkv);
        QCOMPARE(s.Count(MediaStream::Kind::Video), 1);
        QCOMPARE(s.Count(MediaStream::Kind::Audio), 2);
        QCOMPARE(s.Count(MediaStream::Kind::Subtitle), 2);
        QCOMPARE(s.chapters.size(), 2);
        QCOMPARE(s.title, QStringLiteral("Stream fixture"));
        QVERIFY2(s.duration > 3.9 && s.duration < 4.2, qPrintable(QString::number(s.duration)));
        QStringList languages;
        for (const MediaStream& stream : s.streams) {
            if (stream.kind == MediaStream::Kind::Audio)
                languages << stream.language;
        }
        // The extra parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(languages, (QStringList{"eng", "fra"}));
        // Looking at the kept answer starts nothing: the count of runs below is still 1.
        QVERIFY(probe.CachedStreams(m_mkv).has_value());
        QCOMPARE(probe.RunsStarted(), 1);
        QCOMPARE(probe.Running(), 0);
    }

    // A range begins with the last keyframe at or before its start, not with the first one inside
    // it. From 15 to 35 s that gives 10, 20 and 30; from 25 to 26 s it gives 20 alone, though no
    // keyframe lies between the two.
    void KeyframesOfARealFile_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<Times>("expected");
        QTest::newRow("whole file") << -1.0 << -1.0 << Times{0, 10, 20, 30};
        QTest::newRow("15 s to 35 s") << 15.0 << 35.0 << Times{10, 20, 30};
        QTest::newRow("25 s, 1 s ahead") << 25.0 << 26.0 << Times{20};
    }

    void KeyframesOfARealFile()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(Times, expected);
        MediaProbe probe;
        Answers answers(probe);
        // A negative from picks the call without a range. The probe then reports -1 for both ends,
        // which is why the row can be compared with the answer unchanged.
        const ProbeRequest request = from < 0 ? ProbeRequest::KeyframesOf(m_clip)
                                              : ProbeRequest::KeyframesOf(m_clip, from, to);
        probe.Request(request);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(answers.failures.size(), 0);
        QCOMPARE(answers.keyframes[0].times, expected);
        QCOMPARE(answers.keyframes[0].from, from);
        QCOMPARE(answers.keyframes[0].to, to);
        // The lookup takes the whole request, where streams need only a path, because keyframe
        // answers differ with the range.
        QCOMPARE(probe.CachedKeyframes(request), std::optional<Times>(expected));
    }

    // Asked again for an unchanged file, the probe answers from what it kept; the
    // streams and the keyframes of one file are kept apart.
    void SecondRequestRunsNoChild()
    {
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(m_clip));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(probe.RunsStarted(), 1);

        probe.Request(ProbeRequest::StreamsOf(m_clip));
        // No child is running, as the kept answer serves. The wait below accepts an answer given
        // during Request as well as one on a later turn of the event loop.
        QCOMPARE(probe.Running(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 2, 60000);
        QCOMPARE(probe.RunsStarted(), 1);
        QCOMPARE(answers.streams.size(), 2);
        QCOMPARE(answers.streams[1].streams.streams.size(), answers.streams[0].streams.streams.size());
        QCOMPARE(answers.streams[1].streams.duration, answers.streams[0].streams.duration);

        probe.Request(ProbeRequest::KeyframesOf(m_clip));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 3, 60000);
        // Kept streams cannot answer for keyframes, so this request needs the second child.
        QCOMPARE(probe.RunsStarted(), 2);
        QCOMPARE(answers.keyframes.size(), 1);
    }

    // Two requests for the same thing while it is probed start one child and are both
    // answered.
    void RequestsWhileProbingJoin()
    {
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(m_mkv));
        probe.Request(ProbeRequest::StreamsOf(m_mkv));
        // The second request found a child already at work on the same thing; without joining, two
        // would be running here.
        QCOMPARE(probe.Running(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(probe.RunsStarted(), 1);
    }

    // A file written since its probe (another time of modification) is probed again
    // and answered with what it holds now.
    void ChangedFileProbedAgain()
    {
        const QString path = m_dir.filePath("changing.mkv");
        // QFile::copy does not overwrite, so a file of that name has to go first.
        QFile::remove(path);
        QVERIFY(QFile::copy(m_mkv, path));
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(path));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(answers.streams.size(), 1);
        QCOMPARE(answers.streams[0].streams.Count(MediaStream::Kind::Audio), 2);

        // Same name, other content and a later time.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(m_clip, path));
        QFile file(path);
        // setFileTime needs an open file. ReadWrite leaves the content alone, whereas WriteOnly by
        // itself would empty it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        // The kept answer is checked against the file when it is looked up, so it no longer counts
        // even before a new request.
        QVERIFY(!probe.CachedStreams(path).has_value());

        probe.Request(ProbeRequest::StreamsOf(path));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 2, 60000);
        QCOMPARE(probe.RunsStarted(), 2);
        QCOMPARE(answers.streams.size(), 2);
        QCOMPARE(answers.streams[1].streams.Count(MediaStream::Kind::Audio), 1);
        // The first content lasts about 4 s and the clip 40 s, so a length above 39 can only come
        // from the new content.
        QVERIFY2(answers.streams[1].streams.duration > 39, qPrintable(QString::number(answers.streams[1].streams.duration)));
    }

    // Only the time changes: the probe cannot know the content is the same.
    void TouchedFileProbedAgain()
    {
        const QString path = m_dir.filePath("touched.mp4");
        QFile::remove(path);
        QVERIFY(QFile::copy(m_clip, path));
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::KeyframesOf(path));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Two minutes ahead is a clear difference even on a file system that keeps coarse times.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
        file.close();
        probe.Request(ProbeRequest::KeyframesOf(path));
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 2, 60000);
        QCOMPARE(probe.RunsStarted(), 2);
        QCOMPARE(answers.keyframes[1].times, (Times{0, 10, 20, 30}));
    }

    // Two files at once: two children run side by side, each answered with its own.
    void TwoProbesAtOnce()
    {
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(m_mkv));
        probe.Request(ProbeRequest::StreamsOf(m_clip));
        QCOMPARE(probe.Running(), 2);
        QCOMPARE(probe.RunsStarted(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 2, 60000);
        QCOMPARE(answers.failures.size(), 0);
        // Either child may finish first, so answers are matched by path and not by position. A
        // path without an answer would read as 0 and fail the checks.
        QHash<QString, int> audio;
        for (const Answers::Streams& a : answers.streams)
            audio[a.path] = a.streams.Count(MediaStream::Kind::Audio);
        QCOMPARE(audio.value(m_mkv), 2);
        QCOMPARE(audio.value(m_clip), 1);
    }

    // More requests than may run at once wait their turn, and all are answered.
    void ManyRequestsWait()
    {
        MediaProbe probe;
        Answers answers(probe);
        const int count = MediaProbe::MaxRunning + 2;
        // Each request has its own range, so none joins another and each needs a child of its own.
        for (int i = 0; i < count; ++i)
            probe.Request(ProbeRequest::KeyframesOf(m_clip, i, i + 1));
        QCOMPARE(probe.Running(), MediaProbe::MaxRunning);
        QCOMPARE(probe.Waiting(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), count, 60000);
        QCOMPARE(answers.failures.size(), 0);
        QCOMPARE(probe.RunsStarted(), count);
        // Ranges run from 0 to 1 s up to an end of MaxRunning + 2 s. Each gives the keyframe at 0
        // alone as long as that last end stays below 10 s, where the clip has its next one.
        for (const Answers::Frames& frames : answers.keyframes)
            QCOMPARE(frames.times, (Times{0}));
    }

    void FailureSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");   // none: the file is not there
        QTest::addColumn<bool>("streams");
        QTest::addColumn<QString>("cause");
        QTest::newRow("text file, streams") << "notes.mkv" << QByteArray("just some words\n") << true
                                            << "Invalid data found when processing input";
        QTest::newRow("text file, keyframes") << "notes2.mp4" << QByteArray("just some words\n") << false
                                              << "Invalid data found when processing input";
        QTest::newRow("missing file") << "absent.mkv" << QByteArray() << true << "No such file or directory";
    }

    void FailureSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, streams);
        QFETCH(QString, cause);
        const QString path = m_dir.filePath(name);
        if (!content.isEmpty()) {
            // Leaving this block closes the file and writes out its content before the probe reads
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        MediaProbe probe;
        Answers answers(probe);
        const ProbeRequest request = streams ? ProbeRequest::StreamsOf(path) : ProbeRequest::KeyframesOf(path);
        probe.Request(request);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(answers.failures.size(), 1);
        QCOMPARE(answers.failures[0].request, request);
        QVERIFY2(answers.failures[0].why.contains(cause), qPrintable(answers.failures[0].why));
        // The reason carries both parts: the exit code in front and ffprobe's own message after
        // it.
        QVERIFY2(answers.failures[0].why.startsWith("ffprobe exit code "), qPrintable(answers.failures[0].why));
        // A failure is not kept: asked again, the file is probed again.
        QVERIFY(!probe.CachedStreams(path).has_value());
        probe.Request(request);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 2, 60000);
        QCOMPARE(probe.RunsStarted(), 2);
    }

    // No ffprobe at all: the failure names the program that could not be started.
    void NoProbeProgram()
    {
        const QString folder = m_dir.filePath("lonely");
        QVERIFY(QDir().mkpath(folder));
        AppState::ConverterPath() = folder + "/ffmpeg";
        const QByteArray path = qgetenv("PATH");
        // The search path is now one empty folder, the same one the converter is said to lie in,
        // so ffprobe is found neither beside it nor by its bare name.
        qputenv("PATH", QFile::encodeName(folder));
        MediaProbe probe;
        Answers answers(probe);
        probe.Request(ProbeRequest::StreamsOf(m_mkv));
        // Put back before the first check, since a failed check returns from the function and
        // would leave the emptied path to later tests. It also means the search for the program
        // has to happen inside Request.
        qputenv("PATH", path);
        QTRY_COMPARE_WITH_TIMEOUT(answers.Count(), 1, 60000);
        QCOMPARE(answers.failures.size(), 1);
        QCOMPARE(answers.failures[0].why, QStringLiteral("File or command not found: ffprobe"));
        // A child that could not be started is not counted as a run.
        QCOMPARE(probe.RunsStarted(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output is included here, below the
// definition.
QTEST_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"
