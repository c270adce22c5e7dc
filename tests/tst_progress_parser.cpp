/*
 * Replays captured ffmpeg console output into ProgressParser and checks what it reports: input
 * duration, position, percentage, time left and whether the run finished. The large table goes
 * through Run(), which configures a parser, feeds it the chunks, ends the run and packs the
 * getters into an Outcome to compare with the row's expected one. Those texts are fed whole, cut
 * in two at each position and one character at a time, so a result may not depend on where a chunk
 * ends. The smaller tests call the parser or its static helpers directly. Parsers are local to the
 * test that uses them, so the tests share nothing but the constant texts.
 */
#include <QTest>

#include "ProgressParser.h"

// Real ffmpeg 5.1 console output (banner, codec details and per-stream metadata
// trimmed), as its child prints it: progress updates end in "\r".
namespace {

// Ends right after the first progress update, at 0.47 s. It is kept apart from the tail so that
// rows can also model a run that is stopped or dies midway.
const char* const kConvHead =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Metadata:\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> mpeg4 (native))\n"
    "  Stream #0:1 -> #0:1 (aac (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "[mpeg4 @ 0x55df1de4e900] too many threads/slices (9), reducing to 8\n"
    "Output #0, avi, to 'a.avi':\n"
    "  Metadata:\n"
    "    ISFT            : Lavf59.27.100\n"
    "  Stream #0:0(und): Video: mpeg4 (FMP4 / 0x34504D46), yuv420p(tv, progressive), 160x120 [SAR 1:1 DAR 4:3], q=2-31, 200 kb/s, 25 fps, 25 tbn (default)\n"
    "  Stream #0:1(und): Audio: mp3 (U[0][0][0] / 0x0055), 22050 Hz, mono, fltp, 64 kb/s (default)\n"
    "frame=    1 fps=0.0 q=3.9 size=      15kB time=00:00:00.47 bitrate= 260.9kbits/s speed=15.7x    \r";

// The last report, marked by "Lsize=" and ended by a line feed instead of a carriage return,
// followed by the summary line. Appended to kConvHead it makes a complete run.
const char* const kConvTail =
    "frame=   50 fps=0.0 q=2.0 Lsize=      83kB time=00:00:02.01 bitrate= 338.7kbits/s speed=28.3x    \n"
    "video:54kB audio:16kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 18.438581%\n";

// Stream copy with "Output" printed before "Stream mapping", the reverse of the conversion above,
// so the parser cannot count on one order of the header blocks. The first update has a real time
// of zero, unlike the "time=N/A" of the newer form below.
const char* const kCopy =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Metadata:\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Output #0, mp4, to 'cp.mp4':\n"
    "  Metadata:\n"
    "  Stream #0:0(und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], q=2-31, 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (copy)\n"
    "  Stream #0:1 -> #0:1 (copy)\n"
    "Press [q] to stop, [?] for help\n"
    "frame=    0 fps=0.0 q=-1.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "frame=    0 fps=0.0 q=-1.0 Lsize=      26kB time=00:00:03.01 bitrate=  71.9kbits/s speed=4.27e+03x    \n"
    "video:0kB audio:25kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 5.276441%\n";

// The duration is "N/A", so no total can be known from the input. The progress lines start with
// "size=" instead of "frame=", and the closing one has no "Lsize=", which leaves the summary line
// as the sign that the run completed.
const char* const kAudio =
    "Input #0, lavfi, from 'sine=duration=3':\n"
    "  Duration: N/A, start: 0.000000, bitrate: 705 kb/s\n"
    "  Stream #0:0: Audio: pcm_s16le, 44100 Hz, mono, s16, 705 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, mp3, to 'au.mp3':\n"
    "  Metadata:\n"
    "    TSSE            : Lavf59.27.100\n"
    "  Stream #0:0: Audio: mp3, 44100 Hz, mono, s16p\n"
    "size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "size=      24kB time=00:00:03.00 bitrate=  65.1kbits/s speed= 193x    \n"
    "video:0kB audio:24kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.936430%\n";

// The first update carries a negative time, -0.07 s, which has to parse and then give way to the
// 4.88 s of the last report.
const char* const kNegative =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Metadata:\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Output #0, mpegts, to 'ts.ts':\n"
    "  Metadata:\n"
    "  Stream #0:0(und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], q=2-31, 38 kb/s, 25 fps, 25 tbr, 90k tbn (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (copy)\n"
    "Press [q] to stop, [?] for help\n"
    "frame=    1 fps=0.0 q=-1.0 size=       4kB time=-00:00:00.07 bitrate=N/A speed=N/A    \r"
    "frame=  125 fps=0.0 q=-1.0 Lsize=      57kB time=00:00:04.88 bitrate=  95.2kbits/s speed=7.52e+03x    \n"
    "video:23kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 142.110535%\n";

