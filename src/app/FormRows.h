#pragma once

#include <QString>
#include <QStringList>

#include "ClipFields.h"

class Audiocontrol;
class Converter;
class MediaFile;
class VideoControl;

// The rows that hold the twelve values of a clip, and their reading and writing in
// the clip's order (input, output, start, duration, four video, four audio options).
struct FormRows {
    MediaFile* input = nullptr;
    MediaFile* output = nullptr;
    Converter* converter = nullptr;
    VideoControl* video = nullptr;
    Audiocontrol* audio = nullptr;

    static constexpr int Count = ClipFields::Count;
    QString Value(int index) const;
    // Throws what the property throws (a duration that is not a number, for example).
    void SetValue(int index, const QString& value) const;
    QStringList Values() const;
};
