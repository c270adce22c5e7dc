/*
 * Checks how MediaStreams turns ffprobe's JSON into streams, chapters, lengths and bit rates. Real
 * files go through ProbeWith, which runs ffprobe with the arguments MediaStreams itself supplies
 * and hands the output to FromJson. Hand-written JSON goes to FromJson directly, for shapes a real
 * file would hardly give. The two fixtures are made once in initTestCase and afterwards only read
 * or copied, while audioRates encodes files of its own into the same folder. RunProgram returns
 * the exit code of the finished program, so no test has to wait on an event loop.
 */
#include <QDir>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Media.h"
#include "MediaStreams.h"
#include "RunProgram.h"
#include "StreamFixtures.h"
#include "TestPaths.h"

using Kind = MediaStream::Kind;

class TestMediaStreams : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Six streams in this order: video, two audio, two subtitles, one attachment; also two
    // chapters.
    QString m_mkv;
    // One video, two audio and one mov_text subtitle stream, without chapters.
    QString m_mp4;

    // Gives nothing both when ffprobe fails and when its output cannot be read, so a failed check
    // on the result does not tell which it was. A name without a path is looked up in folder.
    static std::optional<MediaStreams> ProbeWith(const QString& path, const QString& folder = QString())
    {
        QString out;
        const int code = RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(path), &out, 120000,
                                    folder);
        if (code != 0)
            return std::nullopt;
        return MediaStreams::FromJson(out.toUtf8());
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        qInfo("ffmpeg %d", Media::MajorVersionUnderTest());
        m_mkv = StreamFixtures::MakeMkv(m_dir.path());
        m_mp4 = StreamFixtures::MakeMp4(m_dir.path());
        QVERIFY(!m_mkv.isEmpty());
        QVERIFY(!m_mp4.isEmpty());
    }

    void mkvStreams()
    {
        const std::optional<MediaStreams> media = ProbeWith(m_mkv);
        QVERIFY(media);
        // Checked first, because the loop and the lines after it index streams up to 5.
        QCOMPARE(media->streams.size(), 6);
        const QList<Kind> kinds{Kind::Video, Kind::Audio, Kind::Audio, Kind::Subtitle, Kind::Subtitle, Kind::Attachment};
        // One entry shorter than the other lists: the attachment's codec is left unchecked, and
        // the size test in the loop skips it.
        const QStringList codecs{"h264", "aac", "aac", "subrip", "ass"};
        const QStringList languages{"", "eng", "fra", "eng", "fra", ""};
        // The ç shows that text outside ASCII survives the way through the QString output and back
        // to UTF-8 in ProbeWith.
        const QStringList titles{"", "English stereo", QString::fromUtf8("Français"), "Plain", "Forced signs", ""};
        for (int i = 0; i < 6; ++i) {
            const MediaStream& s = media->streams[i];
            QCOMPARE(s.index, i);
            QCOMPARE(s.kind, kinds[i]);
            if (i < codecs.size())
                QCOMPARE(s.codec, codecs[i]);
            QCOMPARE(s.language, languages[i]);
            QCOMPARE(s.title, titles[i]);
            QVERIFY(!s.attachedPicture);
        }
        QVERIFY(media->streams[1].isDefault);
        QVERIFY(!media->streams[2].isDefault);
        QVERIFY(!media->streams[3].forced);
        QVERIFY(!media->streams[3].isDefault);
        QVERIFY(media->streams[4].forced);
        QVERIFY(media->streams[4].dispositions.contains("forced"));
        // The track's title says stereo, yet it has one channel: the count comes from the stream,
        // not from its tags.
        QCOMPARE(media->streams[1].channels, 1);
        QVERIFY(media->streams[3].IsTextSubtitle());
        QVERIFY(media->streams[4].IsTextSubtitle());
        QVERIFY(!media->streams[4].IsBitmapSubtitle());
        QCOMPARE(media->streams[5].fileName, QStringLiteral("notes.txt"));
        // Matroska keeps stream lengths only as tags.
        QVERIFY2(qAbs(media->streams[1].duration - 4.0) < 0.2, qPrintable(QString::number(media->streams[1].duration)));
        QVERIFY(qAbs(media->duration - 4.0) < 0.2);
        QCOMPARE(media->title, QStringLiteral("Stream fixture"));
        QCOMPARE(media->chapters.size(), 2);
        QCOMPARE(media->chapters[0].title, QStringLiteral("One"));
        QCOMPARE(media->chapters[1].title, QStringLiteral("Two"));
        QCOMPARE(media->chapters[1].start, 2.0);
        QCOMPARE(media->chapters[1].end, 4.0);
        QCOMPARE(media->Count(Kind::Audio), 2);
        // Stream 4 is the second subtitle after stream 3, and positions count from 0, so it gives
        // 1. Stream 1 is the first audio track and gives 0; index 9 belongs to no stream and gives
        // -1.
        QCOMPARE(media->PositionInKind(4), 1);
        QCOMPARE(media->PositionInKind(1), 0);
        QCOMPARE(media->PositionInKind(9), -1);
    }

    void mp4Streams()
    {
        const std::optional<MediaStreams> media = ProbeWith(m_mp4);
        QVERIFY(media);
        QCOMPARE(media->Count(Kind::Video), 1);
        QCOMPARE(media->Count(Kind::Audio), 2);
        QCOMPARE(media->Count(Kind::Subtitle), 1);
        // Points into media->streams, which stays unchanged until the end of the test. It is still
        // null if no subtitle was found, hence the check before its first use.
        const MediaStream* sub = nullptr;
        for (const MediaStream& s : media->streams) {
            if (s.kind == Kind::Subtitle)
                sub = &s;
        }
        QVERIFY(sub);
        QCOMPARE(sub->codec, QStringLiteral("mov_text"));
        QCOMPARE(sub->language, QStringLiteral("eng"));
        QVERIFY(sub->IsTextSubtitle());
        QCOMPARE(media->streams[2].language, QStringLiteral("fra"));
        // MP4 keeps lengths per stream.
        QVERIFY(qAbs(media->streams[0].duration - 4.0) < 0.2);
        QVERIFY(media->chapters.isEmpty());
    }

    // A name that ffprobe would take for an option or a protocol still names the file.
    void nameReadAsSomethingElse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("leading dash") << "-dash.mkv";
        QTest::newRow("protocol") << "file2:x.mkv";
        QTest::newRow("pipe") << "pipe:0";
    }

    void nameReadAsSomethingElse()
    {
        QFETCH(QString, name);
        QVERIFY(QFile::copy(m_mkv, m_dir.filePath(name)));
        // The bare name is passed with the folder set apart, because a full path would hide the
        // leading dash or the protocol-like start that is being tested. No row's name may repeat,
        // as the copies stay in the folder and QFile::copy does not overwrite.
        const std::optional<MediaStreams> media = ProbeWith(name, m_dir.path());
        QVERIFY(media);
        QCOMPARE(media->streams.size(), 6);
    }

    // ffprobe's own messages on a joined output around its JSON.
    void joinedMessages()
    {
        QString out;
        QCOMPARE(RunProgram(TestPaths::Program("ffprobe"), MediaStreams::ProbeArguments(m_mp4), &out), 0);
        const QByteArray json = out.toUtf8();
        // Cutting from the first bracket to the last brace would not do. The first text opens with
        // a [ that is not JSON, the second has a {braced} word after the JSON, and the third ends
        // in a stray }.
        for (const QByteArray& text :
             {QByteArray("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5581] stream 0, timescale not set\n") + json,
              json + "\n[aac @ 0x1] a {braced} note\n", "note one\nnote two\n" + json + "[x] }\n"}) {
            const std::optional<MediaStreams> media = MediaStreams::FromJson(text);
            QVERIFY2(media, text.left(80).constData());
            QCOMPARE(media->Count(Kind::Audio), 2);
        }
    }

    // The duration column is the first stream's, with -1 for unknown; the container's is -1 in
    // every row that is read. Where read is false or there are no streams, the remaining columns
    // are fillers that tolerant never looks at.
    void tolerant_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("duration");
        // A stream that says nothing about itself still counts: it becomes Data with index 0 and
        // an unknown length.
        QTest::newRow("empty stream") << QByteArray("{\"streams\":[{}]}") << true << 1 << int(Kind::Data) << 0 << -1.0;
        QTest::newRow("no streams") << QByteArray("{\"streams\":[]}") << true << 0 << 0 << 0 << -1.0;
        // ffprobe writes many numbers as strings, so "7" and "12.5" have to be read as 7 and 12.5.
        QTest::newRow("numbers as text")
            << QByteArray("{\"streams\":[{\"index\":\"7\",\"codec_type\":\"audio\",\"channels\":\"6\",\"duration\":\"12.5\"}]}")
            << true << 1 << int(Kind::Audio) << 7 << 12.5;
        // A tag that is no time leaves the length unknown and does not spoil the stream.
        QTest::newRow("bad duration tag")
            << QByteArray("{\"streams\":[{\"codec_type\":\"video\",\"tags\":{\"DURATION\":\"soon\"}}]}") << true << 1
            << int(Kind::Video) << 0 << -1.0;
        QTest::newRow("unknown type")
            << QByteArray("{\"streams\":[{\"index\":2,\"codec_type\":\"unknown\"}],\"format\":{}}") << true << 1
            << int(Kind::Data) << 2 << -1.0;
        // A member of the wrong JSON type is treated as if it were absent, and the rest is still
        // read.
        QTest::newRow("wrong shapes")
            << QByteArray("{\"streams\":[{\"index\":[],\"tags\":5,\"disposition\":\"x\"}],\"chapters\":{},\"format\":[]}")
            << true << 1 << int(Kind::Data) << 0 << -1.0;
        // Without a streams list the whole answer is refused, even with a usable format part,
        // whereas an empty list above is a valid answer with no streams.
        QTest::newRow("no list of streams") << QByteArray("{\"format\":{\"duration\":\"3\"}}") << false << 0 << 0 << 0 << -1.0;
        QTest::newRow("not json") << QByteArray("ffprobe: No such file or directory\n") << false << 0 << 0 << 0 << -1.0;
        QTest::newRow("cut short") << QByteArray("{\n    \"streams\": [\n        {\n") << false << 0 << 0 << 0 << -1.0;
        QTest::newRow("nothing") << QByteArray() << false << 0 << 0 << 0 << -1.0;
    }

    void tolerant()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        const std::optional<MediaStreams> media = MediaStreams::FromJson(json);
        // Both outcomes are compared here; the return below then keeps an empty optional from
        // being dereferenced.
        QCOMPARE(bool(media), read);
        if (!read)
            return;
        QFETCH(int, streams);
        QCOMPARE(media->streams.size(), streams);
        QVERIFY(media->chapters.isEmpty());
        QCOMPARE(media->duration, -1.0);
        // Without a stream there is no streams[0] to look at.
        if (streams == 0)
            return;
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(double, duration);
        const MediaStream& s = media->streams[0];
        QCOMPARE(int(s.kind), kind);
        QCOMPARE(s.index, index);
        QCOMPARE(s.duration, duration);
        QVERIFY(!s.isDefault);
        QVERIFY(!s.IsTextSubtitle());
    }

    void subtitleKinds_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("bitmap");
        QTest::newRow("srt") << "subrip" << true << false;
        QTest::newRow("ass") << "ass" << true << false;
        QTest::newRow("mov_text") << "mov_text" << true << false;
        QTest::newRow("webvtt") << "webvtt" << true << false;
        QTest::newRow("dvd") << "dvd_subtitle" << false << true;
        QTest::newRow("pgs") << "hdmv_pgs_subtitle" << false << true;
        QTest::newRow("dvb") << "dvb_subtitle" << false << true;
        // A codec on neither list is neither text nor bitmap, so one answer must not be taken as
        // the opposite of the other.
        QTest::newRow("unknown") << "eia_608" << false << false;
    }

    void subtitleKinds()
    {
        QFETCH(QString, codec);
        QFETCH(bool, text);
        QFETCH(bool, bitmap);
        // The codec name is pasted in unescaped, so a row must not hold quotes or backslashes.
        const QByteArray json = "{\"streams\":[{\"codec_type\":\"subtitle\",\"codec_name\":\"" + codec.toUtf8() + "\"}]}";
        const std::optional<MediaStreams> media = MediaStreams::FromJson(json);
        QVERIFY(media);
        QCOMPARE(media->streams[0].IsTextSubtitle(), text);
        QCOMPARE(media->streams[0].IsBitmapSubtitle(), bitmap);
    }

    // Each audio track's rate as the probe reads it: the stream's own, the tag that
    // Matroska writers keep, or the container's less the rest; unknown stays unknown.
    void audioRates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");   // after the three lavfi inputs
        QTest::addColumn<QList<double>>("rates");   // per audio track, bit/s; -1 unknown
        QTest::addColumn<double>("tolerance");
        // Input 0 is the picture, inputs 1 and 2 the two tones, so the tracks come out in that
        // order with 64 and 160 kbit/s as their targets.
        const QStringList twoTracks{"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset",
                                    "ultrafast", "-c:a", "aac", "-b:a:0", "64k", "-b:a:1", "160k"};
        QTest::newRow("mp4, rates of the streams") << "two.mp4" << twoTracks << QList<double>{64000, 160000} << 0.15;
        // Tags are read as written, so the tolerance is 0. The second track shows that a language
        // suffix, as in BPS-eng, is accepted too.
        QTest::newRow("mkv, BPS tags")
            << "tagged.mkv"
            << (twoTracks + QStringList{"-metadata:s:a:0", "BPS=64000", "-metadata:s:a:1", "BPS-eng=160000"})
            << QList<double>{64000, 160000} << 0.0;
        // Two tracks without a rate share what the container leaves over, which cannot be split
        // between them, so both stay unknown.
        QTest::newRow("mkv, no rates anywhere") << "bare.mkv" << twoTracks << QList<double>{-1, -1} << 0.0;
        // With a single stream the container's rate is the track's own, give or take the
        // container's overhead: 15 % of 96000 allows 81600 to 110400.
        QTest::newRow("mka, the container's rate")
            << "one.mka" << QStringList{"-map", "1:a", "-c:a", "aac", "-b:a", "96k"} << QList<double>{96000} << 0.15;
    }

    void audioRates()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(QList<double>, rates);
        QFETCH(double, tolerance);
        const QString path = QDir(m_dir.path()).filePath(name);
        QString out;
        const QStringList inputs{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                 "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=4"};
        // The options follow the inputs and come before the output path, which is where ffmpeg
        // expects options for the output.
        QCOMPARE(RunProgram(TestPaths::Ffmpeg(), inputs + options + QStringList{path}, &out, 120000), 0);
        const std::optional<MediaStreams> media = ProbeWith(path);
        QVERIFY(media);
        QList<double> seen;
        for (const MediaStream& s : media->streams) {
            if (s.kind == Kind::Audio)
                seen << s.bitRate;
        }
        // Equal sizes are needed before seen is indexed by the positions of rates.
        QCOMPARE(seen.size(), rates.size());
        for (qsizetype i = 0; i < rates.size(); ++i) {
            // An unknown rate is checked by its sign, since a relative tolerance means nothing for
            // -1.
            if (rates[i] < 0)
                QVERIFY2(seen[i] < 0, qPrintable(QString::number(seen[i])));
            else
                QVERIFY2(std::abs(seen[i] - rates[i]) <= rates[i] * tolerance,
                         qPrintable(QStringLiteral("track %1: %2").arg(i).arg(seen[i])));
        }
    }

};

// These tests need no window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestMediaStreams)
#include "tst_media_streams.moc"
