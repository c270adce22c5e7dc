#include "DOSOutputs.h"

#include <QPointer>

#include "ChildProcesses.h"
#include "Logging.h"

namespace {
constexpr qint64 ChunkSize = 256;
}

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
    if (IsRunning() || m_starting)
        return QString();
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

    m_pid = started.pid;
    m_readPipe = started.readFd;
    m_outputs.Clear();
    m_decoder.resetState();
    // Known only if CleanUp ends the run; a child that ends by itself leaves it unknown.
    m_lastExit.reset();
    m_reading = true;

    // Handlers may destroy this runner (its window closed); then nothing of it is touched again.
    QPointer<DOSOutputs> self(this);
    char buffer[ChunkSize];
    const int fd = m_readPipe;
    for (;;) {
        if (!Platform::Processes().WaitReadable(fd)) {
            if (!self)
                return QString();
            if (m_readPipe != fd)
                break;   // stopped during the wait: no further read, no further event
            continue;    // another run's wait was interrupted; go on waiting
        }
        if (!self)
            return QString();
        if (m_readPipe != fd)
            break;
        const qint64 n = Platform::Processes().ReadChunk(fd, buffer, ChunkSize);
        QString chunk = m_decoder.decode(QByteArrayView(buffer, n > 0 ? n : 0));
        if (n <= 0) {
            // End of output: bytes of a character that never completed come out as U+FFFD.
            // The probe byte forces them out; some Qt versions swallow the probe itself.
            chunk = m_decoder.decode(QByteArrayView("\n", 1));
            if (chunk.endsWith(u'\n'))
                chunk.chop(1);
        }
        m_outputs.Append(chunk);
        emit ReceiveOutputs(chunk);
        if (!self)
            return QString();
        if (n <= 0 || m_readPipe != fd)
            break;
    }
    m_reading = false;
    CleanUp();
    return Outputs();
}

void DOSOutputs::CleanUp()
{
    if (m_readPipe < 0)
        return;
    const int fd = m_readPipe;
    const int pid = m_pid;
    m_readPipe = -1;
    m_pid = -1;
    if (m_reading) {
        m_reading = false;
        m_lastExit = ChildExit{ChildExit::Kind::Stopped};
    }
    Platform::ChildProcesses& processes = Platform::Processes();
    // The wait must stop watching the descriptor before it is closed.
    processes.InterruptWait();
    processes.Terminate(pid);
    processes.Reap(pid);
    processes.CloseHandle(fd);
}
