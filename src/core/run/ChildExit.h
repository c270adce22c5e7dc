#pragma once

// How a runner's last child ended. "Stopped" comes from the runner's own flag
// (Stop, closing, the program's shutdown), never from the status itself: ffmpeg
// exits 255 after a clean stop, which would otherwise read as a failure.
struct ChildExit {
    enum class Kind {
        NeverStarted,   // no child ran (empty line, no pipe, not startable, refused)
        Exited,         // ended by itself with `code`
        Signalled,      // ended by `signal`, which this program did not send
        Stopped,        // ended because this program stopped it
    };
    Kind kind = Kind::NeverStarted;
    int code = 0;
    int signal = 0;

    bool Succeeded() const { return kind == Kind::Exited && code == 0; }
};