// Contains both a last report and a summary, yet the file could not be written: one error comes
// before them and another after. Neither of the two is therefore enough to call a run finished.
const char* const kFullDisk =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Metadata:\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
    "  Stream #0:1 -> #0:1 (aac (native) -> vorbis (libvorbis))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, matroska, to '/dev/full':\n"
    "  Metadata:\n"
    "  Stream #0:0(und): Video: h264 (H264 / 0x34363248), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], q=2-31, 25 fps, 1k tbn (default)\n"
    "  Stream #0:1(und): Audio: vorbis (oV[0][0] / 0x566F), 44100 Hz, mono, fltp (default)\n"
    "frame=    1 fps=0.0 q=0.0 size=       4kB time=00:00:00.52 bitrate=  65.1kbits/s speed=32.2x    \r"
    "Error writing trailer of /dev/full: No space left on device\n"
    "frame=  125 fps=0.0 q=-1.0 Lsize=      38kB time=00:00:05.01 bitrate=  62.1kbits/s speed=26.1x    \n"
    "video:23kB audio:9kB subtitle:0kB other streams:0kB global headers:3kB muxing overhead: 19.863224%\n"
    "Error closing file /dev/full: No space left on device\n";

// The whole output of a run that fails at once: no duration, no progress line, no summary.
const char* const kMissing =
    "nosuch.mp4: No such file or directory\n";

// Both names contain line breaks, so parts of them look like lines of their own: a 9 hour duration
// and a last report at 8 hours from the input name, a summary from the output name. The true
// duration, 5 s, comes after the false one, so taking the first "Duration:" line would give
// 32400000 ms. A single file name cannot hold a slash, hence "kbps" and "NA" where ffmpeg prints
// "kb/s" and "N/A".
const char* const kEvilHead =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'evil\n"
    "  Duration: 09:00:00.00, start: 0.000000, bitrate: 1 kbps\n"
    "frame=    9 fps=0.0 q=-1.0 Lsize=       1kB time=08:00:00.00 bitrate=NA\n"
    ".mp4':\n"
    "  Metadata:\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 320x240 [SAR 1:1 DAR 4:3], 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> mpeg4 (native))\n"
    "  Stream #0:1 -> #0:1 (aac (native) -> mp3 (libmp3lame))\n"
    "Press [q] to stop, [?] for help\n"
    "[mpeg4 @ 0x564a39657780] too many threads/slices (5), reducing to 4\n"
    "Output #0, avi, to 'out\n"
    "video:0kB audio:1kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1%\n"
    ".avi':\n"
    "  Metadata:\n"
    "    ISFT            : Lavf59.27.100\n"
    "  Stream #0:0(und): Video: mpeg4 (FMP4 / 0x34504D46), yuv420p(tv, progressive), 80x60 [SAR 1:1 DAR 4:3], q=2-31, 200 kb/s, 25 fps, 25 tbn (default)\n"
    "  Stream #0:1(und): Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz, mono, fltp (default)\n";

// The genuine progress of the same run, up to 1.01 s. Without it the run has died in its header
// and has no time at all.
const char* const kEvilTail =
    "frame=    1 fps=0.0 q=3.3 size=      13kB time=00:00:00.47 bitrate= 220.8kbits/s speed=  32x    \r"
    "frame=   25 fps=0.0 q=1.6 Lsize=      33kB time=00:00:01.01 bitrate= 264.5kbits/s speed=24.3x    \n"
    "video:13kB audio:8kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 52.784832%\n";

// Two inputs (stream lines trimmed): only the first input's duration counts.
const char* const kTwoInputs =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "Input #1, mp3, from 's.mp3':\n"
    "  Duration: 00:00:03.03, start: 0.025057, bitrate: 64 kb/s\n"
    "Stream mapping:\n"
    "Press [q] to stop, [?] for help\n"
    "[mpeg4 @ 0x55d8edcfbc40] too many threads/slices (5), reducing to 4\n"
    "Output #0, avi, to 'two.avi':\n"
    "    ISFT            : Lavf59.27.100\n"
    "frame=    1 fps=0.0 q=3.3 size=      10kB time=00:00:00.04 bitrate=1999.2kbits/s speed=1.82x    \r"
    "frame=  125 fps=0.0 q=2.0 Lsize=      95kB time=00:00:05.00 bitrate= 155.2kbits/s speed=46.3x    \n"
    "video:55kB audio:24kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 19.736794%\n";

// The names the hostile run above was given.
const char* const kEvilInput =
    "evil\n  Duration: 09:00:00.00, start: 0.000000, bitrate: 1 kbps\n"
    "frame=    9 fps=0.0 q=-1.0 Lsize=       1kB time=08:00:00.00 bitrate=NA\n.mp4";
// This and kEvilInput must stay equal, character for character, to the quoted names in kEvilHead.
// If one is edited alone, the rows with known names no longer describe the run they feed.
const char* const kEvilOutput =
    "out\nvideo:0kB audio:1kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1%\n.avi";

