#pragma once

#include <QtGlobal>

#include <optional>

// The frame requests of one side of the preview: at most one extraction runs at a
// time, and while it runs only the newest time asked for waits; older ones are
// dropped unseen. A result is shown only when it is for the newest time asked.
class LatestRequest {
public:
    // The user asks for timeMs. True when an extraction for it is to start now;
    // otherwise it waits (replacing whatever waited) or is the one running already.
    bool Ask(qint64 timeMs);
    // The running extraction ended (with a frame or without). The time to start next,
    // if one waits.
    std::optional<qint64> Done();
    // Forget everything asked (a new input); a running extraction's result is then
    // wanted by nobody, and whatever is asked next waits for a run of its own, even
    // for the time that one runs for.
    void Reset();

    std::optional<qint64> Running() const { return m_running; }
    std::optional<qint64> Waiting() const { return m_waiting; }
    // Whether a frame for timeMs is what the user wants to see now.
    bool Wanted(qint64 timeMs) const { return m_newest && *m_newest == timeMs; }

private:
    std::optional<qint64> m_running;
    std::optional<qint64> m_waiting;
    std::optional<qint64> m_newest;
    bool m_runningForgotten = false;   // the running one was asked before a Reset
};
