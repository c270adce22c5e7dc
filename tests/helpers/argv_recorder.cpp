// argv_recorder: a stand-in converter that notes exactly how it was started.
//
// Usage: whatever arguments the program hands a converter; they are not interpreted.
//
// It appends one record to the file named by the environment variable
// TRELVANO_ARGV_OUT (default: its own path followed by ".argv"): argc in decimal,
// then every argument, argv[0] included, each of them followed by a NUL byte. Then
// it prints "argv_recorder <argc>\n" and ends with 0.
//
// With TRELVANO_LINGER set to a number of seconds it acts as a stubborn converter
// instead of ending: it ignores SIGTERM, forks a grandchild that ignores SIGTERM too
// and stays in its process group, writes "<pid> <pgid> <grandchild pid>\n" to the file
// named by TRELVANO_LINGER_IDS (complete before it appears: written beside, then
// renamed), and runs for that many seconds: silent, or printing an ffmpeg-like
// progress line every 10 ms when TRELVANO_LINGER_CHATTY is set.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

void Sleep(double seconds)
{
    timespec ts;
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

double Now()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int Record(int argc, char** argv)
{
    const char* named = std::getenv("TRELVANO_ARGV_OUT");
    const std::string path = named && *named ? std::string(named) : std::string(argv[0]) + ".argv";
    std::string record = std::to_string(argc);
    record += '\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 4;
    const bool ok = WriteAll(fd, record);
    ::close(fd);
    return ok ? 0 : 5;
}

void Linger(double seconds)
{
    std::signal(SIGTERM, SIG_IGN);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
        // Inherits the ignored SIGTERM and our process group; keeps our stdout open.
        Sleep(seconds + 5);
        ::_exit(0);
    }

    if (const char* ids = std::getenv("TRELVANO_LINGER_IDS"); ids && *ids) {
        const std::string final = ids;
        const std::string temp = final + ".part";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            WriteAll(fd, std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + " " +
                             std::to_string(grandchild) + "\n");
            ::close(fd);
            ::rename(temp.c_str(), final.c_str());
        }
    }

    const bool chatty = std::getenv("TRELVANO_LINGER_CHATTY") != nullptr;
    const double end = Now() + seconds;
    long frame = 0;
    while (Now() < end) {
        if (chatty) {
            char line[128];
            std::snprintf(line, sizeof line, "frame=%6ld fps= 25 q=28.0 size=%8ldkB time=00:00:00.00\r", frame,
                          frame * 3);
            ++frame;
            WriteAll(1, line);
            Sleep(0.01);
        } else {
            Sleep(0.1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int result = Record(argc, argv);
    WriteAll(1, "argv_recorder " + std::to_string(argc) + "\n");
    if (const char* linger = std::getenv("TRELVANO_LINGER"); linger && *linger)
        Linger(std::atof(linger));
    return result;
}