// The form of ffmpeg 6.1 and later: sizes in KiB, "time=N/A" before the first packet,
// the summary prefixed by the muxer's context and printed before the last report.
const char* const kKibHead =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:05.00, start: 0.000000, bitrate: 116 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x240, 38 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
    "Output #0, mp4, to 'out.mp4':\n"
    "  Stream #0:0(und): Video: h264 (avc1 / 0x31637661), yuv420p(progressive), 320x240, q=2-31, 25 fps, 12800 tbn (default)\n"
    "[out#0/mp4 @ 0x55d0c8a2c940] Starting second pass: moving the moov atom to the beginning of the file\n"
    "frame=    0 fps=0.0 q=0.0 size=       0KiB time=N/A bitrate=N/A speed=N/A    \r"
    "frame=   30 fps=0.0 q=28.0 size=     256KiB time=00:00:01.00 bitrate=2097.2kbits/s speed=1.99x elapsed=0:00:00.50    \r";
// The summary stands between two progress lines here, so a report that follows it must still
// update the time, to 4.96 s, without undoing the finish.
const char* const kKibTail =
    "size=    1024KiB time=00:00:03.50 bitrate=2396.7kbits/s speed=2.01x elapsed=0:00:01.74    \r"
    "[out#0/mp4 @ 0x55d0c8a2c940] video:371KiB audio:0KiB subtitle:0KiB other streams:0KiB global headers:0KiB muxing overhead: 0.520399%\n"
    "frame=  125 fps= 82 q=-1.0 Lsize=     452KiB time=00:00:04.96 bitrate= 746.5kbits/s speed=3.27x elapsed=0:00:01.52    \n";

// What the converter does to each chunk before adding it to its collection.
QString Widen(QString chunk)
{
    // The parameter is a copy, so the caller's chunk stays as it was. The replacement looks at
    // single characters, which means that widening the pieces of a text one by one gives the same
    // characters as widening it whole.
    return chunk.replace(u"\r"_qs, u"\r\n"_qs);
}

// What a run left behind, gathered in one value so that a single comparison covers it and a
// failure can print it in full.
struct Outcome {
    // -1 when the output named no usable duration, which is also the value of
    // ProgressParser::Unknown.
    qint64 inputMs;
    bool hasTime;
    // Run() puts 0 here when hasTime is false, so rows without a time can state a fixed value. It
    // can be negative when the latest progress line was.
    qint64 timeMs;
    bool finished;
    // Cut to a whole number, not rounded: 470 ms of 2000 ms is 23.5% and gives 23, and a value
    // just under 100 gives 99.
    int percent;

    // Compares member by member, so a field added to the struct takes part in the checks by
    // itself. Describe() has to be extended by hand.
    bool operator==(const Outcome&) const = default;
};

// Text for failure messages; the tests do not compare it.
QString Describe(const Outcome& o)
{
    // Successive arg() calls fill the lowest numbered marker left, so their order must follow the
    // numbers. The final percent sign has no digit after it and is printed as it stands.
    return QStringLiteral("input %1 ms, time %2 %3 ms, finished %4, %5%")
        .arg(o.inputMs).arg(o.hasTime ? "seen" : "none").arg(o.timeMs).arg(o.finished).arg(o.percent);
}

} // namespace

// QTest keeps table values by meta type, so a column of Outcome needs this declaration. The macro
// specializes a Qt template and has to stand at global scope, after the complete struct, which is
// why it sits outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestProgressParser : public QObject {
    Q_OBJECT

    struct Setup {
        // The value of ffmpeg's -ss in whole seconds; -1 means that no start was given.
        qint64 startSec;
        // The value of -t in whole seconds; -1 means up to the end of the input.
        qint64 durationSec;
        QString input;
        QString output;
        // Handed to End(). A stopped run is expected to be unfinished even if its last report and
        // summary had already arrived.
        bool stopped;
    };

    // Builds a fresh parser for each call, so one way of cutting the text cannot influence the
    // next. Chunks are fed in list order, and empty ones are allowed.
    static Outcome Run(const Setup& setup, const QList<QString>& chunks)
    {
        ProgressParser parser;
        parser.SetClipWindow(setup.startSec, setup.durationSec);
        parser.SetFileNames(setup.input, setup.output);
        // Comes after the clip window is set, so a reset has to keep that setting. If it were
        // lost, the conversion stopped at 470 ms would be measured against the 5 s input and show
        // 9% instead of 23%.
        parser.Reset();
        for (const QString& chunk : chunks)
            parser.Feed(chunk);
        // Must come before the getters are read: a run counts as finished, and may show 100%, once
        // it has been ended.
        parser.End(setup.stopped);
        // The time is asked for only when there is one; otherwise 0 stands in its place.
        return {parser.InputDurationMs(), parser.HasTime(), parser.HasTime() ? parser.TimeMs() : 0,
                parser.Finished(), int(parser.Percent())};
    }

