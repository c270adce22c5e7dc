#pragma once

#include <memory>
#include <optional>

#include <QRect>
#include <QString>
#include <QTime>
#include <QWidget>

#include <optional>

#include "MediaStreams.h"
#include "OutputProposal.h"
#include "Presets.h"
#include "StatusTexts.h"
#include "TargetSize.h"
#include "TwoPassRun.h"

class Audiocontrol;
class ClipMenu;
class Converter;
class ConverterRun;
class FooterStrip;
class JobStreams;
struct FormRows;
class MediaProbe;
class PreviewFrames;
class QueueWindow;
class LogPane;
class MediaFile;
class QLabel;
class QPushButton;
class VideoControl;

// The main window: the command strip, the two media file rows, the video and audio
// rows, the converter row, the log pane and the footer with the status line.
// Closing it saves the control values and geometry and ends the program.
class frmVideoConvert : public QWidget {
    Q_OBJECT
public:
    // Creates the controls and runs the load handling (control values, converter
    // partners, clip menu, geometry from the settings).
    explicit frmVideoConvert(QWidget* parent = nullptr);
    ~frmVideoConvert() override;

    // The clip list.
    void RefreshClipMenu();
    QString BuildClipValue() const;
    // Applies clip menu element Index (0, the placeholder, does nothing).
    void mnuOpenItem_Click(qint16 Index);
    void mnuSaveAs_Click();
    void mnuManage_Click();
    void mnuReload_Click();
    ClipMenu* ClipsMenu() const { return mnuClips; }
    // The presets of the clip menu, and applying one (its eight options and the
    // output's extension; the file names and the clip window stay).
    const QList<Presets::Preset>& PresetList() const { return m_presets; }
    void ApplyPreset(int Index);

    // The status line as the program wrote it (a completion report holds "\r\n").
    QString StatusText() const;
    QTime OperationStartTime() const { return m_operationStartTime; }

    // The queue of jobs, its window hidden until the Queue button shows it. Built (its
    // file read, and locked) when first asked for, not before the window is first drawn.
    QueueWindow* Queue();
    // A conversion or copy waits for its input's streams before it starts.
    bool WaitsForStreams() const { return m_streamsPending.has_value(); }
    // A two-pass conversion is under way, between its passes too.
    bool PassesGoing() const { return m_twoPass->IsRunning(); }
    TwoPassRun* TwoPasses() const { return m_twoPass; }
    // The job's streams: the input's as probed, the choices, the "Streams" panel.
    JobStreams* Streams() const { return m_streams; }
    // The "Preview frames" window and what feeds it, hidden until the Frames button shows it.
    PreviewFrames* Preview() const { return m_preview; }
    MediaProbe* Probe() const { return m_probe; }
    // Each file a queue job with the current options; the queue window is then
    // presented by PresentWaitingQueue.
    void QueueFiles(const QStringList& paths);
    // Shows the queue window when it holds waiting jobs (a job cut off by the last
    // end of the program comes back waiting) or files were just queued.
    void PresentWaitingQueue();

    // True once the unload handling has run.
    bool IsUnloaded() const { return m_unloaded; }

    // The twelve persisted control values, in the order of SettingKeys::FormValues().
    QString FormValue(int index) const;
    // Throws what the property throws (a duration that is not a number, for example).
    void SetFormValue(int index, const QString& value);
    // The rows behind the twelve values.
    FormRows Rows() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void SetToolTips();
    void Form_Load();
    void Form_Unload();
    // The twelve values, the stream choices and the target size into the settings.
    void StoreFormSettings();
    void RestoreGeometry();
    void LayOutStrips();
    void ExitWhenRunsEnded();
    // A conversion or copy of this window, or a queue job, is going.
    bool ConversionRunning() const;
    // Exit, and Esc through it: asks before a running conversion is ended.
    void cmdExit_Click();

