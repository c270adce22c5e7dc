#pragma once

#include <QtGlobal>

// The working time of a run: a steady clock that stands still while the run is
// paused, so that speeds and times left measured on it count only the time the run
// could work. Every call has a form that takes the time now, for tests with a clock
// of their own.
class RunClock {
public:
    // Milliseconds on the steady clock the plain forms read.
    static qint64 NowMs();

    void Start() { Start(NowMs()); }
    void Pause() { Pause(NowMs()); }
    void Resume() { Resume(NowMs()); }
    qint64 ElapsedMs() const { return ElapsedMs(NowMs()); }
    qint64 PausedMs() const { return PausedMs(NowMs()); }

    // Starts again from 0, not paused.
    void Start(qint64 nowMs);
    // A second Pause, or a Resume without one, changes nothing.
    void Pause(qint64 nowMs);
    void Resume(qint64 nowMs);
    // Since Start, less the paused time; 0 before the first Start.
    qint64 ElapsedMs(qint64 nowMs) const;
    // The paused time since Start, the pause that goes on included.
    qint64 PausedMs(qint64 nowMs) const;

    bool IsValid() const { return m_started; }
    bool IsPaused() const { return m_paused; }

private:
    qint64 m_start = 0;
    qint64 m_pausedBefore = 0;  // pauses that have ended
    qint64 m_pausedSince = 0;
    bool m_started = false;
    bool m_paused = false;
};
