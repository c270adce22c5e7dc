/*
 * Tests a memory cache of video frames and the ffmpeg argument lists that fetch a frame, from
 * cache eviction up to comparing real pictures. The cache tests use made-up paths and short byte
 * strings, while the picture tests run ffmpeg on a clip that initTestCase encodes once and shares
 * through m_clip. Frames travel from argument list to process output, through the PNG search, into
 * files in the temporary folder, and are then judged by PSNR against a reference frame. If
 * initTestCase skips or fails, QTest runs none of the other tests.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "CommandBuilder.h"
#include "CommandLineSplit.h"
#include "FileBytes.h"
#include "FrameCache.h"
#include "Media.h"
#include "RunProgram.h"
#include "RunRequest.h"
#include "TestPaths.h"

namespace {

// Size and time are plain numbers here, not read from disk, so the path need not exist. Rows that
// change one field rely on the defaults 100 and 1000.
FrameInput Input(const QString& path, qint64 size = 100, qint64 modified = 1000)
{
    return FrameInput{path, size, modified};
}

// The default length of 4 is part of the byte totals expected below, such as 64 * 4.
QByteArray Bytes(char c, int n = 4)
{
    return QByteArray(n, c);
}

// A PNG of one chunk-correct picture, made by ffmpeg.
QByteArray SmallPng()
{
    // Nothing is checked here: a failed run gives an empty array, which the signature check in
    // initTestCase catches. The output channels stay separate, so a message cannot mix with the
    // picture.
    QProcess ffmpeg;
    ffmpeg.start(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=32x24:duration=0.04", "-frames:v", "1", "-f", "image2pipe",
                                       "-c:v", "png", "-"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

} // namespace

class TestFrameCache : public QObject {
    Q_OBJECT

private:
    // Holds every file the tests write and is removed with the test object.
    QTemporaryDir m_dir;
    QString m_clip;   // 30 s of moving pictures, a keyframe every 10 s
    QByteArray m_png;

    // The frame that ffmpeg writes for those arguments, read as the run reads it: its
    // messages and the picture on one pipe.
    QByteArray Extract(const QStringList& arguments)
    {
        // An empty result stands alike for a timeout, an exit code other than 0 and output without
        // a whole PNG. Standard input is the null device, so ffmpeg finds no keys to read there.
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.setStandardInputFile(QProcess::nullDevice());
        ffmpeg.start(TestPaths::Ffmpeg(), arguments);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return Frames::FirstPng(ffmpeg.readAll());
    }

    // Returns the path for the next ffmpeg run, or an empty string if the file could not be opened
    // or took fewer bytes than given.
    QString Saved(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty())
            QSKIP("ffmpeg is needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath("moving.mp4");
        // At 25 frames a second, 250 frames between keyframes make 10 s, so keyframes fall at 0,
        // 10 and 20 s. The equal minimum interval and the scene threshold of 0 keep the encoder
        // from adding others, which would spoil the comparison with the keyframe at 20 s.
        const int code = RunProgram(TestPaths::Ffmpeg(),
                                    {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=640x360:rate=25:duration=30", "-pix_fmt", "yuv420p", "-c:v",
                                     "libx264", "-preset", "veryfast", "-g", "250", "-keyint_min", "250",
                                     "-sc_threshold", "0", m_clip});
        QCOMPARE(code, 0);
        m_png = SmallPng();
        QVERIFY(m_png.startsWith("\x89PNG"));
    }

    // Finding a frame counts as using it. After the first Find the order from oldest to newest is
    // 2000, 3000, 1000, so inserting 4000 into the full cache drops 2000 and not 1000.
    void LeastRecentlyUsedGoes()
    {
        FrameCache cache(3);
        const FrameInput in = Input("/media/a.mp4");
        cache.Insert(in, 1000, Bytes('a'));
        cache.Insert(in, 2000, Bytes('b'));
        cache.Insert(in, 3000, Bytes('c'));
        QCOMPARE(cache.Find(in, 1000).value_or(""), Bytes('a'));   // 1000 is now the newest
        cache.Insert(in, 4000, Bytes('d'));
        QCOMPARE(cache.Count(), 3);
        QVERIFY(!cache.Find(in, 2000));
        QCOMPARE(cache.Find(in, 1000).value_or(""), Bytes('a'));
        QCOMPARE(cache.Find(in, 3000).value_or(""), Bytes('c'));
        QCOMPARE(cache.Find(in, 4000).value_or(""), Bytes('d'));
    }

    // The 65 frames have times 0 to 64000 in steps of 1000. One more than the limit goes in, so
    // just the frame at 0 is dropped.
    void SixtyFourByDefault()
    {
        FrameCache cache;
        const FrameInput in = Input("/media/a.mp4");
        for (int i = 0; i < 65; ++i)
            cache.Insert(in, i * 1000, Bytes('x'));
        QCOMPARE(cache.Count(), 64);
        QVERIFY(!cache.Find(in, 0));
        QVERIFY(cache.Find(in, 1000));
        QVERIFY(cache.Find(in, 64000));
        QCOMPARE(cache.Bytes(), 64 * 4);
    }

    // The count limit of 64 is never reached, so the limit of 10 bytes decides alone. Three frames
    // of 4 bytes make 12, the oldest goes and 8 remain.
    void BoundedInBytes()
    {
        FrameCache cache(64, 10);
        const FrameInput in = Input("/media/a.mp4");
        cache.Insert(in, 1, Bytes('a'));
        cache.Insert(in, 2, Bytes('b'));
        cache.Insert(in, 3, Bytes('c'));
        QCOMPARE(cache.Count(), 2);
        QCOMPARE(cache.Bytes(), 8);
        QVERIFY(!cache.Find(in, 1));
        // A frame larger than the bound alone is still kept, as the only one.
        cache.Insert(in, 4, Bytes('d', 20));
        QCOMPARE(cache.Count(), 1);
        QCOMPARE(cache.Find(in, 4).value_or(""), Bytes('d', 20));
    }

    // Inserting under a time already held takes the old frame's size off the total: 10 bytes
    // become 3, not 13. An empty picture is not stored, so a failed extraction cannot later pass
    // for a cached frame.
    void ReplacedFrameCountsOnce()
    {
        FrameCache cache;
        const FrameInput in = Input("/media/a.mp4");
        cache.Insert(in, 5, Bytes('a', 10));
        cache.Insert(in, 5, Bytes('b', 3));
        QCOMPARE(cache.Count(), 1);
        QCOMPARE(cache.Bytes(), 3);
        QCOMPARE(cache.Find(in, 5).value_or(""), Bytes('b', 3));
        cache.Insert(in, 6, QByteArray());
        QCOMPARE(cache.Count(), 1);
        QVERIFY(!cache.Find(in, 6));
    }

    // Each row differs from the stored input in one field only, so a comparison that forgot that
    // field would fail its row.
    void InputIsPathSizeAndTime_data()
    {
        QTest::addColumn<FrameInput>("other");
        QTest::newRow("another path") << Input("/media/b.mp4");
        QTest::newRow("another size") << Input("/media/a.mp4", 101);
        QTest::newRow("another time") << Input("/media/a.mp4", 100, 1001);
    }

    void InputIsPathSizeAndTime()
    {
        QFETCH(FrameInput, other);
        FrameCache cache;
        cache.Insert(Input("/media/a.mp4"), 25000, Bytes('a'));
        QVERIFY(!cache.Find(other, 25000));
        // The time must match exactly: one unit away is a miss, not the nearest frame.
        QVERIFY(!cache.Find(Input("/media/a.mp4"), 25001));
        QVERIFY(cache.Find(Input("/media/a.mp4"), 25000));
    }

    // A file written anew under the same name is another input.
    void RewrittenFileIsAnotherInput()
    {
        const QString path = m_dir.filePath("rewritten.bin");
        FileBytes::WriteAll(path, "first");
        const FrameInput before = FrameInput::Of(path);
        QCOMPARE(before.size, 5);
        QVERIFY(before.modifiedMs > 0);
        // The new text is 10 bytes instead of 5, so the inputs differ even if both writes get the
        // same modification time.
        FileBytes::WriteAll(path, "second one");
        QVERIFY(FrameInput::Of(path) != before);
        // A missing file is told apart from an empty one by the size -1.
        QCOMPARE(FrameInput::Of(m_dir.filePath("missing")).size, -1);
    }

    void FirstPng_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("found");
        QTest::newRow("alone") << m_png << true;
        QTest::newRow("after a message") << QByteArray("[swscaler @ 0x1] deprecated pixel format\n") + m_png << true;
        QTest::newRow("before a message") << m_png + QByteArray("some warning\n") << true;
        QTest::newRow("two: the first") << m_png + m_png << true;
        // A PNG ends with a 12-byte IEND chunk, so losing 5 bytes cuts into that chunk and leaves
        // the rest whole.
        QTest::newRow("cut short") << m_png.left(m_png.size() - 5) << false;
        QByteArray broken = m_png;
        // With messages and picture on one pipe, a message can land between the picture's bytes.
        // No frame is expected then, rather than a damaged one.
        broken.insert(60, "[png @ 0x1] a message written into the picture\n");
        QTest::newRow("a message inside") << broken << false;
        QByteArray flipped = m_png;
        // One flipped bit leaves length and signature unchanged, so the search has to check the
        // contents to refuse this picture.
        flipped[50] = char(flipped[50] ^ 0x10);
        QTest::newRow("a damaged byte") << flipped << false;
        QTest::newRow("no picture") << QByteArray("Invalid data found when processing input\n") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void FirstPng()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, found);
        const QByteArray png = Frames::FirstPng(output);
        // The comparison is exact, so bytes before or after the picture, or a second picture, must
        // not come along.
        QCOMPARE(png, found ? m_png : QByteArray());
    }

    void ArgumentsSeekTheInput()
    {
        const QStringList arguments = Frames::ExtractArguments("-in.mp4", 25);
        const qsizetype ss = arguments.indexOf("-ss");
        const qsizetype i = arguments.indexOf("-i");
        // Before -i, -ss seeks in the input; after it, ffmpeg would decode and discard everything
        // up to that time.
        QVERIFY(ss >= 0 && ss < i);
        QCOMPARE(arguments.at(ss + 1), QStringLiteral("25.000"));
        // The name follows -i directly, so one that begins with a dash is read as the file and not
        // as an option.
        QCOMPARE(arguments.at(i + 1), QStringLiteral("-in.mp4"));
        QCOMPARE(arguments.last(), QStringLiteral("-"));
        QCOMPARE(Frames::ExtractArguments("in.mp4", 1.5, "/tmp/f.png").last(), QStringLiteral("/tmp/f.png"));
    }

    // The frame seeked to at 25 s is the frame at 25 s that a full decode picks, not
    // the keyframe at 20 s before it.
    void FrameAtTheAskedTime()
    {
        const QByteArray seeked = Extract(Frames::ExtractArguments(m_clip, 25));
        QVERIFY(!seeked.isEmpty());
        const QString seekedPath = Saved("seeked.png", seeked);
        const QByteArray keyframe = Extract(Frames::ExtractArguments(m_clip, 20));
        QVERIFY(!keyframe.isEmpty());
        const QString keyframePath = Saved("keyframe.png", keyframe);

        // The reference has no -ss: ffmpeg decodes from the start and keeps the first frame whose
        // time is 25 s or later.
        const QString reference = m_dir.filePath("reference.png");
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-y", "-i", m_clip, "-vf",
                                                  "select='gte(t\\,25)'", "-frames:v", "1", "-c:v", "png", reference}),
                 0);
        const QList<double> same = Media::FirstFramePsnr(seekedPath, reference, 0, 1);
        const QList<double> other = Media::FirstFramePsnr(keyframePath, reference, 0, 1);
        QCOMPARE(same.size(), 1);
        // value(0) gives 0 for an empty list, which matters because the size of this list is
        // checked only below.
        qInfo("PSNR at 25 s: %.2f dB seeked, %.2f dB for the keyframe at 20 s", same[0], other.value(0));
        QVERIFY2(same[0] >= 40, qPrintable(QString::number(same[0])));
        // The check tells frames apart: the keyframe five seconds earlier fails it.
        QCOMPARE(other.size(), 1);
        QVERIFY2(other[0] < 40, qPrintable(QString::number(other[0])));
    }

    // What the preview shows at a clip's start is what Convert writes first for that
    // window, its option boxes empty.
    void FrameIsConvertsFirst()
    {
        RunRequest request;
        request.operation = Operation::Convert;
        request.converterPath = TestPaths::Ffmpeg();
        request.inputFile = m_clip;
        request.outputFile = m_dir.filePath("converted.mp4");
        request.audioFragment = QStringLiteral(" -y ");   // what the audio row gives with its boxes empty
        request.videoFragment = QStringLiteral(" ");
        request.clipStart = "25";
        request.clipDuration = "2";
        // The command is built as one string, so it is split back into words: the first is the
        // program, the rest its arguments.
        const QStringList words = Platform::SplitCommandLine(BuildCommandLine(request));
        QVERIFY(words.size() > 1);
        QString out;
        QCOMPARE(RunProgram(words.first(), words.mid(1), &out), 0);
        const QString preview = Saved("preview.png", Extract(Frames::ExtractArguments(m_clip, 25)));
        QVERIFY(!preview.isEmpty());
        const QList<double> psnr = Media::FirstFramePsnr(preview, *request.outputFile, 0, 1);
        QCOMPARE(psnr.size(), 1);
        qInfo("PSNR against Convert's first frame: %.2f dB", psnr[0]);
        QVERIFY2(psnr[0] >= 40, qPrintable(QString::number(psnr[0])));
    }

    void FrameIntoAFile()
    {
        const QString path = m_dir.filePath("into.png");
        // 12.5 s lies between two keyframes and also between two frames, 312 at 12.48 s and 313 at
        // 12.52 s. Here ffmpeg writes to a named file instead of the pipe.
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), Frames::ExtractArguments(m_clip, 12.5, path)), 0);
        QVERIFY(!Frames::FirstPng(FileBytes::ReadAll(path)).isEmpty());
    }

    // A full clip ends on the last frame, which a time at the end cannot reach.
    void LastFrame()
    {
        const QString last = Saved("last.png", Extract(Frames::LastFrameArguments(m_clip)));
        QVERIFY(!last.isEmpty());
        const QString reference = m_dir.filePath("frame749.png");
        // 30 s at 25 frames a second are 750 frames, numbered from 0, so the last is 749 and
        // starts at 29.96 s.
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-y", "-i", m_clip, "-vf",
                                                  "select='eq(n\\,749)'", "-frames:v", "1", "-c:v", "png", reference}),
                 0);
        const QString earlier = m_dir.filePath("frame740.png");
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-loglevel", "error", "-y", "-i", m_clip, "-vf",
                                                  "select='eq(n\\,740)'", "-frames:v", "1", "-c:v", "png", earlier}),
                 0);
        const QList<double> same = Media::FirstFramePsnr(last, reference, 0, 1);
        const QList<double> other = Media::FirstFramePsnr(last, earlier, 0, 1);
        QCOMPARE(same.size(), 1);
        QCOMPARE(other.size(), 1);
        QVERIFY2(same[0] >= 40, qPrintable(QString::number(same[0])));
        // Frame 740 is only nine frames earlier and must already fall below the limit, which shows
        // that the match with 749 is no accident.
        QVERIFY2(other[0] < 40, qPrintable(QString::number(other[0])));
        QCOMPARE(Frames::LastFrameArguments("-in.mp4").at(Frames::LastFrameArguments("-in.mp4").indexOf("-i") + 1),
                 QStringLiteral("-in.mp4"));
    }

    void PastTheEndGivesNoFrame()
    {
        // The clip is 30 s long, so a seek to 45 s leaves nothing to decode, and Extract finds no
        // PNG.
        QVERIFY(Extract(Frames::ExtractArguments(m_clip, 45)).isEmpty());
    }
};

// The tests use processes and files but no window, so they run without a display.
QTEST_GUILESS_MAIN(TestFrameCache)
#include "tst_frame_cache.moc"
