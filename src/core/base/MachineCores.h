#pragma once

#include <QByteArray>

// How many cores the program counts on: the threads this machine runs at once (the
// cores it may use, when pinned), or the number in TRELVANO_CORES. The queue's limits
// come from here alone, so that a test gets the machine it asks for on any machine.
namespace MachineCores {

inline constexpr char Variable[] = "TRELVANO_CORES";

// 1 at least. A TRELVANO_CORES that is no whole number from 1 to 1024 is not read.
int Count();

} // namespace MachineCores
