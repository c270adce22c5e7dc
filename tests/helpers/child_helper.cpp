// child_helper: a scriptable child process for tests and benchmarks.
//
// Usage: child_helper ACTION [ARG] [ACTION [ARG]] ...
// The actions run left to right; output goes to stdout unless said otherwise, each
// action in as few write(2) calls as possible (one call for anything up to 64 KiB),
// so the bursts a reader sees are the ones asked for.
//
//   write N          N bytes in one write; byte i is 'a' + i % 26 (counting from 0
//                    within this action)
//   text S           S with escapes decoded: \r \n \t \\ \xHH; one write
//   err S            like text, on stderr
//   sleep SECONDS    pause (fractions allowed, e.g. 0.2)
//   silent SECONDS   the same; reads better for "prints nothing for a while"
//   split-utf8       255 x 'a', then U+20AC (3 bytes) so that it straddles the
//                    256-byte boundary, then "|end\n"; one write
//   grandchild SECONDS
//                    fork a grandchild that sleeps SECONDS in our process group,
//                    keeping our stdout/stderr open; prints "grandchild <pid>\n"
//   orphan SECONDS   the same, but the grandchild's stdin/stdout/stderr are /dev/null
//                    (the pipe can reach its end while it lives); prints
//                    "orphan <pid>\n"
//   flood BYTES      exactly BYTES of ffmpeg-like progress lines ending in "\n",
//                    as fast as possible (the last line may be cut)
//   flood-cr BYTES   the same with "\r" between the updates
//   flood-noline BYTES
//                    exactly BYTES without any line break
//   stdin            prints "stdin /dev/null\n" when fd 0 is /dev/null, else
//                    "stdin other\n"
//   ids              prints "pid <pid> ppid <ppid> pgid <pgid>\n"
//   args ...         prints "argc <n>\n" then "[<arg>]\n" for every remaining
//                    argument, then ends (so it must come last)
//   ignore-term      ignore SIGTERM from now on (only SIGKILL ends us)
//   touch PATH       create (or truncate) the file PATH
//   exit CODE        exit at once with CODE
//
// At the end of the actions the helper exits with 0. A write to a closed pipe
// ends it by SIGPIPE, as it would a real ffmpeg.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(3);
        }
        data += n;
        size -= size_t(n);
    }
}

void WriteAll(int fd, const std::string& s)
{
    WriteAll(fd, s.data(), s.size());
}

std::string Unescape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        switch (*s) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x':
            if (std::isxdigit((unsigned char)s[1]) && std::isxdigit((unsigned char)s[2])) {
                const char hex[3] = {s[1], s[2], 0};
                out += char(std::strtol(hex, nullptr, 16));
                s += 2;
                break;
            }
            [[fallthrough]];
        default:
            out += '\\';
            out += *s;
        }
    }
    return out;
}

void Sleep(double seconds)
{
    if (seconds <= 0)
        return;
    timespec ts;
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long long Number(const char* s)
{
    return s ? std::atoll(s) : 0;
}

// Writes exactly `total` bytes made of `unit` repeated, in 64 KiB writes.
void Flood(long long total, const std::string& unit)
{
    std::string block;
    while (block.size() < 65536)
        block += unit;
    while (total > 0) {
        const size_t n = size_t(std::min<long long>(total, (long long)block.size()));
        WriteAll(1, block.data(), n);
        total -= (long long)n;
    }
}

// Progress updates as ffmpeg prints them; the separator decides lines or "\r".
std::string ProgressUnit(const char* separator)
{
    std::string unit;
    for (int i = 0; i < 100; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "frame=%5d fps= 25 q=28.0 size=%8dkB time=00:00:%02d.%02d bitrate= 512.3kbits/s speed=1.01x    %s",
                      i * 25, i * 61, i % 60, i % 100, separator);
        unit += line;
    }
    return unit;
}

pid_t Grandchild(double seconds, bool detachStdio)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (detachStdio) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2)
                ::close(null);
        }
        Sleep(seconds);
        ::_exit(0);
    }
    return pid;
}

bool StdinIsDevNull()
{
    struct stat in, null;
    if (::fstat(0, &in) != 0 || ::stat("/dev/null", &null) != 0)
        return false;
    return S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string action = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : nullptr;
        if (action == "write") {
            std::string data(size_t(Number(arg)), '\0');
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = char('a' + k % 26);
            WriteAll(1, data);
            ++i;
        } else if (action == "text" || action == "err") {
            WriteAll(action == "text" ? 1 : 2, Unescape(arg ? arg : ""));
            ++i;
        } else if (action == "sleep" || action == "silent") {
            Sleep(arg ? std::atof(arg) : 0);
            ++i;
        } else if (action == "split-utf8") {
            WriteAll(1, std::string(255, 'a') + "\xE2\x82\xAC" + "|end\n");
        } else if (action == "grandchild" || action == "orphan") {
            const bool orphan = action == "orphan";
            const pid_t pid = Grandchild(arg ? std::atof(arg) : 0, orphan);
            WriteAll(1, action + " " + std::to_string(pid) + "\n");
            ++i;
        } else if (action == "flood") {
            Flood(Number(arg), ProgressUnit("\n"));
            ++i;
        } else if (action == "flood-cr") {
            Flood(Number(arg), ProgressUnit("\r"));
            ++i;
        } else if (action == "flood-noline") {
            Flood(Number(arg), "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-+");
            ++i;
        } else if (action == "stdin") {
            WriteAll(1, StdinIsDevNull() ? "stdin /dev/null\n" : "stdin other\n");
        } else if (action == "ids") {
            WriteAll(1, "pid " + std::to_string(::getpid()) + " ppid " + std::to_string(::getppid()) +
                            " pgid " + std::to_string(::getpgrp()) + "\n");
        } else if (action == "args") {
            std::string out = "argc " + std::to_string(argc - i - 1) + "\n";
            for (int k = i + 1; k < argc; ++k)
                out += std::string("[") + argv[k] + "]\n";
            WriteAll(1, out);
            return 0;
        } else if (action == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (action == "touch") {
            const int fd = ::open(arg ? arg : "", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return 4;
            ::close(fd);
            ++i;
        } else if (action == "exit") {
            return int(Number(arg));
        } else {
            WriteAll(2, "child_helper: unknown action " + action + "\n");
            return 2;
        }
    }
    return 0;
}