private slots:
    void fragments_data()
    {
        // The values of a row are streamed in the order of these columns and with exactly their
        // types. That is why the numbers carry LL: a plain int would not match a qint64 column.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("startSec");
        QTest::addColumn<qint64>("durationSec");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<Outcome>("expected");

        const QString conv = QString(kConvHead) + kConvTail;
        // -ss 1 -t 2: two seconds expected; ffmpeg's last time is 2.01.
        QTest::newRow("conversion with clip window") << conv << 1LL << 2LL << "in.mp4" << "a.avi" << false
                                                     << Outcome{5000, true, 2010, true, 100};
        // The same outcome without the names, so knowing them may help the parser but is not a
        // condition for reading ordinary output.
        QTest::newRow("conversion, names unknown") << conv << 1LL << 2LL << "" << "" << false
                                                   << Outcome{5000, true, 2010, true, 100};
        // 2010 ms is past the 2000 ms expected, yet the stop keeps the percentage below 100.
        QTest::newRow("conversion stopped after its report") << conv << 1LL << 2LL << "in.mp4" << "a.avi" << true
                                                             << Outcome{5000, true, 2010, false, 99};
        // The clip window sets the total, not the 5 s input: 470 of 2000 ms is 23.5%, cut to 23.
        QTest::newRow("conversion stopped midway") << QString(kConvHead) << 1LL << 2LL << "in.mp4" << "a.avi" << true
                                                   << Outcome{5000, true, 470, false, 23};
        // No stop was requested, but neither a last report nor a summary arrived, so the run is as
        // unfinished as the stopped one.
        QTest::newRow("conversion cut off without stop") << QString(kConvHead) << 1LL << 2LL << "in.mp4" << "a.avi" << false
                                                         << Outcome{5000, true, 470, false, 23};
        // -ss 2 on a 5 s input, no duration: three seconds expected.
        QTest::newRow("sub-clip copy") << QString(kCopy) << 2LL << -1LL << "in.mp4" << "cp.mp4" << false
                                       << Outcome{5000, true, 3010, true, 100};
        // With no duration to measure against, the 100% comes from the finish alone.
        QTest::newRow("audio, input duration N/A") << QString(kAudio) << -1LL << -1LL << "sine=duration=3" << "au.mp3"
                                                   << false << Outcome{-1, true, 3000, true, 100};
        // The same text, stopped: 3 s were processed, but without a total there is nothing to
        // relate them to, so the percentage stays at 0.
        QTest::newRow("audio N/A stopped") << QString(kAudio) << -1LL << -1LL << "" << "" << true
                                           << Outcome{-1, true, 3000, false, 0};
        // 4880 of 5000 ms would be 97.6%; a finished run shows 100 all the same.
        QTest::newRow("negative first time") << QString(kNegative) << -1LL << -1LL << "in.mp4" << "ts.ts" << false
                                             << Outcome{5000, true, 4880, true, 100};
        // 5010 ms is past the end of the input, but the failed write leaves the run unfinished and
        // so at most at 99%.
        QTest::newRow("write failure after the report") << QString(kFullDisk) << -1LL << -1LL << "in.mp4" << "/dev/full"
                                                        << false << Outcome{5000, true, 5010, false, 99};
        QTest::newRow("missing input") << QString(kMissing) << -1LL << -1LL << "nosuch.mp4" << "x.mp4" << false
                                       << Outcome{-1, false, 0, false, 0};
        // Names with line breaks that mimic ffmpeg's own lines.
        const QString evil = QString(kEvilHead) + kEvilTail;
        // The clip is 1 s long, so the genuine 1010 ms completes it. A duration of 9 hours or a
        // time of 8 hours in the result would mean that part of a name was read as output.
        QTest::newRow("hostile names, known") << evil << -1LL << 1LL << kEvilInput << kEvilOutput << false
                                              << Outcome{5000, true, 1010, true, 100};
        QTest::newRow("hostile names, unknown") << evil << -1LL << 1LL << "" << "" << false
                                                << Outcome{5000, true, 1010, true, 100};
        // Stops before the first genuine progress line. The imitated report must not supply a time
        // and the imitated summary must not finish the run, while the true 5 s duration still
        // counts.
        QTest::newRow("hostile names, run dies in the header") << QString(kEvilHead) << -1LL << 1LL << kEvilInput
                                                               << kEvilOutput << false << Outcome{5000, false, 0, false, 0};
        // Here the parser has no names to compare with and must reach the same result from the
        // text alone.
        QTest::newRow("hostile names unknown, dies in the header") << QString(kEvilHead) << -1LL << 1LL << "" << ""
                                                                   << false << Outcome{5000, false, 0, false, 0};
        // The first input's 5000 ms must survive the 3030 ms of the second. The time has reached
        // the full length, so only the stop holds the percentage at 99.
        QTest::newRow("two inputs, stopped") << QString(kTwoInputs) << -1LL << -1LL << "in.mp4" << "two.avi" << true
                                             << Outcome{5000, true, 5000, false, 99};
        const QString kib = QString(kKibHead) + kKibTail;
        QTest::newRow("KiB form") << kib << -1LL << -1LL << "in.mp4" << "out.mp4" << false
                                  << Outcome{5000, true, 4960, true, 100};
        // The head ends at 1 s, and 1000 of 5000 ms is 20%.
        QTest::newRow("KiB form stopped at 1 s") << QString(kKibHead) << -1LL << -1LL << "in.mp4" << "out.mp4" << true
                                                 << Outcome{5000, true, 1000, false, 20};
        // Starting at 1 s leaves 4000 ms to process, so the same 1000 ms is now 25%.
        QTest::newRow("KiB form, clip from 1 s") << QString(kKibHead) << 1LL << -1LL << "in.mp4" << "out.mp4" << false
                                                 << Outcome{5000, true, 1000, false, 25};
        // section() keeps what precedes the report of frame 30, so the text ends with the
        // "time=N/A" update. That line is complete but must not count as a time of zero.
        QTest::newRow("only N/A so far") << QString(kKibHead).section(u"frame=   30"_qs, 0, 0) << -1LL << -1LL
                                         << "in.mp4" << "out.mp4" << false << Outcome{5000, false, 0, false, 0};
    }

    // The same outcome however the output is cut into chunks, raw or widened.
    void fragments()
    {
        QFETCH(QString, text);
        QFETCH(qint64, startSec);
        QFETCH(qint64, durationSec);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, stopped);
        QFETCH(Outcome, expected);
        // The order must match the members of Setup; the two numbers and the two strings could be
        // swapped without a complaint from the compiler.
        const Setup setup{startSec, durationSec, input, output, stopped};

        // The uncut text goes first: if it already fails, the row's expectation or the reading of
        // a line is at issue, not the handling of chunk ends.
        const Outcome whole = Run(setup, {text});
        QVERIFY2(whole == expected, qPrintable("whole: " + Describe(whole) + " / expected " + Describe(expected)));
        const Outcome widened = Run(setup, {Widen(text)});
        QVERIFY2(widened == expected, qPrintable("widened: " + Describe(widened)));

        // Both ends are included, so the first and the last cut produce an empty chunk. The work
        // grows with the square of the text length, since each position replays the whole text
        // twice; keep the captured texts short.
        for (qsizetype k = 0; k <= text.size(); ++k) {
            const QString a = text.first(k), b = text.sliced(k);
            const Outcome raw = Run(setup, {a, b});
            // Written as a plain condition so that the message is built only for a cut that fails.
            // QFAIL then leaves the function, so the first bad position is the one reported.
            if (!(raw == expected))
                QFAIL(qPrintable(QStringLiteral("split at %1: ").arg(k) + Describe(raw)));
            // The cuts are made before widening, so an added line feed stays in the same chunk as
            // its carriage return.
            const Outcome wide = Run(setup, {Widen(a), Widen(b)});
            if (!(wide == expected))
                QFAIL(qPrintable(QStringLiteral("widened split at %1: ").arg(k) + Describe(wide)));
        }

        // One chunk for each character, with a carriage return becoming a chunk of two. This makes
        // the parser carry an unfinished line across a great many calls.
        QList<QString> single;
        for (QChar c : text)
            single.append(Widen(QString(c)));
        const Outcome byChar = Run(setup, single);
        QVERIFY2(byChar == expected, qPrintable("one character a chunk: " + Describe(byChar)));
    }

    // Earlier runs' output is not the parser's business: a reset forgets it.
    void resetForgetsTheLastRun()
    {
        // The one parser is used for three runs in a row, unlike in Run(), because what survives
        // between them is the point here.
        ProgressParser parser;
        parser.SetClipWindow(-1, -1);
        parser.Feed(QString(kConvHead) + kConvTail);
        parser.End(false);
        // Makes sure that there is a finished state to forget; otherwise the checks after the
        // reset would prove nothing.
        QVERIFY(parser.Finished());
        parser.Reset();
        parser.Feed(QString(kMissing));
        QVERIFY(!parser.Finished());
        QVERIFY(!parser.HasTime());
        QCOMPARE(parser.InputDurationMs(), ProgressParser::Unknown);
        QCOMPARE(parser.Percent(), 0.0);
        // Until its end, a run never shows 100%.
        parser.Reset();
        // The last report and the summary are both in, but End() has not been called, so the run
        // must still count as running.
        parser.Feed(QString(kConvHead) + kConvTail);
        QVERIFY(!parser.Finished());
        QVERIFY(parser.Percent() < 100.0);
    }

    // The rule behind the rows: take the input from the start onwards, not below zero, and shorten
    // it to the duration if that is positive. With an unknown input a positive duration is the
    // answer by itself; without one the result is -1.
    void expectedDuration_data()
    {
        QTest::addColumn<qint64>("inputMs");
        QTest::addColumn<qint64>("startSec");
        QTest::addColumn<qint64>("durationSec");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole input") << 10000LL << -1LL << -1LL << 10000LL;
        QTest::newRow("start 0") << 10000LL << 0LL << -1LL << 10000LL;
        QTest::newRow("start only") << 10000LL << 3LL << -1LL << 7000LL;
        QTest::newRow("start and duration") << 10000LL << 3LL << 4LL << 4000LL;
        // 3 s into a 10 s input leaves 7 s, less than the 20 s asked for, so the remainder wins.
        QTest::newRow("duration past the end") << 10000LL << 3LL << 20LL << 7000LL;
        QTest::newRow("duration only") << 10000LL << -1LL << 4LL << 4000LL;
        // Zero does not mean an empty clip here: 10 s less the 2 s start gives 8000 ms.
        QTest::newRow("duration 0 runs to the end") << 10000LL << 2LL << 0LL << 8000LL;
        QTest::newRow("negative duration runs to the end") << 10000LL << 2LL << -3LL << 8000LL;
        QTest::newRow("start at the end") << 10000LL << 10LL << -1LL << 0LL;
        // The result stops at 0 instead of becoming -5000, and it stays distinct from -1, which
        // means unknown.
        QTest::newRow("start past the end") << 10000LL << 15LL << 5LL << 0LL;
        QTest::newRow("start below -1 is the beginning") << 10000LL << -7LL << -1LL << 10000LL;
        // The start is in seconds but the subtraction is in milliseconds: 5010 - 5000 leaves 10.
        // Rounding the input to seconds would lose it.
        QTest::newRow("fractional input") << 5010LL << 5LL << -1LL << 10LL;
        QTest::newRow("unknown input") << -1LL << -1LL << -1LL << -1LL;
        QTest::newRow("unknown input, start only") << -1LL << 4LL << -1LL << -1LL;
        // The start is not subtracted from the duration: 5 s from second 2 is still 5000 ms of
        // output.
        QTest::newRow("unknown input, duration") << -1LL << 2LL << 5LL << 5000LL;
    }

    void expectedDuration()
    {
        QFETCH(qint64, inputMs);
        QFETCH(qint64, startSec);
        QFETCH(qint64, durationSec);
        QFETCH(qint64, expected);
        QCOMPARE(ProgressParser::ExpectedDurationMs(inputMs, startSec, durationSec), expected);
    }

    // Accepted are an optional minus, hours, minutes and seconds, and a fraction if a dot with
    // digits follows. Text after a complete clock is ignored, which lets a caller pass the rest of
    // a line.
    void clock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("plain") << "00:00:05.00" << true << 5000LL;
        // The sign applies to the whole value although the hours are zero: 0.07 s gives -70, so it
        // cannot be taken from the number of hours.
        QTest::newRow("negative") << "-00:00:00.07" << true << -70LL;
        // 1 h 2 min 3 s is 3723 s, and the three decimals add 456 ms.
        QTest::newRow("three decimals") << "01:02:03.456" << true << 3723456LL;
        // The digits are a decimal fraction, not a count of hundredths: ".5" is 500 ms.
        QTest::newRow("one decimal") << "00:00:01.5" << true << 1500LL;
        QTest::newRow("no decimals") << "00:00:01" << true << 1000LL;
        QTest::newRow("many hours") << "100:00:00.00" << true << 360000000LL;
        QTest::newRow("followed by a comma") << "00:00:05.00, start: 0.000000" << true << 5000LL;
        QTest::newRow("N/A") << "N/A" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("two fields") << "01:02" << false << 0LL;
        // Seconds without a dot are fine, but a dot promises digits, so the whole clock is refused
        // rather than read as 1 s.
        QTest::newRow("dot without digits") << "00:00:01." << false << 0LL;
        QTest::newRow("letters") << "00:0x:01.00" << false << 0LL;
        QTest::newRow("letter after the hundredths") << "00:00:05.25x" << true << 5250LL;
        // A fraction starts with a dot only. The clock is complete after the seconds, and the rest
        // counts as following text.
        QTest::newRow("colon for the dot") << "00:00:05:25" << true << 5000LL;
        QTest::newRow("one-digit hour") << "1:00:00.50" << true << 3600500LL;
        // One digit before the blank is enough: ".2" gives 200 ms.
        QTest::newRow("hundredths cut short") << "00:00:05.2 " << true << 5200LL;
        QTest::newRow("blank in the hours") << " 0:00:05.25" << false << 0LL;
    }

    void clock()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, ms);
        // Starts as the opposite of what is expected, so the check fails if ParseClock leaves the
        // flag untouched, on success as well as on failure.
        bool parsed = !ok;
        const qint64 value = ProgressParser::ParseClock(text, &parsed);
        QCOMPARE(parsed, ok);
        // For text that is refused the returned number is not checked, so callers have to go by
        // the flag.
        if (ok)
            QCOMPARE(value, ms);
    }

    // The expected values follow wall time x (total - done) / done, with a total of 10000 ms. In
    // the first row 2000 ms took 1000 ms, so the other 8000 ms should take 4000.
    void remaining_data()
    {
        QTest::addColumn<QString>("progress");
        QTest::addColumn<qint64>("wallMs");
        QTest::addColumn<qint64>("remainingMs");
        // Input of 10 s, the whole of it expected.
        QTest::newRow("a fifth done in 1 s") << "size=  1kB time=00:00:02.00 bitrate=1kbits/s\r" << 1000LL << 4000LL;
        QTest::newRow("half done in 3 s") << "size=  1kB time=00:00:05.00 bitrate=1kbits/s\r" << 3000LL << 3000LL;
        QTest::newRow("at the end") << "size=  1kB time=00:00:10.00 bitrate=1kbits/s\r" << 4000LL << 0LL;
        // 400 ms past the expected end gives 0, not a negative remainder.
        QTest::newRow("past the end") << "size=  1kB time=00:00:10.40 bitrate=1kbits/s\r" << 4000LL << 0LL;
        // Half of the input is done, but 999 ms of wall time is too short for an estimate; the
        // first row shows that 1000 ms is enough.
        QTest::newRow("too early") << "size=  1kB time=00:00:05.00 bitrate=1kbits/s\r" << 999LL << -1LL;
        // 90 of 10000 ms is 0.9%, too little to project from, however long the run has taken.
        QTest::newRow("below 1%") << "size=  1kB time=00:00:00.09 bitrate=1kbits/s\r" << 5000LL << -1LL;
        // The smallest share that gives an estimate: 100 ms took 5000 ms, so the other 9900 ms
        // need 99 times that, 495000.
        QTest::newRow("at 1%") << "size=  1kB time=00:00:00.10 bitrate=1kbits/s\r" << 5000LL << 495000LL;
        QTest::newRow("negative time") << "size=  1kB time=-00:00:00.50 bitrate=1kbits/s\r" << 5000LL << -1LL;
        QTest::newRow("no time yet") << "size=  0kB time=N/A bitrate=N/A\r" << 5000LL << -1LL;
    }

    void remaining()
    {
        QFETCH(QString, progress);
        QFETCH(qint64, wallMs);
        QFETCH(qint64, remainingMs);
        // No clip window is set, so a new parser must take the whole input as its total.
        ProgressParser parser;
        // A bare duration line, without an "Input" line before it, is enough to set the total.
        parser.Feed(u"  Duration: 00:00:10.00, start: 0.000000, bitrate: 116 kb/s\n"_qs);
        parser.Feed(progress);
        QCOMPARE(parser.RemainingMs(wallMs), remainingMs);
        parser.End(false);
        // Once the run has ended there is nothing left to estimate, whatever the last line said.
        QCOMPARE(parser.RemainingMs(wallMs), ProgressParser::Unknown);
    }

    void remainingText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "0:00 left";
        // 41.001 s becomes 42, so a part of a second counts as a whole one and "0:00" is not shown
        // while time remains.
        QTest::newRow("rounded up") << 41001LL << "0:42 left";
        QTest::newRow("minutes") << 600000LL << "10:00 left";
        // 3723 s is 1 h 2 min 3 s. The hours appear only when there are some, and the minutes then
        // take two digits.
        QTest::newRow("hours") << 3723000LL << "1:02:03 left";
    }

    void remainingText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ProgressParser::FormatRemaining(ms), text);
    }

    // The forms of a progress line: which "time=" counts, and whether it is the last.
    void progressLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<bool>("last");
        QTest::newRow("5.x") << "frame=   25 fps=0.0 q=2.0 size=     103kB time=00:00:01.00 bitrate= 843.1kbits/s speed=2x"
                             << true << 1000LL << false;
        // The size need not be a number; the key alone is what opens the way to the time after it.
        QTest::newRow("audio only") << "size=N/A time=00:00:02.50 bitrate=N/A speed=1x" << true << 2500LL << false;
        QTest::newRow("the last") << "frame=   50 fps=0.0 q=-1.0 Lsize=      26kB time=00:00:04.00 bitrate=1kbits/s"
                                  << true << 4000LL << true;
        // The 9 s stands ahead of "size=" and is passed over; the 3 s after it is the one read.
        QTest::newRow("a time before the size does not count")
            << "frame= 1 time=00:00:09.00 size= 1kB time=00:00:03.00" << true << 3000LL << false;
        QTest::newRow("only whole words") << "frame= 1 size= 1kB xtime=00:00:05.00 time=00:00:06.00" << true << 6000LL
                                          << false;
        // With no size in the line at all, the time counts after all. Compare the row below where
        // a size follows the time and nothing is read.
        QTest::newRow("no size") << "frame= 1 fps=0 time=00:00:07.00 bitrate=1kbits/s" << true << 7000LL << false;
        QTest::newRow("tabs are not line ends") << "frame=\t1\tsize=\t1kB time=00:00:08.00\tbitrate=1" << true
                                                << 8000LL << false;
        QTest::newRow("N/A") << "frame= 1 size= 1kB time=N/A bitrate=N/A" << false << 0LL << false;
        QTest::newRow("no time after the size") << "frame= 1 time=00:00:09.00 size= 1kB" << false << 0LL << false;
        QTest::newRow("ends in size=") << "size=" << false << 0LL << false;
        // "sizes" merely begins like a key, so the line is no progress line and its time is
        // ignored.
        QTest::newRow("not a progress line") << "sizes time=00:00:01.00" << false << 0LL << false;
        QTest::newRow("blanks before frame=") << "  frame= 1 size= 1kB time=00:00:02.00 bitrate=1" << true << 2000LL
                                              << false;
        QTest::newRow("blanks and a tab after") << "frame= 1 size= 1kB time=00:00:03.00\t  " << true << 3000LL
                                                << false;
        QTest::newRow("frame= and nothing else") << "frame=" << false << 0LL << false;
        // Here "time=" is glued to "frame=" and is not a word of its own, so it gives no time.
        QTest::newRow("time= as the first key after frame=") << "frame=time=00:00:01.00 size= 1kB" << false << 0LL
                                                             << false;
    }

    void progressLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, hasTime);
        QFETCH(qint64, timeMs);
        QFETCH(bool, last);
        // The three line ends must be equivalent: the carriage return of ffmpeg's updates, its
        // widened form, and the line feed of the last report.
        for (const QString& end : {QStringLiteral("\r"), QStringLiteral("\r\n"), QStringLiteral("\n")}) {
            ProgressParser parser;
            parser.Feed(line + end);
            QCOMPARE(parser.HasTime(), hasTime);
            if (hasTime)
                QCOMPARE(parser.TimeMs(), timeMs);
            // Read without calling End(): this tells whether a line with "Lsize=" went by, not
            // whether the run succeeded.
            QCOMPARE(parser.FinalReportSeen(), last);
        }
    }

    // Several progress lines in one chunk: the last time that was read counts, wherever
    // the chunk ends, and the last report is seen wherever it stands among them.
    void severalLinesInOneChunk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<bool>("last");
        const QString t1 = "frame= 1 size= 1kB time=00:00:01.00 bitrate=1\r";
        const QString t2 = "frame= 2 size= 2kB time=00:00:02.00 bitrate=1\r";
        const QString na = "frame= 3 size= 3kB time=N/A bitrate=N/A\r";
        const QString lsize = "frame= 4 Lsize= 4kB time=00:00:04.00 bitrate=1\n";
        const QString lsizeNa = "frame= 4 Lsize= 4kB time=N/A bitrate=1\n";
        QTest::newRow("two times") << t1 + t2 << true << 2000LL << false;
        QTest::newRow("N/A after a time") << t1 + t2 + na << true << 2000LL << false;
        QTest::newRow("only N/A") << na + na << false << 0LL << false;
        // The two results are kept apart: the time follows the latest line, even back from 4 s to
        // 1 s, while the mark of the last report stays set once seen.
        QTest::newRow("the last report, then a time") << lsize + t1 << true << 1000LL << true;
        QTest::newRow("a time, then the last report") << t1 + lsize << true << 4000LL << true;
        // A last report with "N/A" sets the mark but leaves the earlier 2 s in place.
        QTest::newRow("a time, then the last report without one") << t2 + lsizeNa << true << 2000LL << true;
        QTest::newRow("between other lines") << t1 + "[mp4 @ 0x1] some note\n" + t2 + "Stream mapping:\n" << true
                                             << 2000LL << false;
        QTest::newRow("an audio line") << t1 + "size=  5kB time=00:00:05.00 bitrate=1\r" << true << 5000LL << false;
        // Without its line end the second line may still be cut inside a number, so the time stays
        // at 1 s.
        QTest::newRow("a time in an unfinished line does not count yet")
            << t1 + "frame= 9 size= 9kB time=00:00:09.00" << true << 1000LL << false;
    }

    void severalLinesInOneChunk()
    {
        QFETCH(QString, text);
        QFETCH(bool, hasTime);
        QFETCH(qint64, timeMs);
        QFETCH(bool, last);
        ProgressParser parser;
        parser.Feed(text);
        QCOMPARE(parser.HasTime(), hasTime);
        if (hasTime)
            QCOMPARE(parser.TimeMs(), timeMs);
        QCOMPARE(parser.FinalReportSeen(), last);
        // Fed again in two halves at every place, what is known after the whole is the same.
        for (qsizetype k = 1; k < text.size(); ++k) {
            ProgressParser split;
            split.Feed(QStringView(text).first(k));
            split.Feed(QStringView(text).sliced(k));
            QCOMPARE(split.HasTime(), hasTime);
            if (hasTime)
                QCOMPARE(split.TimeMs(), timeMs);
            QCOMPARE(split.FinalReportSeen(), last);
        }
    }

    // A line far longer than any of ffmpeg's is dropped without losing the next one.
    void overlongLineIsDropped()
    {
        ProgressParser parser;
        parser.Feed(u"  Duration: 00:00:10.00, start: 0.000000, bitrate: 116 kb/s\n"_qs);
        // About a million characters (1 << 20); the loop feeds it eight times, so a single line of
        // 8388608 characters builds up without a line end.
        const QString junk(1 << 20, u'x');
        for (int i = 0; i < 8; ++i)
            parser.Feed(junk);
        // The part up to the carriage return still belongs to the overlong line, so its 9 s must
        // be dropped with it. The line that starts right after must be read normally, giving 4 s.
        parser.Feed(u" time=00:00:09.00\rsize=  1kB time=00:00:04.00 bitrate=1kbits/s\r"_qs);
        QVERIFY(parser.HasTime());
        QCOMPARE(parser.TimeMs(), 4000LL);
    }
};

// Creates no application object, which is enough because the tests use neither an event loop nor a
// window. The generated file included below is needed because the class with Q_OBJECT is defined
// in a source file, not in a header.
QTEST_APPLESS_MAIN(TestProgressParser)
#include "tst_progress_parser.moc"
