#include "NameValueCollection.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringDecoder>

#include "AppError.h"
#include "FileReplace.h"
#include "Logging.h"
#include "ModCommonRoutine.h"

namespace {

const QString kSource = QStringLiteral("NameValueCollection");

QString TrimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

QString TrimLeadingSpaces(const QString& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == QLatin1Char(' '))
        ++begin;
    return begin == 0 ? text : text.mid(begin);
}

void AppendCodePointEscape(QString& out, char32_t codePoint)
{
    out += QStringLiteral("\\u{");
    out += QString::number(uint(codePoint), 16).toUpper();
    out += QLatin1Char('}');
}

void AppendCodePoint(QString& out, char32_t codePoint)
{
    if (codePoint > 0xFFFF) {
        out += QChar(QChar::highSurrogate(codePoint));
        out += QChar(QChar::lowSurrogate(codePoint));
    } else {
        out += QChar(char16_t(codePoint));
    }
}

// The code point at i (a surrogate pair counts as one); i moves past it.
char32_t NextCodePoint(const QString& text, qsizetype& i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        const char32_t full = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        i += 2;
        return full;
    }
    ++i;
    return c;
}

// Reads "\u{HEX}" at position i (which holds the backslash): 1 to 6 hex digits, at most
// U+10FFFF. Gives the length of the sequence, or 0 when there is none.
qsizetype ReadCodePointEscape(const QString& text, qsizetype i, char32_t& codePoint)
{
    if (i + 3 >= text.size() || text[i + 1] != QLatin1Char('u') || text[i + 2] != QLatin1Char('{'))
        return 0;
    char32_t value = 0;
    qsizetype j = i + 3;
    int digits = 0;
    for (; j < text.size() && digits <= 6; ++j, ++digits) {
        const char16_t c = text[j].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        value = value * 16 + char32_t(d);
    }
    if (digits < 1 || digits > 6 || j >= text.size() || text[j] != QLatin1Char('}') || value > 0x10FFFF)
        return 0;
    codePoint = value;
    return j + 1 - i;
}

// How long a save waits for another instance to finish its own.
constexpr int LockWaitMs = 5000;

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsSurrogate(char32_t codePoint)
{
    return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

// Characters a name or value cannot hold raw in its file: outside code page 1252 in
// a code page file; in a UTF-8 file only half a surrogate pair, which it cannot encode.
bool OutsideFile(char32_t codePoint, bool utf8)
{
    return utf8 ? IsSurrogate(codePoint) : !ModCommonRoutine::IsCp1252(codePoint);
}

// Characters a value writes as \u{XXXX}: those its file cannot hold, and 0x01, which
// the "\\" placeholder of the reading rule would otherwise join to a neighbour.
bool ValueEscapes(char32_t codePoint, bool utf8 = false)
{
    return codePoint == 1 || OutsideFile(codePoint, utf8);
}

bool NameNeedsEscape(const QString& name, bool utf8)
{
    for (qsizetype i = 0; i < name.size();) {
        if (OutsideFile(NextCodePoint(name, i), utf8))
            return true;
    }
    return false;
}

QString EscapedName(const QString& name, bool utf8)
{
    if (!NameNeedsEscape(name, utf8))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size();) {
        const char32_t c = NextCodePoint(name, i);
        if (c == U'\\')
            out += QStringLiteral("\\\\");
        else if (OutsideFile(c, utf8))
            AppendCodePointEscape(out, c);
        else
            AppendCodePoint(out, c);
    }
    return out;
}

QString EscapedValue(const QString& value, bool utf8)
{
    QString out;
    out.reserve(value.size() + value.size() / 8);
    for (qsizetype i = 0; i < value.size();) {
        const char32_t c = NextCodePoint(value, i);
        switch (c) {
        case U'\\': out += QStringLiteral("\\\\"); break;
        case U'\n': out += QStringLiteral("\\n"); break;
        case U'\r': out += QStringLiteral("\\r"); break;
        case U'\t': out += QStringLiteral("\\t"); break;
        default:
            if (ValueEscapes(c, utf8))
                AppendCodePointEscape(out, c);
            else
                AppendCodePoint(out, c);
        }
    }
    return out;
}

