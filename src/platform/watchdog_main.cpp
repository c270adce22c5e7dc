// trelvano-watchdog PROGRAM ARGV0 [ARG...]: the watchdog of one run (Watchdog.h),
// started by the program with its descriptors set as WatchdogProtocol says.
#include <cerrno>
#include <unistd.h>

#include "Watchdog.h"
#include "WatchdogProtocol.h"

extern char** environ;

int main(int argc, char** argv)
{
    WatchdogPlan plan;
    if (argc < 3 || !PrepareWatchdogPlan(&plan, argv[1], argv + 2, environ)) {
        WatchdogProtocol::Report report;
        report.kind = WatchdogProtocol::Report::NotStarted;
        report.value = argc < 3 ? EINVAL : ENOMEM;
        return ::write(1, &report, sizeof report) == sizeof report ? 0 : 1;
    }
    RunWatchdog(&plan);
}
