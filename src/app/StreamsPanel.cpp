/*
 * Shows an input's streams and the added subtitle files as one table row each, and turns the boxes
 * ticked there back into a StreamChoices. Fill builds the table from a StreamChoices and Choices
 * reads one back, so adding files or returning to the default rule goes through a refill rather
 * than through edits of single rows. The entries of m_rows run parallel to the table's rows, and
 * both must change together. A user's edit arrives in ItemChanged, which settles the boxes that
 * exclude each other, refreshes the status and emits ChoicesChanged. While m_filling is set,
 * changes made by the code itself are ignored there.
 */
#include "StreamsPanel.h"

#include <utility>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CommonDialog.h"
#include "StreamMapping.h"

namespace {

// "film.fra.srt" and "film.de.srt" name their language; "film.srt" does not.
QString GuessedLanguage(const QString& path)
{
    const QStringList parts = QFileInfo(path).fileName().split(u'.');
    // At least three parts are needed: "film.srt" gives two, and its last part but one is the
    // film's own name.
    if (parts.size() < 3)
        return QString();
    const QString candidate = parts[parts.size() - 2];
    // Only the length and the letters are tested, not whether such a language exists: "my.cat.srt"
    // gives "cat". The cell stays editable for such cases.
    if (candidate.size() < 2 || candidate.size() > 3)
        return QString();
    for (QChar c : candidate) {
        if (!c.isLetter() || c.unicode() > 127)
            return QString();
    }
    return candidate.toLower();
}

QTableWidgetItem* Text(const QString& text, bool editable = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// A cell that is not offered gets no check state, so no box is drawn, and without the checkable
// flag Checked reads it as false whatever was passed as checked.
QTableWidgetItem* Check(bool offered, bool checked)
{
    auto* item = new QTableWidgetItem();
    if (offered) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    } else {
        item->setFlags(Qt::ItemIsEnabled);
    }
    return item;
}

bool HasFlags(const MediaStream& s)
{
    return s.kind == MediaStream::Kind::Audio || s.kind == MediaStream::Kind::Subtitle;
}

bool Burnable(const MediaStream& s)
{
    return s.IsTextSubtitle() || s.IsBitmapSubtitle();
}

} // namespace

StreamsPanel::StreamsPanel(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("StreamsPanel"));
    setWindowTitle(QStringLiteral("Streams"));
    auto* layout = new QVBoxLayout(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LblStreamsStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("StreamTable"));
    // Labels are matched to columns by position, so they must follow the order of the Column
    // values that address the cells.
    m_table->setHorizontalHeaderLabels({QStringLiteral("Keep"), QStringLiteral("Kind"), QStringLiteral("Language"),
                                        QStringLiteral("Title"), QStringLiteral("Codec"), QStringLiteral("Default"),
                                        QStringLiteral("Forced"), QStringLiteral("Burn into the picture")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must come after the call for all sections, which would otherwise set this column back to the
    // width of its contents.
    m_table->horizontalHeader()->setSectionResizeMode(Title, QHeaderView::Stretch);
    m_table->horizontalHeaderItem(Language)->setToolTip(QStringLiteral("A subtitle file's language can be typed in"));
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout();
    m_addFile = new QPushButton(QStringLiteral("Add subtitle file…"), this);
    m_addFile->setObjectName(QStringLiteral("cmdAddSubtitleFile"));
    m_addFile->setToolTip(QStringLiteral("Adds an SRT or ASS file as a subtitle of the output"));
    m_defaultRule = new QPushButton(QStringLiteral("Use the default rule"), this);
    m_defaultRule->setObjectName(QStringLiteral("cmdDefaultRule"));
    m_defaultRule->setToolTip(QStringLiteral("Keeps every stream the output can hold, with the input's flags"));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setToolTip(QStringLiteral("Closes the window; the choices stay with the job"));
    // The table's corner button selects every row; it too says what it does.
    for (QAbstractButton* corner : m_table->findChildren<QAbstractButton*>())
        corner->setToolTip(QStringLiteral("Selects every row"));
    buttons->addWidget(m_addFile);
    buttons->addWidget(m_defaultRule);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_addFile, &QPushButton::clicked, this, &StreamsPanel::ChooseSubtitleFiles);
    connect(m_defaultRule, &QPushButton::clicked, this, &StreamsPanel::UseDefaultRule);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // itemChanged also fires when code sets a cell, not just on a user's click, which is why Fill,
    // ShowBurnIn and ItemChanged hold m_filling while they write.
    connect(m_table, &QTableWidget::itemChanged, this, &StreamsPanel::ItemChanged);
    resize(720, 320);
    // Comes last because it runs Fill and Update, which use the table, the status label and the
    // default rule button.
    SetUnreadable(QStringLiteral("No input file has been read."));
}

