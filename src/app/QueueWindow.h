#pragma once

#include "MediaStreams.h"
#include "StreamChoices.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class MediaProbe;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QueueModel;
class QueueRunner;
class MachineRun;

// The queue's own window, not modal: the table of jobs and the commands on it.
// Jobs come from the main window's current values ("Add to queue"), from files
// chosen or dropped ("Add files…": each input with the current options, its output
// named from the output box), and from the queue's file at start.
class QueueWindow : public QWidget {
    Q_OBJECT
public:
    // The queue lives in storePath (empty: in memory only).
    explicit QueueWindow(const QString& storePath, QWidget* parent = nullptr);
    ~QueueWindow() override;

    // The main window's twelve values as they stand now; set by the main window.
    std::function<QStringList()> currentValues;
    // The main window's stream choices, which "Add current" gives its job.
    std::function<StreamChoices()> currentStreams;
    // The preview window's "Fit into N MB" (0: none), which the jobs added take.
    std::function<double()> currentTarget;
    // A job input's streams as the probe has read them, for the exported commands.
    std::function<std::optional<MediaStreams>(const QString&)> inputStreams;

    QueueModel* Model() const { return m_model; }
    QueueRunner* Runner() const { return m_runner; }
    MachineRun* Machines() const { return m_machineRun; }
    QTableView* View() const { return m_view; }
    QString StatusText() const;
    QComboBox* JobsAtOnceBox() const { return m_jobsAtOnce; }

    // "Add to queue": the current values as one job.
    void AddCurrent();
    // Each file a job with the current options, named by the queue's rules; before
    // row, or at the end for -1.
    void AddFiles(const QStringList& paths, int row = -1);
    // "Add files…": the open-file dialog, several files at once.
    void ChooseFiles();
    void RemoveSelected();
    // "Retry" on the selected jobs, "Retry failed" on all: failed, stopped and
    // interrupted jobs wait again.
    void RetrySelected();
    void RetryAll();
    void MoveSelectedUp();
    void MoveSelectedDown();
    // "Export queue…": jobs.tsv and job.sh (one pair per set of options) into a folder.
    // The lengths of the inputs of jobs with a target size are read first, from the
    // probe's answers, when it does not know them yet.
    void Export();
    // The probe that reads those lengths (not owned).
    void SetProbe(MediaProbe* probe);
    // "Machines…": the logins a machine run uses. "Start on machines": the waiting
    // jobs through GNU parallel on them.
    void EditMachines();
    void StartOnMachines();

    // Shows it above the others. The first time, it is put below the anchor window
    // (or beside it) when it fits on that screen, so that both can be seen.
    void Present();
    void SetAnchor(QWidget* anchor) { m_anchor = anchor; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetToolTips();
    // The text of the moment, followed by what stays said: a failed write of the
    // file, lines of it that are no job.
    void SetStatus(const QString& text);
    void ShowStatus();
    void UpdateButtons();
    bool SelectedBlock(int& first, int& count) const;
    void SelectBlock(int first, int count);
    void QueueFinished(int done, int failed, int stopped, int shortDone = 0);
    void JobsAtOnceChosen();
    void WhenDoneChosen();
    void FollowSelection();
    void UpdateTimeLeft();
    void PauseClicked();
    void StopCurrentClicked();
    void PausedChanged(bool paused);
    // "Fit into N MB" shows the current job's, and sets the selected jobs' that do not run.
    void ShowTarget();
    void TargetEdited();
    bool ReadLengthsFirst();
    void LengthRead(const QString& path);

    QueueModel* m_model;
    QueueRunner* m_runner;
    MachineRun* m_machineRun;
    QTableView* m_view;
    QLabel* m_status;
    QPushButton* m_addCurrent;
    QPushButton* m_addFiles;
    QPushButton* m_remove;
    QPushButton* m_moveUp;
    QPushButton* m_moveDown;
    QPushButton* m_start;
    QPushButton* m_stopCurrent;
    QPushButton* m_stopAll;
    QPushButton* m_pause;
    QPushButton* m_clearFinished;
    QPushButton* m_retry;
    QPushButton* m_retryFailed;
    QPushButton* m_export;
    QPushButton* m_machines;
    QPushButton* m_startMachines;
    QComboBox* m_jobsAtOnce;
    MediaProbe* m_probe = nullptr;
    // The inputs read before the export goes on, and whether it goes on now.
    QSet<QString> m_exportWaiting;
    bool m_exportResumed = false;
    // The lengths are read for Start on machines rather than for the export.
    bool m_lengthsForMachines = false;
    QCheckBox* m_fitInto;
    QDoubleSpinBox* m_fitMegabytes;
    QComboBox* m_whenDone;
    QLineEdit* m_doneCommand;
    QString m_statusText;
    QString m_saveProblem;
    QString m_unreadNote;
    QString m_timeLeft;
    QPointer<QWidget> m_anchor;
    bool m_placed = false;
};
