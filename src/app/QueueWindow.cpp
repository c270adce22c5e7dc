/*
 * Shows the job queue in a window of its own and turns clicks, drops and table selections into
 * calls on the queue model and on two ways of running it: a local runner and a run on machines.
 * Both runs work on the same model, and each is offered only while the other is idle. Their
 * signals come back here to set the buttons, the time left and one status line put together from
 * several kept texts. Jobs enter from the main window's boxes, through callbacks that may be
 * unset, or from files that take those boxes' values. An export or a machine run may first wait
 * for the probe to read input lengths, then starts over from the top.
 */
#include "QueueWindow.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "AppState.h"
#include "CommonDialog.h"
#include "ExistingOutputs.h"
#include "JobCommand.h"
#include "JobsAtOnce.h"
#include "MachineList.h"
#include "MachineRun.h"
#include "MachinesDialog.h"
#include "SettingKeys.h"
#include "Desktop.h"
#include "ModCommonRoutine.h"
#include "OutputNames.h"
#include "ProgressParser.h"
#include "QueueCounts.h"
#include "QueueDoneAction.h"
#include "QueueExport.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "MediaProbe.h"
#include "ToolTips.h"
#include "Ui.h"

namespace {

// Makes a button, adds it to the given layout and returns it for the member that keeps it. The
// object name is the one handle that stays the same when the caption changes, as it does on the
// pause button.
QPushButton* Button(QWidget* parent, QLayout* layout, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

// Gives the count with its noun for the status texts: 1 becomes "1 job", while 0 and 3 become "0
// jobs" and "3 jobs".
QString Jobs(int n)
{
    return n == 1 ? QStringLiteral("1 job") : QStringLiteral("%1 jobs").arg(n);
}

// The constructor reads these settings, and JobsAtOnceChosen and WhenDoneChosen write them.
// Changing a name here makes the window fall back to its defaults, since values stored under the
// old name are no longer found.
const QString QueueSection = QStringLiteral("Queue");
const QString JobsAtOnceKey = QStringLiteral("JobsAtOnce");
const QString WhenDoneKey = QStringLiteral("WhenDone");
const QString DoneCommandKey = QStringLiteral("DoneCommand");

// Passed to OutputNames::Free as its file check when files are added, and used to leave out inputs
// that are not there before their lengths are asked for.
bool Exists(const QString& path)
{
    return ModCommonRoutine::FileExists(path);
}

} // namespace

// The order matters: the model is loaded before the runs and the view use it, the stored settings
// are put into the boxes before the boxes' signals are connected, so that loading does not write
// them back, and the first UpdateButtons and status come last, when every widget they touch
// exists.
QueueWindow::QueueWindow(const QString& storePath, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("QueueWindow"));
    setWindowTitle(QStringLiteral("Queue - Trelvano"));
    setFont(Ui::SansFont(8.25));
    setAcceptDrops(true);

    m_model = new QueueModel(this);
    // Load takes no path of its own, so the path has to be set first. What Load found, such as
    // unread lines or a queue in use elsewhere, is told at the end of the constructor, when the
    // status label exists.
    m_model->SetStorePath(storePath);
    m_model->Load();
    m_runner = new QueueRunner(m_model, this);
    m_machineRun = new MachineRun(m_model, this);
    // Keeps a machine run from starting beside the local queue or an operation of the main window.
    // The runner's own callback is looked up at each call and may be empty, so it can be set after
    // this window is built.
    m_machineRun->otherRunActive = [this] {
        return m_runner->IsRunning() || (m_runner->otherRunActive && m_runner->otherRunActive());
    };
    // The runner asks through this window, with the same buttons as Export uses. Skipping is the
    // preset answer, so a hasty Enter replaces nothing.
    m_runner->askAboutExisting = [this](const QString& question) {
        return Platform::Current().AskChoice(this, question, ExistingOutputs::Buttons(), ExistingOutputs::SkipThose,
                                             ExistingOutputs::Cancel);
    };

