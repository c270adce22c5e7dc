#pragma once

// Shared pieces of the benchmark programs: clocks, peak memory, medians, the
// figure line format, and starting a child on a pipe without the program's own
// platform layer (the references must not go through the code they measure).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QtGlobal>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

extern char** environ;

namespace Bench {

// The benchmarks never need a display.
inline void DefaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline long long NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
inline long StatusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtol(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

inline long PeakRssKb() { return StatusKb("VmHWM"); }
inline long RssKb() { return StatusKb("VmRSS"); }

// Sets the peak back to the current resident size, so a later peak measures one phase.
inline bool ResetPeakRss()
{
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline QString List(const std::vector<double>& values, int decimals)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'f', decimals);
    return parts.join(' ');
}

// One figure, the only kind of line a benchmark writes to stdout:
// "name: value (target <= limit)". The name carries the reference it was measured against.
inline void Figure(const QString& name, double value, int decimals, const char* op, double limit,
                   const QString& unit = QString())
{
    const QString u = unit.isEmpty() ? QString() : " " + unit;
    std::printf("%s: %s%s (target %s %s%s)\n", qPrintable(name),
                qPrintable(QString::number(value, 'f', decimals)), qPrintable(u), op,
                qPrintable(QString::number(limit, 'g', 6)), qPrintable(u));
    std::fflush(stdout);
}

// Details go to stderr, so that stdout holds the figures alone.
template <typename... Args>
inline void Note(const char* format, Args... args)
{
    std::fprintf(stderr, format, args...);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

inline void Fail(const QString& what)
{
    std::fprintf(stderr, "bench error: %s\n", qPrintable(what));
    std::fflush(stderr);
}

inline QString HelperPath(const QString& name)
{
    return QStringLiteral(TRELVANO_BUILD_DIR) + "/tests/helpers/" + name;
}

inline QString BenchDir() { return QStringLiteral(TRELVANO_BUILD_DIR) + "/bench"; }
inline QString SourceDir() { return QStringLiteral(TRELVANO_SOURCE_DIR); }
// The ffmpeg measured: the tests' choice ($TRELVANO_TEST_FFMPEG), else Debian's.
inline QString Ffmpeg()
{
    const QString chosen = qEnvironmentVariable("TRELVANO_TEST_FFMPEG");
    return chosen.isEmpty() ? QStringLiteral("/usr/bin/ffmpeg") : chosen;
}

// A child started directly: stdout and stderr on one pipe, stdin from /dev/null.
struct Child {
    pid_t pid = -1;
    int readFd = -1;
};

inline Child SpawnOnPipe(const QStringList& arguments)
{
    Child child;
    if (arguments.isEmpty())
        return child;
    std::vector<QByteArray> storage;
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return child;
    }
    child.pid = pid;
    child.readFd = fds[0];
    return child;
}

inline int WaitChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Reads a child's output to its end in chunks of chunkSize; returns the byte count
// and keeps the last tailBytes of it.
inline long long DrainPipe(int fd, size_t chunkSize, QByteArray* tail = nullptr, int tailBytes = 0)
{
    std::vector<char> buffer(chunkSize);
    long long total = 0;
    std::string ring;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), chunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
        if (tail) {
            ring.append(buffer.data(), size_t(n));
            if (ring.size() > size_t(tailBytes) * 4)
                ring.erase(0, ring.size() - size_t(tailBytes));
        }
    }
    if (tail) {
        if (ring.size() > size_t(tailBytes))
            ring.erase(0, ring.size() - size_t(tailBytes));
        *tail = QByteArray(ring.data(), qsizetype(ring.size()));
    }
    return total;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// The settings a user has after choosing the converter once: the options dialog
// then stays hidden at start-up.
inline QByteArray SettingsNamingConverter(const QString& converter)
{
    return "Converter_Options_ConverterExecutable = \"" + converter.toUtf8() + "\"\r\n"
           "Converter_Options_PlayerExecutable = \"/usr/bin/ffplay\"\r\n"
           "Converter_Options_AutoPlay = \"0\"\r\n"
           "Converter_Options_AutoSave = \"0\"\r\n";
}

// A program folder as a user would have it: the shipped choice lists and a settings file.
inline bool PrepareProgramFolder(const QString& folder, const QString& converter)
{
    QDir().mkpath(folder);
    const QString choices = SourceDir() + "/data/FFMPEGSettings.ini";
    QFile::remove(folder + "/FFMPEGSettings.ini");
    if (QFile::exists(choices) && !QFile::copy(choices, folder + "/FFMPEGSettings.ini"))
        return false;
    return WriteFile(folder + "/ConverterSettings.ini", SettingsNamingConverter(converter));
}

inline bool ProcessExists(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d", int(pid));
    struct stat st;
    return ::stat(path, &st) == 0;
}

} // namespace Bench
