#pragma once

// Where each of the twelve values of the window stands in a clip, the settings and
// a queued job (their names: SettingKeys::FormValues()).
namespace ClipFields {

constexpr int Count = 12;
enum Field {
    Input, Output, Start, Duration,
    VideoQuality, VideoFormat, VideoFrameRate, VideoAspectRatio,
    AudioChannels, AudioQuality, AudioHz, AudioFormat,
};

} // namespace ClipFields
