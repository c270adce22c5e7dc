#pragma once

#include <QString>

// What an output container, known by its file name's extension, can hold of an
// input's streams, as ffmpeg writes it.
struct OutputContainer {
    enum class Subtitles {
        None,       // holds no subtitles
        TextOnly,   // text subtitles, in one codec (textCodec)
        Any,        // text and bitmap subtitles as they are
    };

    QString name;               // for messages: "MKV", "MP4", "AVI", ...
    bool audioOnly = false;     // an audio file: no picture, no subtitles
    Subtitles subtitles = Subtitles::None;
    QString textCodec;          // the codec its text subtitles are in (the encoder's name)
    enum class Chapters { Kept, Lost, NotKnown };
    Chapters chapters = Chapters::NotKnown;
    bool attachments = false;
    bool coverPictures = false;
    bool handlerNames = false;  // keeps a stream's title only as its handler name (MP4, MOV)
    bool known = false;         // the extension is one this table knows

    // By the extension of the output's name, letter case ignored. A name without a
    // known extension holds video and audio, and nothing else that could be told.
    static OutputContainer ForFile(const QString& fileName);
    // True when a subtitle of that codec goes in as it is, without converting it.
    bool TakesAsIs(const QString& codec) const;
};
