#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "ClipFields.h"
#include "FileMark.h"
#include "StreamChoices.h"

// One job of the queue, a plain value: the twelve values of a clip (input, output,
// start, duration, four video and four audio options), and where it stands.
// JobCommand turns it into the program and arguments of its run.
struct QueueJob {
    // Interrupted: it was running when the program ended; Start runs it again.
    enum class State { Waiting, Running, Done, Failed, Stopped, Interrupted };

    static constexpr int ValueCount = ClipFields::Count;

    QStringList values;           // always ValueCount of them
    StreamChoices streams;        // which of the input's streams go out; none: the default rule
    quint64 id = 0;               // the queue's name for it while it is in one; 0 outside
    State state = State::Waiting;
    qint64 outputSize = -1;       // Done: the output's size in bytes
    QString cause;                // Failed: the line that names the cause
    // While it runs: 0 to 100, or below 0 when unknown; time left, or below 0.
    double percent = -1;
    qint64 remainingMs = -1;
    // "Fit into N MB" (MB = 10^6 bytes): two passes at the rate that reaches it; 0 for none.
    double targetMegabytes = 0;
    // The queue has written to the output under this name (it started the job with the
    // user's leave), so running it again replaces the file without asking, as long as
    // the file there is still the one it left (OwnsOutput).
    bool ownOutput = false;
    // The file the queue's run wrote at the output: its device and inode from when it
    // appeared, its size and time from when the queue left it.
    std::optional<FileMark> outputMark;
    // Running, but suspended by the queue's Pause; not kept in the file (a paused job
    // that the program's end cuts short comes back interrupted, as a running one).
    bool paused = false;
    // Where a machine run runs it, or ran it ("this machine" or the login); not kept
    // in the queue's file.
    QString machine;
    // Stopped in a machine run: what became of its output ("its output was not returned").
    QString stopNote;
    // Done: what the output goes without ("Left out: stream 3 (subtitle, ass, fra): AVI
    // holds no subtitles"), or empty; not kept in the queue's file.
    QString leftOut;
    // Done, but the output fell short of what was asked ("short: 1:24 of 1:30"), or
    // empty; not kept in the queue's file.
    QString shortfall;

    QueueJob();
    explicit QueueJob(const QStringList& twelveValues);

    QString Input() const { return values.value(ClipFields::Input); }
    QString Output() const { return values.value(ClipFields::Output); }
    void SetOutput(const QString& output)
    {
        if (output != values[ClipFields::Output]) {
            ownOutput = false;
            outputMark.reset();
        }
        values[ClipFields::Output] = output;
    }
    // The file at the output is the queue's own: the one its run left there, not
    // replaced or changed since (another inode, size or time is somebody else's).
    bool OwnsOutput() const;
    // Start may run it: waiting, or cut short by the program's end.
    bool Runnable() const { return state == State::Waiting || state == State::Interrupted; }
    // Retry may make it waiting again.
    bool Retriable() const { return state == State::Failed || state == State::Stopped || state == State::Interrupted; }

    // The values joined with "|", as a clip value; the stream choices follow in a
    // thirteenth field, which readers of twelve ignore, unless they are the default rule,
    // and a target size in a fourteenth, which readers of thirteen ignore, when one is set.
    QString ClipValue() const;
    // A clip value back into values, stream choices and target size; false when it has
    // fewer than twelve fields (a missing thirteenth is the default rule, a missing or
    // unreadable fourteenth no target; later ones are ignored).
    static bool FromClipValue(const QString& value, QueueJob& job);
    // The names of the values that hold "|", which a clip value cannot keep.
    QStringList ValuesWithBar() const;

    // Everything but the two file names: jobs with equal keys run the same options.
    QStringList Options() const { return values.mid(2); }
    // A short reading of the options for a row of the queue, e.g.
    // "libx264 -crf 23, aac 160k, from 95 s for 30 s".
    QString OptionsSummary() const;

    // What the queue's state column shows: "waiting", "running 42%, 0:12 left", "paused 42%",
    // "done, 1.2 MiB" (then "; Left out: ..." when it went without a stream), "failed: <cause>", "stopped".
    // A machine run's job ends with ", on MACHINE".
    QString StateSummary() const;

private:
    QString StateText() const;

public:
    bool Finished() const { return state == State::Done || state == State::Failed || state == State::Stopped; }
};
