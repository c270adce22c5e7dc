#pragma once

#include <cstdint>

// What the program and a run's watchdog say to each other. The watchdog's fd 0 is
// its end of the control socket, its fd 1 the write end of the report pipe, its
// fd 2 the write end of the child's output pipe (which it hands on and closes).
namespace WatchdogProtocol {

// Control bytes, program to watchdog. A socket rather than a pipe, so that a write
// to a watchdog that is gone fails instead of raising SIGPIPE. Its end (this
// program closed it or died) counts as Stop.
constexpr char Stop = 'S';   // end the run: one SIGINT to the group, SIGKILL after the grace
constexpr char End = 'E';    // the output has ended: finish what is left of the run
constexpr char Pause = 'P';  // suspend the run: SIGSTOP to the group (none once its end has begun)
constexpr char Resume = 'R'; // let a suspended run go on: SIGCONT to the group

// A stopped ffmpeg cannot act on SIGINT, and the SIGKILL after the grace would cut its
// trailer off: whatever ends a suspended run sends SIGCONT first, then the SIGINT.

// From now on this run's end waits LongGraceMs before SIGKILL, and its stop is SIGTERM:
// a run of GNU parallel over SSH, whose own termination sequence must reach every
// remote ffmpeg first. GNU parallel takes SIGTERM as it takes SIGINT, also while it
// runs its --limit command, during which Perl ignores SIGINT.
constexpr char LongGrace = 'L';

// SIGINT is ffmpeg's clean stop ("q"): it writes its trailer and exits with 255.
// A second termination signal would make it abandon the trailer, so there is one.
constexpr int GraceMs = 5000;
// parallel's --termseq of a machine run takes at most 12 s (INT, 10 s, TERM, 2 s,
// KILL); three more for its own exit.
constexpr int LongGraceMs = 15000;

// Reports, watchdog to program; each is written whole in one write (< PIPE_BUF).
// The pipe's end means the watchdog is gone, and with it everything of the run.
struct Report {
    enum Kind : int32_t { Started = 1, NotStarted = 2, Ended = 3 };
    int32_t kind = 0;
    int32_t value = 0;       // Started: the child's pid; NotStarted: errno; Ended: wait status
    int32_t terminated = 0;  // Ended: our signal went to the group before the child ended
    int32_t reserved = 0;
};

} // namespace WatchdogProtocol