void StreamsPanel::SetStreams(const MediaStreams& media, const StreamChoices& choices, const QString& inputFile)
{
    m_media = media;
    m_inputFile = inputFile;
    // Set before Fill: with no rows Update returns early and this text stays, otherwise Update
    // replaces it with the counts.
    m_status->setText(QStringLiteral("The input holds no streams."));
    Fill(choices);
}

void StreamsPanel::SetUnreadable(const QString& why)
{
    m_media = MediaStreams();
    m_inputFile.clear();
    Fill(StreamChoices());
    m_status->setText(why);
}

// Rebuilds the table from m_media and the given choices. It does not emit ChoicesChanged; callers
// that change the job's choices emit it themselves.
void StreamsPanel::Fill(const StreamChoices& choices)
{
    m_filling = true;
    m_table->setRowCount(0);
    m_rows.clear();
    for (const MediaStream& s : m_media.streams) {
        // Choices are keyed by the stream's index in the input. A stream without an entry is shown
        // kept, with the flags the input gives it.
        const auto it = choices.streams.find(s.index);
        const bool chosen = it != choices.streams.end();
        AddRow(Row{false, s.index, s, QString()}, chosen ? it->kept : true, chosen ? it->isDefault : s.isDefault,
               chosen ? it->forced : s.forced, s.language);
    }
    for (qsizetype i = 0; i < choices.externals.size(); ++i) {
        const ExternalSubtitle& e = choices.externals[i];
        MediaStream s;
        s.kind = MediaStream::Kind::Subtitle;
        s.codec = SubtitleFileCodec(e.path);
        s.title = QFileInfo(e.path).fileName();
        // The row's number is the file's position in externals, which is what a burn-in choice for
        // a file refers to.
        AddRow(Row{true, int(i), s, e.path}, true, e.isDefault, e.forced, e.language);
    }
    if (choices.burnIn) {
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            // A burn-in is ticked just where the cell offers a box. A choice that names a missing
            // or unsuitable stream ticks nothing, and so is absent from the next Choices().
            if (m_rows[r].external == choices.burnIn->external && m_rows[r].number == choices.burnIn->number
                && m_table->item(int(r), BurnIn)->flags().testFlag(Qt::ItemIsUserCheckable))
                m_table->item(int(r), BurnIn)->setCheckState(Qt::Checked);
        }
    }
    ShowBurnIn();
    m_filling = false;
    // The row that Space toggles is shown as the current one.
    if (m_table->rowCount() > 0)
        m_table->setCurrentCell(0, Keep);
    Update();
}

