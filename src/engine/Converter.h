#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ChildExit.h"
#include "PropertyBag.h"

class Audiocontrol;
class DOSOutputs;
class MediaFile;
class QComboBox;
class VideoControl;

// The converter row: the clip window (start, end, duration) and the execution of
// conversions, sub-clip copies and information queries through its runner.
class Converter : public QWidget {
    Q_OBJECT
public:
    explicit Converter(QWidget* parent = nullptr);
    ~Converter() override;

    // Clip window, in whole seconds; "-1" means no limit on that side.
    QString ConvertStart() const;     void setConvertStart(const QString& New_ConvertStart);
    QString ConvertEnd() const;       void setConvertEnd(const QString& New_ConvertEnd);
    QString ConvertDuration() const;  void setConvertDuration(const QString& New_ConvertDuration);

    void SetControls(MediaFile* lInput, MediaFile* lOutput, Audiocontrol* lAudio, VideoControl* lVideo);
    // 0 conversion, 2 sub-clip copy, 3 input information, 4 output information.
    // bReplaceOutput: the caller has asked, and a copy may replace an existing output
    // (a conversion's audio fragment always carries -y).
    void Execute(qint16 Exetype = 0, bool bReplaceOutput = false);
    void StopConvert();

    qint16 ExecutionType() const { return m_executionType; }
    // Everything the runs of this control produced, "\r" widened to "\r\n". Kept as a
    // bounded tail: once it passes MaxCollected characters the oldest are dropped
    // down to KeptAfterDrop (rarely, so appending stays amortised), far more than
    // the 60000 characters the log shows. DroppedCount() says how many went.
    const QString& CollectedOutput() const { return m_collectedOutput; }
    static constexpr qsizetype MaxCollected = 1024 * 1024;
    static constexpr qsizetype KeptAfterDrop = 512 * 1024;
    qint64 DroppedCount() const { return m_droppedCount; }
    // Where the current (or last) run's output begins in CollectedOutput().
    qsizetype RunStart() const { return m_runStart; }
    // How the child of the last run ended: NeverStarted when none ran, Stopped when a
    // stop came before or during it.
    ChildExit LastExit() const { return m_lastExit; }
    // From entering Execute until it returns; Execute is refused meanwhile.
    bool IsRunning() const { return m_running; }
    // The command line that Execute would run now for the code; empty for an
    // unknown code. Throws AppError like Execute's steps (timing, missing partners).
    QString BuildCommandLine(qint16 Exetype, bool bReplaceOutput = false) const;
    QSize sizeHint() const override;

    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    const PropertyChanges& Changes() const { return m_changes; }

signals:
    void StartOperation(qint16 Exetype);
    // sOutput is CollectedOutput() itself, passed by reference once per chunk. Take
    // what is needed (a tail) rather than keep a copy: a kept copy shares the text,
    // and the next append must then copy all of it.
    void Progress(const QString& sOutput);
    void Converted(const QString& sOutput);
    void Copied(const QString& sOutput);

private:
    void objDOS_ReceiveOutputs(QString& CommandOutputs);
    void DropOldest();
    static const QString& Separator();

    QComboBox* CmbStartMin;
    QComboBox* cmbStart;
    QComboBox* CmbClipEndMin;
    QComboBox* CmbClipEndSec;
    QComboBox* cmbDuration;

    QPointer<MediaFile> m_input;
    QPointer<MediaFile> m_output;
    QPointer<Audiocontrol> m_audio;
    QPointer<VideoControl> m_video;

    // A runner dropped during its run, or orphaned by the destruction of this
    // control, is kept alive by Execute (m_executingRunner) until its
    // ExecuteCommand returns.
    DOSOutputs* objDOS = nullptr;
    DOSOutputs* m_executingRunner = nullptr;
    qsizetype m_runStart = 0;
    qint64 m_droppedCount = 0;
    qint16 m_executionType = 0;
    QString m_collectedOutput;
    bool m_running = false;
    ChildExit m_lastExit;
    PropertyChanges m_changes;
};
