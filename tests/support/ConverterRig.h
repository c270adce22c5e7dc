#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "RecordingDesktop.h"

class Audiocontrol;
class Converter;
class MediaFile;
class VideoControl;

// A converter row with its four partner rows in a window, wired as the main window
// wires them, outside the main window.
namespace ConverterRig {

struct Event {
    QString kind;   // start, progress, converted, copied, message
    QString text;
    int code = 0;   // start: its code; message: 1 for the error icon
    qint16 executionType = 0;
};

// The converter and its four partner rows in a window, wired as the main window wires
// them, the rows as they are made. With resetState, the process-wide state starts
// afresh first.
struct Rows {
    explicit Rows(bool resetState = false);
    QWidget window;
    MediaFile* input;
    MediaFile* output;
    Audiocontrol* audio;
    VideoControl* video;
    QPointer<Converter> converter;

    // The twelve values of a clip into the rows, start before duration, as the main
    // window applies a clip; throws what a setter throws.
    void SetValues(const QStringList& values);
    // The words of the command line Convert would run now, as the runner splits it.
    QStringList ConvertWords() const;
};

// Rows on a fresh process-wide state, with a recording desktop, holding sound values:
// audio 2 channels, 64k, 44100 Hz, mp2; video 320x240, mpeg4, 25 fps, 4:3; files
// /media/in.avi and /media/out.avi. Every event of the converter and every message
// box is recorded in one sequence.
struct Rig : Rows {
    RecordingDesktop desktop;
    QList<Event> events;
    std::function<void(const QString&)> onProgress;
    // Keeping every Progress text shares it, and the next append must then copy it
    // whole; a flood turns that into gigabytes, so the flood test keeps none.
    bool keepProgressText = true;

    Rig();

    qint16 Type() const;
    // Converts `in` to `out` with a real ffmpeg.
    void UseFfmpeg(const QString& ffmpeg, const QString& in, const QString& out);
    // Records the events of c as well.
    void Watch(Converter* c);
    // The kinds in order, a run of progress events as one.
    QStringList Kinds() const;
    QList<Event> Of(const QString& kind) const;
    // Runs child_helper with the actions as the "converter".
    void RunHelper(const QString& actions, qint16 code = 3);
};

} // namespace ConverterRig
