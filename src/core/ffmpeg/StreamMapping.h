#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "MediaStreams.h"
#include "StreamChoices.h"

// What a conversion or a stream copy needs to know to map the input's streams.
struct StreamMappingRequest {
    QString inputFile;
    QString outputFile;                 // its extension names the container
    std::optional<MediaStreams> media;  // the input's streams; none when not probed
    StreamChoices choices;
    bool streamCopy = false;            // Copy (Sub Clip): video and audio are copied
    bool audioOnly = false;             // asked by the options (e.g. "-vn"), besides the extension's
    double clipStart = -1;              // seconds the input is sought to before "-i"; below 0: none
};

// A stream, a subtitle file or the chapters of the input that the output goes without.
struct LeftOutStream {
    int index = -1;         // the input's stream index; -1 for the chapters or an external file
    QString what;           // "stream 3 (subtitle, ass, fra)"
    QString why;            // "AVI holds no subtitles"
};

// ffmpeg's arguments that map the input's streams into the output.
struct StreamMapping {
    // After the input's "-i" and its name: the external subtitle files, each with the
    // same seek as the input.
    QStringList inputArguments;
    // After the option boxes' fragments (whose codec options they narrow per stream)
    // and before the output's name.
    QStringList outputArguments;
    QList<LeftOutStream> leftOut;
    // Why the output cannot be made as chosen, or empty: with no stream mapped, ffmpeg
    // would pick the streams itself, those unticked included.
    QString refusal;
    // The output's streams of each kind that the mapping keeps (cover pictures count
    // as video); below 0 when the input's streams were not known.
    int videoStreams = -1;
    int audioStreams = -1;
    int subtitleStreams = -1;

    // "Left out: stream 3 (subtitle, ass, fra): AVI holds no subtitles; ..." or empty.
    QString LeftOutText() const;

    // The default rule without choices: every video and audio stream, subtitles in
    // what the container holds, attachments and cover pictures where it takes them,
    // chapters and global metadata; the input's flags. Choices narrow or set that.
    static StreamMapping Build(const StreamMappingRequest& request);
};

// An argument list with its "-vf" options (and "-filter:v") folded into the last of
// them, chained in their order, so that a burn-in and a scale from the options both run;
// with a one-chain "-filter_complex" whose output is mapped (the bitmap overlay), the
// chain goes at that graph's end instead, as ffmpeg takes no -vf for such a stream.
QStringList FoldVideoFilters(const QStringList& arguments);

// A file as the mapping gives it to ffmpeg, as a further input or inside a filter: a
// name ffmpeg could read as an option or a protocol ("-a.srt", "http:x") goes under "./".
QString MappedFileName(const QString& path);

// The codec a subtitle file is taken for, by its name ("subrip", "ass", "webvtt"), or
// nothing: ffmpeg's demuxers go by content, but only these are taken as subtitle files.
QString SubtitleFileCodec(const QString& path);
