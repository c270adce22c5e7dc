/*
 * Runs ffmpeg as a child for one picture and watches the piped bytes for the end of a PNG. Start
 * resets what the previous run left and launches the child; CollectBytes gathers the chunks and
 * may tell the picture early; RunEnded gives the final answer and empties the buffers. The flags
 * m_readyTold and m_overflowed link the last two: they decide whether the early picture is reused,
 * the output is walked, or no frame is given.
 */
#include "FrameExtraction.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

#include "CommandBuilder.h"
#include "FrameCache.h"
#include "MediaProbe.h"

FrameExtraction::FrameExtraction(QObject* parent)
    : QObject(parent)
    , m_runner(new DOSOutputs(this))
{
    m_runner->SetByteCollector(this);
    connect(m_runner, &DOSOutputs::Ended, this, &FrameExtraction::RunEnded);
}

FrameExtraction::~FrameExtraction() = default;

bool FrameExtraction::Start(const QString& converterPath, const QString& input, qint64 timeMs)
{
    // Cleared ahead of the running check, so a refusal because an extraction runs already leaves
    // Failure() empty.
    m_failure.clear();
    if (m_runner->IsRunning())
        return false;
    // ffmpeg would wait on a FIFO for a writer until this program ends.
    if (const QFileInfo info(input); info.exists() && !info.isFile()) {
        m_failure = MediaProbe::NotRegularFile(input);
        return false;
    }
    // LastFrame is -1 and must be caught before the time is turned into seconds; 1500 ms becomes
    // 1.5.
    const QStringList arguments = timeMs == LastFrame ? Frames::LastFrameArguments(input)
                                                      : Frames::ExtractArguments(input, timeMs / 1000.0);
    m_input = input;
    m_timeMs = timeMs;
    m_output.clear();
    m_png.clear();
    m_overflowed = false;
    m_readyTold = false;
    if (!m_runner->Start(BuildCommandLine(converterPath, arguments))) {
        m_failure = m_runner->Failure();
        return false;
    }
    return true;
}

bool FrameExtraction::IsRunning() const
{
    return m_runner->IsRunning();
}

void FrameExtraction::Stop()
{
    m_runner->CleanUp();
}

void FrameExtraction::CollectBytes(QByteArrayView bytes)
{
    // The flag outlasts the emptied buffer: without it a later chunk would fit again and the tail
    // of the output would be collected as if it were the whole.
    if (m_overflowed)
        return;
    if (m_output.size() + bytes.size() > OutputLimit) {
        m_overflowed = true;
        m_output.clear();
        return;
    }
    const qsizetype before = m_output.size();
    m_output.append(bytes);
    if (m_readyTold)
        return;
    // The picture is whole once its last chunk is in: only then is it walked.
    const qsizetype from = std::max<qsizetype>(0, before - 3);
    // The four letters may be split between two chunks, so the search starts 3 bytes before the
    // new one: with 100 bytes held, at offset 97.
    if (QByteArrayView(m_output).sliced(from).indexOf("IEND") < 0)
        return;
    m_png = Frames::FirstPng(m_output);
    if (m_png.isEmpty())
        return;
    m_readyTold = true;
    emit FrameReady(m_input, m_timeMs, m_png);
}

void FrameExtraction::RunEnded()
{
    QByteArray png;
    // The picture told early was walked then, its checksums included: not again.
    if (m_runner->LastExit().Succeeded() && !m_overflowed)
        png = m_readyTold ? std::exchange(m_png, QByteArray()) : Frames::FirstPng(m_output);
    m_output.clear();
    m_png.clear();
    emit Extracted(m_input, m_timeMs, png);
}
