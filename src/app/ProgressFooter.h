#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ProgressParser.h"

class Converter;
class MediaFile;
class QAbstractButton;
class QLabel;
class QProgressBar;

// The footer's progress bar with the remaining time, and the warning that the child
// has gone silent. It sits in the free space between the end of the status text and
// the next button of the footer, and never covers either.
class ProgressFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultStallThresholdMs = 15000;

    explicit ProgressFooter(QWidget* parent = nullptr);

    // Follows the converter's runs. Connect after the window's own handlers, so that
    // the status text is already written when the footer makes room beside it.
    void Attach(Converter* converter, MediaFile* input, MediaFile* output, QAbstractButton* stop);
    // Follows another converter's runs from now on (the queue's), or the first one
    // again; only the runs of the converter followed are shown.
    void Follow(Converter* converter, MediaFile* input, MediaFile* output);
    // The status label whose text end is the footer's left edge, and the control to
    // the right that it must stay clear of.
    void FollowStatus(QLabel* status, QWidget* rightNeighbour);

    int StallThresholdMs() const { return m_stallThresholdMs; }
    void setStallThresholdMs(int ms) { m_stallThresholdMs = ms; }

    // A run's life; Attach connects these to the converter, tests may drive them.
    void BeginRun(qint16 exetype, qint64 clipStartSec, qint64 clipDurationSec,
                  const QString& inputName, const QString& outputName);
    void OutputArrived(QStringView newOutput);
    void StopRequested();
    void EndRun();

    bool Running() const { return m_running; }
    const ProgressParser& Parser() const { return m_parser; }
    QProgressBar* Bar() const { return m_bar; }
    QLabel* Info() const { return m_info; }

    // Fits the bar and the text into the free space again.
    void Relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tick();
    void Refresh();
    void ShowProgress();
    void SetInfo(const QString& text);
    // The bar can show a proportion: a finished run, or one of a length it can count.
    bool Measurable() const;
    void ReadNewOutput(const QString& collected);
    void Connect(Converter* converter);

    QProgressBar* m_bar;
    QLabel* m_info;
    QTimer m_tick;
    QTimer m_refresh;
    QElapsedTimer m_wall;       // since the run began
    qint64 m_lastOutputMs = 0;  // on m_wall
    qint64 m_lastRefreshMs = -1;
    ProgressParser m_parser;
    int m_stallThresholdMs = DefaultStallThresholdMs;
    bool m_running = false;
    bool m_showBar = false;
    bool m_stopRequested = false;
    bool m_stalled = false;
    bool m_lengthUnknown = false; // a clip time too large to count
    int m_barValue = -1;

    QPointer<Converter> m_converter;
    QList<QPointer<Converter>> m_connected;
    QPointer<MediaFile> m_input;
    QPointer<MediaFile> m_output;
    qint64 m_readPosition = 0; // in the converter's collection, dropped part included

    QPointer<QLabel> m_status;
    QPointer<QWidget> m_rightNeighbour;
    QString m_measuredStatus;
};

// Puts a ProgressFooter into the main window's footer strip, beside its status line,
// fed by the window's converter.
ProgressFooter* InstallProgressFooter(QWidget* window);

// The command line Convert would run now, quoted for a POSIX shell.
QString CopyableCommand(const Converter& converter);
// Adds "Copy command" to the context menu of the window's log pane.
void InstallCopyCommand(QWidget* window);
