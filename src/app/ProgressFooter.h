#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ProgressParser.h"
#include "RunRequest.h"

class ConverterRun;
class QLabel;
class QProgressBar;
struct RunResult;

// The footer's progress bar with the remaining time, and the warning that the child
// has gone silent. It sits in the free space between the end of the status text and
// the next button of the footer, and never covers either.
class ProgressFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultStallThresholdMs = 15000;
    // The busy bar (a run of unknown length) moves at most this often, not at the
    // style's animation rate: each frame of its gradients costs a flooding run its time.
    static constexpr int BusyFrameMs = 100;

    explicit ProgressFooter(QWidget* parent = nullptr);

    // Follows the runs. Connect after the window's own handlers, so that the status
    // text is already written when the footer makes room beside it.
    void Attach(ConverterRun* run);
    // Follows this one run instead of the one it tracked before (nullptr: none), taken
    // up where it stands; the one left behind is ended as its result says, if it has
    // ended meanwhile.
    void Track(ConverterRun* run);
    // The status label whose text end is the footer's left edge, and the control to
    // the right that it must stay clear of.
    void FollowStatus(QLabel* status, QWidget* rightNeighbour);

    int StallThresholdMs() const { return m_stallThresholdMs; }
    void setStallThresholdMs(int ms) { m_stallThresholdMs = ms; }

    // A run's life; Attach connects these to the run, tests may drive them.
    void BeginRun(Operation operation, qint64 clipStartSec, qint64 clipDurationSec,
                  const QString& inputName, const QString& outputName);
    void OutputArrived(QStringView newOutput);
    void StopRequested();
    // The run's end says it failed (its exit status, or its output where ffmpeg
    // exits 0 anyway): the bar keeps where it got to and never shows it done.
    void FailureReported();
    void EndRun();
    // The run is suspended or goes on: no stall warning while it is, and the time it
    // stood still counts neither as silence nor in its time left.
    void SetPaused(bool paused);
    // Pass 1 or 2 of a two-pass conversion, each half of the bar; 0 for one run. Set
    // before the pass starts; the time left then covers the passes to come.
    void setPass(int New_Pass);

    bool Running() const { return m_running; }
    const ProgressParser& Parser() const { return m_parser; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* Info() const { return m_info; }

    // Fits the bar and the text into the free space again.
    void Relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunFinished(const RunResult& result);
    qint64 Now() const;
    void Tick();
    void Refresh();
    void ShowProgress();
    void SetInfo(const QString& text);
    void RelayoutIfStatusChanged();
    // The bar can show a proportion: a finished run, or one of a length it can count.
    bool Measurable() const;

    QPointer<ConverterRun> m_tracked;
    QList<QMetaObject::Connection> m_trackedConnections;
    QProgressBar* m_bar;
    QLabel* m_info;
    QTimer m_tick;
    QTimer m_refresh;
    QElapsedTimer m_wall;       // since the run began, less m_wallOffsetMs
    qint64 m_wallOffsetMs = 0;  // a run taken up mid-way: how long it had run then
    QElapsedTimer m_barDrawn;   // since the bar was last painted
    qint64 m_lastOutputMs = 0;  // on m_wall
    bool m_outputSinceClock = false; // output came after m_lastOutputMs was read
    qint64 m_lastRefreshMs = -1;
    ProgressParser m_parser;
    int m_stallThresholdMs = DefaultStallThresholdMs;
    int m_pass = 0;
    qint64 m_passesBeforeMs = 0;  // the working time of the passes that have ended
    bool m_running = false;
    bool m_showBar = false;
    bool m_stopRequested = false;
    bool m_failed = false;
    bool m_stalled = false;
    bool m_paused = false;
    qint64 m_pausedAtMs = 0;    // on m_wall, while paused
    bool m_endedStopped = false; // until the next run
    bool m_lengthUnknown = false; // a clip time too large to count
    int m_barValue = -1;

    QPointer<QLabel> m_status;
    QPointer<QWidget> m_rightNeighbour;
    QString m_measuredStatus;
};
