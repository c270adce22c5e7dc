#pragma once

#include <QSize>
#include <QString>

// Test media made on the spot with ffmpeg's lavfi sources, and ffprobe readings of
// what a run wrote. Every function gives an empty/invalid result when ffmpeg or
// ffprobe is missing or fails, so callers can QSKIP or QVERIFY on it.
namespace Media {

// Writes folder/name: a testsrc picture of the given size at 25 frames a second,
// with a 440 Hz sine (44100 Hz, stereo) unless withAudio is false. The container and
// codecs follow the name's extension, as ffmpeg picks them. Returns the full path.
QString MakeClip(const QString& folder, const QString& name, double seconds,
                 const QString& size = QStringLiteral("320x240"), bool withAudio = true);

// Duration of the container in seconds, or -1.
double Duration(const QString& path);
// Codec name of the first stream of a kind ("v" video, "a" audio), or empty.
QString CodecName(const QString& path, const QString& kind = QStringLiteral("v"));
// Width and height of the first video stream, or an invalid size.
QSize FrameSize(const QString& path);
// One entry of the first stream of a kind, as ffprobe prints it (e.g. "sample_rate").
QString StreamEntry(const QString& path, const QString& kind, const QString& entry);

} // namespace Media
