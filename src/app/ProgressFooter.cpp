#include "ProgressFooter.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "TargetSize.h"
#include "ConverterRun.h"
#include "ConverterTiming.h"
#include "StatusLabel.h"
#include "Ui.h"

namespace {

constexpr int Gap = 8;         // from the status text and from the next button
constexpr int InnerGap = 6;    // between the bar and its text
constexpr int MinBarWidth = 48;
constexpr int MaxBarWidth = 180;
constexpr int BarHeight = 17;
constexpr int TickMs = 250;
constexpr qint64 RefreshMs = 100;
constexpr int BarSteps = 1000;

using ConverterTiming::MaxClipSeconds;
using ConverterTiming::SecondsOf;

} // namespace

ProgressFooter::ProgressFooter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressFooter"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("PrgProgress"));
    m_bar->setRange(0, BarSteps);
    m_bar->setTextVisible(true);
    m_bar->setFont(Ui::SansFont(8.25));
    m_bar->installEventFilter(this);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("LblRemaining"));
    m_info->setFont(Ui::SansFont(8.25));
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tick.setInterval(TickMs);
    connect(&m_tick, &QTimer::timeout, this, &ProgressFooter::Tick);
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &ProgressFooter::Refresh);
    hide(); // nothing to show before the first run
}

void ProgressFooter::Attach(ConverterRun* run)
{
    connect(run, &ConverterRun::Started, this, [this](const RunRequest& request) {
        BeginRun(request.operation, SecondsOf(request.clipStart), SecondsOf(request.clipDuration),
                 request.inputFile.value_or(QString()), request.outputFile.value_or(QString()));
    });
    run->FollowOutput(this, [this](QStringView text) {
        if (!m_running)
            return;
        OutputArrived(text);
        RelayoutIfStatusChanged();
    });
    connect(run, &ConverterRun::Finished, this, &ProgressFooter::RunFinished);
    connect(run, &ConverterRun::PausedChanged, this, &ProgressFooter::SetPaused);
}

void ProgressFooter::RunFinished(const RunResult& result)
{
    // A refused request leaves the run that is going alone.
    if (result.verdict == RunResult::Verdict::Refused || !m_running)
        return;
    if (result.verdict == RunResult::Verdict::Stopped)
        StopRequested();
    else if (!result.Succeeded())
        FailureReported();
    EndRun();
}

qint64 ProgressFooter::Now() const
{
    return m_wall.elapsed() + m_wallOffsetMs;
}

void ProgressFooter::Track(ConverterRun* run)
{
    if (run == m_tracked)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_trackedConnections))
        disconnect(connection);
    m_trackedConnections.clear();
    // The run left behind may have ended in the very call that moved the tracking on,
    // before its end reached this footer.
    if (m_tracked && !m_tracked->IsRunning())
        RunFinished(m_tracked->LastResult());
    m_tracked = run;
    if (!run)
        return;
    m_trackedConnections << connect(run, &ConverterRun::Started, this, [this](const RunRequest& request) {
        BeginRun(request.operation, SecondsOf(request.clipStart), SecondsOf(request.clipDuration),
                 request.inputFile.value_or(QString()), request.outputFile.value_or(QString()));
    });
    m_trackedConnections << connect(run, &ConverterRun::OutputAppended, this, [this](QStringView text) {
        if (!m_running)
            return;
        OutputArrived(text);
        RelayoutIfStatusChanged();
    });
    m_trackedConnections << connect(run, &ConverterRun::Finished, this, &ProgressFooter::RunFinished);
    m_trackedConnections << connect(run, &ConverterRun::PausedChanged, this, &ProgressFooter::SetPaused);
    if (run->IsRunning()) {
        // Taken up mid-run: what it printed so far tells where it stands.
        const RunRequest& request = run->Request();
        BeginRun(request.operation, SecondsOf(request.clipStart), SecondsOf(request.clipDuration),
                 request.inputFile.value_or(QString()), request.outputFile.value_or(QString()));
        // Its time left comes from its speed since it began, not since now.
        m_wallOffsetMs = run->ElapsedMs();
        m_lastOutputMs = Now();
        const QString& collected = run->CollectedOutput();
        const qsizetype from = std::clamp<qsizetype>(run->RunStart(), 0, collected.size());
        OutputArrived(QStringView(collected).sliced(from));
        if (run->IsPaused())
            SetPaused(true);
        RelayoutIfStatusChanged();
    }
}

