#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

class DOSOutputs;

// One frame at a time from ffmpeg, through the runner: the picture goes into a file of
// this object's own folder (the runner's output is text, which a PNG cannot pass
// through), read back once the run is over. Start returns at once; Extracted follows.
class FrameExtraction : public QObject {
    Q_OBJECT
public:
    // The time that asks for the input's last frame instead of one at a time.
    static constexpr qint64 LastFrame = -1;

    explicit FrameExtraction(QObject* parent = nullptr);
    ~FrameExtraction() override;

    // False when one runs already or the run could not start (Failure() says why);
    // otherwise Extracted follows once, with the frame or without it.
    bool Start(const QString& converterPath, const QString& input, qint64 timeMs);
    bool IsRunning() const;
    QString Failure() const { return m_failure; }
    // Ends the running extraction; Extracted still follows, without a frame.
    void Stop();

signals:
    // The PNG for timeMs of input; empty when ffmpeg gave none.
    void Extracted(const QString& input, qint64 timeMs, const QByteArray& png);

private:
    void RunEnded();

    DOSOutputs* m_runner;
    QTemporaryDir m_folder;
    QString m_input;
    qint64 m_timeMs = 0;
    QString m_failure;
};