    auto* layout = new QVBoxLayout(this);
    auto* adding = new QHBoxLayout;
    m_addCurrent = Button(this, adding, "cmdAddToQueue", QStringLiteral("Add to queue"));
    m_addFiles = Button(this, adding, "cmdAddFiles", QStringLiteral("Add files…"));
    m_remove = Button(this, adding, "cmdRemove", QStringLiteral("Remove"));
    m_moveUp = Button(this, adding, "cmdMoveUp", QStringLiteral("Move up"));
    m_moveDown = Button(this, adding, "cmdMoveDown", QStringLiteral("Move down"));
    m_fitInto = new QCheckBox(QStringLiteral("Fit into"), this);
    m_fitInto->setObjectName(QStringLiteral("ChkFitInto"));
    adding->addWidget(m_fitInto);
    m_fitMegabytes = new QDoubleSpinBox(this);
    m_fitMegabytes->setObjectName(QStringLiteral("TxtFitMegabytes"));
    m_fitMegabytes->setRange(0.1, 100000);
    m_fitMegabytes->setDecimals(1);
    m_fitMegabytes->setValue(25);
    m_fitMegabytes->setSuffix(QStringLiteral(" MB"));
    m_fitMegabytes->setEnabled(false);
    adding->addWidget(m_fitMegabytes);
    adding->addStretch();
    m_export = Button(this, adding, "cmdExport", QStringLiteral("Export queue…"));
    layout->addLayout(adding);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("QueueView"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // SelectedBlock describes the selection as a first row and a count. That holds only as long as
    // the view lets no gaps be selected.
    m_view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    m_view->setDragDropMode(QAbstractItemView::DragDrop);
    // Rows dragged within the table are moved, not copied. With overwrite mode off below, a drop
    // goes between rows and does not replace the row under the pointer.
    m_view->setDefaultDropAction(Qt::MoveAction);
    m_view->setDragDropOverwriteMode(false);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setSectionResizeMode(QueueModel::FilesColumn, QHeaderView::Interactive);
    m_view->setColumnWidth(QueueModel::FilesColumn, 260);
    m_view->setColumnWidth(QueueModel::OptionsColumn, 260);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
    layout->addWidget(m_view, 1);

    auto* running = new QHBoxLayout;
    m_start = Button(this, running, "cmdStart", QStringLiteral("Start"));
    m_stopCurrent = Button(this, running, "cmdStopCurrent", QStringLiteral("Stop current"));
    m_stopAll = Button(this, running, "cmdStopAll", QStringLiteral("Stop all"));
    m_pause = Button(this, running, "cmdPause", QStringLiteral("&Pause"));
    m_startMachines = Button(this, running, "cmdStartOnMachines", QStringLiteral("Start on machines"));
    m_machines = Button(this, running, "cmdMachines", QStringLiteral("Machines…"));
    auto* jobsLabel = new QLabel(QStringLiteral("Jobs at once"), this);
    running->addWidget(jobsLabel);
    m_jobsAtOnce = new QComboBox(this);
    m_jobsAtOnce->setObjectName(QStringLiteral("cmbJobsAtOnce"));
    // The setting travels as item data, not as the index. Auto sits at index 0, so the number n
    // happens to sit at index n, but the lookups go by findData and currentData.
    m_jobsAtOnce->addItem(QStringLiteral("Auto"), JobsAtOnce::Auto);
    for (int n = 1; n <= m_runner->MostJobsAtOnce(); ++n)
        m_jobsAtOnce->addItem(QString::number(n), n);
    jobsLabel->setBuddy(m_jobsAtOnce);
    running->addWidget(m_jobsAtOnce);
    {
        // One job at a time until the user says otherwise, as before the setting.
        bool ok = false;
        const int stored = ModCommonRoutine::ReadSetting(SettingKeys::App, QueueSection, JobsAtOnceKey,
                                                         QStringLiteral("1"))
                               .trimmed()
                               .toInt(&ok);
        // Text that is no number, or a number the list does not offer, gives -1 and so index 1,
        // which is "1". A stored 16 on a machine that offers up to 8 therefore becomes one job at
        // a time, while a missing setting reads as "1" to begin with.
        const int index = ok ? m_jobsAtOnce->findData(stored) : -1;
        m_jobsAtOnce->setCurrentIndex(index >= 0 ? index : 1);
        // The runner is told here directly, because the box's signal is not connected yet and
        // would not fire for a change made by code anyway.
        m_runner->SetJobsAtOnce(m_jobsAtOnce->currentData().toInt());
    }
    running->addStretch();
    m_retry = Button(this, running, "cmdRetry", QStringLiteral("Retry"));
    m_retryFailed = Button(this, running, "cmdRetryFailed", QStringLiteral("Retry failed"));
    m_clearFinished = Button(this, running, "cmdClearFinished", QStringLiteral("Clear finished"));
    layout->addLayout(running);

    auto* done = new QHBoxLayout;
    auto* whenLabel = new QLabel(QStringLiteral("When done"), this);
    done->addWidget(whenLabel);
    m_whenDone = new QComboBox(this);
    m_whenDone->setObjectName(QStringLiteral("cmbWhenDone"));
    m_whenDone->addItem(QStringLiteral("Nothing"), int(QueueDoneAction::Kind::Nothing));
    m_whenDone->addItem(QStringLiteral("Notify"), int(QueueDoneAction::Kind::Notify));
    m_whenDone->addItem(QStringLiteral("Run command"), int(QueueDoneAction::Kind::Command));
    whenLabel->setBuddy(m_whenDone);
    done->addWidget(m_whenDone);
    m_doneCommand = new QLineEdit(this);
    m_doneCommand->setObjectName(QStringLiteral("txtDoneCommand"));
    done->addWidget(m_doneCommand, 1);
    layout->addLayout(done);
    {
        // A missing setting counts as Notify. Text that is no number becomes 0 and is looked up
        // like any other number; a kind that is not in the list falls back to index 1, Notify as
        // well.
        const int kind = ModCommonRoutine::ReadSetting(SettingKeys::App, QueueSection, WhenDoneKey,
                                                       QString::number(int(QueueDoneAction::Kind::Notify)))
                             .trimmed()
                             .toInt();
        const int index = m_whenDone->findData(kind);
        m_whenDone->setCurrentIndex(index >= 0 ? index : 1);
        m_doneCommand->setText(ModCommonRoutine::ReadSetting(SettingKeys::App, QueueSection, DoneCommandKey, QString()));
        m_doneCommand->setEnabled(m_whenDone->currentData().toInt() == int(QueueDoneAction::Kind::Command));
    }

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblQueueStatus"));
    // File names and messages go into this label. As plain text, a name with "<" or "&" in it is
    // shown as it is and not taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    // The window's width is the user's: a long word (a login, a path) is cut, not followed.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_status);

    resize(860, 380);
    SetToolTips();

    connect(m_addCurrent, &QPushButton::clicked, this, &QueueWindow::AddCurrent);
    connect(m_addFiles, &QPushButton::clicked, this, &QueueWindow::ChooseFiles);
    connect(m_remove, &QPushButton::clicked, this, &QueueWindow::RemoveSelected);
    connect(m_moveUp, &QPushButton::clicked, this, &QueueWindow::MoveSelectedUp);
    connect(m_moveDown, &QPushButton::clicked, this, &QueueWindow::MoveSelectedDown);
    connect(m_export, &QPushButton::clicked, this, &QueueWindow::Export);
    connect(m_start, &QPushButton::clicked, m_runner, &QueueRunner::Start);
    connect(m_stopCurrent, &QPushButton::clicked, this, &QueueWindow::StopCurrentClicked);
    // Stop all is connected twice, here to the local runner and below to the machine run, since
    // the one button ends whichever of them is going on.
    connect(m_stopAll, &QPushButton::clicked, m_runner, &QueueRunner::StopAll);
    connect(m_pause, &QPushButton::clicked, this, &QueueWindow::PauseClicked);
    connect(m_runner, &QueueRunner::PausedChanged, this, &QueueWindow::PausedChanged);
    connect(m_stopAll, &QPushButton::clicked, m_machineRun, &MachineRun::StopAll);
    connect(m_startMachines, &QPushButton::clicked, this, &QueueWindow::StartOnMachines);
    connect(m_machines, &QPushButton::clicked, this, &QueueWindow::EditMachines);
    connect(m_machineRun, &MachineRun::Refused, this, &QueueWindow::SetStatus);
    connect(m_machineRun, &MachineRun::Status, this, &QueueWindow::SetStatus);
    connect(m_machineRun, &MachineRun::RunningChanged, this, &QueueWindow::UpdateButtons);
    connect(m_machineRun, &MachineRun::PausedChanged, this, &QueueWindow::PausedChanged);
    // QueueFinished has to come first: it puts the closing text into m_statusText, and the list of
    // unreachable machines is then added to that text. The other way round the list would be
    // overwritten.
    connect(m_machineRun, &MachineRun::Finished, this, [this](int done, int failed, int stopped) {
        QueueFinished(done, failed, stopped);
        // What could not be reached stays said with the end of the run.
        if (!m_machineRun->Unreachable().isEmpty())
            SetStatus(m_statusText + QStringLiteral(" Could not reach: %1.")
                                         .arg(m_machineRun->Unreachable().join(QStringLiteral(", "))));
    });
    connect(m_clearFinished, &QPushButton::clicked, m_model, &QueueModel::ClearFinished);
    connect(m_retry, &QPushButton::clicked, this, &QueueWindow::RetrySelected);
    connect(m_retryFailed, &QPushButton::clicked, this, &QueueWindow::RetryAll);
    connect(m_whenDone, &QComboBox::currentIndexChanged, this, &QueueWindow::WhenDoneChosen);
    connect(m_doneCommand, &QLineEdit::textChanged, this, &QueueWindow::WhenDoneChosen);
    // Uses activated, which fires only when the user picks an item, so setting the box from code
    // writes no setting. The "When done" box uses currentIndexChanged instead and depends on being
    // filled before it is connected.
    connect(m_jobsAtOnce, &QComboBox::activated, this, &QueueWindow::JobsAtOnceChosen);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &QueueWindow::FollowSelection);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &QueueWindow::ShowTarget);
    connect(m_fitInto, &QCheckBox::toggled, this, &QueueWindow::TargetEdited);
    connect(m_fitMegabytes, &QDoubleSpinBox::valueChanged, this, &QueueWindow::TargetEdited);
    connect(m_runner, &QueueRunner::JobStarted, this, &QueueWindow::FollowSelection);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &QueueWindow::UpdateTimeLeft);
    connect(m_runner, &QueueRunner::RunningChanged, this, &QueueWindow::UpdateTimeLeft);
    // Between two progress lines the figure still counts down.
    auto* timeLeftTick = new QTimer(this);
    // The timer runs only while a run does: both RunningChanged signals below start and stop it,
    // so an idle window does not wake up every second.
    timeLeftTick->setInterval(1000);
    connect(timeLeftTick, &QTimer::timeout, this, &QueueWindow::UpdateTimeLeft);
    connect(m_runner, &QueueRunner::RunningChanged, timeLeftTick,
            [timeLeftTick](bool running) { running ? timeLeftTick->start() : timeLeftTick->stop(); });
    connect(m_machineRun, &MachineRun::RunningChanged, timeLeftTick,
            [timeLeftTick](bool running) { running ? timeLeftTick->start() : timeLeftTick->stop(); });
    connect(m_machineRun, &MachineRun::RunningChanged, this, &QueueWindow::UpdateTimeLeft);

    // The row is where the files were dropped in the table, and AddFiles inserts them from there
    // on. Files dropped elsewhere on the window come through dropEvent, which names no row.
    connect(m_model, &QueueModel::FilesDropped, this, [this](const QStringList& paths, int row) { AddFiles(paths, row); });
    // A failed write stays in the status line, whatever is said after it, until a
    // write goes through.
    connect(m_model, &QueueModel::Saved, this, [this](bool ok) {
        // Kept apart from m_statusText, so that later messages do not hide it. A write that goes
        // through clears it again.
        m_saveProblem = ok ? QString()
                           : QStringLiteral("The queue could not be written to %1: %2.")
                                 .arg(m_model->StorePath(), m_model->LastSaveError());
        ShowStatus();
    });
    connect(m_runner, &QueueRunner::Refused, this, &QueueWindow::SetStatus);
    connect(m_runner, &QueueRunner::RunningChanged, this, &QueueWindow::UpdateButtons);
    // Several jobs run at once: the counts say what is true, where "job 4 of 8" did not.
    const auto counts = [this] {
        // Only a queue that still runs is counted. A JobEnded that comes after the run has ended
        // leaves the closing text of QueueFinished alone.
        if (m_runner->IsRunning())
            SetStatus(QueueCounts::Text(m_runner->RunningJobs(), m_runner->DoneCount(), m_runner->FailedCount(),
                                        m_runner->StoppedCount(), m_runner->WaitingJobs())
                      + u'.');
    };
    connect(m_runner, &QueueRunner::JobStarted, this, counts);
    connect(m_runner, &QueueRunner::JobEnded, this, counts);
    connect(m_runner, &QueueRunner::Finished, this, [this](int done, int failed, int stopped) {
        QueueFinished(done, failed, stopped, m_runner->ShortDone());
    });
    UpdateButtons();
    // One line gives "1 line of … could not be read as jobs; it is kept in it as it was."; three
    // give "3 lines of …; they are kept in it as they were." The texts go into a single arg call,
    // so a percent sign in the path is not taken for a place to fill. The note is never cleared
    // here and stays in the status line.
    if (const int unread = m_model->UnreadLines(); unread > 0)
        m_unreadNote = QStringLiteral("%1 of %2 could not be read as jobs; %3 kept in it as %4.")
                           .arg(unread == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(unread),
                                storePath, unread == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                                unread == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
    // Both ways end in ShowStatus, so the note about unread lines shows in either case.
    if (m_model->InUseElsewhere())
        SetStatus(QStringLiteral("Another Trelvano uses the queue in %1; this window's queue is not kept.")
                      .arg(storePath));
    else
        ShowStatus();
}

