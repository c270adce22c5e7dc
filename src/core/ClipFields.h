#pragma once

#include <QStringList>

// The twelve values of the window that a clip, the settings and a queued job hold,
// in their order, under the names the settings give them.
namespace ClipFields {

constexpr int Count = 12;
enum Field {
    Input, Output, Start, Duration,
    VideoQuality, VideoFormat, VideoFrameRate, VideoAspectRatio,
    AudioChannels, AudioQuality, AudioHz, AudioFormat,
};

const QStringList& Names();

} // namespace ClipFields
