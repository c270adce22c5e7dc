/*
 * Converts text to and from code page 1252, keeps settings under joined names, and reads and
 * writes whole files or parts of them. The file functions report failure by returning false.
 * Settings go through the shared collection in AppState, while WriteTextToFile encodes its text
 * and leaves the writing to FileReplace. Entries that are not regular files are turned away before
 * they are opened, since opening one could already block.
 */
#include "ModCommonRoutine.h"

#include <QFile>
#include <QFileInfo>

#include <array>

#include "AppState.h"
#include "FileReplace.h"
#include "NameValueCollection.h"

namespace ModCommonRoutine {

namespace {

// Bytes 0x80..0x9F of code page 1252. The five bytes the code page leaves
// undefined map to the C1 control of the same number, as Windows does, so every
// byte survives a decode and an encode.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns -1 for a character the code page does not have. The euro sign, 0x20AC, stands first in
// the table and gives 0x80; 0x85 is in neither the direct ranges nor the table and gives -1.
int Cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < int(kHigh.size()); ++i) {
        if (kHigh[size_t(i)] == c)
            return 0x80 + i;
    }
    return -1;
}

// "App", "Main" and "Path" give "App_Main_Path".
QString JoinedName(const QString& AppName, const QString& Section, const QString& Key)
{
    return AppName + QLatin1Char('_') + Section + QLatin1Char('_') + Key;
}

// Reading or writing anything but a regular file (a FIFO, a device) could block
// or never end; such entries count as failures.
bool IsOtherThanRegularFile(const QFileInfo& info)
{
    return info.exists() && !info.isFile();
}

} // namespace

bool IsCp1252(char32_t codePoint)
{
    return Cp1252Byte(codePoint) >= 0;
}

QByteArray EncodeCp1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        // A surrogate pair is joined first, so a character beyond 0xFFFF becomes one "?" and not
        // two. A lone surrogate becomes "?" as well.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            ++i;
        }
        const int b = Cp1252Byte(c);
        bytes.append(b >= 0 ? char(b) : '?');
    }
    return bytes;
}

QString DecodeCp1252(const QByteArray& bytes)
{
    // The text can start uninitialized because each byte gives exactly one UTF-16 unit, and the
    // loop fills them all.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return text;
}

QString ReadSetting(const QString& AppName, const QString& Section, const QString& Key,
                    const QString& Default)
{
    bool bStatus = false;
    return AppState::ConverterSettings().GetItem(JoinedName(AppName, Section, Key), bStatus, Default);
}

void WriteSetting(const QString& AppName, const QString& Section, const QString& Key,
                  const QString& Value)
{
    AppState::ConverterSettings().setItem(JoinedName(AppName, Section, Key), Value);
}

// An lCount of -1 writes all of bBytes. An lOffset of -1 appends, and with bReplace the offset is
// ignored. A failure after the file was opened can leave it truncated or partly written.
bool WriteBytesToFile(const QString& sPath, const QByteArray& bBytes, bool bReplace,
                      qint32 lOffset, qint32 lCount)
{
    if (sPath.isEmpty() || lCount < -1 || lCount > bBytes.size())
        return false;
    const qint64 count = lCount == -1 ? bBytes.size() : lCount;
    const QFileInfo info(sPath);
    if (IsOtherThanRegularFile(info) || (info.exists() && FileReplace::MarkedReadOnly(info)))
        return false;

    QFile file(sPath);
    qint64 start = 0;
    if (bReplace) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
    } else if (FileExists(sPath)) {
        // ReadWrite keeps the existing content: 3 bytes written at offset 4 of a 10 byte file
        // replace bytes 4 to 6 and leave the rest.
        if (lOffset < -1 || !file.open(QIODevice::ReadWrite))
            return false;
        start = lOffset == -1 ? file.size() : lOffset;
    } else {
        // NewOnly makes the open fail if the file has appeared since the check above, instead of
        // truncating it.
        if (lOffset < -1 || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        start = lOffset == -1 ? 0 : lOffset;
    }
    // Even with nothing to write, the open has already created the file or, with bReplace, emptied
    // it.
    if (count == 0)
        return true;
    if (!file.seek(start))
        return false;
    if (file.write(bBytes.constData(), count) != count)
        return false;
    if (!file.flush())
        return false;
    // The error is read after closing, so that a failure at that point counts too.
    file.close();
    return file.error() == QFileDevice::NoError;
}

// On failure bBytes keeps its old content, because the data is gathered in a buffer of its own and
// moved over at the end.
bool ReadBytesFromFile(const QString& sPath, QByteArray& bBytes, qint32 lOffset)
{
    if (!FileExists(sPath) || lOffset < 0)
        return false;
    if (IsOtherThanRegularFile(QFileInfo(sPath)))
        return false;
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // For a 10 byte file, offset 10 succeeds with an empty result and offset 11 fails.
    const qint64 toRead = file.size() - lOffset;
    if (toRead < 0)
        return false;
    if (toRead == 0) {
        bBytes.clear();
        return true;
    }
    QByteArray buffer;
    try {
        buffer.resize(toRead);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!file.seek(lOffset))
        return false;
    qint64 done = 0;
    // One read may give fewer bytes than asked for. A file that ends early, having shrunk
    // meanwhile, counts as a failure.
    while (done < toRead) {
        const qint64 got = file.read(buffer.data() + done, toRead - done);
        if (got <= 0)
            return false;
        done += got;
    }
    bBytes = std::move(buffer);
    return true;
}

bool FileExists(const QString& sPath)
{
    if (sPath.isEmpty())
        return false;
    // Devices and FIFOs count as existing here, which is why the reading and writing functions
    // test for a regular file separately. A link to a missing target does not exist.
    const QFileInfo info(sPath);
    return info.exists() && !info.isDir();
}

bool RemoveEmptyFile(const QString& sPath)
{
    if (sPath.isEmpty())
        return false;
    const QFileInfo info(sPath);
    // For a link the size would be the target's, but the removal would take the link itself, so
    // links are left alone.
    if (info.isSymLink() || !info.isFile() || info.size() != 0)
        return false;
    return QFile::remove(sPath);
}

// The separator stays with the folder: "a/b.txt" gives "a/" here and "b.txt" from GetNamePart.
// Without a separator both return the whole text.
QString GetFolderPart(const QString& sText, QChar sSeparator)
{
    const qsizetype at = sText.lastIndexOf(sSeparator);
    return at < 0 ? sText : sText.left(at + 1);
}

QString GetNamePart(const QString& sText, QChar sSeparator)
{
    const qsizetype at = sText.lastIndexOf(sSeparator);
    return at < 0 ? sText : sText.mid(at + 1);
}

// Characters outside the code page are written as "?", and the call still succeeds if the file is
// written.
bool WriteTextToFile(const QString& sPath, const QString& sText)
{
    return FileReplace::Replace(sPath, EncodeCp1252(sText));
}

} // namespace ModCommonRoutine
