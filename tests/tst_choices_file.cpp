// The shipped choice lists: written as the store writes, and every choice one that the
// installed ffmpeg takes, checked by asking it and by short real encodes.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "Media.h"
#include "RunProgram.h"
#include "ModCommonRoutine.h"
#include "NameValueCollection.h"
#include "TestPaths.h"

namespace {

// The order counts here: writtenAsTheStoreWrites compares this list with the keys as parsed, so a
// key moved or added in the shipped file must be moved or added here too.
const QStringList kKeys{"VideoQuality", "VideoFormat", "Aspectratio", "AudioQuality", "Frequency", "AudioFormat"};

QString ShippedPath() { return TestPaths::SourceDir() + "/data/FFMPEGSettings.ini"; }

// Loads the shipped file afresh on every call. A file that cannot be loaded gives an empty list,
// which listsHoldDistinctNonEmptyChoices turns into a failure through its minimum of five choices.
QStringList Choices(const QString& key)
{
    NameValueCollection store;
    store.setFileName(ShippedPath());
    if (!store.LoadContents())
        return {};
    return store.Item(key).split("||");
}

// Encoder names of one kind ('V' video, 'A' audio) from `ffmpeg -encoders`.
QSet<QString> Encoders(QChar kind)
{
    QString out;
    RunProgram(TestPaths::Program("ffmpeg"), {"-hide_banner", "-encoders"}, &out);
    QSet<QString> names;
    // The legend above the dashed rule has lines such as "V..... = Video", whose first column also
    // has six characters and starts with the kind. Without this flag "=" would be taken for an
    // encoder name.
    bool inList = false;
    for (const QString& line : out.split('\n')) {
        if (line.trimmed().startsWith("------")) {
            inList = true;
            continue;
        }
        // Runs of padding blanks become one, so a line like " V....D mpeg4  MPEG-4 part 2" gives
        // "V....D" as column 0 and "mpeg4" as column 1.
        const QStringList cols = line.simplified().split(' ');
        if (inList && cols.size() >= 2 && cols[0].size() == 6 && cols[0][0] == kind)
            names.insert(cols[1]);
    }
    return names;
}

// The ratio a text of "-aspect" stands for: "W:H" or a decimal number.
double RatioOf(const QString& text)
{
    // "4:3" gives 1.3333 by division, while "1.7777" has one part and is read as it stands. Text
    // that is no number gives 0, which the checks in aspectRatio reject.
    const QStringList parts = text.split(':');
    if (parts.size() == 2)
        return parts[0].toDouble() / parts[1].toDouble();
    return text.toDouble();
}

// One ffmpeg or ffprobe run; many run side by side so the whole check stays short.
struct Job {
    QString program;
    QStringList arguments;
    // Stays -1 until a run has ended, so a job looked up under an unknown name counts as failed
    // too.
    int code = -1;
    QString output;
};

// Keeps up to `parallel` processes going and fills in code and output of each job in place. The
// list keeps its order, which lets the callers match results with a second list of names by index.
void RunAll(QList<Job>& jobs, int parallel)
{
    struct Running {
        QProcess* process;
        int job;
    };
    QList<Running> running;
    int next = 0;
    while (next < jobs.size() || !running.isEmpty()) {
        while (running.size() < parallel && next < jobs.size()) {
            auto* process = new QProcess;
            // ffmpeg reports on standard error; merging the channels puts those words into
            // Job::output, where Encoded takes its failure text from.
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setStandardInputFile(QProcess::nullDevice());
            process->start(jobs[next].program, jobs[next].arguments);
            running.append({process, next++});
        }
        // Waits for the oldest process first. A later one that ends sooner keeps its slot until
        // its turn comes, which costs a little time but needs no signals or event loop.
        const Running first = running.takeFirst();
        // The limit is two minutes for a run. The second wait, after the kill, lets the process
        // really end before its exit status is read and the object deleted.
        if (!first.process->waitForFinished(120000))
            first.process->kill();
        first.process->waitForFinished();
        Job& job = jobs[first.job];
        // A crashed or killed process has no meaningful exit code, so it is recorded as -1 and
        // cannot pass for a success.
        job.code = first.process->exitStatus() == QProcess::NormalExit ? first.process->exitCode() : -1;
        job.output = QString::fromUtf8(first.process->readAll());
        delete first.process;
    }
}

// Makes one row for each choice, tagged with the choice itself, so a failure names the value from
// the file. The column has to exist before the first row is added.
void AddRows(const QString& key)
{
    QTest::addColumn<QString>("choice");
    for (const QString& choice : Choices(key))
        QTest::newRow(qPrintable(choice)) << choice;
}

} // namespace

class TestChoicesFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void writtenAsTheStoreWrites();
    void copiedBesideTheProgram();
    void listsHoldDistinctNonEmptyChoices_data();
    void listsHoldDistinctNonEmptyChoices();
    void codecNamesAreEncoders_data();
    void codecNamesAreEncoders();

    void videoFormatEncodes_data() { AddRows("VideoFormat"); }
    void videoFormatEncodes();
    void audioFormatEncodes_data() { AddRows("AudioFormat"); }
    void audioFormatEncodes();
    void frameSize_data() { AddRows("VideoQuality"); }
    void frameSize();
    void aspectRatio_data() { AddRows("Aspectratio"); }
    void aspectRatio();
    void bitRate_data() { AddRows("AudioQuality"); }
    void bitRate();
    void sampleRate_data() { AddRows("Frequency"); }
    void sampleRate();

private:
    // Encodes every choice (and reads back what was written) once, side by side.
    void RunEncodes();
    // Names the file by the position of the choice, since texts such as "640*480" or "16:9" are
    // poor file names. The third aspect ratio goes to "Aspectratio-2". Encoding and probing both
    // call this and so agree on the path.
    QString OutputOf(const QString& key, const QString& choice) const
    {
        return m_dir.filePath(QString("%1-%2").arg(key).arg(Choices(key).indexOf(choice)));
    }
    // The encode of a choice; fails the row with ffmpeg's last words when it failed.
    bool Encoded(const QString& key, const QString& choice, QString* message) const;
    // The trimming takes off the line end that ffprobe prints, so the text can be compared
    // directly. A choice that was not probed gives an empty string.
    QString Probed(const QString& key, const QString& choice) const
    {
        return m_probes.value(key + ":" + choice).output.trimmed();
    }

    // Must outlive the probes, which read the files the encodes left in it; the directory is
    // removed with the test object.
    QTemporaryDir m_dir;
    // Both tables are keyed "key:choice", for example "Frequency:44100". RunEncodes fills them
    // once and the row tests just look their result up.
    QHash<QString, Job> m_encodes;
    QHash<QString, Job> m_probes;
};

// Qt Test runs this before the row tests, and a failure here stops them, so they can count on
// finished encodes. The programs are checked first because RunEncodes would otherwise start
// nothing useful.
void TestChoicesFile::initTestCase()
{
    QVERIFY2(!TestPaths::Program("ffmpeg").isEmpty(), "ffmpeg is needed on PATH");
    QVERIFY2(!TestPaths::Program("ffprobe").isEmpty(), "ffprobe is needed on PATH");
    QVERIFY(m_dir.isValid());
    RunEncodes();
}

