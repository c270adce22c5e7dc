#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "MediaStreams.h"

struct RunRequest;

// What a conversion or a copy was asked to give: how long its video and its audio
// should last, and how many streams of each kind its mapping keeps. Below 0: not
// known, so not checked.
struct OutputExpectation {
    double videoSeconds = -1;
    double audioSeconds = -1;
    int video = -1;       // moving pictures and cover pictures
    int audio = -1;
    int subtitles = -1;
};

// How a finished output falls short of what was asked; nothing when it does not.
struct OutputShortfall {
    // The kinds that last less than asked, and how long they last.
    double asked = -1;
    double lasts = -1;
    QString kind;          // "" when every kind checked is short, else "video" or "audio"
    QStringList missing;   // "no audio", "1 of 2 audio streams"

    bool IsShort() const { return lasts >= 0 || !missing.isEmpty(); }
    // After the completion's elapsed time: "but the output lasts 1:24 of the 1:30 asked".
    QString StatusText() const;
    // The queue row's word for it: "short: 1:24 of 1:30".
    QString RowText() const;
};

namespace OutputLength {

// Shorter than asked by more than this is short: 2 % or 1 s, whichever is larger.
double Tolerance(double askedSeconds);
// "1:24", "0:07", "1:02:03".
QString Clock(double seconds);

// What the request asks of its output, reading the input's streams as the request
// holds them or, when it holds none, as given. Lengths are left unchecked where the
// options ask for a length of their own (-t, -frames, a trim filter, ...), where the
// output is a picture, or where the input's length is not known.
OutputExpectation ExpectationOf(const RunRequest& request, const std::optional<MediaStreams>& input);

// The output as probed against what was asked. A stream that lasts longer (a copy
// from the keyframe before the start) is no fault.
OutputShortfall Compare(const OutputExpectation& expected, const MediaStreams& output);

} // namespace OutputLength
