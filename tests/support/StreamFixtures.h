#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// Media with several streams, made with ffmpeg at test time, and ffprobe's reading of
// what an output holds (read here on its own, not through the program's reader).
namespace StreamFixtures {

// A subtitle cue shows from 0.5 s to 2.5 s and again from 3.0 s to 4.0 s; between
// them, and before, nothing shows.
constexpr double CueShows = 1.5;
constexpr double NoCue = 2.75;

// folder/name: four seconds of 320x240 testsrc (H.264) with two audio tracks
// (eng "English stereo" default, fra "Français"), an SRT subtitle (eng, "Plain") and
// an ASS one (fra, "Forced signs", forced), two chapters ("One" 0-2 s, "Two" 2-4 s),
// the title "Stream fixture" and a text attachment. Empty when ffmpeg fails.
QString MakeMkv(const QString& folder, const QString& name = QStringLiteral("streams.mkv"));
// folder/name: the same picture with two AAC tracks (eng, fra) and a mov_text
// subtitle (eng).
QString MakeMp4(const QString& folder, const QString& name = QStringLiteral("streams.mp4"));
// Writes an SRT file with the cues above reading `text`; returns its path.
QString WriteSrt(const QString& path, const QString& text);

struct Stream {
    int index = -1;
    QString type;       // codec_type
    QString codec;
    QString language;
    QString title;
    QString handler;    // handler_name
    bool isDefault = false;
    bool forced = false;
};
struct Probe {
    bool ok = false;
    QList<Stream> streams;
    int chapters = 0;
    QString title;
    QList<Stream> OfType(const QString& type) const;
};
Probe ProbeFile(const QString& path);

// PSNR of frame `frame` of two videos of one size, inside `area`; 1e9 for equal
// pictures, below 0 when ffmpeg fails.
double AreaPsnr(const QString& a, const QString& b, int frame, const QRect& area);

} // namespace StreamFixtures
