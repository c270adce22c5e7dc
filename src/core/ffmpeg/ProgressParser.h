#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Follows ffmpeg's console output of one run, fed chunk by chunk as it arrives: the
// input's duration, the latest "time=" of the progress lines, and whether the run
// ended with ffmpeg's final report. Only the new bytes of each chunk are scanned; an
// unfinished line is kept (bounded) until its end arrives with a later chunk.
class ProgressParser {
public:
    static constexpr qint64 Unknown = -1;

    // The length of the output: the input's duration cut by the clip window. A start
    // below 0 means the beginning; a duration of 0 or below means to the end; a start
    // past the end leaves nothing. Unknown when the input's duration is unknown and no
    // duration limits the clip.
    static qint64 ExpectedDurationMs(qint64 inputMs, qint64 startSec, qint64 durationSec);
    // "[-]H:MM:SS[.fff]" in milliseconds; ok false for anything else ("N/A" included).
    static qint64 ParseClock(QStringView text, bool* ok);
    // "0:42 left", "1:02:03 left"; seconds rounded up.
    static QString FormatRemaining(qint64 ms);

    // A new run: everything of the previous one is forgotten.
    void Reset();
    void SetClipWindow(qint64 startSec, qint64 durationSec);
    // The names as they stand in the command, so that a name holding line breaks in
    // ffmpeg's "Input #0, ..., from '...':" header is not read as output lines.
    void SetFileNames(const QString& input, const QString& output);
    void Feed(QStringView chunk);
    // The run is over; the last unfinished line is read. A stopped run never counts
    // as finished, whatever it printed, nor one whose end says it failed.
    void End(bool stopped, bool failed = false);

    qint64 InputDurationMs() const { return m_inputMs; }
    qint64 ExpectedMs() const { return ExpectedDurationMs(m_inputMs, m_startSec, m_durationSec); }
    bool HasTime() const { return m_hasTime; }
    qint64 TimeMs() const { return m_timeMs; }
    bool FinalReportSeen() const { return m_finalReport; }
    bool FailureSeen() const { return m_failure; }
    bool Ended() const { return m_ended; }
    bool Stopped() const { return m_stopped; }
    // Ended with ffmpeg's final report, no fatal error and no stop.
    bool Finished() const { return m_ended && m_finalReport && !m_failure && !m_stopped; }
    // Whether the bar can show a proportion (the expected length is known).
    bool Determinate() const;
    // 0 to 100; 100 only for a finished run, at most 99 otherwise.
    double Percent() const;
    // Wall-clock time still needed at the rate seen so far, from the wall time since the
    // run started; Unknown until at least a second has passed and 1% is done.
    qint64 RemainingMs(qint64 wallElapsedMs) const;

private:
    void AppendTail(QStringView piece);
    // mayDefer: the line stays readable until the chunk is done.
    void ProcessLine(QStringView line, bool overlong, bool mayDefer);
    void ProcessProgress(QStringView line, bool mayDefer);
    void ReadDeferredTimes();
    // The time of a progress line (false for none, or "N/A"), and whether it is the last.
    static bool ReadProgress(QStringView line, qint64& ms, bool& last);

    static constexpr qsizetype MaxLine = 4096;
    static constexpr int MaxHeaderLines = 64;

    qint64 m_startSec = -1;
    qint64 m_durationSec = -1;
    QString m_inputName;
    QString m_outputName;

    QString m_tail;
    // Progress lines of the chunk being fed whose time is not read yet.
    std::vector<QStringView> m_deferred;
    bool m_tailOverlong = false;
    bool m_pendingCR = false;
    int m_skipLines = 0;
    int m_skipUntilNameEnd = 0;

    bool m_durationSeen = false;
    qint64 m_inputMs = Unknown;
    bool m_hasTime = false;
    qint64 m_timeMs = 0;
    bool m_finalReport = false;
    bool m_failure = false;
    bool m_ended = false;
    bool m_stopped = false;
};
