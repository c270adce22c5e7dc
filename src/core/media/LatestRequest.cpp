#include "LatestRequest.h"

bool LatestRequest::Ask(qint64 timeMs)
{
    m_newest = timeMs;
    if (!m_running) {
        m_running = timeMs;
        return true;
    }
    // Back to the time being extracted: nothing more is needed after it.
    m_waiting = *m_running == timeMs ? std::nullopt : std::optional<qint64>(timeMs);
    return false;
}

std::optional<qint64> LatestRequest::Done()
{
    m_running = m_waiting;
    m_waiting.reset();
    return m_running;
}

void LatestRequest::Reset()
{
    m_waiting.reset();
    m_newest.reset();
}
