#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One stream of a media file as ffprobe reports it.
struct MediaStream {
    enum class Kind { Video, Audio, Subtitle, Attachment, Data };

    int index = -1;             // the stream's number in the file (ffmpeg's 0:N)
    Kind kind = Kind::Data;
    QString codec;              // ffprobe's codec_name; empty when it names none
    QString language;           // the language tag, empty when there is none
    QString title;
    bool isDefault = false;
    bool forced = false;
    bool attachedPicture = false; // a cover picture, not a moving video
    QStringList dispositions;   // every disposition flag set, by ffprobe's names
    int channels = 0;           // audio; 0 when unknown
    double duration = -1;       // seconds; below 0 when unknown
    // bit/s: ffprobe's bit_rate, else the BPS tag that Matroska writers keep, else (for
    // the one stream whose rate is missing) the container's rate less the others';
    // below 0 when unknown.
    double bitRate = -1;
    QString fileName;           // attachments: the name it is kept under

    bool IsTextSubtitle() const;
    bool IsBitmapSubtitle() const;
    // "video", "audio", "subtitle", "attachment", "data".
    QString KindName() const;
    static QString KindName(Kind kind);
};

struct MediaChapter {
    double start = 0;
    double end = 0;
    QString title;
};

// What ffprobe tells of a file's streams, chapters and length.
struct MediaStreams {
    QList<MediaStream> streams; // in the file's order
    QList<MediaChapter> chapters;
    double duration = -1;       // the container's, seconds; below 0 when unknown
    QString title;              // the file's title tag

    // ffprobe's arguments for a file, in the JSON form FromJson reads.
    static QStringList ProbeArguments(const QString& path);
    // Reads ffprobe's JSON; text around it (ffprobe's messages on a joined output) is
    // skipped. Fields that are missing take their empty values. Nothing when no JSON
    // object with a list of streams is found.
    static std::optional<MediaStreams> FromJson(const QByteArray& output);

    const MediaStream* Stream(int index) const;
    int Count(MediaStream::Kind kind) const;
    // Where a stream stands among the file's streams of its kind (ffmpeg's 0:s:K), or -1.
    int PositionInKind(int index) const;
};