void TestChoicesFile::RunEncodes()
{
    const QString ffmpeg = TestPaths::Program("ffmpeg");
    // The input comes from ffmpeg's own lavfi generators, so no media files are needed. "-nostdin"
    // and "-y" keep a run from waiting for an answer.
    const QStringList head{"-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i"};
    // The picture source has no end of its own, so each video encode needs "-frames:v 1" to stop.
    // The tone ends by itself after 0.3 seconds.
    const QString picture = "testsrc=size=320x240:rate=25";
    const QString tone = "sine=frequency=440:sample_rate=44100:duration=0.3";

    QList<Job> encodes;
    QStringList names;
    // Appends to both lists together; names[i] must belong to encodes[i] when the results are
    // stored below.
    auto add = [&](const QString& key, const QString& choice, const QStringList& arguments) {
        encodes.append(Job{ffmpeg, arguments, -1, {}});
        names.append(key + ":" + choice);
    };
    for (const QString& c : Choices("VideoFormat")) // a frame rate of the row's fixed list that all take (MPEG-1/2 refuse 15)
        add("VideoFormat", c, head + QStringList{picture, "-frames:v", "1", "-s", "640*480", "-vcodec", c, "-r", "25",
                                                 "-aspect", "1.3333", "-f", "null", "-"});
    // The codec and bit rate encodes go to the null muxer: for them the exit code is the whole
    // result, and no file is read back.
    for (const QString& c : Choices("AudioFormat"))
        add("AudioFormat", c, head + QStringList{tone, "-ab", "128k", "-ar", "48000", "-ac", "2", "-acodec", c, "-f", "null", "-"});
    // The codec is held at mpeg4 so that just the frame size varies, and the result goes to a real
    // file for ffprobe to measure.
    for (const QString& c : Choices("VideoQuality"))
        add("VideoQuality", c, head + QStringList{picture, "-frames:v", "1", "-s", c, "-vcodec", "mpeg4", "-f", "matroska",
                                                  OutputOf("VideoQuality", c)});
    for (const QString& c : Choices("Aspectratio"))
        add("Aspectratio", c, head + QStringList{picture, "-frames:v", "1", "-s", "640*480", "-vcodec", "mpeg4", "-aspect", c,
                                                 "-f", "matroska", OutputOf("Aspectratio", c)});
    // The choices are bare numbers and the unit is added here: "128" becomes "128k".
    for (const QString& c : Choices("AudioQuality"))
        add("AudioQuality", c, head + QStringList{tone, "-ab", c + "k", "-ar", "48000", "-ac", "2", "-acodec", "aac", "-f", "null", "-"});
    // PCM in a WAV file stores the rate it is given, so what ffprobe reads back shows whether the
    // 44100 Hz tone was resampled to the choice.
    for (const QString& c : Choices("Frequency"))
        add("Frequency", c, head + QStringList{tone, "-ar", c, "-ac", "2", "-acodec", "pcm_s16le", "-f", "wav",
                                               OutputOf("Frequency", c)});
    // Half the ideal thread count, because encoders may use several threads themselves: 16 gives 8
    // runs at once, and a single core still gives 2.
    RunAll(encodes, qMax(2, QThread::idealThreadCount() / 2));
    for (int i = 0; i < encodes.size(); ++i)
        m_encodes.insert(names[i], encodes[i]);

    // What the files hold, read back by ffprobe.
    const QString ffprobe = TestPaths::Program("ffprobe");
    // The probes may start only now, when RunAll has returned and the encoded files are complete.
    QList<Job> probes;
    QStringList probeNames;
    // Asks for the first stream of the kind. The "csv=p=0" form leaves out the section name, so a
    // frame size arrives as "640,480".
    auto probe = [&](const QString& key, const QString& kind, const QString& entries) {
        for (const QString& c : Choices(key)) {
            probes.append(Job{ffprobe, {"-v", "error", "-select_streams", kind + ":0", "-show_entries", "stream=" + entries,
                                        "-of", "csv=p=0", OutputOf(key, c)}, -1, {}});
            probeNames.append(key + ":" + c);
        }
    };
    probe("VideoQuality", "v", "width,height");
    probe("Aspectratio", "v", "display_aspect_ratio");
    probe("Frequency", "a", "sample_rate");
    RunAll(probes, qMax(2, QThread::idealThreadCount()));
    for (int i = 0; i < probes.size(); ++i)
        m_probes.insert(probeNames[i], probes[i]);
}

// The message is filled on success as well, since QVERIFY2 takes it in the same statement. Only
// the last 600 characters of the output are kept, where ffmpeg puts its reason.
bool TestChoicesFile::Encoded(const QString& key, const QString& choice, QString* message) const
{
    const Job job = m_encodes.value(key + ":" + choice);
    *message = QString("ffmpeg %1 gave %2: %3").arg(job.arguments.join(' ')).arg(job.code).arg(job.output.right(600));
    return job.code == 0;
}

