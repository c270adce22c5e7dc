/*
 * Drives a StreamsPanel on its own, with a made-up list of eight streams in place of a probed
 * file. A test hands streams and choices to SetStreams, flips check boxes through the table's
 * items, and compares what Choices() then returns. Rows stand in stream order with added subtitle
 * files after them, so a row number below 8 is also the stream index that keys a choice. A stream
 * left as the input has it gives no entry in the choices, so an untouched or restored panel must
 * read as the default rule.
 */
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ModalDriver.h"
#include "StreamsPanel.h"

// Lets a StreamChoices be held in a QVariant, the form in which QSignalSpy records signal
// arguments.
Q_DECLARE_METATYPE(StreamChoices)

namespace {

using Kind = MediaStream::Kind;

// The three booleans are derived from the flags, so the two cannot disagree: {"forced"} sets
// forced and leaves isDefault and attachedPicture false.
MediaStream Make(int index, Kind kind, const QString& codec, const QString& language = {}, const QString& title = {},
                 const QStringList& flags = {})
{
    MediaStream s;
    s.index = index;
    s.kind = kind;
    s.codec = codec;
    s.language = language;
    s.title = title;
    s.dispositions = flags;
    s.isDefault = flags.contains("default");
    s.forced = flags.contains("forced");
    s.attachedPicture = flags.contains("attached_pic");
    return s;
}

// Each index equals the stream's place in the list; the tests use one number for both. The four
// subtitles differ on purpose: plain, forced, one that can be burnt in (5) and one that cannot
// (6).
MediaStreams Film()
{
    MediaStreams m;
    m.streams << Make(0, Kind::Video, "h264") << Make(1, Kind::Audio, "aac", "eng", "English stereo", {"default"})
              << Make(2, Kind::Audio, "aac", "fra", QString::fromUtf8("Français"))
              << Make(3, Kind::Subtitle, "subrip", "eng", "Plain")
              << Make(4, Kind::Subtitle, "ass", "fra", "Forced signs", {"forced"})
              << Make(5, Kind::Subtitle, "hdmv_pgs_subtitle", "deu")
              << Make(6, Kind::Subtitle, "eia_608", "eng") << Make(7, Kind::Attachment, "ttf");
    // The attachment has no title, so its file name is what the Title column can show.
    m.streams[7].fileName = "font.ttf";
    m.streams[1].channels = 2;
    return m;
}

// Clicks a check box cell as a user does: its state flips.
void Toggle(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    // A failed QVERIFY returns from this helper alone: the failure is recorded, but the calling
    // test goes on with the box unflipped.
    QVERIFY(item->flags().testFlag(Qt::ItemIsUserCheckable));
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

bool Offered(QTableWidget* table, int row, int column)
{
    return table->item(row, column)->flags().testFlag(Qt::ItemIsUserCheckable);
}

// False both for an unticked box and for a cell that offers none, so a test that must tell them
// apart also asks Offered or reads checkState itself.
bool On(QTableWidget* table, int row, int column)
{
    return Offered(table, row, column) && table->item(row, column)->checkState() == Qt::Checked;
}

} // namespace

class TestStreamsPanel : public QObject {
    Q_OBJECT

    using P = StreamsPanel;

private slots:
    // Qt Test calls this before each test function, so a dialog handler set up by one test does
    // not carry over to the next.
    void init() { ModalDriver::Reset(); }

