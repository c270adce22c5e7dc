#pragma once

#include <QList>

#include "QueueJob.h"

// How many of the queue's jobs run at the same time. A number is that many; Auto
// lets a job whose video encoder uses many threads (libx264, libx265, libvpx-vp9,
// libsvtav1) run alone, and up to half the cores run together when every running
// job only encodes audio, copies streams or uses an encoder of one thread.
namespace JobsAtOnce {

constexpr int Auto = 0;

// The video encoder of the job fills the machine by itself. An empty encoder on an
// output that holds pictures counts as one: ffmpeg then picks its own, often libx264.
bool FillsTheMachine(const QueueJob& job);

// How many may run while this job runs, for the setting (Auto or 1 and up).
int LimitFor(int setting, const QueueJob& job, int cores);

// Whether `next` may start beside the jobs that run: every one of them, and `next`
// itself, must allow one more.
bool MayStart(int setting, const QueueJob& next, const QList<QueueJob>& running, int cores);

} // namespace JobsAtOnce
