/*
 * Keeps the streams of one window's input file in step with what the probe reports and with the
 * panel that shows them. FollowInput sets the current input and starts a read, at once or after
 * the first paint; the probe answers by signal, and an answer counts only while its path is still
 * the current input. Each outcome goes into m_media or m_failure, from which ShowOnPanel fills the
 * panel if there is one. Choices change from outside through SetChoices or on the panel itself,
 * and both ways end in ChoicesChanged.
 */
#include "JobStreams.h"

#include <utility>

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "AppState.h"
#include "ModCommonRoutine.h"
#include "StatusTexts.h"
#include "StreamsPanel.h"

JobStreams::JobStreams(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_probe(new MediaProbe(this))
{
    // A read can finish after the input has changed; comparing the path keeps a late answer from
    // replacing the new file's streams.
    connect(m_probe, &MediaProbe::StreamsReady, this, [this](const QString& path, const MediaStreams& streams) {
        if (path != m_input)
            return;
        m_media = streams;
        m_failure.clear();
        ShowOnPanel();
        emit InputRead();
    });
    connect(m_probe, &MediaProbe::Failed, this, [this](const ProbeRequest& request, const QString& why) {
        if (request.kind != ProbeRequest::Kind::Streams || request.path != m_input)
            return;
        m_media.reset();
        // ffprobe goes with ffmpeg: when that is not there, the way out is the same.
        m_failure = StatusTexts::IsConverterMissing(AppState::ConverterPath())
                        ? StatusTexts::ConverterMissing(AppState::ConverterPath())
                        : why;
        ShowOnPanel();
        emit InputRead();
    });
}

JobStreams::~JobStreams() = default;

void JobStreams::FollowInput(const QString& inputFile, Probing probing)
{
    // Choices and m_media stay as they are here, so the panel keeps the earlier streams until the
    // new read reports.
    if (inputFile == m_input) {
        // The same name: a file written since is read again.
        if (ModCommonRoutine::FileExists(inputFile) && !m_probe->CachedStreams(inputFile))
            Probe(inputFile, probing);
        return;
    }
    m_input = inputFile;
    m_media.reset();
    m_failure.clear();
    // Choices name streams by their number in one file; on another file they would
    // keep or drop the wrong ones.
    if (!m_choices.IsDefaultRule()) {
        m_choices = StreamChoices();
        emit ChoicesChanged();
    }
    if (ModCommonRoutine::FileExists(inputFile)) {
        // Not a failure yet: ShowOnPanel shows this text while m_media is empty. It is set before
        // the probe starts, so that it cannot overwrite a result.
        m_failure = QStringLiteral("Reading the streams of %1…").arg(inputFile);
        Probe(inputFile, probing);
    } else {
        m_failure = inputFile.isEmpty() ? QStringLiteral("No input file has been chosen.")
                                        : QStringLiteral("The input file %1 does not exist.").arg(inputFile);
    }
    ShowOnPanel();
}

void JobStreams::Probe(const QString& inputFile, Probing probing)
{
    if (probing == Probing::Now)
        m_probe->Request(ProbeRequest::StreamsOf(inputFile));
    else
        ProbeAfterFirstPaint(inputFile);
}

void JobStreams::ProbeAfterFirstPaint(const QString& inputFile)
{
    // One name only: a later call replaces it, and the earlier file is not probed from here.
    m_deferred = inputFile;
    if (m_window && !m_waitsForPaint) {
        m_waitsForPaint = true;
        m_window->installEventFilter(this);
    }
    // A window that is not drawn soon holds it no longer.
    QTimer::singleShot(FirstPaintWaitMs, this, &JobStreams::ProbeDeferred);
}

bool JobStreams::eventFilter(QObject* watched, QEvent* event)
{
    // The filter serves a single paint and then removes itself; the event is passed on, so the
    // window still draws.
    if (m_waitsForPaint && watched == m_window && event->type() == QEvent::Paint) {
        m_waitsForPaint = false;
        m_window->removeEventFilter(this);
        // Once the paint is over and on its way to the screen.
        QTimer::singleShot(0, this, &JobStreams::ProbeDeferred);
    }
    return QObject::eventFilter(watched, event);
}

void JobStreams::ProbeDeferred()
{
    // Both the paint and the timer lead here. Taking the name out lets only the first one probe:
    // after a paint at 40 ms, the timer at 500 ms finds it empty. The input may have changed
    // during the wait, hence the checks.
    const QString inputFile = std::exchange(m_deferred, QString());
    if (!inputFile.isEmpty() && inputFile == m_input && ModCommonRoutine::FileExists(inputFile)
        && !m_probe->CachedStreams(inputFile))
        m_probe->Request(ProbeRequest::StreamsOf(inputFile));
}

void JobStreams::SetChoices(const StreamChoices& choices)
{
    if (choices == m_choices)
        return;
    m_choices = choices;
    ShowOnPanel();
    emit ChoicesChanged();
}

std::optional<MediaStreams> JobStreams::Streams(const QString& inputFile) const
{
    return m_probe->CachedStreams(inputFile);
}

StreamsPanel* JobStreams::Panel()
{
    if (m_panel)
        return m_panel;
    m_panel = new StreamsPanel(m_window);
    m_panel->setModal(false);
    // The panel already shows what was edited on it, so the choices are stored without filling it
    // again.
    connect(m_panel, &StreamsPanel::ChoicesChanged, this, [this] {
        m_choices = m_panel->Choices();
        emit ChoicesChanged();
    });
    ShowOnPanel();
    return m_panel;
}

void JobStreams::ShowOnPanel()
{
    if (!m_panel)
        return;
    // Streams that were read take precedence over any text left in m_failure.
    if (m_media)
        m_panel->SetStreams(*m_media, m_choices, m_input);
    else if (!m_failure.isEmpty())
        m_panel->SetUnreadable(m_failure);
    else
        // No input was ever chosen: the window says so rather than stay blank.
        m_panel->SetUnreadable(m_input.isEmpty() ? QStringLiteral("No input file has been chosen.")
                                                 : QStringLiteral("The streams of %1 are not read yet.").arg(m_input));
}

void JobStreams::Present()
{
    Panel();
    // Placed once, so a position the user gives the panel later is kept; a hidden window leaves it
    // for the next call. QRect::right() is left + width - 1: a window at 100, 800 wide, gives 899,
    // and the panel starts at 900. If it does not fit there whole, it is not moved.
    if (!m_placed && m_window && m_window->isVisible()) {
        m_placed = true;
        const QRect anchor = m_window->frameGeometry();
        const QRect screen = m_window->screen() ? m_window->screen()->availableGeometry() : QRect();
        const QRect beside(QPoint(anchor.right() + 1, anchor.top()), m_panel->frameGeometry().size());
        if (screen.contains(beside))
            m_panel->move(beside.topLeft());
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}
