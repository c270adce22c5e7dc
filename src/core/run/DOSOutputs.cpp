#include "DOSOutputs.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <cstring>

#include "ChildProcesses.h"
#include "Logging.h"

namespace {

// Back to the event loop at least this often while handlers run, so that a long
// batch of slow handlers cannot hold the window.
constexpr qint64 YieldEveryNs = 2'000'000;
// However fast the handlers were, the clock is read at least every 8 KiB, so that
// handlers that turn slow hold the window only so long.
constexpr qint64 MaxPiecesPerCheck = 32;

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

// What the pipe can still hold of the child's own output once it has ended (the
// largest pipe an unprivileged child can ask for, and one batch).
constexpr qint64 LeftInPipeBytes = 1024 * 1024 + 64 * 1024;

} // namespace

DOSOutputs::DOSOutputs(QObject* parent) : QObject(parent)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (!m_reading || !HandOut())
            return;
        Platform::Processes().WantOutput(m_pid, true);
        if (m_childEnded)
            ReadMore();
    });
}

DOSOutputs::~DOSOutputs()
{
    CleanUp();
    // The run goes on to its end without this runner; the platform drops the rest.
    if (m_pid >= 0)
        Platform::Processes().Watch(m_pid, nullptr);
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

bool DOSOutputs::Start(const QString& CommandLine)
{
    m_lastExit = ChildExit{};
    m_failure.clear();
    // One child at a time: a second request during a run would otherwise leave a
    // child whose pipe nobody reads.
    if (m_pid >= 0)
        return false;

    if (!CommandLine.isEmpty())
        m_commandLine = CommandLine;
    if (m_commandLine.isEmpty()) {
        m_failure = QStringLiteral("Command Line empty");
        return false;
    }

    // Text crosses the process boundary as UTF-8, which holds every character, so
    // CommandLine comes back from the start unchanged.
    const Platform::SpawnResult started = Platform::Processes().Spawn(m_commandLine);
    switch (started.failure) {
    case Platform::SpawnResult::Failure::Pipe:
        m_failure = QStringLiteral("CreatePipe failed. Error: ") + QString::number(started.error);
        return false;
    case Platform::SpawnResult::Failure::Start:
        qCWarning(lcRunner).noquote() << "cannot start" << m_commandLine << "-" << qt_error_string(started.error);
        m_failure = QStringLiteral("File or command not found");
        return false;
    case Platform::SpawnResult::Failure::None:
        break;
    }

    m_pid = started.pid;
    m_fd = started.readFd;
    if (m_longGrace)
        Platform::Processes().LengthenGrace(m_pid);
    m_reading = true;
    m_childEnded = false;
    m_stopRequested = false;
    m_supervisorLost = false;
    m_outputs.Clear();
    m_decoder.resetState();
    if (m_buffer.size() < BatchBytes + 4)
        m_buffer.resize(BatchBytes + 4);
    m_begin = m_total = 0;
    m_piecesPerCheck = 1;
    Platform::Processes().Watch(m_pid, this);
    return true;
}

QString DOSOutputs::ExecuteCommand(const QString& CommandLine)
{
    if (!Start(CommandLine)) {
        if (!m_failure.isEmpty())
            Platform::Processes().ShowRunnerFailure(parent(), m_failure);
        return QString();
    }
    // The specified call returns only when the run is over. Its window may be closed
    // meanwhile, and this runner with it.
    QPointer<DOSOutputs> self(this);
    while (self && m_pid >= 0)
        Platform::Processes().YieldWaiting();
    return self ? Outputs() : QString();
}

void DOSOutputs::OutputReady()
{
    if (m_reading && !m_resume.isActive())
        ReadMore();
}

void DOSOutputs::ChildEnded()
{
    if (m_childEnded)
        return;
    m_childEnded = true;
    m_afterEndBudget = LeftInPipeBytes;
    // What the child wrote is in the pipe by now; a descendant may keep it open, so
    // the output ends once that much has been read.
    if (m_reading && !m_resume.isActive())
        ReadMore();
}

void DOSOutputs::ReadMore()
{
    char* const buffer = m_buffer.data();
    for (;;) {
        const qsizetype carried = m_total - m_begin;   // the start of a character the next read completes
        std::memmove(buffer, buffer + m_begin, size_t(carried));
        m_begin = 0;
        m_total = carried;
        const qint64 n = Platform::Processes().ReadChunk(m_fd, buffer + carried, BatchBytes);
        if (n == Platform::NothingYet) {
            if (m_childEnded)
                EndOfOutput();
            return;
        }
        if (n <= 0) {
            EndOfOutput();
            return;
        }
        m_total += qsizetype(n);
        if (m_childEnded)
            m_afterEndBudget -= n;
        if (!HandOut())
            return;
        // One batch per wake-up while the child lives, so other events get their turn.
        if (!m_childEnded)
            return;
        if (m_afterEndBudget <= 0) {
            EndOfOutput();
            return;
        }
    }
}

bool DOSOutputs::Deliver(QString& chunk, const QPointer<DOSOutputs>& self)
{
    if (m_collector) {
        // The collector's own handlers may destroy this runner.
        m_collector->Collect(chunk);
        if (!self)
            return false;
    } else {
        m_outputs.Append(chunk);
    }
    emit ReceiveOutputs(chunk);
    return bool(self);
}

bool DOSOutputs::HandOut()
{
    // A handler may destroy this runner (its window closed) or stop the run.
    QPointer<DOSOutputs> self(this);
    const char* const buffer = m_buffer.constData();
    if (m_byteCollector) {
        const QByteArrayView bytes(buffer + m_begin, m_total - m_begin);
        m_begin = m_total;
        m_byteCollector->CollectBytes(bytes);
        return self && m_reading;
    }
    QElapsedTimer handlers;
    handlers.start();
    int sinceCheck = 0;
    qint64 lastCheck = 0;
    while (m_begin < m_total) {
        const qsizetype end = WholeCharactersEnd(buffer, m_begin, qMin<qsizetype>(m_begin + ChunkBytes, m_total));
        if (end == m_begin)
            break;
        QString chunk = m_decoder.decode(QByteArrayView(buffer + m_begin, end - m_begin));
        m_begin = end;
        if (!Deliver(chunk, self) || !m_reading)
            return false;
        if (m_begin >= m_total || ++sinceCheck < m_piecesPerCheck)
            continue;
        // The clock is read every so many pieces: as many as a quarter of the time
        // allowed takes, judged from the pieces since the last reading.
        const qint64 elapsed = handlers.nsecsElapsed();
        const qint64 perPiece = std::max<qint64>(1, (elapsed - lastCheck) / sinceCheck);
        lastCheck = elapsed;
        m_piecesPerCheck = int(std::clamp<qint64>(YieldEveryNs / 4 / perPiece, 1, MaxPiecesPerCheck));
        sinceCheck = 0;
        if (elapsed >= YieldEveryNs) {
            Platform::Processes().WantOutput(m_pid, false);
            m_resume.start();
            return false;
        }
    }
    return true;
}

void DOSOutputs::EndOfOutput()
{
    // The reading is over: a CleanUp in this last event stops nothing, and the
    // child's own end is what LastExit tells.
    m_reading = false;
    Platform::Processes().EndRun(m_pid);
    if (m_byteCollector) {
        m_begin = m_total = 0;
        return;
    }
    // Bytes of a character that never completed come out as U+FFFD. The probe byte
    // forces them out; some Qt versions swallow the probe itself.
    QString chunk = m_decoder.decode(QByteArrayView(m_buffer.constData() + m_begin, m_total - m_begin));
    m_begin = m_total = 0;
    QString rest = m_decoder.decode(QByteArrayView("\n", 1));
    if (rest.endsWith(u'\n'))
        rest.chop(1);
    chunk += rest;
    Deliver(chunk, QPointer<DOSOutputs>(this));
}

void DOSOutputs::RunOver(const Platform::ChildEnd& end)
{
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
    m_supervisorLost = end.supervisorLost;
    m_pid = -1;
    m_fd = -1;
    m_reading = false;
    m_resume.stop();
    emit Ended();
}

void DOSOutputs::CleanUp()
{
    if (m_pid < 0 || !m_reading)
        return;
    m_reading = false;
    m_stopRequested = true;
    m_resume.stop();
    Platform::Processes().Terminate(m_pid);
}

void DOSOutputs::SetPaused(bool paused)
{
    if (m_pid < 0 || !m_reading)
        return;
    Platform::Processes().SetPaused(m_pid, paused);
}