// The name of a line that starts with a tab: "\\" is a backslash and \u{XXXX} a
// character outside code page 1252. Applied only when such a character is there, so a
// hand-indented line keeps its name as the plain format reads it.
QString DecodeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    bool decodedAny = false;
    for (qsizetype i = 0; i < name.size();) {
        if (name[i] == QLatin1Char('\\')) {
            if (i + 1 < name.size() && name[i + 1] == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                i += 2;
                continue;
            }
            char32_t codePoint = 0;
            const qsizetype length = ReadCodePointEscape(name, i, codePoint);
            if (length > 0 && !ModCommonRoutine::IsCp1252(codePoint)) {
                AppendCodePoint(out, codePoint);
                decodedAny = true;
                i += length;
                continue;
            }
        }
        out += name[i];
        ++i;
    }
    return decodedAny ? out : name;
}

// A kept line as it was read; a character its file cannot hold (only text handed to
// ParseContents has one) becomes "?", as the code page writer does.
void AppendNote(QString& text, const QString& line, bool utf8)
{
    for (qsizetype i = 0; i < line.size();) {
        const char32_t c = NextCodePoint(line, i);
        if (OutsideFile(c, utf8))
            text += QLatin1Char('?');
        else
            AppendCodePoint(text, c);
    }
    text += QStringLiteral("\r\n");
}

} // namespace

QString NameValueCollection::FileName() const { return m_fileName; }
void NameValueCollection::setFileName(const QString& New_FileName) { m_fileName = New_FileName; }
bool NameValueCollection::AutoSaveToFile() const { return m_autoSave; }
void NameValueCollection::setAutoSaveToFile(bool New_AutoSaveToFile) { m_autoSave = New_AutoSaveToFile; }
QStringList NameValueCollection::Keys() const { return m_keys; }
QStringList NameValueCollection::Values() const { return m_values; }
qint32 NameValueCollection::Count() const { return qint32(m_keys.size()); }

QString NameValueCollection::Add(const QString& sKey, const QString& newItem)
{
    setItem(sKey, newItem);
    return newItem;
}

QString NameValueCollection::Item(int vntIndexKey) const
{
    if (vntIndexKey < 1)
        throw AppError(QStringLiteral("Subscript out of range"), kSource, AppError::SubscriptOutOfRange);
    if (vntIndexKey > Count())
        return QString();
    return m_values[vntIndexKey - 1];
}

QString NameValueCollection::Item(const QString& vntIndexKey) const
{
    const int at = IndexOf(vntIndexKey);
    return at < 0 ? QString() : m_values[at];
}

void NameValueCollection::setItem(const QString& vntIndexKey, const QString& Value)
{
    const int at = IndexOf(vntIndexKey);
    const bool changed = at < 0 || m_values[at] != Value;
    if (at >= 0)
        m_values[at] = Value;
    else
        Append(vntIndexKey, Value);
    NotePending(vntIndexKey, Value, false);
    if (m_autoSave)
        SaveCollectionToFile();
    if (changed && m_changed)
        m_changed();
}

void NameValueCollection::Remove(int vntIndexKey)
{
    if (vntIndexKey < 1 || vntIndexKey > Count())
        throw AppError(QStringLiteral("Subscript out of range"), kSource, AppError::SubscriptOutOfRange);
    NotePending(m_keys[vntIndexKey - 1], QString(), true);
    m_keys.removeAt(vntIndexKey - 1);
    m_values.removeAt(vntIndexKey - 1);
    RebuildIndex();
    if (m_changed)
        m_changed();
}

void NameValueCollection::Remove(const QString& vntIndexKey)
{
    const int at = IndexOf(vntIndexKey);
    if (at < 0)
        throw AppError(QStringLiteral("Invalid procedure call or argument"), kSource,
                       AppError::InvalidArgument);
    Remove(at + 1);
}

bool NameValueCollection::LoadContents()
{
    QByteArray bytes;
    if (!ModCommonRoutine::ReadBytesFromFile(m_fileName, bytes, 0))
        return false;
    Encoding encoding = Encoding::Cp1252;
    ParseContents(DecodeFile(bytes, encoding));
    m_encoding = encoding;
    ClearPending();
    return true;
}

QString NameValueCollection::DecodeFile(const QByteArray& bytes, Encoding& encoding)
{
    encoding = Encoding::Cp1252;
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        // The decoder skips a leading BOM.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8(bytes);
        if (!utf8.hasError()) {
            encoding = bytes.startsWith(Utf8Bom) ? Encoding::Utf8WithBom : Encoding::Utf8;
            return text;
        }
    }
    return ModCommonRoutine::DecodeCp1252(bytes);
}

