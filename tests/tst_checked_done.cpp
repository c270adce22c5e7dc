// A run that ffmpeg ended well is looked at before it is told as done: through the
// main window and the queue, with the real ffmpeg behind a wrapper that cuts its
// output short (or drops a stream) and still exits 0.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "AppFixture.h"
#include "AppState.h"
#include "ClipFields.h"
#include "Converter.h"
#include "Media.h"
#include "MediaProbe.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueWindow.h"
#include "RecordingDesktop.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

namespace {

// An ffmpeg that passes `extra` just before the output's name (the last argument),
// with the ffprobe under test beside it, as the program looks for one there.
QString WriteWrapper(const QString& folder, const QString& extra)
{
    const QString path = QDir(folder).filePath("ffmpeg");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral("#!/bin/bash\n"
                                "args=(\"$@\"); n=${#args[@]}\n"
                                "out=\"${args[n-1]}\"; unset \"args[n-1]\"\n"
                                "exec '%1' \"${args[@]}\" %2 \"$out\"\n")
                     .arg(TestPaths::Ffmpeg(), extra)
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    QFile::link(TestPaths::Ffprobe(), QDir(folder).filePath("ffprobe"));
    return path;
}

qint64 Size(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

class TestCheckedDone : public QObject {
    Q_OBJECT

private:
    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;
    QTemporaryDir m_media;
    QString m_input;      // 10 s, a keyframe every second

    QueueWindow* Queue() const { return m_window->Queue(); }
    QueueRunner* Runner() const { return Queue()->Runner(); }
    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }

    // The converter: the wrapper adding `extra`, in a folder of its own (by that
    // name, else named after what it adds).
    void UseConverter(const QString& extra, const QString& name = QString())
    {
        const QString folder = m_media.filePath(name.isEmpty() ? QString::number(qHash(extra)) : name);
        QVERIFY(QDir().mkpath(folder));
        const QString wrapper = WriteWrapper(folder, extra);
        QVERIFY(!wrapper.isEmpty());
        AppState::ConverterPath() = wrapper;
    }

    void SetJob(const QString& output, const QString& start, const QString& duration)
    {
        m_window->SetFormValue(ClipFields::Input, m_input);
        m_window->SetFormValue(ClipFields::Output, output);
        m_window->SetFormValue(ClipFields::Start, start);
        m_window->SetFormValue(ClipFields::Duration, duration);
        // A fast encoder; the rest as ffmpeg picks it.
        m_window->SetFormValue(ClipFields::Start + 3, "libx264 -preset ultrafast");
    }

    void Click(const char* name)
    {
        QTest::mouseClick(m_window->findChild<QPushButton*>(name), Qt::LeftButton);
        AppFixture::AwaitRuns();
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        m_input = Media::MakeKeyframedClip(m_media.path(), "in.mp4", 10, 1, "160x120", "ultrafast");
        QVERIFY(!m_input.isEmpty());
    }

    void init()
    {
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        m_desktop.messages.clear();
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    // What the status line says at the end, by what the converter did to the output.
    void mainWindow_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("extra");     // what the wrapper adds before the output
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("shortfall"); // after "completed in  :N seconds, "; empty: whole

        QTest::newRow("whole conversion") << "CmdConvert" << "" << "-1" << "-1" << "";
        QTest::newRow("half the input") << "CmdConvert" << "-t 5" << "-1" << "-1"
                                        << "but the output lasts 0:05 of the 0:10 asked";
        QTest::newRow("half the window") << "CmdConvert" << "-t 3" << "2" << "6"
                                         << "but the output lasts 0:03 of the 0:06 asked";
        QTest::newRow("within the tolerance") << "CmdConvert" << "-t 9.2" << "-1" << "-1" << "";
        QTest::newRow("audio dropped") << "CmdConvert" << "-an" << "-1" << "-1" << "but the output holds no audio";
        QTest::newRow("whole copy") << "CmdCopy" << "" << "2" << "6" << "";
        QTest::newRow("half a copy") << "CmdCopy" << "-t 3" << "2" << "6"
                                     << "but the output lasts 0:03 of the 0:06 asked";
    }
    void mainWindow()
    {
        QFETCH(QString, button);
        QFETCH(QString, extra);
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(QString, shortfall);
        UseConverter(extra);
        const QString output = m_media.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".mkv");
        QFile::remove(output);
        SetJob(output, start, duration);
        Click(qPrintable(button));
        QVERIFY2(Size(output) > 0, qPrintable(m_window->StatusText()));
        const QString status = m_window->StatusText();
        const QRegularExpressionMatch done = QRegularExpression("^Clip conversion completed in  :(\\d+) seconds").match(status);
        QVERIFY2(done.hasMatch(), qPrintable(status));
        if (shortfall.isEmpty()) {
            // The sentence of a good run, unchanged, sizes and all.
            QCOMPARE(status, QStringLiteral("Clip conversion completed in  :%1 seconds, Clip Size: %2 bytes,\r\n"
                                            "Source Full Length: %3 bytes.")
                                 .arg(done.captured(1)).arg(Size(output)).arg(Size(m_input)));
        } else {
            QCOMPARE(status, QStringLiteral("Clip conversion completed in  :%1 seconds, ").arg(done.captured(1)) + shortfall);
        }
    }

