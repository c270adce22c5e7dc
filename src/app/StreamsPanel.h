#pragma once

#include <QDialog>
#include <QStringList>

#include "MediaStreams.h"
#include "StreamChoices.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The "Streams" window: the input's streams, one row each, and the subtitle files
// added beside them; what the user keeps of them, their default and forced flags and
// the subtitle burned into the picture. It shows a reading of the input and edits
// the job's stream choices; a row left as the input has it makes no choice, so an
// untouched panel gives the default rule.
class StreamsPanel : public QDialog {
    Q_OBJECT
public:
    enum Column { Keep, Kind, Language, Title, Codec, Default, Forced, BurnIn, ColumnCount };

    explicit StreamsPanel(QWidget* parent = nullptr);

    // The input's streams and the choices to show on them; the input's name is shown
    // and the file dialog starts in its folder.
    void SetStreams(const MediaStreams& media, const StreamChoices& choices, const QString& inputFile = QString());
    // Shown instead of streams when the input could not be read.
    void SetUnreadable(const QString& why);
    StreamChoices Choices() const;

    // Rows for subtitle files, their language guessed from the name ("film.fra.srt").
    void AddSubtitleFiles(const QStringList& paths);
    // "Add subtitle file…": the open-file dialog.
    void ChooseSubtitleFiles();
    // "Use the default rule": every stream as the input has it, no files, no burn-in.
    void UseDefaultRule();

    QTableWidget* Table() const { return m_table; }

signals:
    void ChoicesChanged();

private:
    struct Row {
        bool external = false;
        int number = -1;        // the stream's index, or the file's position
        MediaStream stream;     // an input stream, or what a file is taken for
        QString path;           // a file's
    };

    void Fill(const StreamChoices& choices);
    void AddRow(const Row& row, bool kept, bool isDefault, bool forced, const QString& language);
    void ItemChanged(QTableWidgetItem* item);
    void Update();
    bool Checked(int row, Column column) const;
    // Whether the row's stream is kept, a burnt one as it was before it was burnt in.
    bool Kept(int row) const;
    void ShowBurnIn();

    QLabel* m_status;
    QTableWidget* m_table;
    QPushButton* m_addFile;
    QPushButton* m_defaultRule;
    MediaStreams m_media;
    QString m_inputFile;
    QList<Row> m_rows;
    bool m_filling = false;
};