QString NameValueCollection::GetItem(const QString& Key, bool& bStatus, const QString& DefaultValue) const
{
    const int at = IndexOf(Key);
    if (at < 0)
        return DefaultValue;
    bStatus = true;
    return m_values[at];
}

bool NameValueCollection::SaveCollectionToFile()
{
    const QString text = BuildContents();
    QByteArray bytes;
    if (m_encoding == Encoding::Cp1252) {
        bytes = ModCommonRoutine::EncodeCp1252(text);
        // Code page text whose bytes happen to be valid UTF-8 ("Ã©") would come back
        // as other letters: such a file is written in UTF-8 instead.
        Encoding read = Encoding::Cp1252;
        DecodeFile(bytes, read);
        if (read != Encoding::Cp1252) {
            bytes = text.toUtf8();
            m_encoding = Encoding::Utf8;
        }
    } else {
        bytes = (m_encoding == Encoding::Utf8WithBom ? Utf8Bom : QByteArray()) + text.toUtf8();
    }
    m_lastSaveError.clear();
    // Somebody else's file (a symlink astray, a name typed wrong) stays whole.
    QByteArray old;
    if (ModCommonRoutine::ReadBytesFromFile(m_fileName, old, 0)) {
        const QString why = SomebodyElses(old);
        if (!why.isEmpty()) {
            m_lastSaveError = QStringLiteral("it is not a store file (%1), so it was left as it is").arg(why);
            return false;
        }
    }
    if (!FileReplace::Replace(m_fileName, bytes, &m_lastSaveError))
        return false;
    ClearPending();
    return true;
}

bool NameValueCollection::MergeIntoFile()
{
    m_lastSaveError.clear();
    NameValueCollection disk;
    if (!MergeChanges(m_fileName, m_pending, &m_lastSaveError, &disk))
        return false;
    m_keys = disk.m_keys;
    m_values = disk.m_values;
    m_index = disk.m_index;
    m_encoding = disk.m_encoding;
    m_notes = disk.m_notes;
    ClearPending();
    return true;
}

bool NameValueCollection::MergeChanges(const QString& fileName, const QList<Change>& changes, QString* why,
                                       NameValueCollection* merged)
{
    auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // Another instance merges under the same lock. A folder that takes no new entry
    // takes no lock either: the file is then merged without one.
    QLockFile lock(fileName + QStringLiteral(".lock"));
    const QFileInfo folder(QFileInfo(fileName).absolutePath());
    if (!fileName.isEmpty() && folder.isDir() && !FileReplace::MarkedReadOnly(folder)
        && !lock.tryLock(LockWaitMs) && lock.error() == QLockFile::LockFailedError)
        return fail(QStringLiteral("another program keeps it locked (%1)").arg(lock.fileName()));

    NameValueCollection disk;
    disk.setFileName(fileName);
    if (QFileInfo(fileName).exists() && !disk.LoadContents()) {
        QFile probe(fileName);
        return fail(probe.open(QIODevice::ReadOnly) ? QStringLiteral("it cannot be read") : probe.errorString());
    }
    for (const Change& change : changes) {
        if (!change.removed)
            disk.setItem(change.name, change.value);
        else if (disk.IndexOf(change.name) >= 0)
            disk.Remove(change.name);
    }
    if (!disk.SaveCollectionToFile())
        return fail(disk.m_lastSaveError);
    if (why)
        why->clear();
    if (merged)
        *merged = std::move(disk);
    return true;
}

void NameValueCollection::SettlePending(const QList<Change>& written)
{
    QList<Change> left;
    for (const Change& change : std::as_const(m_pending)) {
        if (!written.contains(change))
            left.append(change);
    }
    ClearPending();
    for (const Change& change : std::as_const(left))
        NotePending(change.name, change.value, change.removed);
}

void NameValueCollection::NotePending(const QString& name, const QString& value, bool removed)
{
    const QString folded = name.toCaseFolded();
    const auto at = m_pendingIndex.constFind(folded);
    if (at != m_pendingIndex.cend()) {
        Change& change = m_pending[*at];
        change.value = value;
        change.removed = removed;
        return;
    }
    m_pendingIndex.insert(folded, int(m_pending.size()));
    m_pending.append(Change{name, value, removed});
}

void NameValueCollection::ClearPending()
{
    m_pending.clear();
    m_pendingIndex.clear();
}