    // Stop while ffprobe looks at the output ends the look at once: ffmpeg had ended
    // well, so the run is told as completed (unchecked), never as stopped.
    void stopDuringTheCheck()
    {
        UseConverter("-t 5", "slow-ffprobe");
        const QString output = m_media.filePath("stopped-check.mkv");
        QFile::remove(output);
        SetJob(output, "-1", "-1");
        // The input's streams are read first, by the ffprobe beside the converter; only
        // the output's look meets the slow one.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->Probe()->CachedStreams(m_input).has_value(), 60000);
        const QString folder = QFileInfo(AppState::ConverterPath()).absolutePath();
        const QString probing = QDir(folder).filePath("probing");
        const QString probed = QDir(folder).filePath("probed");
        QFile::remove(QDir(folder).filePath("ffprobe"));
        QFile slow(QDir(folder).filePath("ffprobe"));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 30\ntouch '%2'\nexec '%3' \"$@\"\n")
                       .arg(probing, probed, TestPaths::Ffprobe()).toUtf8());
        slow.close();
        slow.setPermissions(slow.permissions() | QFileDevice::ExeOwner);
        QTest::mouseClick(m_window->findChild<QPushButton*>("CmdConvert"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probing), 120000);
        QTest::mouseClick(m_window->findChild<QPushButton*>("CmdStopConvert"), Qt::LeftButton);
        AppFixture::AwaitRuns();
        QVERIFY(!QFileInfo::exists(probed));
        const QString status = m_window->StatusText();
        QVERIFY2(QRegularExpression("^Clip conversion completed in  :\\d+ seconds, Clip Size: \\d+ bytes,\r\n").match(status).hasMatch(),
                 qPrintable(status));
    }

    // The queue's row and counts tell a short job from a whole one.
    void queue_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole") << "" << false;
        QTest::newRow("half") << "-t 5" << true;
    }
    void queue()
    {
        QFETCH(QString, extra);
        QFETCH(bool, cut);
        UseConverter(extra);
        QTemporaryDir out;
        SetJob(out.filePath("x.mkv"), "-1", "-1");
        Queue()->AddFiles({m_input});
        Queue()->AddFiles({m_input});
        Runner()->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!Runner()->IsRunning(), 120000);
        const QueueModel* model = Queue()->Model();
        QCOMPARE(model->List().Jobs().size(), 2);
        for (const QueueJob& job : model->List().Jobs()) {
            QCOMPARE(job.state, QueueJob::State::Done);
            if (cut)
                QCOMPARE(job.StateSummary(), QStringLiteral("done, short: 0:05 of 0:10"));
            else
                QVERIFY2(QRegularExpression("^done, [0-9.]+ [KM]iB$").match(job.StateSummary()).hasMatch(),
                         qPrintable(job.StateSummary()));
        }
        const QString counts = cut ? QStringLiteral("Queue finished: 2 done (2 short), 0 failed")
                                   : QStringLiteral("Queue finished: 2 done, 0 failed");
        QCOMPARE(Queue()->StatusText(), counts + u'.');
        QCOMPARE(m_window->StatusText(), counts);
    }
};

QTEST_MAIN(TestCheckedDone)
#include "tst_checked_done.moc"
