/*
 * Turns readings of one steady clock into working time: ended pauses add up in a total, while a
 * pause still open is measured afresh on each query.
 */
#include "RunClock.h"

#include <algorithm>
#include <chrono>

qint64 RunClock::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RunClock::Start(qint64 nowMs)
{
    m_start = nowMs;
    m_pausedBefore = 0;
    m_pausedSince = 0;
    m_started = true;
    m_paused = false;
}

void RunClock::Pause(qint64 nowMs)
{
    if (!m_started || m_paused)
        return;
    m_paused = true;
    m_pausedSince = nowMs;
}

void RunClock::Resume(qint64 nowMs)
{
    if (!m_paused)
        return;
    m_paused = false;
    m_pausedBefore += std::max<qint64>(0, nowMs - m_pausedSince);
}

qint64 RunClock::PausedMs(qint64 nowMs) const
{
    if (!m_started)
        return 0;
    return m_pausedBefore + (m_paused ? std::max<qint64>(0, nowMs - m_pausedSince) : 0);
}

qint64 RunClock::ElapsedMs(qint64 nowMs) const
{
    if (!m_started)
        return 0;
    // Started at 1000, paused at 4000 and asked at 9000, this gives 8000 - 5000 = 3000, and stays
    // there until Resume.
    return std::max<qint64>(0, nowMs - m_start - PausedMs(nowMs));
}