void QueueWindow::SetToolTips()
{
    // Called once from the constructor, after the runner and all the widgets exist. The tips for
    // Pause and Stop current change later, in PausedChanged and UpdateButtons, which have to be
    // kept in step with the texts set here.
    const ToolTips::Queue tips = ToolTips::QueueWindow();
    m_addCurrent->setToolTip(tips.addToQueue);
    m_addFiles->setToolTip(tips.addFiles);
    m_remove->setToolTip(tips.remove);
    m_moveUp->setToolTip(tips.moveUp);
    m_moveDown->setToolTip(tips.moveDown);
    m_export->setToolTip(tips.exportQueue);
    m_view->setToolTip(tips.table);
    // The table's corner button selects every row.
    for (QAbstractButton* corner : m_view->findChildren<QAbstractButton*>())
        corner->setToolTip(tips.selectAll);
    m_start->setToolTip(tips.start);
    m_stopCurrent->setToolTip(tips.stopCurrent);
    m_stopAll->setToolTip(tips.stopAll);
    m_pause->setToolTip(m_runner->IsPaused() ? tips.resume : tips.pause);
    m_clearFinished->setToolTip(tips.clearFinished);
    m_jobsAtOnce->setToolTip(tips.jobsAtOnce);
    m_whenDone->setToolTip(tips.whenDone);
    m_doneCommand->setToolTip(tips.doneCommand);
    m_retry->setToolTip(tips.retry);
    m_retryFailed->setToolTip(tips.retryFailed);
    m_fitInto->setToolTip(tips.fitInto);
    m_fitMegabytes->setToolTip(tips.fitInto);
    // The spin box's own edit field is what the pointer rests on.
    for (QLineEdit* edit : m_fitMegabytes->findChildren<QLineEdit*>())
        edit->setToolTip(tips.fitInto);
    m_startMachines->setToolTip(tips.startOnMachines);
    m_machines->setToolTip(tips.machines);
}

