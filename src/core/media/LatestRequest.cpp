#include "LatestRequest.h"

bool LatestRequest::Ask(qint64 timeMs)
{
    m_newest = timeMs;
    if (!m_running) {
        m_running = timeMs;
        m_runningForgotten = false;
        return true;
    }
    // Back to the time being extracted: nothing more is needed after it, unless that
    // one is for what was asked before a reset (another input).
    const bool same = *m_running == timeMs && !m_runningForgotten;
    m_waiting = same ? std::nullopt : std::optional<qint64>(timeMs);
    return false;
}

std::optional<qint64> LatestRequest::Done()
{
    m_running = m_waiting;
    m_waiting.reset();
    m_runningForgotten = false;
    return m_running;
}

void LatestRequest::Reset()
{
    m_waiting.reset();
    m_newest.reset();
    m_runningForgotten = m_running.has_value();
}
