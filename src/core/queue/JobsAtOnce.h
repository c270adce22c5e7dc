#pragma once

#include <QList>
#include <QString>

#include "QueueJob.h"

// How many of the queue's jobs run at the same time. A number is that many, up to
// twice the cores; Auto lets a job whose video encoder uses many threads (libx264,
// libx265, libvpx-vp9, libsvtav1) run alone, and as many as there are cores run
// together when every running job only encodes audio, copies streams or uses an
// encoder of one thread.
namespace JobsAtOnce {

constexpr int Auto = 0;

// The most a number may say: jobs that wait on their disk or only encode audio leave
// most of a core free, so more of them than cores still gain.
int Most(int cores);

// The video encoder the job's command asks for, as ffmpeg reads its options: the word
// after the last -vcodec, -c:v, -codec:v (or -c, -codec) of the option boxes in the
// order the command has them; empty when none names one, "none" when -vn drops the
// video. Lower case.
QString VideoEncoder(const QueueJob& job);

// The video encoder of the job fills the machine by itself. An empty encoder on an
// output that holds pictures counts as one: ffmpeg then picks its own, often libx264.
bool FillsTheMachine(const QueueJob& job);

// How many may run while this job runs, for the setting (Auto or 1 and up).
int LimitFor(int setting, const QueueJob& job, int cores);

// Whether `next` may start beside the jobs that run: every one of them, and `next`
// itself, must allow one more.
bool MayStart(int setting, const QueueJob& next, const QList<QueueJob>& running, int cores);

} // namespace JobsAtOnce