void QueueWindow::RetrySelected()
{
    int first = 0;
    int count = 0;
    if (!SelectedBlock(first, count))
        return;
    int n = 0;
    // Each selected row is tried and the results are added up, so a selection that mixes finished,
    // waiting and failed jobs still puts back those that can be. Only a sum of 0 is told as
    // nothing to retry.
    for (int row = first; row < first + count; ++row)
        n += m_model->Retry(row);
    SetStatus(n == 0 ? QStringLiteral("None of the selected jobs failed, was stopped or interrupted.")
                     : QStringLiteral("%1 waiting again.").arg(Jobs(n)));
}

void QueueWindow::RetryAll()
{
    const int n = m_model->RetryFailed();
    SetStatus(n == 0 ? QStringLiteral("No job failed, was stopped or interrupted.")
                     : QStringLiteral("%1 waiting again.").arg(Jobs(n)));
}

void QueueWindow::JobsAtOnceChosen()
{
    // The new number goes to the runner at once, also while the queue runs, and is stored for the
    // next start of the program.
    const int setting = m_jobsAtOnce->currentData().toInt();
    m_runner->SetJobsAtOnce(setting);
    ModCommonRoutine::WriteSetting(SettingKeys::App, QueueSection, JobsAtOnceKey, QString::number(setting));
}

void QueueWindow::WhenDoneChosen()
{
    // Serves both the box and the command field, so each typed character stores both settings. The
    // command is kept when another action is chosen: its field is only disabled, and its text is
    // there again when "Run command" comes back.
    const int kind = m_whenDone->currentData().toInt();
    m_doneCommand->setEnabled(kind == int(QueueDoneAction::Kind::Command));
    ModCommonRoutine::WriteSetting(SettingKeys::App, QueueSection, WhenDoneKey, QString::number(kind));
    ModCommonRoutine::WriteSetting(SettingKeys::App, QueueSection, DoneCommandKey, m_doneCommand->text());
}

void QueueWindow::UpdateTimeLeft()
{
    // The text stays empty when nothing runs, which takes the time out of the status line. A
    // negative estimate means unknown, and one that is not settled yet gets "about " in front of
    // it.
    QString text;
    if (m_runner->IsRunning() || m_machineRun->IsRunning()) {
        const QueueTimeLeft::Estimate left =
            m_machineRun->IsRunning() ? m_machineRun->Estimate() : m_runner->QueueEstimate();
        // A first guess, from the first seconds of a run, is said to be one.
        text = left.ms < 0 ? QStringLiteral("Whole queue: time left unknown.")
                           : QStringLiteral("Whole queue: %1%2.")
                                 .arg(left.settled ? QString() : QStringLiteral("about "),
                                      ProgressParser::FormatRemaining(left.ms));
    }
    // This is called on each change of the model's data and once a second; the label is set again
    // only when the wording has changed.
    if (text == m_timeLeft)
        return;
    m_timeLeft = text;
    ShowStatus();
}

void QueueWindow::FollowSelection()
{
    // The main window follows the running job the user points at; any other row leaves
    // it on the one it follows.
    const QModelIndex current = m_view->selectionModel()->currentIndex();
    if (current.isValid())
        m_runner->Follow(current.row());
}

// Both runs are shut down in the body of the destructor, before QObject deletes the window's
// children, so they end while the objects made for this window are still there.
QueueWindow::~QueueWindow()
{
    // A job still running is stopped, and comes back waiting next time.
    m_runner->Shutdown();
    m_machineRun->Shutdown();
}

QString QueueWindow::StatusText() const
{
    return m_status->text();
}

void QueueWindow::SetStatus(const QString& text)
{
    // Replaces only the passing message. The time left, a failed write and the unread note are
    // kept in members of their own and come back with each ShowStatus.
    m_statusText = text;
    ShowStatus();
}

void QueueWindow::ShowStatus()
{
    // Joins the texts that are not empty with a space, in a fixed order: message, time left,
    // failed write, unread lines. After "Resumed." with an estimate the label reads "Resumed.
    // Whole queue: …", so each part has to bring its own full stop.
    QStringList parts;
    for (const QString& part : {m_statusText, m_timeLeft, m_saveProblem, m_unreadNote}) {
        if (!part.isEmpty())
            parts << part;
    }
    m_status->setText(parts.join(u' '));
}

