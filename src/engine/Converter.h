#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ConverterRun.h"
#include "PropertyBag.h"
#include "RunSources.h"

class QComboBox;

// The converter row: the clip window (start, end, duration) and the execution of
// conversions, sub-clip copies and information queries. The runs themselves are its
// ConverterRun's; the row turns them into its events.
class Converter : public QWidget {
    Q_OBJECT
public:
    explicit Converter(QWidget* parent = nullptr);

    // Clip window, in whole seconds; "-1" means no limit on that side.
    QString ConvertStart() const;     void setConvertStart(const QString& New_ConvertStart);
    QString ConvertEnd() const;       void setConvertEnd(const QString& New_ConvertEnd);
    QString ConvertDuration() const;  void setConvertDuration(const QString& New_ConvertDuration);

    // The input row, the output row, the audio options, the video options.
    void SetControls(FileNameSource* lInput, FileNameSource* lOutput, FragmentSource* lAudio,
                     FragmentSource* lVideo);
    // Where conversions and copies take the job's stream choices and the input's
    // streams from; without one, the default rule on streams not known.
    void SetStreamSource(const StreamSource* source) { m_streams.Set(source); }
    // Codes as Operation lists them (0 conversion, 2 sub-clip copy, 3 and 4 information).
    // bReplaceOutput: the caller has asked, and a copy may replace an existing output
    // (a conversion's audio fragment always carries -y).
    // Start returns at once; StartOperation, Progress and Converted follow from the
    // event loop, as Execute raises them.
    void Start(qint16 Exetype = 0, bool bReplaceOutput = false);
    // The specified synchronous call: Start, and return when the run has ended.
    void Execute(qint16 Exetype = 0, bool bReplaceOutput = false);
    // The same for a request made beforehand (one pass of two, say).
    void ExecuteRequest(const RunRequest& request);
    // Start for a request made beforehand; returns at once.
    void StartRequest(const RunRequest& request);
    void StopConvert();

    // What a run of the code would be made of now.
    RunRequest Request(qint16 Exetype, bool bReplaceOutput = false) const;
    // The command line that Execute would run now for the code; empty for an
    // unknown code. Throws AppError like Execute's steps (timing, missing partners).
    QString BuildCommandLine(qint16 Exetype, bool bReplaceOutput = false) const;

    // The runs, for the parts that follow them (the footer, the log pane).
    ConverterRun* Run() const { return m_run; }
    qint16 ExecutionType() const { return m_run->ExecutionType(); }
    // How the last run ended; read by the Converted handlers to tell it.
    const RunOutcome& LastOutcome() const { return m_run->LastOutcome(); }
    const RunResult& LastResult() const { return m_run->LastResult(); }
    // Everything the runs of this control produced, "\r" widened to "\r\n"; a bounded tail.
    const QString& CollectedOutput() const { return m_run->CollectedOutput(); }
    static constexpr qsizetype MaxCollected = ConverterRun::MaxCollected;
    static constexpr qsizetype KeptAfterDrop = ConverterRun::KeptAfterDrop;
    qint64 DroppedCount() const { return m_run->DroppedCount(); }
    qsizetype RunStart() const { return m_run->RunStart(); }
    // From Start until the run has ended; another Start is refused meanwhile.
    bool IsRunning() const { return m_run->IsRunning(); }
    QSize sizeHint() const override;

    // The help on the clip window's boxes.
    struct Tips {
        QString startMinutes, startSeconds, endMinutes, endSeconds, duration;
    };
    void SetToolTips(const Tips& tips);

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
    // The text of a clip box changed, by the user or by a setter.
    void ClipEdited();

private:
    void Run_Finished(const RunResult& result);

    QComboBox* CmbStartMin;
    QComboBox* cmbStart;
    QComboBox* CmbClipEndMin;
    QComboBox* CmbClipEndSec;
    QComboBox* cmbDuration;

    // A partner that is a QObject counts as absent once it is destroyed.
    template <class Source>
    struct Partner {
        const Source* source = nullptr;
        QPointer<const QObject> object;
        bool tracked = false;
        void Set(const Source* s)
        {
            source = s;
            object = dynamic_cast<const QObject*>(s);
            tracked = object != nullptr;
        }
        const Source* Get() const { return tracked && !object ? nullptr : source; }
    };
    Partner<FileNameSource> m_input;
    Partner<FileNameSource> m_output;
    Partner<FragmentSource> m_audio;
    Partner<FragmentSource> m_video;
    Partner<StreamSource> m_streams;

    ConverterRun* m_run;
    PropertyChanges m_changes;
};
