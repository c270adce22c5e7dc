#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// An ordered list of name/value pairs of text bound to one file. Names are unique
// without regard to letter case and keep the spelling with which they first entered.
// Positions are 1-based.
//
// File format: one line per entry, `name = "escaped value"` and CR LF, code page 1252.
// Reading is looser (tabs dropped, spaces trimmed, "#" comments, unquoted values taken
// as they stand). Choices of this store:
// - CR LF, LF and CR each end a line, in any mix (a hand edit or "echo >>" with other
//   line ends loses nothing); the writer never puts a raw line break into a value.
// - A save never replaces somebody else's file (a symlink gone astray, a name typed
//   wrong): one that is not blank and holds no entry, or more lines that are neither
//   entries, comments nor blank than entries (a shell script with a few "=" lines). It
//   fails and LastSaveError() says so. Symlinks are written through.
// - Lines that are not entries (comments, a note written by hand), except blank ones,
//   are kept: a save writes each back after the entry it followed.
// - A "#" between the double quotes of a value is part of the value. The quoted value
//   runs from the first double quote after the "=" to the last double quote of the
//   line, so a comment after a quoted value must not hold a double quote.
// - A line is skipped, and reading goes on, when its name is empty, already present
//   (letter case ignored), or its value is a lone double quote; such a line, and one
//   that is neither blank, a comment nor an entry, is told on the "trelvano.store"
//   logging category with the file and the line number.
// - A text without any line break is one line.
// - Characters outside code page 1252 are kept with the escape \u{XXXX} (the code
//   point in upper-case hex), which the plain writer never produces:
//   * In a quoted value it counts only on a backslash left over once "\\" pairs are
//     taken; the plain writer doubles every backslash of a value, so it leaves one only
//     before n, r or t. The character 0x01 is written as \u{1} too: next to a "\\" it
//     would otherwise merge with the placeholder of the reading rule.
//   * Names are written raw by the plain writer, so a name holding such a character
//     goes on a line that starts with a tab (tabs are otherwise dropped, and no name
//     that survives a save and a load holds one), its backslashes doubled and each such
//     character as \u{XXXX}. A tab-started line whose name holds no such escape reads
//     as the plain format says.
//   Example: the name "Clip 中" with the value "C:\Видео" is written as
//       <TAB>Clip \u{4E2D} = "C:\\\u{412}\u{438}\u{434}\u{435}\u{43E}"
//   A file that the plain writer writes from names that survive a save and a load
//   reads exactly as the plain format says, except that a "#" in a quoted value stays.
//
// Encoding: a file whose bytes as a whole are valid UTF-8 and hold a byte above 127 (a
// text editor's UTF-8, a BOM skipped) is read as UTF-8 and written back as UTF-8, with
// its BOM when it had one; there characters outside code page 1252 are written as
// they are. Every other file is code page 1252 both ways.
//
// Errors to the caller are AppError with the source "NameValueCollection": a position
// below 1 (or past the end for Remove) is number 9 "Subscript out of range"; Remove of
// an absent name is number 5 "Invalid procedure call or argument".
class NameValueCollection {
public:
    QString FileName() const;            void setFileName(const QString& New_FileName);
    bool AutoSaveToFile() const;         void setAutoSaveToFile(bool New_AutoSaveToFile);
    QStringList Keys() const;            QStringList Values() const;
    QString Add(const QString& sKey, const QString& newItem);
    QString Item(int vntIndexKey) const; QString Item(const QString& vntIndexKey) const;
    void setItem(const QString& vntIndexKey, const QString& Value);
    qint32 Count() const;
    void Remove(int vntIndexKey);        void Remove(const QString& vntIndexKey);
    bool LoadContents();
    QString GetItem(const QString& Key, bool& bStatus, const QString& DefaultValue) const;
    bool SaveCollectionToFile();

