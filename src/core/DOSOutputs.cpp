#include "DOSOutputs.h"

#include <QElapsedTimer>
#include <QPointer>

#include <cstring>

#include "ChildProcesses.h"
#include "Logging.h"

namespace {

// A yield at least this often while handlers run, so that a long batch of slow
// handlers cannot hold the window.
constexpr qint64 YieldEveryNs = 2'000'000;

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a byte begins (1 for anything but a lead byte).
int SequenceLength(unsigned char b)
{
    if (b >= 0xF0 && b <= 0xF7)
        return 4;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xC0 && b <= 0xDF)
        return 2;
    return 1;
}

// Where a piece of data[begin, end) ends so that no character continues past it:
// before the lead byte of a last character that is not complete by end.
qsizetype WholeCharactersEnd(const char* data, qsizetype begin, qsizetype end)
{
    for (qsizetype p = end - 1; p >= begin && p >= end - 3; --p) {
        const auto b = static_cast<unsigned char>(data[p]);
        if (IsContinuation(b))
            continue;
        return p + SequenceLength(b) > end ? p : end;
    }
    return end;
}

} // namespace

DOSOutputs::DOSOutputs(QObject* parent) : QObject(parent) {}

DOSOutputs::~DOSOutputs()
{
    CleanUp();
}

QString DOSOutputs::CommandLine() const
{
    return m_commandLine;
}

void DOSOutputs::setCommandLine(const QString& DOSCommand)
{
    m_commandLine = DOSCommand;
}

QString DOSOutputs::Outputs() const
{
    return m_outputs.Tail(OutputsLimit);
}

void DOSOutputs::Report(const QString& text)
{
    Platform::Processes().ShowRunnerFailure(parent(), text);
}

QString DOSOutputs::ExecuteCommand(const QString& CommandLine)
{
    // One child at a time: a request that arrives through an event during a run
    // would otherwise leave a child whose pipe nobody reads.
    if (m_pid >= 0 || m_starting) {
        m_lastExit = ChildExit{};
        return QString();
    }
    m_lastExit = ChildExit{};

    if (!CommandLine.isEmpty())
        m_commandLine = CommandLine;
    if (m_commandLine.isEmpty()) {
        Report(QStringLiteral("Command Line empty"));
        return QString();
    }

    // Text crosses the process boundary as UTF-8, which holds every character, so
    // CommandLine comes back from the start unchanged.
    m_starting = true;
    const Platform::SpawnResult started = Platform::Processes().Spawn(m_commandLine);
    m_starting = false;
    switch (started.failure) {
    case Platform::SpawnResult::Failure::Pipe:
        Report(QStringLiteral("CreatePipe failed. Error: ") + QString::number(started.error));
        return QString();
    case Platform::SpawnResult::Failure::Start:
        qCWarning(lcRunner).noquote() << "cannot start" << m_commandLine << "-" << qt_error_string(started.error);
        Report(QStringLiteral("File or command not found"));
        return QString();
    case Platform::SpawnResult::Failure::None:
        break;
    }

    const int fd = started.readFd;
    const quint64 run = ++m_run;
    m_pid = started.pid;
    m_readPipe = fd;
    m_outputFd = fd;
    m_stopRequested = false;
    m_outputs.Clear();
    m_decoder.resetState();
    if (m_buffer.size() < BatchBytes + 4)
        m_buffer.resize(BatchBytes + 4);

    // Handlers may destroy this runner (its window closed); then nothing of it is
    // touched again. They may also stop the run (CleanUp), which ends it at once.
    QPointer<DOSOutputs> self(this);
    auto stopped = [&] { return !self || m_readPipe != fd || m_run != run; };
    char* const buffer = m_buffer.data();
    qsizetype carried = 0;   // the start of a character that the next read completes
    QElapsedTimer sinceYield;
    sinceYield.start();
    for (;;) {
        const qint64 n = Platform::Processes().ReadChunk(fd, buffer + carried, BatchBytes);
        if (n == Platform::NothingYet) {
            Platform::Processes().WaitReadable(fd);
            if (stopped())
                break;
            sinceYield.restart();
            continue;
        }
        if (n <= 0) {
            // The reading is over: a CleanUp in this last event stops nothing, and the
            // child's own end is what LastExit tells.
            m_readPipe = -1;
            // End of output: bytes of a character that never completed come out as U+FFFD.
            // The probe byte forces them out; some Qt versions swallow the probe itself.
            QString chunk = m_decoder.decode(QByteArrayView(buffer, carried));
            QString rest = m_decoder.decode(QByteArrayView("\n", 1));
            if (rest.endsWith(u'\n'))
                rest.chop(1);
            chunk += rest;
            m_outputs.Append(chunk);
            emit ReceiveOutputs(chunk);
            break;
        }
        const qsizetype total = carried + qsizetype(n);
        qsizetype begin = 0;
        while (begin < total) {
            const qsizetype end = WholeCharactersEnd(buffer, begin, qMin<qsizetype>(begin + ChunkBytes, total));
            if (end == begin)
                break;
            QString chunk = m_decoder.decode(QByteArrayView(buffer + begin, end - begin));
            begin = end;
            m_outputs.Append(chunk);
            emit ReceiveOutputs(chunk);
            if (stopped())
                break;
            if (sinceYield.nsecsElapsed() >= YieldEveryNs) {
                Platform::Processes().Yield();
                if (stopped())
                    break;
                sinceYield.restart();
            }
        }
        if (stopped())
            break;
        carried = total - begin;
        std::memmove(buffer, buffer + begin, size_t(carried));
        Platform::Processes().Yield();
        if (stopped())
            break;
        sinceYield.restart();
    }
    if (!self)
        return QString();
    if (m_run == run && m_pid >= 0) {
        m_readPipe = -1;
        FinishRun();
        if (!self)
            return QString();
    }
    return Outputs();
}

void DOSOutputs::FinishRun()
{
    const int pid = m_pid;
    const quint64 run = m_run;
    QPointer<DOSOutputs> self(this);
    const Platform::ChildEnd end = Platform::Processes().Reap(pid);
    if (!self || m_run != run || m_pid != pid)
        return;   // a nested call finished it, or the runner is gone
    ChildExit exit;
    exit.code = end.code;
    exit.signal = end.signal;
    if (m_stopRequested || end.terminated)
        exit.kind = ChildExit::Kind::Stopped;
    else if (end.how == Platform::ChildEnd::How::Exited)
        exit.kind = ChildExit::Kind::Exited;
    else
        exit.kind = ChildExit::Kind::Signalled;
    m_lastExit = exit;
    const int fd = m_outputFd;
    m_pid = -1;
    m_readPipe = -1;
    m_outputFd = -1;
    Platform::Processes().CloseHandle(fd);
}

void DOSOutputs::CleanUp()
{
    if (m_pid < 0)
        return;
    if (m_readPipe >= 0) {
        m_readPipe = -1;
        m_stopRequested = true;
        Platform::ChildProcesses& processes = Platform::Processes();
        // The wait must stop watching the descriptor before the end is awaited.
        processes.InterruptWait();
        processes.Terminate(m_pid);
    }
    FinishRun();
}