void StreamsPanel::AddRow(const Row& row, bool kept, bool isDefault, bool forced, const QString& language)
{
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    // Appended before the cells are set, so that m_rows already has an entry for the row when its
    // cells are read. Callers hold m_filling, since each setItem reports a change.
    m_rows << row;
    const MediaStream& s = row.stream;
    QString kind = row.external ? QStringLiteral("subtitle file") : s.KindName();
    if (s.attachedPicture)
        kind = QStringLiteral("cover picture");
    QString title = s.title;
    if (s.kind == MediaStream::Kind::Attachment && title.isEmpty())
        title = s.fileName;
    if (!row.external && s.kind == MediaStream::Kind::Audio && s.channels > 0)
        title += (title.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("(%1 ch)").arg(s.channels);
    m_table->setItem(r, Keep, Check(true, kept));
    m_table->setItem(r, Kind, Text(row.external ? kind : QStringLiteral("%1 #%2").arg(kind).arg(s.index)));
    m_table->setItem(r, Language, Text(language, row.external));
    m_table->setItem(r, Title, Text(title));
    m_table->item(r, Title)->setToolTip(row.external ? row.path : title);
    m_table->setItem(r, Codec, Text(s.codec));
    m_table->setItem(r, Default, Check(HasFlags(s), isDefault));
    m_table->setItem(r, Forced, Check(s.kind == MediaStream::Kind::Subtitle, forced));
    // The burn-in box starts unticked; Fill ticks it once all rows exist. For a file the codec
    // derived from its path decides: an empty one or webvtt gets no box.
    m_table->setItem(r, BurnIn, Check(row.external ? !s.codec.isEmpty() && s.codec != u"webvtt" : Burnable(s), false));
}

namespace {
// On a burnt row's Keep cell: whether the row was kept before it was burnt in.
constexpr int KeptBeforeBurnIn = Qt::UserRole + 1;
}

// Tells whether the row counts as kept for the choices. For a burnt input stream the box is forced
// off, so the remembered value answers instead; an invalid QVariant means nothing is remembered.
bool StreamsPanel::Kept(int row) const
{
    const QTableWidgetItem* item = m_table->item(row, Keep);
    const QVariant before = item ? item->data(KeptBeforeBurnIn) : QVariant();
    return before.isValid() ? before.toBool() : Checked(row, Keep);
}

void StreamsPanel::ShowBurnIn()
{
    // A subtitle of the input in the picture is no stream of the output: its Keep box
    // shows it unticked and cannot be ticked, and comes back as it was when the burn-in
    // goes. A file's Keep box says whether the file is the job's, burnt in or not.
    const bool filling = std::exchange(m_filling, true);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QTableWidgetItem* keep = m_table->item(r, Keep);
        const bool burnt = !m_rows[r].external && Checked(r, BurnIn);
        const QVariant before = keep->data(KeptBeforeBurnIn);
        // The validity test makes repeated calls harmless. Without it, a second call on a row
        // still burnt would remember the forced-off box, and a stream that had been kept would
        // come back unticked.
        if (burnt && !before.isValid()) {
            keep->setData(KeptBeforeBurnIn, keep->checkState() == Qt::Checked);
            keep->setCheckState(Qt::Unchecked);
            keep->setFlags(keep->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
            keep->setToolTip(QStringLiteral("Burnt into the picture: not kept as a stream"));
        } else if (!burnt && before.isValid()) {
            // Clearing the remembered value marks the row as no longer burnt, so Kept reads the
            // box again.
            keep->setData(KeptBeforeBurnIn, QVariant());
            keep->setFlags(keep->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            keep->setCheckState(before.toBool() ? Qt::Checked : Qt::Unchecked);
            keep->setToolTip(QString());
        }
    }
    m_filling = filling;
}

bool StreamsPanel::Checked(int row, Column column) const
{
    const QTableWidgetItem* item = m_table->item(row, column);
    // The checkable flag is tested too, so cells without a box, and a Keep box locked by a
    // burn-in, read as unticked.
    return item && item->flags().testFlag(Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked;
}

void StreamsPanel::ItemChanged(QTableWidgetItem* item)
{
    if (m_filling)
        return;
    m_filling = true;
    const int row = item->row();
    // One default per kind, one subtitle in the picture.
    if (item->column() == Default && item->checkState() == Qt::Checked) {
        // Defaults exclude each other within one kind: ticking a second audio stream unticks the
        // first, while a subtitle's default stays. This runs on a user's tick only; Fill shows
        // several defaults of a kind if the input has them.
        for (int r = 0; r < m_table->rowCount(); ++r) {
            if (r != row && m_rows[r].stream.kind == m_rows[row].stream.kind && Checked(r, Default))
                m_table->item(r, Default)->setCheckState(Qt::Unchecked);
        }
    }
    if (item->column() == BurnIn && item->checkState() == Qt::Checked) {
        for (int r = 0; r < m_table->rowCount(); ++r) {
            if (r != row && Checked(r, BurnIn))
                m_table->item(r, BurnIn)->setCheckState(Qt::Unchecked);
        }
    }
    // Runs after the other burn-in boxes are cleared, so the row that lost its burn-in gets its
    // Keep box back in the same step.
    ShowBurnIn();
    m_filling = false;
    Update();
    emit ChoicesChanged();
}

void StreamsPanel::Update()
{
    const bool rule = Choices().IsDefaultRule();
    m_defaultRule->setEnabled(!rule);
    if (m_rows.isEmpty())
        return;
    int kept = 0;
    int burnt = 0;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const bool inPicture = Checked(r, BurnIn);
        // A burnt subtitle file keeps its Keep tick, so it is excluded here by hand. With video,
        // audio and one burnt subtitle, the text reads "2 of 3 kept, 1 burnt into the picture."
        kept += Checked(r, Keep) && !inPicture ? 1 : 0;
        burnt += inPicture ? 1 : 0;
    }
    QString text = m_inputFile.isEmpty() ? QString() : QFileInfo(m_inputFile).fileName() + QStringLiteral(": ");
    text += QStringLiteral("%1 of %2 kept").arg(kept).arg(m_table->rowCount());
    text += burnt > 0 ? QStringLiteral(", 1 burnt into the picture. ") : QStringLiteral(". ");
    text += rule ? QStringLiteral("The default rule: every stream the output can hold is kept.")
            : kept == 0 ? QStringLiteral("With nothing kept, Convert, Copy and the queue refuse the job.")
                        : QStringLiteral("Unchecked streams are left out of the output.");
    m_status->setText(text);
}

// Reads the table back into choices, row by row from the top. The order matters for files, whose
// numbers come from how many kept files stand above them.
StreamChoices StreamsPanel::Choices() const
{
    StreamChoices choices;
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        const bool kept = Kept(r);
        const bool isDefault = Checked(r, Default);
        const bool forced = Checked(r, Forced);
        // A file's burn-in number is the position it is about to take in externals, not its row's
        // old number. If the first of two files is unticked and the second is burnt, the second
        // gets 0.
        if (Checked(r, BurnIn))
            choices.burnIn = BurnInSubtitle{row.external, row.external ? int(choices.externals.size()) : row.number};
        if (row.external) {
            if (kept)
                choices.externals << ExternalSubtitle{row.path, m_table->item(r, Language)->text().trimmed(), isDefault,
                                                      forced};
            else if (choices.burnIn && choices.burnIn->external && choices.burnIn->number == choices.externals.size())
                choices.burnIn.reset();
            continue;
        }
        // A row as the input has it makes no choice: it follows the default rule.
        const bool flags = HasFlags(row.stream);
        // Since Kept gives the remembered value, burning in a stream adds no entry here by itself.
        // A subtitle that the input marks forced gets one when its Forced box is unticked.
        if (kept && (!flags || (isDefault == row.stream.isDefault && forced == row.stream.forced)))
            continue;
        // Kinds without flag boxes carry the input's flags, so an unticked video stream does not
        // have its default flag changed by the empty cells.
        choices.streams.insert(row.number, StreamChoice{kept, flags ? isDefault : row.stream.isDefault,
                                                        flags ? forced : row.stream.forced});
    }
    return choices;
}

void StreamsPanel::AddSubtitleFiles(const QStringList& paths)
{
    // Starts from the table's present state, so edits survive the refill. New files go at the end,
    // which leaves the number of a burnt file valid. Unticked files are not in Choices(), so their
    // rows go; a path given twice makes two rows.
    StreamChoices choices = Choices();
    for (const QString& path : paths)
        choices.externals << ExternalSubtitle{path, GuessedLanguage(path), false, false};
    Fill(choices);
    emit ChoicesChanged();
}

void StreamsPanel::ChooseSubtitleFiles()
{
    // The dialog opens in the folder of the last subtitle file in the table, else in the input's
    // folder, else with an empty start path.
    QString start = m_inputFile.isEmpty() ? QString() : QFileInfo(m_inputFile).absolutePath() + u'/';
    for (const Row& row : m_rows) {
        if (row.external)
            start = QFileInfo(row.path).absolutePath() + u'/';
    }
    const OpenFileResult result = CommonDialog::ShowOpenDialog(this, start);
    if (result.Cancelled || result.FileNames.isEmpty())
        return;
    QStringList paths;
    // The name is appended without a separator, so FolderPath has to end with one.
    for (const QString& name : result.FileNames)
        paths << result.FolderPath + name;
    AddSubtitleFiles(paths);
}

void StreamsPanel::UseDefaultRule()
{
    // Empty choices also drop the added subtitle files and the burn-in, while the input's streams
    // stay in m_media and are listed again.
    Fill(StreamChoices());
    emit ChoicesChanged();
}
