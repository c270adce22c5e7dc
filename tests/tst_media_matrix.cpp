// Each shipped preset, and the option boxes empty, on files of the shapes users bring,
// through the real main window: Convert, Copy of 0:25-0:40 and the Preview frame at
// 0:25. Every cell's result is read back with ffmpeg and ffprobe on their own, and
// the table is printed (a line "matrix | row | column | result" a cell). A cell that
// cannot hold (a container refusing a copied stream) has its refusal as the expected
// result. A column is one entry of Columns(): its name and what it runs and checks.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>

#include "AppFixture.h"
#include "AppState.h"
#include "ClipFields.h"
#include "ClipMenu.h"
#include "Converter.h"
#include "Media.h"
#include "MediaCorpus.h"
#include "MediaFile.h"
#include "FramePicture.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "Presets.h"
#include "RecordingDesktop.h"
#include "RunProgram.h"
#include "StreamFixtures.h"
#include "TestPaths.h"
#include "frmVideoConvert.h"

using MediaCorpus::Shape;

namespace {

// Copy's window, 0:25 to 0:40; a preset converts the first 10 s of it, which keeps
// the slow encoders' share of the run small.
constexpr int WindowStart = 25;
constexpr int WindowLength = 15;
constexpr int ConvertLength = 10;

// One row: a preset (none: the option boxes empty, the output in the input's own
// container) on one shape.
struct Row {
    QString name;
    std::optional<Presets::Preset> preset;
    Shape shape;
};

// What a cell came to: whether it holds, and what it found.
struct Cell {
    bool holds = false;
    QString text;
};

// ffprobe's reading of a file: per stream kind, what the matrix compares.
struct Reading {
    bool ok = false;
    int moving = 0;     // video that is no cover picture
    int covers = 0;
    int audio = 0;
    QString videoCodec;
    QString audioCodec;
    double start = 0;   // the container's start time
};

Reading Read(const QString& path)
{
    Reading reading;
    QString out;
    if (RunProgram(TestPaths::Ffprobe(), {"-v", "quiet", "-show_streams", "-show_format", "-of", "json", path}, &out) != 0)
        return reading;
    const QJsonObject top = QJsonDocument::fromJson(out.toUtf8()).object();
    reading.ok = top.contains("streams");
    reading.start = top.value("format").toObject().value("start_time").toString().toDouble();
    for (const QJsonValue& v : top.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        if (type == u"video") {
            if (s.value("disposition").toObject().value("attached_pic").toInt()) {
                ++reading.covers;
            } else {
                ++reading.moving;
                reading.videoCodec = s.value("codec_name").toString();
            }
        } else if (type == u"audio") {
            ++reading.audio;
            reading.audioCodec = s.value("codec_name").toString();
        }
    }
    return reading;
}

// From the first frame's time to the last frame's end, as the decoder gives them.
struct Span {
    double first = -1;
    double length = -1;
    double frame = 0;   // the longest frame's duration
};

Span SpanOf(const QString& path, const QString& kind)
{
    QString out;
    Span span;
    // 5.1 tells a frame's duration as pkt_duration_time, 7.1 as duration_time.
    if (RunProgram(TestPaths::Ffprobe(),
                   {"-v", "error", "-select_streams", kind + ":0", "-show_entries",
                    "frame=best_effort_timestamp_time,pkt_duration_time,duration_time", "-of", "compact=p=0", path},
                   &out)
        != 0)
        return span;
    double first = 1e18, end = -1e18;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        double t = -1e18, d = 0;
        for (const QString& field : line.split(u'|')) {
            bool ok = false;
            const double value = field.section(u'=', 1).toDouble(&ok);
            if (!ok)
                continue;
            if (field.startsWith(u"best_effort_timestamp_time="))
                t = value;
            else if (field.contains(u"duration_time="))
                d = std::max(d, value);
        }
        if (t <= -1e17)
            continue;
        first = std::min(first, t);
        end = std::max(end, t + d);
        span.frame = std::max(span.frame, d);
    }
    if (end > first) {
        span.first = first;
        span.length = end - first;
    }
    return span;
}

