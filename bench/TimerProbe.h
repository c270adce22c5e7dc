/*
 * Measures how long the event loop was held up: each tick updates the longest gap since Start, and
 * Stop returns the excess in milliseconds.
 */
#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>

#include "BenchSupport.h"

namespace Bench {

// The largest gap between the ticks of a 10 ms timer, past its 10 ms.
class TimerProbe {
public:
    TimerProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = NowMs();
            m_maxGap = std::max(m_maxGap, now - m_last);
            m_last = now;
        });
    }
    void Start()
    {
        m_maxGap = 0;
        m_last = NowMs();
        m_timer.start();
    }
    double Stop()
    {
        // Counts the gap still open: last tick at 100 ms and Stop at 145 gives 45, returned as 35.
        m_maxGap = std::max(m_maxGap, NowMs() - m_last);
        m_timer.stop();
        return std::max(0.0, m_maxGap - 10);
    }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_maxGap = 0;
};

} // namespace Bench
