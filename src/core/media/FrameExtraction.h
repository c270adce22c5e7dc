#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "DOSOutputs.h"

// One frame at a time from ffmpeg, through the runner: the picture comes through the
// child's pipe as the bytes it wrote. Start returns at once; FrameReady follows as soon
// as the picture is whole (ffmpeg still ending its threads), Extracted once the run is
// over.
class FrameExtraction : public QObject, private ByteCollector {
    Q_OBJECT
public:
    // The time that asks for the input's last frame instead of one at a time.
    static constexpr qint64 LastFrame = -1;
    // More output than this is no frame that could be kept.
    static constexpr qsizetype OutputLimit = 256ll * 1024 * 1024;

    explicit FrameExtraction(QObject* parent = nullptr);
    ~FrameExtraction() override;

    // False when one runs already, the input is not a regular file or the run could
    // not start (Failure() says why);
    // otherwise Extracted follows once, with the frame or without it.
    bool Start(const QString& converterPath, const QString& input, qint64 timeMs);
    bool IsRunning() const;
    QString Failure() const { return m_failure; }
    // Ends the running extraction; Extracted still follows, without a frame.
    void Stop();

signals:
    // The whole PNG for timeMs of input, before the run is over; at most once a run.
    // Whether ffmpeg ended well, Extracted tells.
    void FrameReady(const QString& input, qint64 timeMs, const QByteArray& png);
    // The PNG for timeMs of input; empty when ffmpeg gave none or did not end well.
    void Extracted(const QString& input, qint64 timeMs, const QByteArray& png);

private:
    void CollectBytes(QByteArrayView bytes) override;
    void RunEnded();

    DOSOutputs* m_runner;
    QString m_input;
    qint64 m_timeMs = 0;
    QString m_failure;
    QByteArray m_output;
    QByteArray m_png;      // the picture FrameReady told, kept for Extracted
    bool m_overflowed = false;
    bool m_readyTold = false;
};
