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
//   ignore-term      ignore SIGTERM from now on
//   ignore-int       ignore SIGINT from now on
//   log-signals PATH from now on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGUSR2
//                    end nothing: each is noted as "<NAME> <ms>\n" at the end of PATH,
//                    ms on the monotonic clock (CLOCK_MONOTONIC, as QElapsedTimer's
//                    msecsSinceReference). PATH first gets "pid <pid> pgid <pgid>\n".
//                    Once a signal came, every pause notes "ALIVE <ms>\n" every 50 ms,
//                    so the log shows how long we lived on. Only SIGKILL ends us then
//                    (or exit-on-int).
//   exit-on-int CODE on SIGINT exit with CODE at once, as ffmpeg does after a clean stop
//                    (noted first when log-signals came before)
//   raise SIGNAL     end by the signal numbered SIGNAL, sent to ourselves
//   daemon PATH      start a daemon the way daemons start: fork, setsid, fork again,
//                    the middle one exits; the daemon has /dev/null as stdin, stdout
//                    and stderr, ignores SIGINT, SIGTERM and SIGHUP and lives 60 s. Its
//                    pid goes to PATH (complete once it appears) and "daemon <pid>\n"
//                    to stdout
//   holder SECONDS   start a process in a session of its own that keeps stdout and
//                    stderr (the pipe) open and lives SECONDS; prints "holder <pid>\n"
//   bare SECONDS     start "sleep SECONDS" as "setsid env -i sleep SECONDS &" in a
//                    shell would: a session of its own, an empty environment, SIGINT
//                    ignored, /dev/null as stdin, stdout and stderr; prints "bare <pid>\n"
//   fds PATH         write to PATH one line "<fd> <target>" for every open descriptor
//                    (the target as /proc/self/fd/<fd> names it); PATH is whole once
//                    it appears
//   wait-file PATH   pause until PATH exists (the test's go-ahead)
//   close-output     stdout and stderr become /dev/null (the pipe ends while we live)
//   utf8 N           N bytes of text of 1- to 4-byte characters ("aé€😀" over and
//                    over, cut after the last whole character that fits), one write
//   touch PATH       create (or truncate) the file PATH
//   partial PATH     create (or truncate) the file PATH holding "partial\n", as a
//                    converter leaves half an output
//   exit CODE        exit at once with CODE
//
// At the end of the actions the helper exits with 0. A write to a closed pipe
// ends it by SIGPIPE, as it would a real ffmpeg.

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* signalLog = nullptr;
int exitOnInt = -1;
volatile sig_atomic_t signalled = 0;

long long MonotonicMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Decimal text without allocation, for the signal handler.
char* PutNumber(char* at, long long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGINT: return "INT";
    case SIGTERM: return "TERM";
    case SIGHUP: return "HUP";
    case SIGQUIT: return "QUIT";
    case SIGUSR1: return "USR1";
    case SIGUSR2: return "USR2";
    default: return "OTHER";
    }
}

void Note(const char* name)
{
    if (!signalLog)
        return;
    char line[64];
    char* p = line;
    for (; *name; ++name)
        *p++ = *name;
    *p++ = ' ';
    p = PutNumber(p, MonotonicMs());
    *p++ = '\n';
    const int fd = ::open(signalLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, line, size_t(p - line));
        ::close(fd);
    }
}

void OnSignal(int sig)
{
    const int saved = errno;
    signalled = 1;
    Note(SignalName(sig));
    if (sig == SIGINT && exitOnInt >= 0)
        ::_exit(exitOnInt);
    errno = saved;
}

void Catch(int sig)
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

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

void SleepPlain(double seconds)
{
    if (seconds <= 0)
        return;
    timespec ts;
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void Sleep(double seconds)
{
    if (!signalLog) {
        SleepPlain(seconds);
        return;
    }
    const long long end = MonotonicMs() + (long long)(seconds * 1000);
    for (long long now = MonotonicMs(); now < end; now = MonotonicMs()) {
        SleepPlain(double(std::min(50LL, end - now)) / 1000);
        if (signalled)
            Note("ALIVE");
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

void StdioToNull()
{
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2)
        ::close(null);
}

pid_t Grandchild(double seconds, bool detachStdio)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (detachStdio) {
            StdioToNull();
        }
        Sleep(seconds);
        ::_exit(0);
    }
    return pid;
}

// Writes path whole: beside it first, then renamed over it.
void WriteFileWhole(const char* path, const std::string& text)
{
    const std::string temp = std::string(path) + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, text);
    ::close(fd);
    ::rename(temp.c_str(), path);
}