void QueueWindow::ShowTarget()
{
    // Without a current row the index is invalid and its row is -1, which counts as no target
    // size, the same as 0 megabytes.
    const int row = m_view->selectionModel()->currentIndex().row();
    const double megabytes = row >= 0 && row < m_model->List().Count() ? m_model->List().At(row).targetMegabytes : 0;
    // Without the blockers, setting the two boxes would call TargetEdited, and merely pointing at
    // a row would write its size to every selected job.
    const QSignalBlocker blockCheck(m_fitInto);
    const QSignalBlocker blockBox(m_fitMegabytes);
    m_fitInto->setChecked(megabytes > 0);
    m_fitMegabytes->setEnabled(megabytes > 0);
    // A job without a target leaves the number in the disabled box as it was, so ticking "Fit
    // into" offers the last number and not 0, which lies below the box's range.
    if (megabytes > 0)
        m_fitMegabytes->setValue(megabytes);
}

void QueueWindow::TargetEdited()
{
    // Runs for the tick as well as for the number. Unticked means 0, which stands for no target;
    // ticked with 25 in the box gives 25 to each selected job. With no selection only the box is
    // switched on or off, and AddCurrent and AddFiles take their target from a callback.
    m_fitMegabytes->setEnabled(m_fitInto->isChecked());
    const double megabytes = m_fitInto->isChecked() ? m_fitMegabytes->value() : 0;
    int first = 0;
    int count = 0;
    if (!SelectedBlock(first, count))
        return;
    int kept = 0;
    for (int row = first; row < first + count; ++row) {
        // A running job keeps the size it started with.
        if (m_model->List().At(row).state == QueueJob::State::Running) {
            ++kept;
            continue;
        }
        // Jobs that already have this size are left alone, so SetTarget is called only for a real
        // change.
        if (m_model->List().At(row).targetMegabytes != megabytes)
            m_model->SetTarget(row, megabytes);
    }
    if (kept > 0)
        SetStatus(QStringLiteral("A running job keeps the size it started with."));
}

void QueueWindow::UpdateButtons()
{
    const bool running = m_runner->IsRunning();
    const bool onMachines = m_machineRun->IsRunning();
    // Both starts are locked while either run is going on, because the two work through the same
    // queue.
    m_start->setEnabled(!running && !onMachines);
    m_startMachines->setEnabled(!running && !onMachines);
    // GNU parallel can end its whole run, not one job of it; Pause holds its new jobs.
    m_stopCurrent->setEnabled(running);
    m_stopCurrent->setToolTip(onMachines ? QStringLiteral("Not offered in a run on machines: GNU parallel cannot "
                                                          "stop one of its jobs; Stop all ends the whole run.")
                                         : ToolTips::QueueWindow().stopCurrent);
    m_stopAll->setEnabled(running || onMachines);
    m_pause->setEnabled(running || onMachines);
}

void QueueWindow::StopCurrentClicked()
{
    // Before any job runs, the current one may still wait for its input's streams: a
    // probe that hangs (a pipe, a stalled network folder) must not hold it.
    if (m_runner->CurrentRow() < 0) {
        // No job has a row as running yet, so the selected row is offered instead, or -1 when
        // there is none. If StopWaitingJob finds nothing to stop, the click goes on to StopCurrent
        // as usual.
        const QModelIndex current = m_view->selectionModel()->currentIndex();
        if (m_runner->StopWaitingJob(current.isValid() ? current.row() : -1)) {
            SetStatus(QStringLiteral("Stopped before ffmpeg started, while the input's streams were read."));
            return;
        }
    }
    m_runner->StopCurrent();
}

void QueueWindow::PauseClicked()
{
    // A machine run holds its new jobs; those that run go on where they are.
    if (m_machineRun->IsRunning()) {
        // A machine run is asked first and ends the method, so one click never reaches both runs.
        if (m_machineRun->IsPaused())
            m_machineRun->Resume();
        else
            m_machineRun->Pause();
        return;
    }
    if (m_runner->IsPaused())
        m_runner->Resume();
    else
        m_runner->Pause();
}

void QueueWindow::PausedChanged(bool paused)
{
    const ToolTips::Queue tips = ToolTips::QueueWindow();
    // Either run can send this signal. The caption and tip follow it in any case, so the button
    // goes back to "Pause" at the end of a run, while a message is set only for a run that is
    // still going on.
    m_pause->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    m_pause->setToolTip(paused ? tips.resume : tips.pause);
    // A queue that ends paused says how it ended instead.
    if (m_machineRun->IsRunning())
        SetStatus(paused ? QStringLiteral("Paused: no other job starts on the machines until Resume; the running ones "
                                          "go on.")
                         : QStringLiteral("Resumed."));
    else if (m_runner->IsRunning())
        SetStatus(paused ? QStringLiteral("Paused: the running jobs are suspended, and no other starts until Resume.")
                         : QStringLiteral("Resumed."));
}