    enum class Encoding { Cp1252, Utf8, Utf8WithBom };
    // The encoding of the file as last read, which saving keeps; Cp1252 for a new store.
    Encoding FileEncoding() const { return m_encoding; }
    void setFileEncoding(Encoding New_FileEncoding) { m_encoding = New_FileEncoding; }
    // Lines written after the entries exactly as given, each ended by CR LF: what an
    // owner read but could not use (the queue's), kept for the user. None by default.
    QStringList KeptLines() const { return m_keptLines; }
    void setKeptLines(const QStringList& New_KeptLines) { m_keptLines = New_KeptLines; }
    // Why the last save failed, in the system's words; empty after a successful one.
    QString LastSaveError() const { return m_lastSaveError; }
    // Names this instance set or removed since the last load or save of the file.
    bool HasPendingChanges() const { return !m_pending.isEmpty(); }
    // Called after each setItem or Remove that changed what the store holds.
    void setChanged(std::function<void()> New_Changed) { m_changed = std::move(New_Changed); }

    // A name set or removed and not yet written.
    struct Change {
        QString name;
        QString value;
        bool removed = false;
        bool operator==(const Change&) const = default;
    };
    QList<Change> PendingChanges() const { return m_pending; }
    // The changes were written elsewhere (MergeChanges): those still as they were then
    // are no longer pending; one changed since stays.
    void SettlePending(const QList<Change>& written);
    // MergeIntoFile's work for changes taken from a store: needs no store, so that it
    // can run on another thread. merged, when given, receives the file's new content.
    static bool MergeChanges(const QString& fileName, const QList<Change>& changes, QString* why,
                             NameValueCollection* merged = nullptr);
    // Writes this instance's pending changes into the file as it is now on disk: under
    // a QLockFile beside it (where the folder takes one), the file is read again, the
    // changes are applied to what it holds, and it is written. Entries that others
    // added or edited by hand are kept. Afterwards the store holds the file's content.
    // False, the changes still pending and LastSaveError() saying why, when the file
    // exists but cannot be read, another program keeps the lock, the file holds no
    // entry, or the write fails.
    bool MergeIntoFile();

    // The file text and its parsing, public for the tests and the fuzzer.
    // Built for the store's FileEncoding().
    QString BuildContents() const;
    void ParseContents(const QString& text);
    // The lines of a store text: CR LF, LF and CR each end one, in any mix.
    static QList<QStringView> Lines(const QString& text);
    // One line as the reader takes it; a skipped line says why.
    struct StoreLine {
        enum class Kind { Blank, Comment, Entry, Skipped };
        Kind kind = Kind::Blank;
        QString name;
        QString value;
        const char* why = "";
    };
    static StoreLine ReadLine(QStringView line);
    // Why a file is not a store's and is never replaced by one (see above); empty
    // when it may be.
    static QString SomebodyElses(const QByteArray& bytes);
    static QString EscapeValue(const QString& value);
    static QString UnescapeValue(const QString& value);
    // The name as written on its line (without the leading tab that marks an escaped name).
    static QString EscapeName(const QString& name);
    // True when the name needs the escaped form (it holds a character outside code page 1252).
    static bool NeedsNameEscape(const QString& name);
    // The text of a store file's bytes, and the encoding they were read in (see above).
    static QString DecodeFile(const QByteArray& bytes, Encoding& encoding);

private:
    int IndexOf(const QString& name) const; // 0-based, -1 when absent
    // Line numbers count from 1; a skipped line is a developer warning with them.
    void Skipped(int number, const char* why);
    QString FileForWarnings() const;
    static constexpr int MaxSkipWarnings = 10;
    void Append(const QString& name, const QString& value);
    void RebuildIndex();
    void NotePending(const QString& name, const QString& value, bool removed);
    void ClearPending();

    // A line that is no entry, kept after the entry it followed (anchor, case-folded;
    // empty: the top of the file).
    struct Note {
        QString anchor;
        QString line;
    };

    QString m_fileName;
    bool m_autoSave = false;
    QStringList m_keys;
    QStringList m_values;
    QHash<QString, int> m_index; // case-folded name -> 0-based position
    Encoding m_encoding = Encoding::Cp1252;
    QString m_lastSaveError;
    QStringList m_keptLines;
    QList<Change> m_pending;     // in the order the names were first changed
    QHash<QString, int> m_pendingIndex; // case-folded name -> position in m_pending
    int m_skippedLines = 0;      // while parsing
    QList<Note> m_notes;
    std::function<void()> m_changed;
};