void Daemon(const char* path)
{
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t daemon = ::fork();
        if (daemon == 0) {
            signalLog = nullptr;
            for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2})
                std::signal(sig, SIG_DFL);
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGTERM, SIG_IGN);
            std::signal(SIGHUP, SIG_IGN);
            StdioToNull();
            Sleep(60);
            ::_exit(0);
        }
        if (daemon > 0) {
            WriteFileWhole(path, std::to_string(daemon) + "\n");
            WriteAll(1, "daemon " + std::to_string(daemon) + "\n");
        }
        ::_exit(0);
    }
    int status;
    while (middle > 0 && ::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string Utf8Text(size_t bytes)
{
    const std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";   // a é € 😀
    const size_t lengths[] = {1, 2, 3, 4};
    std::string out;
    for (size_t i = 0;; i = (i + 1) % 4) {
        size_t from = 0;
        for (size_t k = 0; k < i; ++k)
            from += lengths[k];
        if (out.size() + lengths[i] > bytes)
            break;
        out.append(unit, from, lengths[i]);
    }
    return out;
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
        } else if (action == "holder") {
            const double seconds = arg ? std::atof(arg) : 0;
            const pid_t holder = ::fork();
            if (holder == 0) {
                ::setsid();
                Sleep(seconds);
                ::_exit(0);
            }
            WriteAll(1, "holder " + std::to_string(holder) + "\n");
            ++i;
        } else if (action == "bare") {
            const std::string seconds = arg ? arg : "0";
            const pid_t bare = ::fork();
            if (bare == 0) {
                ::setsid();
                std::signal(SIGINT, SIG_IGN);
                const int null = ::open("/dev/null", O_RDWR);
                for (int fd = 0; fd < 3; ++fd)
                    ::dup2(null, fd);
                if (null > 2)
                    ::close(null);
                char* const args[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds.c_str()), nullptr};
                char* const none[] = {nullptr};
                ::execve("/bin/sleep", args, none);
                ::_exit(127);
            }
            WriteAll(1, "bare " + std::to_string(bare) + "\n");
            ++i;
        } else if (action == "fds") {
            std::string out;
            if (DIR* dir = ::opendir("/proc/self/fd")) {
                const int own = ::dirfd(dir);
                while (const dirent* entry = ::readdir(dir)) {
                    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                        continue;
                    char target[4096] = {};
                    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                    out += std::string(entry->d_name) + " " + (n > 0 ? std::string(target, size_t(n)) : "?") + "\n";
                }
                ::closedir(dir);
            }
            // Whole once it appears.
            const std::string part = std::string(arg ? arg : "") + ".part";
            const int file = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file < 0)
                std::exit(4);
            WriteAll(file, out);
            ::close(file);
            if (::rename(part.c_str(), arg) != 0)
                std::exit(4);
            ++i;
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
        } else if (action == "ignore-int") {
            std::signal(SIGINT, SIG_IGN);
        } else if (action == "log-signals") {
            signalLog = arg ? arg : "";
            const int fd = ::open(signalLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return 4;
            WriteAll(fd, "pid " + std::to_string(::getpid()) + " pgid " + std::to_string(::getpgrp()) + "\n");
            ::close(fd);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
                Catch(sig);
            ++i;
        } else if (action == "exit-on-int") {
            exitOnInt = int(Number(arg));
            Catch(SIGINT);
            ++i;
        } else if (action == "raise") {
            const int sig = int(Number(arg));
            std::signal(sig, SIG_DFL);
            ::kill(::getpid(), sig);
            Sleep(10);
            return 5;
        } else if (action == "daemon") {
            Daemon(arg ? arg : "/dev/null");
            ++i;
        } else if (action == "wait-file") {
            struct stat st;
            while (::stat(arg ? arg : "", &st) != 0)
                SleepPlain(0.005);
            ++i;
        } else if (action == "close-output") {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        } else if (action == "utf8") {
            WriteAll(1, Utf8Text(size_t(Number(arg))));
            ++i;
        } else if (action == "touch") {
            const int fd = ::open(arg ? arg : "", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return 4;
            ::close(fd);
            ++i;
        } else if (action == "partial") {
            const int fd = ::open(arg ? arg : "", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return 4;
            const bool written = ::write(fd, "partial\n", 8) == 8;
            ::close(fd);
            if (!written)
                return 4;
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
