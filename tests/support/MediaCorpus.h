#pragma once

#include <QList>
#include <QString>

// Files of the shapes users bring, made with ffmpeg alone the first time a test of this
// process asks for one, and kept (in a folder of this process's own) until it ends.
// Each is 320x180 and lasts Seconds, so that a window from 0:25 to 0:40 fits; the
// picture is testsrc2 and the sound a sine, AAC unless the shape says otherwise.
namespace MediaCorpus {

enum class Shape {
    AacOffset,     // MKV, H.264 and AAC: the AAC priming puts the video at 0.021 s
    VariableRate,  // MP4 whose frame durations vary (50, 50, 20 ms over and over)
    NtscBFrames,   // MP4 at 30000/1001 frames a second, with B-frames
    Rotated,       // phone MP4 with a display matrix turning it by 90 degrees
    Interlaced,    // MKV, coded interlaced, top field first
    Surround,      // MKV with 5.1 audio
    Mono,          // MP4 with one audio channel
    NoAudio,       // MP4 with no audio stream
    CoverArt,      // MP3 with a cover picture (an attached JPEG)
    LongGop,       // MP4 with keyframes 10 s apart (0, 10, 20, 30, 40 s)
};

constexpr double Seconds = 45;
// Keyframes of every shape but LongGop are this far apart.
constexpr double KeyframeSeconds = 2;
constexpr double LongGopKeyframeSeconds = 10;

QList<Shape> AllShapes();
// "aac-offset", "variable-rate", ...: the file's name without its extension.
QString Name(Shape shape);
// The file's extension: "mkv", "mp4", "mp3".
QString Extension(Shape shape);
bool HasVideo(Shape shape);   // moving pictures (a cover is none)
bool HasAudio(Shape shape);
int AudioChannels(Shape shape);  // 0 without audio
// Frames a second of the video as made (the variable rate: its average).
double FrameRate(Shape shape);

// The file of that shape, made on first use; empty when ffmpeg failed (a warning
// says why).
QString File(Shape shape);

// What ffprobe finds wrong with a file that should have that shape, or empty when it
// has it: the check that each fixture really is what its name says.
QString ShapeProblem(Shape shape, const QString& path);

// Keyframe times of the first video stream, by ffprobe; empty when it fails.
QList<double> KeyframeTimes(const QString& path);

} // namespace MediaCorpus