    void showsTheStreams()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {}, "/media/film.mkv");
        QCOMPARE(panel.windowTitle(), QStringLiteral("Streams"));
        QTableWidget* t = panel.Table();
        QCOMPARE(t->rowCount(), 8);
        QCOMPARE(t->item(0, P::Kind)->text(), QStringLiteral("video #0"));
        QCOMPARE(t->item(2, P::Kind)->text(), QStringLiteral("audio #2"));
        QCOMPARE(t->item(2, P::Language)->text(), QStringLiteral("fra"));
        QCOMPARE(t->item(2, P::Title)->text(), QString::fromUtf8("Français"));
        // The channel count set in Film() is appended to the title; track 2 is given no count and
        // shows its title alone.
        QCOMPARE(t->item(1, P::Title)->text(), QStringLiteral("English stereo (2 ch)"));
        QCOMPARE(t->item(4, P::Codec)->text(), QStringLiteral("ass"));
        QCOMPARE(t->item(7, P::Title)->text(), QStringLiteral("font.ttf"));
        for (int r = 0; r < 8; ++r)
            QVERIFY(On(t, r, P::Keep));
        // Default for audio and subtitles only, forced for subtitles, burn-in for those
        // ffmpeg can draw.
        const QList<bool> defaults{false, true, true, true, true, true, true, false};
        const QList<bool> forced{false, false, false, true, true, true, true, false};
        // Rows 5 and 6 are both subtitles that may be forced, but only row 5 can be burnt in.
        const QList<bool> burn{false, false, false, true, true, true, false, false};
        for (int r = 0; r < 8; ++r) {
            QCOMPARE(Offered(t, r, P::Default), defaults[r]);
            QCOMPARE(Offered(t, r, P::Forced), forced[r]);
            QCOMPARE(Offered(t, r, P::BurnIn), burn[r]);
        }
        QVERIFY(On(t, 1, P::Default));
        QVERIFY(!On(t, 2, P::Default));
        QVERIFY(On(t, 4, P::Forced));
        // Ticked boxes are not choices in themselves: Default on row 1 and Forced on row 4 come
        // from the input's own flags and add no entry.
        QVERIFY(panel.Choices().IsDefaultRule());
        QVERIFY(panel.findChild<QLabel*>("LblStreamsStatus")->text().contains("film.mkv: 8 of 8 kept."));
        QVERIFY(!panel.findChild<QPushButton*>("cmdDefaultRule")->isEnabled());
    }

    // Only the French track and the forced subtitle, French the default.
    void chooseFrenchAndForced()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {});
        // Made after SetStreams, so that filling the table is not counted, just the clicks.
        QSignalSpy changed(&panel, &StreamsPanel::ChoicesChanged);
        QTableWidget* t = panel.Table();
        Toggle(t, 2, P::Default);
        QVERIFY(!On(t, 1, P::Default));     // one default per kind
        Toggle(t, 1, P::Keep);
        Toggle(t, 3, P::Keep);
        QVERIFY(changed.count() >= 3);
        StreamChoices expected;
        // The values are kept, default, forced. Row 1 lost its default to row 2 and was then
        // unticked, hence three times false; row 4 is still forced as in the input and gets no
        // entry.
        expected.streams.insert(1, StreamChoice{false, false, false});
        expected.streams.insert(2, StreamChoice{true, true, false});
        expected.streams.insert(3, StreamChoice{false, false, false});
        QCOMPARE(panel.Choices(), expected);
        QVERIFY(panel.findChild<QPushButton*>("cmdDefaultRule")->isEnabled());
        // Put back as the input has it, a row makes no choice again.
        Toggle(t, 1, P::Keep);
        Toggle(t, 3, P::Keep);
        // Ticking Default on row 1 takes it from row 2 again, so this one click undoes the entries
        // of both rows.
        Toggle(t, 1, P::Default);
        QVERIFY(panel.Choices().IsDefaultRule());
    }

    void oneSubtitleBurned()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {});
        QTableWidget* t = panel.Table();
        Toggle(t, 3, P::BurnIn);
        Toggle(t, 4, P::BurnIn);
        QVERIFY(!On(t, 3, P::BurnIn));
        // False means a stream of the input, and 4 is its index; for an added file the flag is
        // true and the number is a place in externals.
        QCOMPARE(panel.Choices().burnIn, std::optional<BurnInSubtitle>(BurnInSubtitle{false, 4}));
        Toggle(t, 4, P::BurnIn);
        QVERIFY(!panel.Choices().burnIn);
    }

    // A subtitle of the input burnt into the picture is no stream of the output: its
    // Keep box is unticked and cannot be ticked, it is not counted kept, and it comes
    // back as it was when the burn-in goes; the choices are those of the burn-in alone.
    void aBurntSubtitleIsNotKept()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {}, "/media/film.mkv");
        QTableWidget* t = panel.Table();
        auto* status = panel.findChild<QLabel*>("LblStreamsStatus");
        // Unticked first so that the two reasons for not being kept are counted apart: 8 less this
        // one and less the burnt row 3 leaves 6.
        Toggle(t, 5, P::Keep);
        Toggle(t, 3, P::BurnIn);
        // Read directly, since On() is false for a box that is not offered, whatever its state.
        QCOMPARE(t->item(3, P::Keep)->checkState(), Qt::Unchecked);
        QVERIFY(!Offered(t, 3, P::Keep));
        QVERIFY(status->text().contains("film.mkv: 6 of 8 kept, 1 burnt into the picture."));
        StreamChoices expected;
        expected.streams.insert(5, StreamChoice{false, false, false});
        expected.burnIn = BurnInSubtitle{false, 3};
        QCOMPARE(panel.Choices(), expected);
        // Another one in the picture: the first is kept again, as it was.
        Toggle(t, 4, P::BurnIn);
        QVERIFY(On(t, 3, P::Keep));
        QVERIFY(!Offered(t, 4, P::Keep));
        QVERIFY(status->text().contains("6 of 8 kept, 1 burnt into the picture."));
        Toggle(t, 4, P::BurnIn);
        QVERIFY(On(t, 4, P::Keep));
        QVERIFY(status->text().contains("7 of 8 kept. "));
        // Shown again with the burn-in chosen, it reads the same.
        panel.SetStreams(Film(), expected, "/media/film.mkv");
        QVERIFY(!Offered(t, 3, P::Keep));
        // The Keep box of row 3 is unticked here too, but must not be read back as a choice to
        // drop the stream.
        QCOMPARE(panel.Choices(), expected);
        // An unticked one burnt in, then taken out of the picture, stays unticked.
        Toggle(t, 3, P::BurnIn);
        Toggle(t, 5, P::BurnIn);
        Toggle(t, 5, P::BurnIn);
        QVERIFY(!On(t, 5, P::Keep));
        QVERIFY(Offered(t, 5, P::Keep));
    }

    // The row that Space toggles is the current one from the start.
    void theFirstRowIsCurrent()
    {
        StreamsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Filled after the window is shown, and no cell is clicked, so the current row can come
        // from the panel alone.
        panel.SetStreams(Film(), {}, "/media/film.mkv");
        QTableWidget* t = panel.Table();
        QCOMPARE(t->currentRow(), 0);
        QVERIFY(t->selectionModel()->isRowSelected(0, {}));
        t->setFocus();
        QTest::keyClick(t, Qt::Key_Space);
        QVERIFY(!On(t, 0, P::Keep));
    }

    void subtitleFiles()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {});
        panel.AddSubtitleFiles({"/subs/film.deu.srt", "/subs/notes, \"x\".ass"});
        QTableWidget* t = panel.Table();
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(t->item(8, P::Kind)->text(), QStringLiteral("subtitle file"));
        // The language comes from the part of the name before the extension; the second file has
        // no such part and its cell stays empty.
        QCOMPARE(t->item(8, P::Language)->text(), QStringLiteral("deu"));
        QCOMPARE(t->item(9, P::Language)->text(), QString());
        QCOMPARE(t->item(9, P::Codec)->text(), QStringLiteral("ass"));
        QVERIFY(t->item(9, P::Language)->flags().testFlag(Qt::ItemIsEditable));
        QVERIFY(!t->item(2, P::Language)->flags().testFlag(Qt::ItemIsEditable));
        t->item(9, P::Language)->setText("ita");
        Toggle(t, 9, P::Forced);
        Toggle(t, 9, P::BurnIn);
        StreamChoices choices = panel.Choices();
        QCOMPARE(choices.externals.size(), 2);
        QCOMPARE(choices.externals[1], (ExternalSubtitle{"/subs/notes, \"x\".ass", "ita", false, true}));
        // Row 9 is the second file after eight streams, so its place in externals is 9 - 8 = 1.
        QCOMPARE(choices.burnIn, std::optional<BurnInSubtitle>(BurnInSubtitle{true, 1}));
        // A file unchecked is no longer one of the job's, nor is its burn-in.
        Toggle(t, 8, P::Keep);
        choices = panel.Choices();
        QCOMPARE(choices.externals.size(), 1);
        // With the first file gone the burnt one moves from place 1 to 0; a number kept from
        // before would point past the end of the list.
        QCOMPARE(choices.burnIn, std::optional<BurnInSubtitle>(BurnInSubtitle{true, 0}));
        // Unlike a burnt stream of the input, a burnt file keeps a Keep box that can be clicked,
        // which Toggle checks.
        Toggle(t, 9, P::Keep);
        choices = panel.Choices();
        QVERIFY(choices.externals.isEmpty());
        QVERIFY(!choices.burnIn);
    }

    // The choices of a job shown again read back as they were.
    void showsSavedChoices()
    {
        StreamChoices saved;
        saved.streams.insert(0, StreamChoice{false, false, false});
        saved.streams.insert(2, StreamChoice{true, true, false});
        saved.streams.insert(3, StreamChoice{true, false, true});
        saved.externals << ExternalSubtitle{"/s/a.srt", "deu", true, false} << ExternalSubtitle{"/s/b.ass", "", false, true};
        saved.burnIn = BurnInSubtitle{true, 1};
        StreamsPanel panel;
        // Goes through the text form, so that writing and parsing the choices are tested along
        // with showing them.
        panel.SetStreams(Film(), StreamChoices::FromText(saved.ToText()));
        QTableWidget* t = panel.Table();
        QVERIFY(!On(t, 0, P::Keep));
        QVERIFY(On(t, 2, P::Default));
        // Two audio rows show Default here: clicking a box moves the default, while showing saved
        // choices leaves a row without an entry as the input has it.
        QVERIFY(On(t, 1, P::Default));  // the input's, not chosen otherwise
        QVERIFY(On(t, 3, P::Forced));
        QVERIFY(On(t, 9, P::BurnIn));
        StreamChoices expected = saved;
        expected.streams.insert(0, StreamChoice{false, false, false});
        QCOMPARE(panel.Choices(), expected);
        panel.findChild<QPushButton*>("cmdDefaultRule")->click();
        QVERIFY(panel.Choices().IsDefaultRule());
        // The button drops the two added files as well, taking the table from ten rows back to the
        // input's eight.
        QCOMPARE(t->rowCount(), 8);
    }

    void unreadableInput()
    {
        StreamsPanel panel;
        panel.SetStreams(Film(), {});
        // Called on a filled panel, to show that the rows and choices of the earlier input go.
        panel.SetUnreadable("film.mkv could not be read: Invalid data found when processing input");
        QCOMPARE(panel.Table()->rowCount(), 0);
        QVERIFY(panel.findChild<QLabel*>("LblStreamsStatus")->text().contains("could not be read"));
        QVERIFY(panel.Choices().IsDefaultRule());
    }

    // "Add subtitle file…" opens the program's file dialog in the input's folder.
    void addSubtitleFileButton()
    {
        QTemporaryDir dir;
        // The dialog accepts the name of an existing file; an empty one will do, as language and
        // codec are taken from the name.
        QFile file(dir.filePath("film.fra.srt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        StreamsPanel panel;
        panel.SetStreams(Film(), {}, dir.filePath("film.mkv"));
        panel.show();
        QString startFolder;
        // Must be set up before the click, which does not return until the dialog is closed. The
        // folder is stored and compared afterwards, outside the callback.
        ModalDriver::WhenModal(QStringLiteral("CommonDialogOpen"), [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            startFolder = dialog->directory().absolutePath();
            // This is the object name of the name box in Qt's own file dialog; a native one has no
            // such child.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText("film.fra.srt");
            QTest::keyClick(name, Qt::Key_Return);
        });
        panel.findChild<QPushButton*>("cmdAddSubtitleFile")->click();
        // Without this, a dialog that never opened would show up merely as a wrong folder.
        QCOMPARE(ModalDriver::Fired(), 1);
        QCOMPARE(startFolder, dir.path());
        const StreamChoices choices = panel.Choices();
        QCOMPARE(choices.externals.size(), 1);
        QCOMPARE(choices.externals[0].path, dir.filePath("film.fra.srt"));
        QCOMPARE(choices.externals[0].language, QStringLiteral("fra"));
    }
};

// Widgets need a QApplication, which this main creates before it runs the tests. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestStreamsPanel)
#include "tst_streams_panel.moc"