QString NameValueCollection::BuildContents() const
{
    const bool utf8 = m_encoding != Encoding::Cp1252;
    QString text;
    // The notes after the entry they followed; those whose entry went, after the last.
    QHash<QString, QList<qsizetype>> notesAfter;
    for (qsizetype n = 0; n < m_notes.size(); ++n)
        notesAfter[m_notes[n].anchor].append(n);
    QList<bool> written(m_notes.size(), false);
    auto writeNotes = [&](const QString& anchor) {
        for (qsizetype n : notesAfter.value(anchor)) {
            written[n] = true;
            AppendNote(text, m_notes[n].line, utf8);
        }
    };
    writeNotes(QString());
    for (int k = 0; k < m_keys.size(); ++k) {
        const QString& name = m_keys[k];
        if (NameNeedsEscape(name, utf8))
            text += QLatin1Char('\t');
        text += EscapedName(name, utf8);
        text += QStringLiteral(" = \"");
        text += EscapedValue(m_values[k], utf8);
        text += QStringLiteral("\"\r\n");
        writeNotes(name.toCaseFolded());
    }
    for (qsizetype n = 0; n < m_notes.size(); ++n) {
        if (!written[n])
            AppendNote(text, m_notes[n].line, utf8);
    }
    for (const QString& line : m_keptLines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

QList<QStringView> NameValueCollection::Lines(const QString& text)
{
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype from = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(all.sliced(from, i - from));
        // CR LF is one line end, not two.
        if (c == QLatin1Char('\r') && i + 1 < all.size() && all[i + 1] == QLatin1Char('\n'))
            ++i;
        from = i + 1;
    }
    if (from < all.size() || lines.isEmpty())
        lines.append(all.sliced(from));
    return lines;
}

void NameValueCollection::ParseContents(const QString& text)
{
    m_keys.clear();
    m_values.clear();
    m_index.clear();
    m_notes.clear();
    if (text.isEmpty())
        return;

    m_skippedLines = 0;
    int number = 0;
    QString anchor; // the entry last read, case-folded
    for (QStringView line : Lines(text)) {
        ++number;
        const StoreLine read = ReadLine(line);
        if (read.kind == StoreLine::Kind::Skipped)
            Skipped(number, read.why);
        if (read.kind == StoreLine::Kind::Skipped || read.kind == StoreLine::Kind::Comment)
            m_notes.append(Note{anchor, line.toString()});
        else if (read.kind != StoreLine::Kind::Entry)
            continue;
        else if (IndexOf(read.name) >= 0)
            Skipped(number, "its name is there already (the first spelling wins)");
        else {
            Append(read.name, read.value);
            anchor = read.name.toCaseFolded();
        }
    }
    if (m_skippedLines > MaxSkipWarnings)
        qCWarning(lcStore).noquote() << QStringLiteral("%1: %2 more lines skipped")
                                            .arg(FileForWarnings())
                                            .arg(m_skippedLines - MaxSkipWarnings);
}

QString NameValueCollection::SomebodyElses(const QByteArray& bytes)
{
    Encoding encoding = Encoding::Cp1252;
    const QString text = DecodeFile(bytes, encoding);
    qsizetype entries = 0;
    qsizetype others = 0;   // neither entries, comments nor blank
    bool blank = true;
    for (QStringView line : Lines(text)) {
        const StoreLine read = ReadLine(line);
        entries += read.kind == StoreLine::Kind::Entry;
        others += read.kind == StoreLine::Kind::Skipped;
        blank = blank && read.kind == StoreLine::Kind::Blank;
    }
    if (blank)
        return {};
    if (entries == 0)
        return QStringLiteral("no line of it is an entry");
    // A few notes among the entries are the user's; a script with a few "=" lines is not a store.
    if (others > entries)
        return QStringLiteral("only %1 of its %2 lines that are not comments are entries").arg(entries).arg(entries + others);
    return {};
}

QString NameValueCollection::FileForWarnings() const
{
    return m_fileName.isEmpty() ? QStringLiteral("(no file)") : m_fileName;
}

void NameValueCollection::Skipped(int number, const char* why)
{
    // A file of junk would otherwise write a line of standard error for every line.
    if (++m_skippedLines > MaxSkipWarnings)
        return;
    qCWarning(lcStore).noquote()
        << QStringLiteral("%1:%2: line skipped, %3").arg(FileForWarnings()).arg(number).arg(QLatin1String(why));
}

NameValueCollection::StoreLine NameValueCollection::ReadLine(QStringView line)
{
    StoreLine read;
    // Tabs are dropped everywhere; one at the very start marks an escaped name.
    const bool escapedName = line.startsWith(QLatin1Char('\t'));
    QString text = line.toString();
    text.remove(QLatin1Char('\t'));
    text = TrimSpaces(text);
    if (text.isEmpty())
        return read;

    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash == 0) {
        read.kind = StoreLine::Kind::Comment;
        return read;
    }
    read.kind = StoreLine::Kind::Skipped;
    if (equals < 0 || (hash >= 0 && hash < equals)) {
        read.why = equals < 0 ? "no \"=\"" : "a \"#\" before its \"=\"";
        return read;
    }

    QString name = TrimSpaces(text.left(equals));
    QString rest = TrimLeadingSpaces(text.mid(equals + 1));

    // A "#" within the quoted value belongs to it; the quoted value ends at the last
    // double quote of the line. Without a closing quote, or unquoted, "#" starts a comment.
    qsizetype commentFrom = 0;
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype lastQuote = rest.lastIndexOf(QLatin1Char('"'));
        commentFrom = lastQuote > 0 ? lastQuote + 1 : 1;
    }
    const qsizetype comment = rest.indexOf(QLatin1Char('#'), commentFrom);
    if (comment >= 0)
        rest.truncate(comment);
    QString value = TrimSpaces(rest);

    if (name.isEmpty()) {
        read.why = "no name before its \"=\"";
        return read;
    }
    if (value == QStringLiteral("\"")) {
        read.why = "its value is a lone double quote";
        return read;
    }
    if (value.startsWith(QLatin1Char('"')))
        value = UnescapeValue(value.mid(1, value.size() - 2));
    if (escapedName)
        name = DecodeName(name);
    read.kind = StoreLine::Kind::Entry;
    read.name = name;
    read.value = value;
    return read;
}