void TestChoicesFile::writtenAsTheStoreWrites()
{
    // The file is opened without text translation, so line ends count. Decoding, parsing, building
    // and encoding must give the very same bytes back, which also catches changed order, spacing
    // or quoting.
    QFile file(ShippedPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    NameValueCollection store;
    store.ParseContents(ModCommonRoutine::DecodeCp1252(bytes));
    QCOMPARE(store.Keys(), kKeys);
    QCOMPARE(ModCommonRoutine::EncodeCp1252(store.BuildContents()), bytes);
}

void TestChoicesFile::copiedBesideTheProgram()
{
    QFile shipped(ShippedPath());
    QFile copy(TestPaths::BuildDir() + "/FFMPEGSettings.ini");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QVERIFY2(copy.open(QIODevice::ReadOnly), "the build puts FFMPEGSettings.ini beside trelvano");
    QCOMPARE(copy.readAll(), shipped.readAll());
}

void TestChoicesFile::listsHoldDistinctNonEmptyChoices_data()
{
    QTest::addColumn<QString>("key");
    for (const QString& key : kKeys)
        QTest::newRow(qPrintable(key)) << key;
}

void TestChoicesFile::listsHoldDistinctNonEmptyChoices()
{
    QFETCH(QString, key);
    const QStringList choices = Choices(key);
    // An unreadable file or a list lost to a wrong separator would otherwise pass with nothing to
    // check.
    QVERIFY(choices.size() >= 5);
    QSet<QString> seen;
    for (const QString& choice : choices) {
        // The rows pass values unquoted: a blank would split the argument.
        QVERIFY2(!choice.isEmpty() && !choice.contains(' '), qPrintable(choice));
        // Folding the case makes two choices that differ just in letter case count as duplicates.
        QVERIFY2(!seen.contains(choice.toCaseFolded()), qPrintable(choice));
        seen.insert(choice.toCaseFolded());
    }
}

void TestChoicesFile::codecNamesAreEncoders_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QChar>("kind");
    QTest::newRow("VideoFormat") << "VideoFormat" << QChar('V');
    QTest::newRow("AudioFormat") << "AudioFormat" << QChar('A');
}

void TestChoicesFile::codecNamesAreEncoders()
{
    QFETCH(QString, key);
    QFETCH(QChar, kind);
    const QSet<QString> encoders = Encoders(kind);
    // Without this, a failed ffmpeg call would show up as a misleading complaint about the first
    // codec.
    QVERIFY2(encoders.size() > 10, "ffmpeg -encoders gave no usable list");
    for (const QString& codec : Choices(key))
        QVERIFY2(encoders.contains(codec), qPrintable(codec + " is not an encoder of this ffmpeg"));
}

void TestChoicesFile::videoFormatEncodes()
{
    QFETCH(QString, choice);
    QString message;
    QVERIFY2(Encoded("VideoFormat", choice, &message), qPrintable(message));
}

void TestChoicesFile::audioFormatEncodes()
{
    QFETCH(QString, choice);
    QString message;
    QVERIFY2(Encoded("AudioFormat", choice, &message), qPrintable(message));
}

// The choice is split into its two numbers and set against the encoded stream: "640*480" must be
// read back as "640,480".
void TestChoicesFile::frameSize()
{
    QFETCH(QString, choice);
    const QRegularExpressionMatch m = QRegularExpression("^(\\d+)\\*(\\d+)$").match(choice);
    QVERIFY2(m.hasMatch(), "frame sizes are offered as W*H, like the row's default");
    QString message;
    QVERIFY2(Encoded("VideoQuality", choice, &message), qPrintable(message));
    QCOMPARE(Probed("VideoQuality", choice), m.captured(1) + "," + m.captured(2));
}

void TestChoicesFile::aspectRatio()
{
    QFETCH(QString, choice);
    const double wanted = RatioOf(choice);
    // The range also throws out text that gave 0, and so keeps the division by `wanted` below
    // sound.
    QVERIFY2(wanted > 0.5 && wanted < 3.0, qPrintable(choice));
    QString message;
    QVERIFY2(Encoded("Aspectratio", choice, &message), qPrintable(message));
    const double got = RatioOf(Probed("Aspectratio", choice));
    // The tolerance is relative, because a decimal choice may come back as a fraction: 1.7777
    // against 16:9 differs by about 0.00004, well under 0.001.
    QVERIFY2(qAbs(got - wanted) / wanted < 1e-3,
             qPrintable(QString("display aspect %1 for %2").arg(got).arg(choice)));
}

void TestChoicesFile::bitRate()
{
    QFETCH(QString, choice);
    // A choice that brought its own unit would end up as "128kk".
    QVERIFY2(QRegularExpression("^\\d+$").match(choice).hasMatch(), "bare kbit/s numbers; the row appends k");
    QString message;
    QVERIFY2(Encoded("AudioQuality", choice, &message), qPrintable(message));
}

void TestChoicesFile::sampleRate()
{
    QFETCH(QString, choice);
    QString message;
    QVERIFY2(Encoded("Frequency", choice, &message), qPrintable(message));
    // Compared as text, so the choice must be spelled as ffprobe prints it, in plain hertz with no
    // unit.
    QCOMPARE(Probed("Frequency", choice), choice);
}

QTEST_GUILESS_MAIN(TestChoicesFile)
#include "tst_choices_file.moc"
