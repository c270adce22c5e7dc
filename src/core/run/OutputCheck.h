#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "MediaStreams.h"
#include "OutputShortfall.h"
#include "RunRequest.h"

class DOSOutputs;

// The look at what a conversion or a copy made, once ffmpeg has ended well: ffprobe
// reads the output (and the input first, when the request did not know its streams),
// and the output is compared with what was asked. Checked follows exactly once for
// every Start, from the event loop.
class OutputCheck : public QObject {
    Q_OBJECT
public:
    explicit OutputCheck(QObject* parent = nullptr);
    ~OutputCheck() override;

    // The ffprobe that goes with that ffmpeg: the one in its folder when there is
    // one, else "ffprobe" (looked up on PATH).
    static QString ProbeProgramFor(const QString& converterPath);
    // With "-v error", ffprobe's reason for giving up: its last line that is neither
    // blank nor part of the (empty) JSON it prints all the same; empty when none.
    static QString ProbeCause(const QString& output);

    void Start(const RunRequest& request);
    // Ends the check at once; Checked follows with nothing found (not checked).
    void Stop();
    bool IsRunning() const { return m_runner != nullptr; }

signals:
    // checked: ffprobe told; false when it could not be run, so nothing is known.
    void Checked(const OutputShortfall& shortfall, bool checked);

private:
    void Probe(const QString& path);
    void ProbeEnded();
    void Done(const OutputShortfall& shortfall, bool checked);

    RunRequest m_request;
    std::optional<MediaStreams> m_input;
    bool m_probingInput = false;
    DOSOutputs* m_runner = nullptr;
};
