#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "MediaProbe.h"
#include "RunSources.h"
#include "StreamChoices.h"

class QWidget;
class StreamsPanel;

// The window's job's streams: its stream choices, the input's streams as the probe
// read them when the input changed, and the "Streams" panel that shows and edits
// both. Conversions and copies of the window take their mapping from here.
class JobStreams : public QObject, public StreamSource {
    Q_OBJECT
public:
    explicit JobStreams(QWidget* window);
    ~JobStreams() override;

    // The input of the job is now this file: it is probed (when it exists), and
    // choices made for another file are dropped. Later: the probe starts once the window
    // has first been painted (or after FirstPaintWaitMs when it is not).
    enum class Probing { Now, Later };
    void FollowInput(const QString& inputFile, Probing probing = Probing::Now);
    static constexpr int FirstPaintWaitMs = 500;
    // The job's choices as a clip, the settings or a queue job bring them.
    void SetChoices(const StreamChoices& choices);

    StreamChoices Choices() const override { return m_choices; }
    std::optional<MediaStreams> Streams(const QString& inputFile) const override;

    MediaProbe* Probe() const { return m_probe; }
    // Made when first asked for: the first paint of the window does not show it.
    StreamsPanel* Panel();
    // Shows the panel, beside the window the first time.
    void Present();

signals:
    void ChoicesChanged();
    // The streams of the current input were read (or could not be).
    void InputRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowOnPanel();
    void Probe(const QString& inputFile, Probing probing);
    void ProbeAfterFirstPaint(const QString& inputFile);
    void ProbeDeferred();

    QPointer<QWidget> m_window;
    MediaProbe* m_probe;
    StreamsPanel* m_panel = nullptr;
    QString m_input;
    StreamChoices m_choices;
    std::optional<MediaStreams> m_media;   // of m_input
    QString m_failure;                     // why m_input could not be read
    bool m_placed = false;
    // The input whose probe waits for the window's first paint.
    QString m_deferred;
    bool m_waitsForPaint = false;
};

// A queue job's streams: its own choices, the input's streams as far as the probe
// has kept them.
class FixedStreams : public StreamSource {
public:
    StreamChoices choices;
    std::function<std::optional<MediaStreams>(const QString&)> lookup;

    StreamChoices Choices() const override { return choices; }
    std::optional<MediaStreams> Streams(const QString& inputFile) const override
    {
        return lookup ? lookup(inputFile) : std::nullopt;
    }
};