// The file decodes to its end with no error (-xerror stops at the first).
QString DecodeProblem(const QString& path)
{
    QString out;
    // The frames are numbered for the null output, which would otherwise take two
    // frames of one time (a variable rate rounded to its time base) for an error of
    // the file.
    const int code = RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-nostdin", "-v", "error", "-xerror", "-i", path,
                                                      "-map", "0", "-vf", "setpts=N/FRAME_RATE/TB", "-f", "null", "-"}, &out);
    if (code != 0 || !out.trimmed().isEmpty())
        return QStringLiteral("does not decode (%1): %2").arg(code).arg(out.trimmed().left(200));
    return QString();
}

QString Seconds(double s)
{
    return QString::number(s, 'f', 2);
}

bool Near(double value, double wanted, double tolerance)
{
    return std::abs(value - wanted) <= tolerance;
}

// The containers as ffmpeg writes them, known here on their own: what each holds of a
// file's moving video, cover pictures and copied streams.
bool HoldsVideo(const QString& ext)
{
    return ext == u"mp4" || ext == u"mkv" || ext == u"webm";
}
bool HoldsCover(const QString& ext)
{
    // Matroska keeps a cover only as an ordinary one-frame video, WebM and Ogg not at all.
    return ext == u"mp4" || ext == u"m4a" || ext == u"mp3" || ext == u"flac";
}
// A stream of that codec copied into that container.
bool TakesCopy(const QString& ext, const QString& codec)
{
    if (codec == u"h264")
        return ext == u"mp4" || ext == u"mkv";
    if (codec == u"aac")
        return ext == u"mp4" || ext == u"m4a" || ext == u"mkv";
    if (codec == u"mp3")
        return ext == u"mp3" || ext == u"mp4" || ext == u"mkv";
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestMediaMatrix : public QObject {
    Q_OBJECT

    struct Column {
        QString name;
        std::function<Cell(TestMediaMatrix*, const Row&)> run;
    };

    RecordingDesktop m_desktop;
    std::unique_ptr<AppFixture::ProgramFolder> m_folder;
    QPointer<frmVideoConvert> m_window;
    QTemporaryDir m_out;
    QStringList m_failures;
    QElapsedTimer m_clock;

    static QList<Column> Columns()
    {
        return {
            {"Convert", [](TestMediaMatrix* t, const Row& row) { return t->ConvertCell(row); }},
            {"Copy 0:25-0:40", [](TestMediaMatrix* t, const Row& row) { return t->CopyCell(row); }},
            {"Preview 0:25", [](TestMediaMatrix* t, const Row& row) { return t->PreviewCell(row); }},
        };
    }

    static QList<Presets::Preset> Shipped()
    {
        return Presets::Load(TestPaths::SourceDir() + "/data/Presets.ini");
    }

    Converter* Conv() const { return AppFixture::PartsOf(m_window).converter; }
    PreviewFrames* Preview() const { return m_window->Preview(); }

    static QString Extension(const Row& row)
    {
        return row.preset ? row.preset->extension : MediaCorpus::Extension(row.shape);
    }
    static bool Video(const Row& row)
    {
        // The audio presets ask for no picture ("-vn"), cover and all.
        return !(row.preset && row.preset->options.join(u' ').contains(QStringLiteral("-vn")));
    }
    static QString Slug(const QString& text)
    {
        QString slug;
        for (QChar c : text)
            slug += c.isLetterOrNumber() ? c.toLower() : u'-';
        return slug;
    }

    // The row's job in the main window: input, output, clip window, the preset applied
    // through the clip menu (or every option box emptied).
    void SetJob(const Row& row, const QString& column, const QString& start, const QString& duration)
    {
        const QString input = MediaCorpus::File(row.shape);
        m_window->SetFormValue(ClipFields::Input, input);
        m_window->SetFormValue(ClipFields::Output,
                               m_out.filePath(Slug(row.name) + "-" + Slug(column) + "." + MediaCorpus::Extension(row.shape)));
        m_window->SetFormValue(ClipFields::Start, start);
        m_window->SetFormValue(ClipFields::Duration, duration);
        for (int i = ClipFields::Duration + 1; i < ClipFields::Count; ++i)
            m_window->SetFormValue(i, QString());
        if (row.preset) {
            QAction* chosen = nullptr;
            for (QAction* action : m_window->ClipsMenu()->mnuPresets->actions()) {
                if (action->text() == row.preset->name)
                    chosen = action;
            }
            QVERIFY2(chosen, qPrintable(row.preset->name));
            chosen->trigger();
        }
    }

    QString Output() const { return m_window->FormValue(ClipFields::Output); }

    void Press(const char* button)
    {
        QTest::mouseClick(m_window->findChild<QPushButton*>(button), Qt::LeftButton);
        AppFixture::AwaitRuns();
    }

    // What a finished conversion or copy must be, read on its own; window: the clip's
    // length in seconds, below 0 for the whole input.
    Cell Check(const Row& row, const QString& output, bool copy, double window)
    {
        const QString input = MediaCorpus::File(row.shape);
        const QString status = m_window->StatusText();
        if (!status.startsWith(QStringLiteral("Clip conversion completed in  :")) || !status.contains("Clip Size:"))
            return {false, QStringLiteral("status \"%1\"").arg(status.left(300))};
        const QString decode = DecodeProblem(output);
        if (!decode.isEmpty())
            return {false, decode};
        const Reading in = Read(input);
        const Reading out = Read(output);
        const QString ext = QFileInfo(output).suffix();
        // A copy takes none of the option boxes.
        const bool pictures = copy || Video(row);
        const int moving = pictures && HoldsVideo(ext) ? in.moving : 0;
        const int covers = pictures && HoldsCover(ext) ? in.covers : 0;
        if (out.moving != moving || out.covers != covers || out.audio != in.audio)
            return {false, QStringLiteral("streams v%1 c%2 a%3, wanted v%4 c%5 a%6")
                               .arg(out.moving).arg(out.covers).arg(out.audio).arg(moving).arg(covers).arg(in.audio)};
        QStringList found;
        for (const QString kind : {QStringLiteral("v"), QStringLiteral("a")}) {
            if ((kind == u"v" ? out.moving : out.audio) == 0)
                continue;
            const Span source = SpanOf(input, kind);
            const Span made = SpanOf(output, kind);
            // One frame: the longest the decoder tells, else the shape's own (a
            // container may tell none); for the sound, one coded frame of it.
            const double nominal = kind == u"a" ? 0.03
                : row.shape == Shape::VariableRate ? 0.05 : 1 / MediaCorpus::FrameRate(row.shape);
            const double frame = std::max({source.frame, made.frame, nominal}) + 0.002;
            double wanted = source.length;
            double keyframeWanted = -1;
            if (window > 0) {
                wanted = window;
                if (copy) {
                    // A copy starts on the keyframe before the window.
                    double before = source.first;
                    for (double k : MediaCorpus::KeyframeTimes(input)) {
                        if (k <= in.start + WindowStart + 0.001)
                            before = k;
                    }
                    keyframeWanted = in.start + WindowStart + window - before;
                }
            }
            // A copy ends where ffmpeg stops taking packets, by their decoding order:
            // the B-frames shown after the end come along (up to six frames here).
            const double after = copy ? 6 * frame : frame;
            const auto fits = [&](double length) { return made.length >= length - frame && made.length <= length + after; };
            const bool ok = fits(wanted) || (keyframeWanted > 0 && fits(keyframeWanted));
            found << QStringLiteral("%1 %2 s").arg(kind, Seconds(made.length));
            if (!ok)
                return {false, QStringLiteral("%1 lasts %2 s, wanted %3%4 (one frame %5 s)")
                                   .arg(kind, Seconds(made.length), Seconds(wanted),
                                        keyframeWanted > 0 ? " or " + Seconds(keyframeWanted) : QString(),
                                        Seconds(frame))};
        }
        QString streams = QStringLiteral("%1%2").arg(out.videoCodec.isEmpty() ? QString() : out.videoCodec + "+",
                                                      out.audioCodec.isEmpty() ? QStringLiteral("no audio") : out.audioCodec);
        if (out.covers)
            streams += QStringLiteral("+cover");
        return {true, QStringLiteral("ok %1, %2").arg(streams, found.join(", "))};
    }

    // A refused cell: the run failed and said so, never "completed".
    Cell Refused(const QString& output, const QString& why)
    {
        const QString status = m_window->StatusText();
        if (!status.startsWith(QStringLiteral("Clip conversion failed")))
            return {false, QStringLiteral("should be refused (%1), status \"%2\"").arg(why, status.left(200))};
        const qint64 left = QFileInfo::exists(output) ? QFileInfo(output).size() : -1;
        return {true, QStringLiteral("refused as expected: ") + why
                          + (left > 0 ? QStringLiteral(" (ffmpeg left %1 bytes)").arg(left) : QString())};
    }

    Cell ConvertCell(const Row& row)
    {
        // A preset converts the window; the boxes left empty convert the whole file.
        if (row.preset)
            SetJob(row, "convert", QString::number(WindowStart), QString::number(ConvertLength));
        else
            SetJob(row, "convert", "-1", "-1");
        const QString output = Output();
        Press("CmdConvert");
        // "Copy streams into MKV" converts by copying.
        return Check(row, output, row.preset && row.preset->options.value(1) == u"copy", row.preset ? ConvertLength : -1);
    }

    Cell CopyCell(const Row& row)
    {
        SetJob(row, "copy", QString::number(WindowStart), QString::number(WindowLength));
        const QString output = Output();
        Press("CmdCopy");
        // What the copy takes of the input into this container.
        const Reading in = Read(MediaCorpus::File(row.shape));
        const QString ext = QFileInfo(output).suffix();
        QStringList refused;
        if (in.moving && HoldsVideo(ext) && !TakesCopy(ext, in.videoCodec))
            refused << QStringLiteral("%1 takes no %2").arg(ext, in.videoCodec);
        if (in.audio && !TakesCopy(ext, in.audioCodec))
            refused << QStringLiteral("%1 takes no %2").arg(ext, in.audioCodec);
        if (!refused.isEmpty())
            return Refused(output, refused.join(", "));
        return Check(row, output, true, WindowLength);
    }

    Cell PreviewCell(const Row& row)
    {
        SetJob(row, "preview", QString::number(WindowStart), QString::number(WindowLength));
        const QString input = MediaCorpus::File(row.shape);
        const Reading in = Read(input);
        // The frame shown at 0:25 of the file, found by decoding from its start (ffmpeg
        // times the frames from the file's start).
        const QString reference = m_out.filePath(Slug(row.name) + "-reference.png");
        QFile::remove(reference);
        // A song's is its cover.
        if (in.moving > 0)
            RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-nostdin", "-v", "error", "-i", input, "-map", "0:V:0", "-vf",
                                             QStringLiteral("select=gte(t\\,%1)").arg(WindowStart),
                                             "-frames:v", "1", "-y", reference});
        else
            RunProgram(TestPaths::Ffmpeg(), {"-hide_banner", "-nostdin", "-v", "error", "-i", input, "-map", "0:v:0",
                                             "-frames:v", "1", "-y", reference});
        if (!Preview()->Window()->isVisible()) {
            m_window->findChild<QPushButton*>("cmdFrames")->click();
            if (!QTest::qWaitForWindowExposed(Preview()->Window()))
                return {false, "the preview window did not show"};
        }
        if (!QFileInfo::exists(reference))
            return {false, "no reference frame"};
        const auto shownPicture = [&] { return Preview()->Window()->findChild<FramePicture*>("PicStart")->Frame(); };
        if (in.moving == 0) {
            // A song: nothing at 0:25 but its cover, which the window does not show;
            // no frame, and none left from the file before.
            const bool ended = QTest::qWaitFor([&] {
                return Preview()->Input() == input && !Preview()->Extracting(PreviewFrames::Side::Start);
            }, 60000);
            QTest::qWait(200);
            const bool none = ended && shownPicture().isNull();
            return {none, none ? QStringLiteral("no frame (a song: its cover is not shown)")
                               : QStringLiteral("a frame shown for a song at 0:25")};
        }
        const bool shown = QTest::qWaitFor([&] {
            return Preview()->Input() == input && Preview()->Shown(PreviewFrames::Side::Start) == std::optional<qint64>(WindowStart * 1000)
                && !Preview()->Extracting(PreviewFrames::Side::Start);
        }, 60000);
        if (!shown)
            return {false, "no frame shown for 0:25"};
        QTest::qWait(50);
        const QImage picture = shownPicture();
        const QString still = m_out.filePath(Slug(row.name) + "-preview.png");
        if (!picture.save(still, "PNG"))
            return {false, "the shown frame could not be saved"};
        const QImage wanted(reference);
        if (picture.size() != wanted.size())
            return {false, QStringLiteral("%1x%2, wanted %3x%4").arg(picture.width()).arg(picture.height())
                               .arg(wanted.width()).arg(wanted.height())};
        const double psnr = StreamFixtures::AreaPsnr(still, reference, 0, QRect(QPoint(0, 0), wanted.size()));
        const QString size = QStringLiteral("%1x%2").arg(wanted.width()).arg(wanted.height());
        if (psnr < 40)
            return {false, QStringLiteral("%1, PSNR %2 dB against the frame at 0:25").arg(size).arg(psnr, 0, 'f', 1)};
        const QString what = in.moving > 0 ? QStringLiteral("the frame at 0:25") : QStringLiteral("the cover");
        return {true, QStringLiteral("ok %1, %2 (PSNR %3)").arg(size, what, psnr >= 1e8 ? QStringLiteral("inf")
                                                                                                   : QString::number(psnr, 'f', 1))};
    }

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        m_clock.start();
        m_folder = AppFixture::FreshStart();
        QVERIFY(m_folder);
        QVERIFY(m_folder->CopyChoices());
        QVERIFY(QFile::copy(TestPaths::SourceDir() + "/data/Presets.ini", m_folder->File("Presets.ini")));
        AppState::ConverterPath() = TestPaths::Ffmpeg();
        m_window = new frmVideoConvert();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(Shipped().size(), 12);
    }

    void cleanupTestCase()
    {
        qInfo("matrix: %lld s in all on ffmpeg %d", m_clock.elapsed() / 1000, Media::MajorVersionUnderTest());
        AppFixture::ResetProcess();
        m_folder.reset();
    }

    void cells_data()
    {
        QTest::addColumn<Row>("row");
        // Every shape with the option boxes empty.
        for (Shape shape : MediaCorpus::AllShapes())
            QTest::newRow(qPrintable("empty boxes, " + MediaCorpus::Name(shape)))
                << Row{"empty boxes, " + MediaCorpus::Name(shape), std::nullopt, shape};
        // Every preset on the file most users bring (H.264 and AAC, video at 0.021 s);
        // the audio ones on a song with its cover too.
        for (const Presets::Preset& preset : Shipped()) {
            QTest::newRow(qPrintable(preset.name + ", aac-offset"))
                << Row{preset.name + ", aac-offset", preset, Shape::AacOffset};
            if (preset.options.join(u' ').contains("-vn"))
                QTest::newRow(qPrintable(preset.name + ", cover-art"))
                    << Row{preset.name + ", cover-art", preset, Shape::CoverArt};
        }
    }
    void cells()
    {
        QFETCH(Row, row);
        QVERIFY2(!MediaCorpus::File(row.shape).isEmpty(), qPrintable(MediaCorpus::Name(row.shape)));
        QStringList failed;
        for (const Column& column : Columns()) {
            QElapsedTimer took;
            took.start();
            const Cell cell = column.run(this, row);
            qInfo("matrix | %s | %s | %s | %.1f s", qPrintable(row.name), qPrintable(column.name),
                  qPrintable((cell.holds ? QString() : QStringLiteral("FAILS: ")) + cell.text), took.elapsed() / 1000.0);
            if (!cell.holds)
                failed << column.name + ": " + cell.text;
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join("; ")));
    }
};

QTEST_MAIN(TestMediaMatrix)
#include "tst_media_matrix.moc"
