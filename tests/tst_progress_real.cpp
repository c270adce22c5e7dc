// The progress parser on what the ffmpeg under test really prints for the
// converter's command lines: 5.1's "kB" reports and 7's "KiB" ones with their
// "[out#0/... @ 0x...]" summary, finished runs and every way of not finishing.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "ConverterCommand.h"
#include "Media.h"
#include "ProgressParser.h"
#include "TestPaths.h"

namespace {

// As the converter hands it on: chunks of at most 256 characters, "\r" widened.
ProgressParser Parsed(const QString& printed, qint64 startSec, qint64 durationSec)
{
    ProgressParser parser;
    parser.SetClipWindow(startSec, durationSec);
    parser.Reset();
    for (qsizetype at = 0; at < printed.size(); at += 256)
        parser.Feed(printed.mid(at, 256).replace(u"\r"_qs, u"\r\n"_qs));
    parser.End(false);
    return parser;
}

} // namespace

class TestProgressReal : public QObject {
    Q_OBJECT

    QString m_ffmpeg;
    int m_major = -1;
    QTemporaryDir m_dir;
    QString m_clip;

private slots:
    void initTestCase()
    {
        m_ffmpeg = TestPaths::Ffmpeg();
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        m_major = Media::MajorVersionUnderTest();
        QVERIFY(m_major > 0);
        m_clip = Media::MakeClip(m_dir.path(), "in.mp4", 4);
        QVERIFY(!m_clip.isEmpty());
    }

    void runs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");     // in the temporary folder
        QTest::addColumn<QStringList>("formats"); // video and audio format boxes
        QTest::addColumn<int>("start");          // -1: none
        QTest::addColumn<int>("duration");       // -1: none
        QTest::addColumn<bool>("finished");
        QTest::addColumn<qint64>("timeMs");      // the last time ffmpeg reported; -1: none

        QTest::newRow("conversion") << 0 << "whole.avi" << QStringList{"mpeg4", "mp2"} << -1 << -1 << true << 4000LL;
        QTest::newRow("conversion of a window") << 0 << "window.mkv" << QStringList{"libx264", "aac"} << 1 << 2 << true
                                                << 2000LL;
        QTest::newRow("sub-clip copy") << 2 << "copy.mp4" << QStringList{} << 2 << -1 << true << 2000LL;
        QTest::newRow("audio only, no Lsize on 7") << 0 << "sound.wav" << QStringList{"", "pcm_s16le"} << -1 << -1
                                                   << true << 4000LL;
        QTest::newRow("unknown encoder") << 0 << "never.avi" << QStringList{"nosuch", "mp2"} << -1 << -1 << false
                                         << -1LL;
        QTest::newRow("full disk") << 0 << "small disk/full.avi" << QStringList{"mpeg4", "mp2"} << -1 << -1 << false
                                   << 4000LL;
        QTest::newRow("copy onto an existing file") << 2 << "existing.mp4" << QStringList{} << -1 << -1 << false
                                                    << -1LL;
    }

    // Finished only when ffmpeg wrote its output whole, on either generation.
    void runs()
    {
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QStringList, formats);
        QFETCH(int, start);
        QFETCH(int, duration);
        QFETCH(bool, finished);
        QFETCH(qint64, timeMs);

        const QString out = m_dir.filePath(output);
        bool mounted = false;
        auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute("umount", {QFileInfo(out).path()});
        });
        if (output.startsWith("small disk/")) {
            QVERIFY(QDir().mkpath(QFileInfo(out).path()));
            mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", QFileInfo(out).path()}) == 0;
            if (!mounted)
                QSKIP("cannot mount a small tmpfs here");
        }
        if (output == "existing.mp4")
            QVERIFY(QFile::copy(m_clip, out));

        ConverterCommand::Options options;
        options.video[1] = formats.value(0);
        options.audio[3] = formats.value(1);
        options.start = start >= 0 ? QString::number(start) : QString("Full");
        options.duration = duration > 0 ? QString::number(duration) : QString("Full");
        int exitCode = -1;
        const QString printed = ConverterCommand::Run(m_ffmpeg, code, m_clip, out, options, &exitCode);
        const QString context = QString("exit %1:\n%2").arg(exitCode).arg(printed.right(2500));

        const ProgressParser parser = Parsed(printed, start, duration);
        QCOMPARE(parser.InputDurationMs(), 4000LL);
        QVERIFY2(parser.Finished() == finished, qPrintable(context));
        QVERIFY2(parser.Percent() == 100.0 ? finished : parser.Percent() < 100.0, qPrintable(context));
        if (timeMs < 0)
            QVERIFY2(!parser.HasTime(), qPrintable(context));
        else
            QVERIFY2(parser.HasTime() && qAbs(parser.TimeMs() - timeMs) <= 150, qPrintable(context));
        // A finished run is a run that exited 0; the reverse does not hold (5.1 exits 0
        // on a full disk, 7.1 after "Not overwriting").
        if (finished)
            QCOMPARE(exitCode, 0);
        // The generation's own form was what the parser read.
        if (finished && m_major >= 7)
            QVERIFY2(printed.contains("KiB") && printed.contains("[out#0/"), qPrintable(context));
        if (finished && m_major == 5)
            QVERIFY2(printed.contains("kB") && !printed.contains("[out#0/"), qPrintable(context));
    }
};

QTEST_MAIN(TestProgressReal)
#include "tst_progress_real.moc"