void ProgressFooter::RelayoutIfStatusChanged()
{
    if (m_status && m_status->text() != m_measuredStatus)
        Relayout();
}

void ProgressFooter::FollowStatus(QLabel* status, QWidget* rightNeighbour)
{
    m_status = status;
    m_rightNeighbour = rightNeighbour;
    status->installEventFilter(this);
    // The status line stops its text at the bar, and tells when its text is new, so that
    // the bar moves after whichever text it shows.
    if (auto* line = qobject_cast<StatusLabel*>(status)) {
        line->SetObstacle(this);
        connect(line, &StatusLabel::TextShown, this, &ProgressFooter::RelayoutIfStatusChanged, Qt::QueuedConnection);
    }
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    if (rightNeighbour)
        rightNeighbour->installEventFilter(this);
    Relayout();
}

bool ProgressFooter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Paint) {
            m_barDrawn.start();
        } else if (event->type() == QEvent::StyleAnimationUpdate && m_barDrawn.isValid()
                   && m_barDrawn.elapsed() < BusyFrameMs) {
            // Taken as handled, so that the animation runs on and its next frame is drawn.
            event->accept();
            return true;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::FontChange:
    case QEvent::Show:
        if (watched != this)
            Relayout();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressFooter::BeginRun(Operation operation, qint64 clipStartSec, qint64 clipDurationSec,
                              const QString& inputName, const QString& outputName)
{
    // An information query on the output file reads that file as its input.
    const bool query = operation != Operation::Convert && operation != Operation::CopyClip;
    m_lengthUnknown = clipStartSec > MaxClipSeconds || clipDurationSec > MaxClipSeconds;
    if (m_lengthUnknown)
        m_parser.SetClipWindow(-1, -1);
    else
        m_parser.SetClipWindow(clipStartSec, clipDurationSec);
    m_parser.SetFileNames(operation == Operation::OutputInformation ? outputName : inputName,
                          query ? QString() : outputName);
    m_parser.Reset();
    m_running = true;
    m_showBar = !query;
    m_stopRequested = false;
    m_failed = false;
    m_stalled = false;
    m_paused = false;
    m_endedStopped = false;
    m_barValue = -1;
    m_refresh.stop();
    m_wall.start();
    m_wallOffsetMs = 0;
    m_lastOutputMs = 0;
    m_outputSinceClock = false;
    m_lastRefreshMs = -1;
    m_tick.start();
    SetInfo(QString());
    ShowProgress();
    Relayout();
}

void ProgressFooter::OutputArrived(QStringView newOutput)
{
    if (!m_running || newOutput.isEmpty())
        return;
    m_parser.Feed(newOutput);
    // What the pipe still held when the run was suspended: no clock, no time left.
    if (m_paused) {
        ShowProgress();
        return;
    }
    // Chunks come thousands a second; the bar and its text are drawn a few times a
    // second at most (a progress bar repaints at once when its value changes). While a
    // refresh is due the clock is not read: the refresh notes that output came.
    if (m_refresh.isActive() && !m_stalled) {
        m_outputSinceClock = true;
        return;
    }
    const qint64 now = Now();
    m_lastOutputMs = now;
    m_outputSinceClock = false;
    if (m_stalled) {
        m_stalled = false;
        SetInfo(QString());
        Refresh();
        return;
    }
    if (m_lastRefreshMs < 0 || now - m_lastRefreshMs >= RefreshMs)
        Refresh();
    else
        m_refresh.start(int(RefreshMs - (now - m_lastRefreshMs)));
}

void ProgressFooter::Refresh()
{
    m_refresh.stop();
    const qint64 now = Now();
    m_lastRefreshMs = now;
    if (m_outputSinceClock) {
        m_lastOutputMs = now;
        m_outputSinceClock = false;
    }
    ShowProgress();
    if (!m_running || m_stalled)
        return;
    qint64 remaining = m_lengthUnknown ? ProgressParser::Unknown : m_parser.RemainingMs(now);
    if (m_pass > 0 && remaining != ProgressParser::Unknown) {
        // Two passes: the whole job's pace over the whole bar.
        const double percent = TargetSize::OverallPercent(m_pass, m_parser.Percent());
        const qint64 elapsed = m_passesBeforeMs + now;
        remaining = percent > 0 ? qint64(double(elapsed) * (100 - percent) / percent) : ProgressParser::Unknown;
    }
    if (remaining >= 0)
        SetInfo(ProgressParser::FormatRemaining(remaining));
}

void ProgressFooter::StopRequested()
{
    if (m_running)
        m_stopRequested = true;
}

void ProgressFooter::FailureReported()
{
    if (m_running)
        m_failed = true;
}

void ProgressFooter::EndRun()
{
    if (!m_running)
        return;
    m_parser.End(m_stopRequested, m_failed);
    m_running = false;
    m_endedStopped = m_stopRequested;
    m_stalled = false;
    m_paused = false;
    m_tick.stop();
    m_refresh.stop();
    SetInfo(QString());
    ShowProgress();
    Relayout();
}

void ProgressFooter::SetPaused(bool paused)
{
    if (!m_running || paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_pausedAtMs = Now();
        m_tick.stop();
        m_refresh.stop();
        m_stalled = false;
        SetInfo(QStringLiteral("paused"));
        return;
    }
    // The clock takes up where it stood, and the silence counts from now.
    m_wallOffsetMs -= Now() - m_pausedAtMs;
    m_lastOutputMs = Now();
    m_outputSinceClock = false;
    m_tick.start();
    SetInfo(QString());
    Refresh();
}

void ProgressFooter::setPass(int New_Pass)
{
    // The pass that ended left its time on the wall clock, which the next one restarts.
    m_passesBeforeMs = New_Pass > 1 ? m_passesBeforeMs + Now() : 0;
    m_pass = New_Pass;
}

void ProgressFooter::Tick()
{
    if (!m_running)
        return;
    const qint64 now = Now();
    if (m_outputSinceClock) {
        m_lastOutputMs = now;
        m_outputSinceClock = false;
    }
    const qint64 silentMs = now - m_lastOutputMs;
    if (silentMs >= m_stallThresholdMs) {
        m_stalled = true;
        SetInfo(QStringLiteral("No output from ffmpeg for %1 s").arg(silentMs / 1000));
    }
    RelayoutIfStatusChanged();
}

void ProgressFooter::ShowProgress()
{
    if (!m_showBar)
        return;
    if (m_endedStopped) {
        // Where it got to, named as stopped rather than frozen at a percent.
        if (m_bar->maximum() != BarSteps)
            m_bar->setRange(0, BarSteps);
        m_barValue = std::max(0, m_barValue);
        m_bar->setValue(m_barValue);
        m_bar->setFormat(QStringLiteral("stopped"));
        return;
    }
    if (!Measurable()) {
        // Length unknown: a busy bar while it runs.
        if (m_bar->maximum() != 0)
            m_bar->setRange(0, 0);
        m_barValue = -1;
        return;
    }
    if (m_bar->maximum() != BarSteps) {
        m_bar->setRange(0, BarSteps);
        m_barValue = -1;
    }
    const double percent = m_pass > 0 ? TargetSize::OverallPercent(m_pass, m_parser.Percent()) : m_parser.Percent();
    const int value = int(percent * BarSteps / 100.0);
    if (value != m_barValue) {
        m_barValue = value;
        m_bar->setValue(value);
        m_bar->setFormat(QString::number(value * 100 / BarSteps) + u'%');
    }
}

bool ProgressFooter::Measurable() const
{
    return m_parser.Finished() || (!m_lengthUnknown && m_parser.Determinate());
}

void ProgressFooter::SetInfo(const QString& text)
{
    if (m_info->text() == text)
        return;
    const bool widthChanged = m_info->fontMetrics().horizontalAdvance(text)
        != m_info->fontMetrics().horizontalAdvance(m_info->text());
    m_info->setText(text);
    if (widthChanged || text.isEmpty() != m_info->isHidden())
        Relayout();
}

void ProgressFooter::Relayout()
{
    QWidget* strip = parentWidget();
    if (!strip || !m_status)
        return;
    m_measuredStatus = m_status->text();

    // A finished, measurable or stopped run keeps its bar until the next run; one of
    // unknown length that failed leaves nothing worth showing.
    const bool wantBar = m_showBar && (m_running || Measurable() || m_endedStopped);
    const QString info = m_info->text();
    if (!wantBar && info.isEmpty()) {
        hide();
        m_status->update();
        return;
    }

    // Where the status text ends, as the label draws it.
    const QFontMetrics fm(m_status->font());
    const int margin = m_status->margin();
    const QRect textArea = m_status->contentsRect().adjusted(margin, margin, -margin, -margin);
    int flags = int(m_status->alignment());
    if (m_status->wordWrap())
        flags |= Qt::TextWordWrap;
    int left = m_status->mapTo(strip, textArea.topLeft()).x();
    if (auto* line = qobject_cast<StatusLabel*>(m_status.data())) {
        // The lines as the status line draws them with the bar out of its way: a text
        // too long ends in "…" before the buttons, and leaves no room for the bar.
        int drawn = 0;
        if (!m_measuredStatus.trimmed().isEmpty()) {
            for (const QString& text : line->LinesIn(line->FullTextWidth()))
                drawn = std::max(drawn, fm.horizontalAdvance(text));
            left += drawn + Gap;
        }
    } else if (!m_measuredStatus.trimmed().isEmpty()) {
        const QRect drawn = fm.boundingRect(textArea, flags, m_measuredStatus);
        left = m_status->mapTo(strip, QPoint(drawn.right() + 1, 0)).x() + Gap;
    }

    int top = 0, height = strip->height(), right = strip->width() - Gap;
    if (m_rightNeighbour) {
        const QRect next(m_rightNeighbour->mapTo(strip, QPoint(0, 0)), m_rightNeighbour->size());
        right = next.left() - Gap;
        top = next.top();
        height = next.height();
    }
    const int available = right - left;

    const int infoWidth = info.isEmpty() ? 0 : m_info->fontMetrics().horizontalAdvance(info) + 2;
    // Room for a time left is kept beside the bar from the start of a run, so
    // that the bar keeps its size when the text comes, goes or changes.
    const int kept = wantBar ? m_info->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00 left")) + 2 : 0;
    const int reserved = std::max(infoWidth, kept);
    int barWidth = 0;
    if (wantBar) {
        barWidth = std::min(MaxBarWidth, available - (reserved > 0 ? reserved + InnerGap : 0));
        if (barWidth < MinBarWidth)
            barWidth = 0; // the text matters more than a sliver of bar
    }
    const bool showInfo = infoWidth > 0 && infoWidth <= available - (barWidth > 0 ? barWidth + InnerGap : 0);
    if (barWidth == 0 && !showInfo) {
        // Never drawn over the status text or the button: rather not at all.
        hide();
        m_status->update();
        return;
    }

    const int width = barWidth + (showInfo ? (barWidth > 0 ? InnerGap : 0) + infoWidth : 0);
    setGeometry(left, top, width, height);
    m_bar->setVisible(barWidth > 0);
    if (barWidth > 0) {
        const int barHeight = std::min(BarHeight, height);
        m_bar->setGeometry(0, (height - barHeight) / 2, barWidth, barHeight);
    }
    m_info->setVisible(showInfo);
    if (showInfo)
        m_info->setGeometry(barWidth > 0 ? barWidth + InnerGap : 0, 0, infoWidth, height);
    show();
    raise();
    m_status->update();
}
