// SIGTERM, SIGHUP and SIGINT to the program (a log-out, a closed terminal, Ctrl-C)
// become a call from the event loop, through a self-pipe: the signal handler only
// writes one byte, the notifier on the read end runs the program's shutdown.

#include "QtDesktop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int selfPipe[2] = {-1, -1};
volatile sig_atomic_t requested = 0;
std::function<void()> onSignal;
QSocketNotifier* notifier = nullptr;

void Handler(int sig)
{
    const int saved = errno;
    requested = 1;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(selfPipe[1], &byte, 1);
    errno = saved;
}

void Drain()
{
    char bytes[64];
    while (::read(selfPipe[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void QtDesktop::OnTerminationSignal(std::function<void()> handler)
{
    onSignal = std::move(handler);
    // Without an event loop to hand them to, the signals keep ending the program.
    if (!QCoreApplication::instance())
        return;
    if (selfPipe[0] < 0 && ::pipe2(selfPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (!notifier) {
        notifier = new QSocketNotifier(selfPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            Drain();
            if (onSignal)
                onSignal();
        });
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { notifier = nullptr; });
    }
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

bool QtDesktop::TerminationRequested()
{
    return requested != 0;
}
