#pragma once

#include <QList>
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

// Writes folder/name: H.264 (libx264) and AAC, testsrc 320x240 at 25 frames a second
// with a keyframe exactly every keyframeSeconds and nowhere else. Returns the full path.
// A larger picture may be asked for, and a faster preset of the encoder ("ultrafast").
QString MakeKeyframedClip(const QString& folder, const QString& name, double seconds, int keyframeSeconds,
                          const QString& size = QStringLiteral("320x240"), const QString& preset = QString());

// Duration of the container in seconds, or -1.
double Duration(const QString& path);
// Codec name of the first stream of a kind ("v" video, "a" audio), or empty.
QString CodecName(const QString& path, const QString& kind = QStringLiteral("v"));
// Width and height of the first video stream, or an invalid size.
QSize FrameSize(const QString& path);
// One entry of the first stream of a kind, as ffprobe prints it (e.g. "sample_rate").
QString StreamEntry(const QString& path, const QString& kind, const QString& entry);

// Presentation times in seconds of every decoded frame of the first stream of a kind,
// as a player shows them (an MP4 edit list applied); empty when ffprobe fails.
QList<double> FrameTimes(const QString& path, const QString& kind = QStringLiteral("v"), bool keyframesOnly = false);
// The PSNR (average over the planes; 1e9 for identical pictures) of the first video frame
// of `clip` against each of the frames first .. first+count-1 of `reference`'s video
// (both of one size); empty when ffmpeg fails.
QList<double> FirstFramePsnr(const QString& clip, const QString& reference, int first, int count);

// The major version of the ffmpeg under test ("ffmpeg version 7.1.5-0+deb13u1"), or -1.
// When $TRELVANO_TEST_FFMPEG_MAJOR names the generation a registration is for, a
// different one fails the calling test.
int MajorVersionUnderTest();

} // namespace Media
