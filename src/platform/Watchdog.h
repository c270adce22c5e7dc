#pragma once

#include <spawn.h>

// The watchdog of one run: it starts the child, is its parent and a child subreaper,
// reports how the child ended, and ends whatever of the run is left, from whichever
// side the end comes. Runs as the trelvano-watchdog program, or in a fork of the
// program when that file cannot be found. See ChildProcess.cpp for the whole tree.
struct WatchdogPlan {
    const char* path;     // the program to run
    char* const* argv;
    char* const* envp;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Fills the child's start-up: stdin from /dev/null, stdout and stderr on the
// watchdog's fd 2, nothing else open, a process group of its own, every signal at
// its default and unblocked. Allocates; call it before any fork.
bool PrepareWatchdogPlan(WatchdogPlan* plan, const char* path, char* const* argv, char* const* envp);

// Expects its descriptors as the protocol sets them (0 control, 1 reports, 2 output)
// and nothing else open. Only async-signal-safe calls, so that a fork of a threaded
// program may run it. Never returns.
[[noreturn]] void RunWatchdog(WatchdogPlan* plan);