void QueueWindow::EditMachines()
{
    // The dialog gets the stored list, and nothing is written unless it is accepted, so Cancel
    // keeps the old list.
    MachinesDialog dialog(MachineList::Load(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    MachineList::Save(dialog.Machines());
    // The names are put together by a lambda that is called on the spot, and only when there are
    // machines; an empty list is told as "none".
    SetStatus(QStringLiteral("Machines: %1.").arg(dialog.Machines().isEmpty() ? QStringLiteral("none") : [&] {
        QStringList names;
        for (const Machine& machine : dialog.Machines())
            names << machine.Display();
        return names.join(QStringLiteral(", "));
    }()));
}

void QueueWindow::StartOnMachines()
{
    // A job with a target size needs its input's length, as the export does.
    m_lengthsForMachines = !m_exportResumed;
    // True means that lengths are still being read. LengthRead calls this method again when the
    // last one is in, and m_lengthsForMachines tells it to come here and not to Export. On that
    // second call m_exportResumed is set, so the flag is false and no new reading starts.
    if (ReadLengthsFirst())
        return;
    m_lengthsForMachines = false;
    const QList<Machine> machines = MachineList::Load();
    // Start returns nothing; whether it took the run is seen from IsRunning. A refused run has
    // already told its reason through the Refused signal, so the note about the box must not be
    // added then.
    m_machineRun->Start(machines, AppState::ConverterPath(), inputStreams);
    if (!m_machineRun->IsRunning())
        return;
    // GNU parallel runs as many jobs on each machine as its "N/" says, else as it has
    // cores: the box is said not to apply when it says otherwise.
    const int box = m_jobsAtOnce->currentData().toInt();
    bool applies = true;
    for (const Machine& machine : machines) {
        const QString login = MachineList::NormalLogin(machine.login);
        // Cuts the host off the end of the login, which leaves the count with its slash. For
        // "4/box" and the host "box" that is 5 - 3 = 2 characters, "4/", and chopped(1) makes it
        // 4.
        const QString count = login.left(login.size() - machine.Host().size());
        // Without a count, only this computer's number of cores can be found out here. For another
        // machine -1 stands for a number that is not known.
        const int there = !count.isEmpty()                       ? count.chopped(1).toInt()
                          : machine.Host() == MachineList::ThisLogin ? QThread::idealThreadCount()
                                                                     : -1;
        // One machine with another number is enough to have the note shown: with 4 in the box,
        // machines with "4/" and "2/" give false.
        applies = applies && there == box;
    }
    if (!applies)
        SetStatus(m_statusText + QStringLiteral(" “Jobs at once” does not apply there: each machine runs as many jobs "
                                                "as its N/ says, else as it has cores."));
}

void QueueWindow::Present()
{
    // The window is placed only once, when it is first shown with its anchor visible; after that
    // it stays where the user has moved it.
    if (!m_placed && m_anchor && m_anchor->isVisible()) {
        m_placed = true;
        const QRect anchor = m_anchor->frameGeometry();
        const QRect screen = m_anchor->screen() ? m_anchor->screen()->availableGeometry() : QRect();
        const QSize size = frameGeometry().size();
        // QRect::bottom() is the last row inside the rectangle, so the next free one is one
        // further: an anchor at 100 that is 600 high ends at 699, and this window begins at 700.
        // The same goes for right() below.
        const QRect below(QPoint(anchor.left(), anchor.bottom() + 1), size);
        const QRect beside(QPoint(anchor.right() + 1, anchor.top()), size);
        // A place counts only if the whole window fits on the anchor's screen. If neither does, or
        // no screen is known and the rectangle is empty, the window is not moved.
        if (screen.contains(below))
            move(below.topLeft());
        else if (screen.contains(beside))
            move(beside.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void QueueWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides it: the queue goes on running, and comes back with the button.
    hide();
    event->ignore();
}

void QueueWindow::AddCurrent()
{
    // The values come from the main window through callbacks. Without currentValues there is
    // nothing to add, while streams and target are optional.
    if (!currentValues)
        return;
    QueueJob job(currentValues());
    if (currentStreams)
        job.streams = currentStreams();
    if (currentTarget)
        job.targetMegabytes = std::max(0.0, currentTarget());
    if (job.Input().isEmpty() || job.Output().isEmpty()) {
        SetStatus(QStringLiteral("Choose an input and an output file first."));
        return;
    }
    // Goes by the streams that the probe has already read and does not wait for it. With no probe
    // or nothing cached, the refusal is decided without them.
    if (const QString why = JobCommand::StreamRefusal(job, m_probe ? m_probe->CachedStreams(job.Input()) : std::nullopt);
        !why.isEmpty()) {
        SetStatus(QStringLiteral("Not added: ") + why + u'.');
        return;
    }
    // Checked before a name is looked for, so a refused job leaves the queue and its output names
    // untouched.
    const QStringList withBar = job.ValuesWithBar();
    if (!withBar.isEmpty()) {
        SetStatus(QStringLiteral("Not added: %1 holds \"|\", which separates the values of a job.")
                      .arg(withBar.join(QStringLiteral(", "))));
        return;
    }
    // Two jobs writing one file would lose the first one's result.
    const QString output = OutputNames::Free(job.Output(), OutputNames::Taken(m_model->List().Outputs()), nullptr);
    // The name was checked only against the outputs of the other jobs, as no file check was
    // passed. A file that already exists is no reason to rename here; it is asked about when the
    // queue starts or is exported.
    if (output.isEmpty()) {
        SetStatus(QStringLiteral("Not added: no free name for %1.").arg(job.Output()));
        return;
    }
    const bool renamed = output != job.Output();
    job.SetOutput(output);
    m_model->AddJob(job);
    // The job already holds its new output by now, so the name that was asked for is read once
    // more from the boxes.
    SetStatus(renamed ? QStringLiteral("Added; another job writes %1, so this one writes %2.")
                            .arg(QFileInfo(currentValues().value(1)).fileName(), QFileInfo(output).fileName())
                      : QStringLiteral("Added %1.").arg(QFileInfo(job.Input()).fileName()));
}

void QueueWindow::AddFiles(const QStringList& paths, int row)
{
    if (!currentValues || paths.isEmpty())
        return;
    // Read once for the whole batch, so that all the files get the same values and only input and
    // output differ from one to the next.
    const QStringList current = currentValues();
    const QString outputBox = current.value(ClipFields::Output);
    // Begins with the outputs of the queue and grows with each added file. Without that,
    // a/clip.mov and b/clip.mov would both be given the same output within one batch.
    OutputNames::Taken taken(m_model->List().Outputs());
    QStringList refused;
    int added = 0;
    for (const QString& path : paths) {
        const QString wanted = OutputNames::ForInput(path, outputBox);
        if (wanted.isEmpty()) {
            SetStatus(QStringLiteral("Nothing added: the output box must name a folder and an extension, which "
                                     "the queue's outputs take."));
            return;
        }
        QStringList values = current;
        values[ClipFields::Input] = path;
        // Unlike AddCurrent this also passes over files that exist, because the names are made up
        // here and were not chosen by the user.
        const QString output = OutputNames::Free(wanted, taken, Exists);
        if (output.isEmpty() || path.contains(u'|') || output.contains(u'|')) {
            refused << QFileInfo(path).fileName();
            continue;
        }
        values[ClipFields::Output] = output;
        QueueJob job(values);
        if (currentTarget)
            job.targetMegabytes = std::max(0.0, currentTarget());
        // The two paths were checked above; this finds a "|" in one of the values taken over from
        // the boxes, which no job can hold.
        if (!job.ValuesWithBar().isEmpty()) {
            refused << QFileInfo(path).fileName();
            continue;
        }
        taken.Insert(output);
        // Counts only the files that were added, so a refused one leaves no gap: dropped at row 3,
        // the first, third and fourth of four files go to 3, 4 and 5 when the second is refused. A
        // negative row is passed on as -1.
        m_model->AddJob(job, row < 0 ? -1 : row + added);
        ++added;
    }
    QString text = QStringLiteral("Added %1.").arg(Jobs(added));
    if (!refused.isEmpty())
        text += QStringLiteral(" Not added (a value holds \"|\", or no free output name): ")
                + refused.join(QStringLiteral(", "));
    SetStatus(text);
}

void QueueWindow::ChooseFiles()
{
    // The current input only tells the dialog where to open; it may be empty.
    const QString input = currentValues ? currentValues().value(ClipFields::Input) : QString();
    const OpenFileResult result = CommonDialog::ShowOpenDialog(this, input);
    if (result.Cancelled || result.FileNames.isEmpty())
        return;
    // Folder and name are joined without a separator, so FolderPath has to end with one.
    QStringList paths;
    for (const QString& name : result.FileNames)
        paths << result.FolderPath + name;
    AddFiles(paths);
}

// Returns false and leaves both arguments alone when nothing is selected. Otherwise first is the
// lowest selected row and count is at least 1.
bool QueueWindow::SelectedBlock(int& first, int& count) const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    first = rows.first().row();
    int last = first;
    // The selected rows come in no promised order, so the ends are searched for: 5, 3, 4 gives
    // first 3, last 5 and count 3.
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row());
        last = std::max(last, index.row());
    }
    count = last - first + 1;
    return true;
}

void QueueWindow::SelectBlock(int first, int count)
{
    // Needs a count of at least 1, since the last row is first + count - 1. The block runs across
    // all columns, so whole rows are selected.
    QItemSelection selection(m_model->index(first, 0), m_model->index(first + count - 1, QueueModel::ColumnCount - 1));
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate keeps the selection made just above; the usual change of the current index would
    // shrink it to one row. Moving the current index along also lets ShowTarget and
    // FollowSelection go by the moved block.
    m_view->selectionModel()->setCurrentIndex(m_model->index(first, 0), QItemSelectionModel::NoUpdate);
}

void QueueWindow::RemoveSelected()
{
    int first = 0, count = 0;
    if (!SelectedBlock(first, count))
        return;
    // The model refuses the whole block and removes none of it by halves as far as the message
    // goes: the user is told to stop the job and try again.
    if (!m_model->removeRows(first, count))
        SetStatus(QStringLiteral("The running job cannot be removed; stop it first."));
}

void QueueWindow::MoveSelectedUp()
{
    int first = 0, count = 0;
    // The selection is set again only after a move that worked, so that a second click moves the
    // same jobs: rows 4 and 5 become 3 and 4. At the top of the table MoveUp is expected to return
    // false, which keeps first - 1 from going below 0.
    if (SelectedBlock(first, count) && m_model->MoveUp(first, count))
        SelectBlock(first - 1, count);
}

void QueueWindow::MoveSelectedDown()
{
    int first = 0, count = 0;
    if (SelectedBlock(first, count) && m_model->MoveDown(first, count))
        SelectBlock(first + 1, count);
}

void QueueWindow::SetProbe(MediaProbe* probe)
{
    m_probe = probe;
    // An input counts as dealt with whether its streams were read or the reading failed. If
    // failures were left out, one unreadable file would keep an export waiting for good. Failures
    // of other kinds of request say nothing about lengths and are passed over.
    connect(probe, &MediaProbe::StreamsReady, this, [this](const QString& path) { LengthRead(path); });
    connect(probe, &MediaProbe::Failed, this, [this](const ProbeRequest& request) {
        if (request.kind == ProbeRequest::Kind::Streams)
            LengthRead(request.path);
    });
}

bool QueueWindow::ReadLengthsFirst()
{
    // Three cases end here: without a probe nothing can be read, a resumed call must not ask
    // again, or an unreadable input would be requested over and over, and a click while inputs are
    // still being read starts no second round. The result tells the caller whether to stop and
    // wait.
    if (!m_probe || m_exportResumed || !m_exportWaiting.isEmpty())
        return !m_exportWaiting.isEmpty();
    for (const QueueJob& job : m_model->List().Jobs()) {
        // Only waiting jobs with a target size need a length, and only if it is not cached and the
        // input exists. The set holds each input once, however many jobs use it.
        if (job.state == QueueJob::State::Waiting && job.targetMegabytes > 0 && !m_probe->CachedStreams(job.Input())
            && Exists(job.Input()))
            m_exportWaiting.insert(job.Input());
    }
    if (m_exportWaiting.isEmpty())
        return false;
    // The set is complete before the first request, so an early answer cannot empty it while
    // inputs are still missing. The loop goes over a copy, because LengthRead removes entries from
    // the set and may be called while this loop is still running.
    for (const QString& input : QSet<QString>(m_exportWaiting))
        m_probe->Request(ProbeRequest::StreamsOf(input));
    SetStatus(m_lengthsForMachines ? QStringLiteral("Reading the lengths of the inputs to fit, then starting on machines.")
                                   : QStringLiteral("Reading the lengths of the inputs to fit, then exporting."));
    return true;
}

void QueueWindow::LengthRead(const QString& path)
{
    // The probe also reports inputs that nobody here waits for; remove returns false for those. Of
    // the awaited ones only the last goes on: with two inputs the first answer leaves one in the
    // set and returns.
    if (!m_exportWaiting.remove(path) || !m_exportWaiting.isEmpty())
        return;
    // Off the probe's stack; what could not be read is told by what goes on.
    QTimer::singleShot(0, this, [this] {
        // Stays set for the whole resumed call, which makes ReadLengthsFirst return false at once.
        // Clearing it afterwards lets the next click read lengths that are new by then.
        m_exportResumed = true;
        // Takes the flag and clears it in one step, so a later export does not end up as a start
        // on machines.
        if (std::exchange(m_lengthsForMachines, false))
            StartOnMachines();
        else
            Export();
        m_exportResumed = false;
    });
}

void QueueWindow::Export()
{
    if (ReadLengthsFirst())
        return;
    const QString converter = AppState::ConverterPath();
    // What would stop any export, before a folder is asked for.
    const QueueExport::Plan first = QueueExport::MakePlan(m_model->List().Jobs(), converter, {},
                                                              QStringLiteral("trelvano-export"), inputStreams);
    // A problem that comes with a sameFile entry does not end the export yet, since the answers
    // below can still rename jobs or leave them out. The second plan is then checked for any
    // problem at all.
    if (!first.problem.isEmpty() && first.sameFile.isEmpty()) {
        Platform::Current().ShowMessage(this, first.problem, Platform::MessageIcon::None);
        return;
    }
    // The question Start asks, with Start's answers: skipped jobs are not listed,
    // renamed jobs take their new names in the queue too, and only jobs whose outputs
    // the user chose to replace may overwrite.
    QueueExport::Choices choices;
    // The jobs are kept by id and not by row, so each one is looked up again with RowOf when its
    // output is set.
    const QList<quint64> outputs = ExistingOutputs::Find(m_model->List());
    if (!outputs.isEmpty()) {
        const int answer = Platform::Current().AskChoice(this, ExistingOutputs::Question(m_model->List(), outputs),
                                                         ExistingOutputs::Buttons(), ExistingOutputs::SkipThose,
                                                         ExistingOutputs::Cancel);
        switch (answer) {
        case ExistingOutputs::ReplaceAll:
            choices.replace = QSet<quint64>(outputs.begin(), outputs.end());
            break;
        case ExistingOutputs::SkipThose:
            choices.skip = QSet<quint64>(outputs.begin(), outputs.end());
            break;
        case ExistingOutputs::Rename: {
            // A job for which no new name was found is skipped, so it does not overwrite its file.
            // The new names go into the queue right here and stay there even if the folder is not
            // chosen afterwards.
            const QHash<quint64, QString> names = ExistingOutputs::Renames(m_model->List(), outputs);
            for (quint64 id : outputs) {
                if (names.contains(id))
                    m_model->SetOutput(m_model->List().RowOf(id), names.value(id));
                else
                    choices.skip.insert(id);
            }
            break;
        }
        // Cancel ends the export before any name is changed or any file written.
        default:
            return;
        }
    }
    // Made anew, because the answers above may have changed outputs in the model and filled the
    // choices. This is the plan that is written.
    const QueueExport::Plan plan =
        QueueExport::MakePlan(m_model->List().Jobs(), converter, choices, QueueExport::NewWorkFolder(), inputStreams);
    if (!plan.problem.isEmpty()) {
        Platform::Current().ShowMessage(this, plan.problem, Platform::MessageIcon::None);
        return;
    }
    // The folder dialog opens beside the queue's own file, or in the home folder when the queue
    // has no file.
    const QString start = m_model->StorePath().isEmpty() ? QDir::homePath() : QFileInfo(m_model->StorePath()).path();
    const QString folder = Platform::Current().ChooseFolder(this, QStringLiteral("Export queue into"), start);
    if (folder.isEmpty())
        return;
    // Looks only for the names this plan would write; other files in the folder are not mentioned.
    QStringList existing;
    for (const QString& name : plan.FileNames()) {
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            existing << name;
    }
    if (!existing.isEmpty()) {
        // Cancel, at index 1, is both the preset answer and the one for a closed box. Anything but
        // 0 leaves the folder as it is.
        const int answer = Platform::Current().AskChoice(
            this, QStringLiteral("%1 exist in %2. Replace them?").arg(existing.join(QStringLiteral(", ")), folder),
            {QStringLiteral("Replace"), QStringLiteral("Cancel")}, 1, 1);
        if (answer != 0)
            return;
    }

    QString error;
    if (!QueueExport::Write(folder, plan, &error)) {
        Platform::Current().ShowMessage(this, QStringLiteral("The queue was not exported: ") + error,
                                        Platform::MessageIcon::Error);
        return;
    }
    Platform::Current().ShowMessage(this, QueueExport::Summary(folder, plan), Platform::MessageIcon::None);
}

void QueueWindow::QueueFinished(int done, int failed, int stopped, int shortDone)
{
    // The text is kept without its full stop, so that a sentence about the command can follow it
    // below. Stopped jobs are named only if there are any, as in "… 5 done, 1 failed, 2 stopped."
    QString text = QStringLiteral("Queue finished: %1 done%2, %3 failed")
                       .arg(done).arg(QueueRunner::ShortPart(shortDone)).arg(failed);
    if (stopped > 0)
        text += QStringLiteral(", %1 stopped").arg(stopped);
    SetStatus(text + u'.');
    // Read at the end of the run, so a choice made while the queue was running counts.
    const auto kind = QueueDoneAction::Kind(m_whenDone->currentData().toInt());
    if (kind == QueueDoneAction::Kind::Command) {
        // The counts of the run are handed over for the command line. An empty result is told as
        // no command given, and a failed start shows the text as it was typed.
        const QString line = QueueDoneAction::CommandLine(m_doneCommand->text(), done, failed, stopped);
        if (line.isEmpty())
            SetStatus(text + QStringLiteral(". No command to run when done was given."));
        else if (!Platform::Current().StartDetached(line))
            SetStatus(text + QStringLiteral(". The command when done could not be started: %1").arg(m_doneCommand->text()));
        return;
    }
    // Told on the desktop only when none of the program's windows is in front.
    if (kind == QueueDoneAction::Kind::Notify && !QApplication::activeWindow()) {
        QString body = QStringLiteral("%1 done%2, %3 failed").arg(Jobs(done), QueueRunner::ShortPart(shortDone)).arg(failed);
        if (stopped > 0)
            body += QStringLiteral(", %1 stopped").arg(stopped);
        Platform::Current().Notify(QStringLiteral("Trelvano: queue finished"), body);
    }
}

// Lets a drag onto the window itself in as soon as it carries URLs; which of them are files is
// looked at only in dropEvent. The table takes its drops on its own, through the model.
void QueueWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void QueueWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Folders and addresses that are not local are left out without a message. If nothing is
        // left, the drop is not accepted and the queue stays as it is.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    AddFiles(paths);
}
