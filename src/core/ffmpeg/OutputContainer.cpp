/*
 * Tells from an output file's extension what that kind of file can hold. ForFile picks a row by
 * extension and fills it through Make or Audio; TakesAsIs then reads the chosen row to decide
 * whether a subtitle can be copied or must be converted.
 */
#include "OutputContainer.h"

#include <QFileInfo>

namespace {

using Chapters = OutputContainer::Chapters;

OutputContainer Make(const char* name, OutputContainer::Subtitles subtitles, const char* textCodec, Chapters chapters,
                     bool attachments, bool covers, bool handlerNames = false)
{
    OutputContainer container;
    container.name = QString::fromLatin1(name);
    container.subtitles = subtitles;
    container.textCodec = QString::fromLatin1(textCodec);
    container.chapters = chapters;
    container.attachments = attachments;
    container.coverPictures = covers;
    container.handlerNames = handlerNames;
    // Set only here, so known separates a row of the table from the plain object that ForFile
    // returns for other extensions.
    container.known = true;
    return container;
}

OutputContainer Audio(const char* name, Chapters chapters, bool covers, bool handlerNames = false)
{
    OutputContainer container = Make(name, OutputContainer::Subtitles::None, "", chapters, false, covers, handlerNames);
    container.audioOnly = true;
    return container;
}

} // namespace

OutputContainer OutputContainer::ForFile(const QString& fileName)
{
    using S = Subtitles;
    // Only the part after the last dot counts: "a.b.MKV" gives "mkv".
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"mkv")
        return Make("MKV", S::Any, "srt", Chapters::Kept, true, false);
    if (ext == u"mp4" || ext == u"m4v" || ext == u"mov")
        return Make(ext == u"mov" ? "MOV" : ext == u"m4v" ? "M4V" : "MP4", S::TextOnly, "mov_text", Chapters::Kept, false, true,
                    true);
    if (ext == u"webm")
        return Make("WebM", S::TextOnly, "webvtt", Chapters::Kept, false, false);
    if (ext == u"avi")
        return Make("AVI", S::None, "", Chapters::Lost, false, false);
    if (ext == u"flv")
        return Make("FLV", S::None, "", Chapters::Lost, false, false);
    if (ext == u"mka")
        return Audio("MKA", Chapters::Kept, true);
    if (ext == u"m4a")
        return Audio("M4A", Chapters::Kept, true, true);
    if (ext == u"mp3")
        return Audio("MP3", Chapters::Kept, true);
    if (ext == u"flac")
        return Audio("FLAC", Chapters::NotKnown, true);
    if (ext == u"opus" || ext == u"ogg" || ext == u"oga")
        return Audio(ext == u"opus" ? "Opus" : "Ogg", Chapters::Kept, false);
    // The upper-case text is a temporary that lives until the end of this statement, and Make
    // copies it into a QString before then.
    if (ext == u"wav" || ext == u"aac" || ext == u"ac3" || ext == u"wma" || ext == u"aiff" || ext == u"aif")
        return Audio(qPrintable(ext.toUpper()), Chapters::NotKnown, false);
    // Keeps the defaults: not audio only, no subtitles, chapters not known. The name is filled in
    // all the same, so that messages have something to show.
    OutputContainer unknown;
    unknown.name = ext.isEmpty() ? QStringLiteral("this output") : ext.toUpper();
    return unknown;
}

bool OutputContainer::TakesAsIs(const QString& codec) const
{
    switch (subtitles) {
    case Subtitles::None:
        return false;
    case Subtitles::TextOnly:
        // textCodec holds the encoder's name, and "srt" is the encoder for what ffprobe calls
        // "subrip". For MP4, "mov_text" gives true and "subrip" gives false, so the latter has to
        // be converted.
        return codec == textCodec || (textCodec == u"srt" && codec == u"subrip");
    // Even here the list is closed: a codec not named below gives false.
    case Subtitles::Any:
        // Matroska has no place for MP4's own text subtitles; those are converted.
        return codec == u"subrip" || codec == u"ass" || codec == u"ssa" || codec == u"webvtt"
            || codec == u"dvd_subtitle" || codec == u"dvb_subtitle" || codec == u"hdmv_pgs_subtitle";
    }
    return false;
}