QString NameValueCollection::EscapeValue(const QString& value)
{
    return EscapedValue(value, false);
}

// The reading rule in one pass: "\\" becomes a placeholder of two 0x01 characters;
// "\n", "\r", "\t" on a backslash left over become line feed, carriage return, tab;
// then every pair of 0x01 characters, placeholders and characters already there alike,
// becomes a backslash. A run of 0x01 characters of length L thus gives L/2 backslashes
// and a 0x01 when L is odd. A \u{XXXX} on a left-over backslash, written only for the
// characters of ValueEscapes, stands for that character and is not part of any run.
QString NameValueCollection::UnescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    qsizetype run = 0; // 0x01 characters waiting to be paired
    auto flush = [&] {
        if (run > 0) {
            out += QString(run / 2, QLatin1Char('\\'));
            if (run % 2)
                out += QChar(1);
            run = 0;
        }
    };
    for (qsizetype i = 0; i < value.size();) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\')) {
            const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
            if (next == QLatin1Char('\\')) {
                run += 2;
                i += 2;
                continue;
            }
            flush();
            if (next == QLatin1Char('n') || next == QLatin1Char('r') || next == QLatin1Char('t')) {
                out += next == QLatin1Char('n') ? QLatin1Char('\n')
                     : next == QLatin1Char('r') ? QLatin1Char('\r') : QLatin1Char('\t');
                i += 2;
                continue;
            }
            char32_t codePoint = 0;
            const qsizetype length = ReadCodePointEscape(value, i, codePoint);
            if (length > 0 && ValueEscapes(codePoint)) {
                AppendCodePoint(out, codePoint);
                i += length;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c.unicode() == 1) {
            ++run;
            ++i;
            continue;
        }
        flush();
        out += c;
        ++i;
    }
    flush();
    return out;
}

bool NameValueCollection::NeedsNameEscape(const QString& name)
{
    return NameNeedsEscape(name, false);
}

QString NameValueCollection::EscapeName(const QString& name)
{
    return EscapedName(name, false);
}

int NameValueCollection::IndexOf(const QString& name) const
{
    return m_index.value(name.toCaseFolded(), -1);
}

void NameValueCollection::Append(const QString& name, const QString& value)
{
    m_index.insert(name.toCaseFolded(), int(m_keys.size()));
    m_keys.append(name);
    m_values.append(value);
}

void NameValueCollection::RebuildIndex()
{
    m_index.clear();
    for (int k = 0; k < m_keys.size(); ++k)
        m_index.insert(m_keys[k].toCaseFolded(), k);
}
