/*
 * Checks the arithmetic and the wording that say whether a conversion's output came out shorter
 * than asked or lost streams. No file is read: the helpers below build the probed streams of an
 * input and an output by hand and put the input into a RunRequest. ExpectationOf turns that
 * request into seconds and stream counts, and Compare sets them against the output's streams and
 * yields the shortfall whose texts are checked. A length or a count of -1 means unknown and
 * switches its check off.
 */
#include <QTest>

#include "OutputShortfall.h"
#include "RunRequest.h"

namespace {

// One stream as a probe would report it. Callers pass a duration of -1 for a cover picture, which
// has no length of its own.
MediaStream Stream(MediaStream::Kind kind, int index, double duration, bool cover = false)
{
    MediaStream s;
    s.kind = kind;
    s.index = index;
    s.duration = duration;
    s.attachedPicture = cover;
    return s;
}

// A file of `video` seconds of moving picture and `audio` seconds of sound (below 0:
// no such stream), the container as long as the longer.
MediaStreams File(double video, double audio)
{
    MediaStreams media;
    if (video >= 0)
        media.streams << Stream(MediaStream::Kind::Video, 0, video);
    // The index is the number of streams so far, so the sound gets 1 after a picture stream and 0
    // when it stands alone.
    if (audio >= 0)
        media.streams << Stream(MediaStream::Kind::Audio, int(media.streams.size()), audio);
    // With one stream left out the other decides: File(90, -1) has a container of 90 s.
    media.duration = std::max(video, audio);
    return media;
}

// The options under test go into the video fragment whatever they concern, so "-an" stands there
// as well, while the audio fragment stays empty. The input counts as already probed unless the
// caller resets inputStreams.
RunRequest Conversion(const MediaStreams& input, const QString& output, const QString& options = QString())
{
    RunRequest request;
    request.operation = Operation::Convert;
    request.converterPath = "ffmpeg";
    request.inputFile = "/in.mkv";
    request.outputFile = output;
    request.audioFragment = QString();
    request.videoFragment = options;
    request.inputStreams = input;
    return request;
}

} // namespace