    void RunOperation(Operation operation);
    // Convert and Copy of an input whose streams are not known yet: asks the probe and
    // starts the run from its answer, so that the mapping knows every stream of it.
    bool StartWhenStreamsRead(Operation operation, bool replace);
    void StreamsRead(const QString& path);
    // Convert and Copy: refuses (with a message) an output that is the input, and asks
    // before one that exists is replaced; bReplace says it exists and may go.
    bool OutputMayBeWritten(bool& bReplace);
    // Convert with "Fit into N MB": refused before anything starts when the size cannot
    // be reached, else the two passes one after the other, the pass log removed after.
    void ConvertToTargetSize(bool bReplace);
    void BeginRun(Operation operation, bool replace);
    TargetSize::Plan TargetPlan(double megabytes, const RunRequest& base) const;
    void PassesFinished(const RunResult& result);
    // What "Fit into N MB" comes to for the current values, beside it.
    void UpdateTargetNote();
    // "pass 1 of 2: " while a pass runs.
    QString PassPrefix() const;
    void Converter1_StartOperation(qint16 Exetype);
    void Converter1_Progress(const QString& sOutput);
    void Converter1_Converted(const QString& sOutput);
    void Converter1_Copied(const QString& sOutput);
    void ReportCompletion(StatusTexts::Completion completion, const QString& sOutput);
    // The log pane: the run's new output, and a report's whole text, of this window's
    // runs or of the queue's.
    void LogAppend(const ConverterRun& run, QStringView newOutput);
    void LogReport(const ConverterRun& run, const QString& sOutput);
    void CreateQueue();
    static QString QueueStorePath();
    // Convert, Copy and Media Info while the queue or a run of this window goes:
    // refused, in the status line, which the run's progress leaves alone for a while.
    bool Refused(Operation operation);
    bool ProgressStatusHeld();
    void QueueJobProgress();
    void SetStatus(const QString& text);
    // Whole seconds from the start of the operation to now, across midnight too.
    qint64 SecondsSinceStart() const;
    void RecheckFileRows();
    void AutoPlay();
    // An input chosen with an empty output box, or one that holds the last proposal,
    // gets an output named from it.
    void ProposeOutput();
    // The preset that filled the option boxes stays named (in their tooltips and a tick
    // in the Presets menu) until a box is changed by hand.
    void UpdatePresetOn();

    QWidget* Picture1;
    QPushButton* CmdConvert;
    QPushButton* CmdCopy;
    QPushButton* CmdStopConvert;
    QPushButton* Cmdoptions;
    QPushButton* cmdManageList;
    QPushButton* cmdQueue;
    QPushButton* cmdStreams;
    QPushButton* cmdFrames;
    MediaFile* MediaFile1;
    MediaFile* MediaFile2;
    VideoControl* VideoControl1;
    Audiocontrol* Audiocontrol1;
    Converter* Converter1;
    LogPane* txtOutputs;
    FooterStrip* PicFooter;
    QLabel* LblStatus;
    QPushButton* CmdClear;
    QPushButton* cmdExit;
    ClipMenu* mnuClips;

    QTime m_operationStartTime;
    // The last progress status shown: code and count, so that an unchanged one costs nothing.
    qint16 m_progressCode = -1;
    qint64 m_progressSeconds = -1;
    // The log pane shows the tail of the converter's collection, fed chunk by chunk;
    // false once it was cleared or shows some other text.
    bool m_paneFollows = true;
    // Whose collection that is.
    const ConverterRun* m_paneRun = nullptr;
    QList<Presets::Preset> m_presets;
    int m_presetOn = -1;
    QStringList m_presetValues;
    OutputProposal m_outputProposal;
    QueueWindow* m_queue = nullptr;
    JobStreams* m_streams = nullptr;
    // What the window's run of a conversion or a copy leaves out of the input, told
    // with its end.
    QString m_leftOut;
    // A conversion or copy asked for while its input's streams are read; it starts
    // from the probe's answer.
    struct PendingRun {
        Operation operation;
        bool replace;
        QString input;
    };
    std::optional<PendingRun> m_streamsPending;
    PreviewFrames* m_preview = nullptr;
    // The two passes of a conversion to a target size, on the converter's run.
    TwoPassRun* m_twoPass = nullptr;
    // The one media probe of the window's parts (the job's streams').
    MediaProbe* m_probe = nullptr;
    // "Queue job 2 of 5: " while the queue runs.
    QString m_queueJob;
    qint64 m_queueSeconds = -1;
    // Until then (on the platform's steady clock) a refusal keeps the status line.
    static constexpr qint64 RefusalHoldMs = 3000;
    qint64 m_statusHeldUntilMs = -1;
    bool m_filesQueued = false;
    bool m_unloaded = false;
    // Unloaded, the program's end waiting for the runs that were stopped.
    bool m_exitPending = false;
    // The stores other than the settings that could not be written, for Exit's warning.
    QStringList m_unsavedAtExit;
    // The outer frame restored from the settings, applied again once the frame is known.
    QRect m_restoredFrame;
};