// Qt Test runs each private slot once per row of the _data slot with the same name, and once where
// there is none.
class TestOutputShortfall : public QObject {
    Q_OBJECT

private slots:
    // The tolerance is the greater of 1 s and 2 % of the length asked. The two meet at 50 s (50 *
    // 0.02 = 1); above it the share counts, as in 90 * 0.02 = 1.8 and 2580 * 0.02 = 51.6.
    void tolerance_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("short asks: 1 s") << 10.0 << 1.0;
        QTest::newRow("50 s: still 1 s") << 50.0 << 1.0;
        QTest::newRow("90 s: 2 %") << 90.0 << 1.8;
        QTest::newRow("43 minutes") << 2580.0 << 51.6;
    }
    void tolerance()
    {
        QFETCH(double, asked);
        QFETCH(double, tolerance);
        // QCOMPARE compares doubles with a small relative margin, so a product such as 90 * 0.02
        // need not equal 1.8 to the last bit.
        QCOMPARE(OutputLength::Tolerance(asked), tolerance);
    }

    // Times are rounded to the nearest second before they are split: 89.6 becomes 90 and reads
    // 1:30, not 1:29. The leading field has no padding, and 3723 = 3600 + 2 * 60 + 3 gives
    // 1:02:03.
    void clock_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << 7.2 << "0:07";
        QTest::newRow("minutes") << 84.4 << "1:24";
        QTest::newRow("rounded up") << 89.6 << "1:30";
        QTest::newRow("hours") << 3723.0 << "1:02:03";
    }
    void clock()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(OutputLength::Clock(seconds), text);
    }

    // The input lasts 90 s; the output as given; what the status and the row say.
    void compare_data()
    {
        // Start and duration are given as text, and "-1" in both asks for the whole input. An
        // empty status stands for an output without fault.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<double>("video");
        QTest::addColumn<double>("audio");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("row");
        QTest::newRow("whole") << "-1" << "-1" << 90.0 << 90.0 << "" << "";
        // 90 s allow 1.8 s: 88.3 misses 1.7 and passes, while 88.1 in the next row misses 1.9 and
        // is told.
        QTest::newRow("within 2 %") << "-1" << "-1" << 88.3 << 88.3 << "" << "";
        QTest::newRow("just past 2 %") << "-1" << "-1" << 88.1 << 88.1
                                       << "but the output lasts 1:28 of the 1:30 asked" << "short: 1:28 of 1:30";
        // When both streams are short one figure serves for the output as a whole. A stream is
        // named only when the other one has its full length, as in the two rows after this.
        QTest::newRow("both short") << "-1" << "-1" << 84.0 << 84.2 << "but the output lasts 1:24 of the 1:30 asked"
                                    << "short: 1:24 of 1:30";
        QTest::newRow("video short") << "-1" << "-1" << 45.0 << 90.0
                                     << "but the output's video lasts 0:45 of the 1:30 asked" << "short: video 0:45 of 1:30";
        QTest::newRow("audio short") << "-1" << "-1" << 90.0 << 30.0
                                     << "but the output's audio lasts 0:30 of the 1:30 asked" << "short: audio 0:30 of 1:30";
        QTest::newRow("window") << "25" << "15" << 15.0 << 15.0 << "" << "";
        QTest::newRow("window within 1 s") << "25" << "15" << 14.1 << 14.1 << "" << "";
        // 15 s asked allow 1 s, so 14.1 passes above and 7.5 does not. The half second is rounded
        // up to 0:08 in the text.
        QTest::newRow("window short") << "25" << "15" << 7.5 << 7.5 << "but the output lasts 0:08 of the 0:15 asked"
                                      << "short: 0:08 of 0:15";
        // A copy from the keyframe before the start is longer: no fault.
        QTest::newRow("copy from an earlier keyframe") << "25" << "15" << 20.0 << 15.0 << "" << "";
        // A window past the input's end asks only for what is there.
        QTest::newRow("window past the end") << "80" << "30" << 10.0 << 10.0 << "" << "";
        QTest::newRow("no audio stream") << "-1" << "-1" << 90.0 << -1.0 << "but the output holds no audio"
                                         << "short: no audio";
        // Both faults go into one text, joined by "and" in the status and by a comma in the row.
        QTest::newRow("short and no audio") << "-1" << "-1" << 60.0 << -1.0
                                            << "but the output lasts 1:00 of the 1:30 asked and holds no audio"
                                            << "short: 1:00 of 1:30, no audio";
    }
    void compare()
    {
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(double, video);
        QFETCH(double, audio);
        QFETCH(QString, status);
        QFETCH(QString, row);
        // The input is the same 90 s of picture and sound in each row; only the window asked for
        // and the output differ.
        RunRequest request = Conversion(File(90, 90), "/out.mkv");
        request.clipStart = start;
        request.clipDuration = duration;
        const OutputExpectation expected = OutputLength::ExpectationOf(request, std::nullopt);
        // A window changes the seconds expected but not the streams, so these counts hold in each
        // row.
        QCOMPARE(expected.video, 1);
        QCOMPARE(expected.audio, 1);
        const OutputShortfall shortfall = OutputLength::Compare(expected, File(video, audio));
        QCOMPARE(shortfall.IsShort(), !status.isEmpty());
        QCOMPARE(shortfall.StatusText(), status);
        QCOMPARE(shortfall.RowText(), row);
    }

    // Where the options or the output ask for a length of their own, only the streams
    // are checked.
    void ownLengths_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("lengthChecked");
        QTest::newRow("plain") << "/out.mkv" << "libx264" << true;
        QTest::newRow("-t") << "/out.mkv" << "libx264 -t 10" << false;
        QTest::newRow("-frames:v") << "/out.mkv" << "libx264 -frames:v 100" << false;
        QTest::newRow("-shortest") << "/out.mkv" << "libx264 -shortest" << false;
        // Halving the timestamps makes the picture play in half the time, so 45 s would be right
        // for this 90 s input. The scale filter in the next row shows that a filter as such does
        // not switch the length check off.
        QTest::newRow("retimed") << "/out.mkv" << "libx264 -vf setpts=0.5*PTS" << false;
        QTest::newRow("a scale is no retiming") << "/out.mkv" << "libx264 -vf scale=-2:720" << true;
        QTest::newRow("a picture") << "/out.png" << "" << false;
    }
    void ownLengths()
    {
        QFETCH(QString, output);
        QFETCH(QString, options);
        QFETCH(bool, lengthChecked);
        const OutputExpectation expected = OutputLength::ExpectationOf(Conversion(File(90, 90), output, options),
                                                                       std::nullopt);
        // Without a length check videoSeconds is not positive, and then even 5 s of output for a
        // 90 s input must leave `lasts` below 0.
        QCOMPARE(expected.videoSeconds > 0, lengthChecked);
        QCOMPARE(OutputLength::Compare(expected, File(5, 5)).lasts >= 0, lengthChecked);
    }

    // The streams the mapping keeps, and what the options take away.
    void streams_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("video");
        QTest::addColumn<int>("audio");
        // The input has one moving picture, two audio streams and a cover. The cover is not
        // counted, hence 1 and not 2 for the video.
        QTest::newRow("video file") << "/out.mkv" << "" << 1 << 2;
        QTest::newRow("-an") << "/out.mkv" << "-an" << 1 << 0;
        QTest::newRow("-vn, cover and all") << "/out.mkv" << "-vn" << 0 << 2;
        QTest::newRow("audio file") << "/out.mp3" << "" << 1 << 2;
    }
    void streams()
    {
        QFETCH(QString, output);
        QFETCH(QString, options);
        QFETCH(int, video);
        QFETCH(int, audio);
        MediaStreams input = File(90, 90);
        // File has used the indexes 0 and 1, so the second audio stream and the cover follow as 2
        // and 3.
        input.streams << Stream(MediaStream::Kind::Audio, 2, 90) << Stream(MediaStream::Kind::Video, 3, -1, true);
        const OutputExpectation expected = OutputLength::ExpectationOf(Conversion(input, output, options), std::nullopt);
        QCOMPARE(expected.video, video);
        QCOMPARE(expected.audio, audio);
        // One audio stream fewer than kept is told.
        if (audio == 2) {
            // This output has one audio stream where two were kept. The list must hold that one
            // entry alone: neither the cover nor, in the "-vn" row, a moving picture that was not
            // expected counts as missing.
            MediaStreams out = File(90, 90);
            out.streams << Stream(MediaStream::Kind::Video, 2, -1, true);
            QCOMPARE(OutputLength::Compare(expected, out).missing, QStringList{"1 of 2 audio streams"});
        }
    }

    // A command built before the input was probed keeps every moving video and audio
    // stream: the check counts them on the input probed afterwards.
    void unprobedInput()
    {
        RunRequest request = Conversion(File(90, 90), "/out.mkv");
        request.inputStreams.reset();
        // The second argument is the later probe, used because the request has no streams of its
        // own.
        const OutputExpectation expected = OutputLength::ExpectationOf(request, File(90, 90));
        QCOMPARE(expected.video, 1);
        QCOMPARE(expected.audio, 1);
        QCOMPARE(expected.videoSeconds, 90.0);
        // With neither probe nothing is known about the input. Length and count are then -1, and
        // an output of a single second must not be called short.
        const OutputExpectation unknown = OutputLength::ExpectationOf(request, std::nullopt);
        QCOMPARE(unknown.videoSeconds, -1.0);
        QCOMPARE(unknown.video, -1);
        QVERIFY(!OutputLength::Compare(unknown, File(1, 1)).IsShort());
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestOutputShortfall)
#include "tst_output_shortfall.moc"
