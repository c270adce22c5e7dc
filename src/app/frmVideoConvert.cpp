#include "frmVideoConvert.h"

#include <QAction>
#include <QComboBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "AppState.h"
#include "Audiocontrol.h"
#include "ClipMenu.h"
#include "FormRows.h"
#include "ClipNames.h"
#include "CommandBuilder.h"
#include "Converter.h"
#include "CopyCommand.h"
#include "Desktop.h"
#include "FooterStrip.h"
#include "FrmOptions.h"
#include "JobStreams.h"
#include "LogPane.h"
#include "Logging.h"
#include "MediaFile.h"
#include "MediaProbe.h"
#include "ModCommonRoutine.h"
#include "ModStart.h"
#include "AppError.h"
#include "CommandBuilder.h"
#include "ConverterTiming.h"
#include "TargetSize.h"
#include "TwoPassRun.h"
#include "ProgressFooter.h"
#include "MediaStreams.h"
#include "PreviewFrames.h"
#include "PreviewWindow.h"
#include "NameValueCollection.h"
#include "PropertyBag.h"
#include "RunResult.h"
#include "SameFile.h"
#include "SettingKeys.h"
#include "StatusTexts.h"
#include "QueueModel.h"
#include "QueueRunner.h"
#include "QueueStore.h"
#include "MachineRun.h"
#include "QueueWindow.h"
#include "StoreLocations.h"
#include "ToolTips.h"
#include "Ui.h"
#include "VideoControl.h"

namespace {

using SettingKeys::App;
using SettingKeys::Form;
using SettingKeys::Frame;
using SettingKeys::FrameKey;

// A stored geometry value: a number of twips, or nothing when the text is not one.
bool ParseTwips(const QString& text, float& value)
{
    bool ok = false;
    value = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok)
        value = QLocale().toFloat(text.trimmed(), &ok);
    return ok && std::isfinite(value) && std::fabs(value) < 1e8f;
}

int TwipsToPixels(float twips)
{
    return int(std::lround(twips / Ui::TwipsPerPixel));
}

QString PixelsToTwips(int pixels)
{
    return QString::number(qint64(pixels) * Ui::TwipsPerPixel);
}

int FramePart(const QRect& frame, Frame part)
{
    switch (part) {
    case Frame::Top: return frame.y();
    case Frame::Left: return frame.x();
    case Frame::Height: return frame.height();
    case Frame::Width: return frame.width();
    }
    return 0;
}

bool OnSomeScreen(const QRect& frame)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(frame))
            return true;
    }
    return false;
}

} // namespace

frmVideoConvert::frmVideoConvert(QWidget* parent)
    : QWidget(parent)
{
    CreateControls();
    Form_Load();
    // From here on each edit reaches the settings, which are written soon after.
    for (QWidget* row : std::initializer_list<QWidget*>{MediaFile1, MediaFile2, Converter1, VideoControl1, Audiocontrol1}) {
        for (QComboBox* box : row->findChildren<QComboBox*>())
            connect(box, &QComboBox::currentTextChanged, this, &frmVideoConvert::StoreFormSettings);
        for (QLineEdit* box : row->findChildren<QLineEdit*>())
            connect(box, &QLineEdit::textChanged, this, &frmVideoConvert::StoreFormSettings);
    }
    connect(m_streams, &JobStreams::ChoicesChanged, this, &frmVideoConvert::StoreFormSettings);
    connect(m_preview, &PreviewFrames::TargetSizeChanged, this, &frmVideoConvert::StoreFormSettings);
}

frmVideoConvert::~frmVideoConvert()
{
    delete m_queue;
}

void frmVideoConvert::CreateControls()
{
    setObjectName(QStringLiteral("frmVideoConvert"));
    setWindowTitle(QStringLiteral("Trelvano (FFMPEG GUI Interface)"));
    setFont(Ui::SansFont(8.25));
    resize(Ui::Px(9330), Ui::Px(6780));

    Picture1 = Ui::Make<QWidget>(this, "Picture1", 0, 0, 9330, 435);
    CmdConvert = Ui::Button(Picture1, "CmdConvert", QStringLiteral("Convert"), 2078, 0, 855, 375);
    CmdCopy = Ui::Button(Picture1, "CmdCopy", QStringLiteral("Copy (Sub Clip)"), 2963, 0, 1395, 375);
    CmdStopConvert = Ui::Button(Picture1, "CmdStopConvert", QStringLiteral("Stop"), 4388, 0, 855, 375);
    Cmdoptions = Ui::Button(Picture1, "Cmdoptions", QStringLiteral("&Options"), 5273, 0, 795, 375);
    cmdManageList = Ui::Button(Picture1, "cmdManageList", QStringLiteral("&Manage List"), 6098, 0, 1155, 375);
    // In the strip's free space to the right, spaced as the buttons before it.
    cmdQueue = Ui::Button(Picture1, "cmdQueue", QStringLiteral("&Queue"), 7283, 0, 855, 375);
    cmdStreams = Ui::Button(Picture1, "cmdStreams", QStringLiteral("S&treams"), 8168, 0, 975, 375);
    cmdFrames = Ui::Button(Picture1, "cmdFrames", QStringLiteral("&Frames"), 1193, 0, 855, 375);

    MediaFile1 = Ui::Make<MediaFile>(this, "MediaFile1", 30, 450, 9345, 435);
    MediaFile2 = Ui::Make<MediaFile>(this, "MediaFile2", 30, 900, 9345, 435);
    {
        PropertyBag input, output;
        input.WriteProperty(QStringLiteral("Title"), QStringLiteral("Input File"), MediaFile::DefaultTitle);
        output.WriteProperty(QStringLiteral("Title"), QStringLiteral("Output File"), MediaFile::DefaultTitle);
        MediaFile1->ReadProperties(input);
        MediaFile2->ReadProperties(output);
    }

    // The window keeps empty design values for the option rows; their own defaults differ.
    VideoControl1 = Ui::Make<VideoControl>(this, "VideoControl1", 30, 1350, 9255, 375);
    {
        PropertyBag bag;
        bag.WriteProperty(QStringLiteral("Quality"), QString(), VideoControl::DefaultQuality);
        bag.WriteProperty(QStringLiteral("Format"), QString(), VideoControl::DefaultFormat);
        bag.WriteProperty(QStringLiteral("FrameRate"), QString(), VideoControl::DefaultFrameRate);
        bag.WriteProperty(QStringLiteral("AspectRatio"), QString(), VideoControl::DefaultAspectRatio);
        VideoControl1->ReadProperties(bag);
    }
    Audiocontrol1 = Ui::Make<Audiocontrol>(this, "Audiocontrol1", 30, 1740, 9165, 345);
    {
        PropertyBag bag;
        bag.WriteProperty(QStringLiteral("Quality"), QString(), Audiocontrol::DefaultQuality);
        bag.WriteProperty(QStringLiteral("Hz"), QString(), Audiocontrol::DefaultHz);
        bag.WriteProperty(QStringLiteral("Format"), QString(), Audiocontrol::DefaultFormat);
        bag.WriteProperty(QStringLiteral("Channels"), QString(), Audiocontrol::DefaultChannels);
        Audiocontrol1->ReadProperties(bag);
    }

    Converter1 = Ui::Make<Converter>(this, "Converter1", 30, 2100, 9345, 315);
    Converter1->ReadProperties(PropertyBag());

    txtOutputs = Ui::Make<LogPane>(this, "txtOutputs", 0, 2430, 9285, 3840);

    PicFooter = new FooterStrip(this);
    Ui::Place(PicFooter, 0, 6315, 9330, 465);
    LblStatus = PicFooter->Status();
    CmdClear = PicFooter->ClearButton();
    cmdExit = PicFooter->ExitButton();

    mnuClips = new ClipMenu(this);
    m_streams = new JobStreams(this);
    connect(cmdStreams, &QPushButton::clicked, m_streams, &JobStreams::Present);
    connect(m_streams->Probe(), &MediaProbe::StreamsReady, this, [this](const QString& path) { StreamsRead(path); });
    connect(m_streams->Probe(), &MediaProbe::Failed, this, [this](const ProbeRequest& request) {
        if (request.kind == ProbeRequest::Kind::Streams)
            StreamsRead(request.path);
    });
    // The input restored at start is probed once the window is on its way to the screen.
    connect(MediaFile1, &MediaFile::FileNameChanged, this, [this] {
        m_streams->FollowInput(MediaFile1->FileName(), isVisible() ? JobStreams::Probing::Now : JobStreams::Probing::Later);
    });
    connect(MediaFile1, &MediaFile::FileNameChanged, this, &frmVideoConvert::ProposeOutput);
    for (QComboBox* box : VideoControl1->findChildren<QComboBox*>() + Audiocontrol1->findChildren<QComboBox*>())
        connect(box, &QComboBox::editTextChanged, this, &frmVideoConvert::UpdatePresetOn);
    connect(Converter1->Run(), &ConverterRun::Started, this, [this](const RunRequest& request) {
        m_leftOut.clear();
        // Only streams the probe has read are told; without them the command maps
        // every video and audio stream and names no other.
        if (!request.inputStreams)
            return;
        try {
            m_leftOut = BuildStreamMapping(request).LeftOutText();
        } catch (const AppError&) {
        }
    });

    m_probe = m_streams->Probe();
    m_preview = new PreviewFrames(Converter1, MediaFile1, m_probe, this);
    connect(cmdFrames, &QPushButton::clicked, m_preview, &PreviewFrames::Present);
    connect(m_preview, &PreviewFrames::TargetSizeChanged, this, &frmVideoConvert::UpdateTargetNote);
    connect(m_probe, &MediaProbe::StreamsReady, this, &frmVideoConvert::UpdateTargetNote);
    connect(Converter1, &Converter::ClipEdited, this, &frmVideoConvert::UpdateTargetNote);
    // Fed by everything Convert's own check reads: the streams chosen, every option box
    // and the files' names.
    connect(m_streams, &JobStreams::ChoicesChanged, this, &frmVideoConvert::UpdateTargetNote);
    for (QWidget* row : {static_cast<QWidget*>(Audiocontrol1), static_cast<QWidget*>(VideoControl1)}) {
        for (QComboBox* box : row->findChildren<QComboBox*>())
            connect(box, &QComboBox::editTextChanged, this, &frmVideoConvert::UpdateTargetNote);
    }
    for (MediaFile* file : {MediaFile1, MediaFile2})
        connect(file, &MediaFile::FileNameChanged, this, &frmVideoConvert::UpdateTargetNote);
    m_twoPass = new TwoPassRun(Converter1->Run(), this);
    connect(m_twoPass, &TwoPassRun::PassStarted, this, [this](int pass) { PicFooter->Progress()->setPass(pass); });
    connect(m_twoPass, &TwoPassRun::Finished, this, &frmVideoConvert::PassesFinished);

    // The window's cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, cmdExit, &QPushButton::click);

    connect(CmdConvert, &QPushButton::clicked, this, [this] { RunOperation(Operation::Convert); });
    connect(CmdCopy, &QPushButton::clicked, this, [this] { RunOperation(Operation::CopyClip); });
    connect(CmdStopConvert, &QPushButton::clicked, this, [this] {
        // While the queue runs, Stop ends it: the running job stops and no other starts.
        if (m_queue && m_queue->Runner()->IsRunning())
            m_queue->Runner()->StopAll();
        else if (m_queue && m_queue->Machines()->IsRunning())
            m_queue->Machines()->StopAll();
        else {
            // Between its passes no child runs: the second must not start.
            m_twoPass->Stop();
            Converter1->StopConvert();
        }
        if (m_streamsPending) {
            // A probe that hangs (a pipe, a stalled network folder) must not hold the run.
            m_streamsPending.reset();
            SetStatus(QStringLiteral("Stopped before ffmpeg started, while the input's streams were read."));
        }
    });
    connect(Cmdoptions, &QPushButton::clicked, this, [this] { OptionsWindow().ShowModal(this); });
    connect(cmdManageList, &QPushButton::clicked, this, [this] { mnuClips->popup(QCursor::pos()); });
    connect(cmdQueue, &QPushButton::clicked, this, [this] { Queue()->Present(); });
    connect(CmdClear, &QPushButton::clicked, this, [this] {
        txtOutputs->Clear();
        // The next update fills the pane again with everything collected.
        m_paneFollows = false;
    });
    connect(cmdExit, &QPushButton::clicked, this, &frmVideoConvert::cmdExit_Click);
    connect(MediaFile1, &MediaFile::MediaInformation, this, [this] { RunOperation(Operation::InputInformation); });
    connect(MediaFile2, &MediaFile::MediaInformation, this, [this] { RunOperation(Operation::OutputInformation); });
    for (MediaFile* row : {MediaFile1, MediaFile2})
        connect(row, &MediaFile::FileManagerSilent, this,
                [this] { SetStatus(QStringLiteral("No file manager answered.")); });

    connect(Converter1, &Converter::StartOperation, this, &frmVideoConvert::Converter1_StartOperation);
    connect(Converter1, &Converter::Progress, this, &frmVideoConvert::Converter1_Progress);
    connect(Converter1, &Converter::Converted, this, &frmVideoConvert::Converter1_Converted);
    connect(Converter1, &Converter::Copied, this, &frmVideoConvert::Converter1_Copied);
    Converter1->Run()->FollowOutput(this, [this](QStringView text) { LogAppend(*Converter1->Run(), text); });

    connect(mnuClips->mnuSaveAs, &QAction::triggered, this, &frmVideoConvert::mnuSaveAs_Click);
    connect(mnuClips->mnuManage, &QAction::triggered, this, &frmVideoConvert::mnuManage_Click);
    connect(mnuClips->mnuReload, &QAction::triggered, this, &frmVideoConvert::mnuReload_Click);
    connect(mnuClips, &ClipMenu::mnuOpenItem_Click, this, &frmVideoConvert::mnuOpenItem_Click);
    connect(mnuClips, &ClipMenu::mnuPreset_Click, this, &frmVideoConvert::ApplyPreset);

    // The progress bar beside the status line (after the handlers above, so that it
    // sees the status they write) and "Copy command" in the log pane's menu.
    PicFooter->Follow(Converter1->Run());
    InstallCopyCommand(txtOutputs, Converter1);
    SetToolTips();
}

void frmVideoConvert::SetToolTips()
{
    const ToolTips::CommandStrip commands = ToolTips::Commands();
    CmdConvert->setToolTip(commands.convert);
    CmdCopy->setToolTip(commands.copy);
    CmdStopConvert->setToolTip(commands.stop);
    Cmdoptions->setToolTip(commands.options);
    cmdManageList->setToolTip(commands.manageList);
    cmdQueue->setToolTip(commands.queue);
    cmdStreams->setToolTip(commands.streams);
    cmdFrames->setToolTip(ToolTips::FramesButton());
    MediaFile1->SetToolTips(ToolTips::InputFile());
    MediaFile2->SetToolTips(ToolTips::OutputFile());
    VideoControl1->SetToolTips(ToolTips::Video());
    Audiocontrol1->SetToolTips(ToolTips::Audio());
    Converter1->SetToolTips(ToolTips::ClipWindow());
    const ToolTips::Footer footer = ToolTips::FooterButtons();
    CmdClear->setToolTip(footer.clear);
    cmdExit->setToolTip(footer.exit);
}

// ---------------------------------------------------------------- the twelve values

QString frmVideoConvert::FormValue(int index) const
{
    return Rows().Value(index);
}

void frmVideoConvert::SetFormValue(int index, const QString& value)
{
    Rows().SetValue(index, value);
}

FormRows frmVideoConvert::Rows() const
{
    return FormRows{MediaFile1, MediaFile2, Converter1, VideoControl1, Audiocontrol1};
}

// ---------------------------------------------------------------- load, unload, resize

void frmVideoConvert::Form_Load()
{
    // A value its property rejects (a hand-edited duration of letters) leaves that
    // control as it was; the others are still restored.
    const QStringList& keys = SettingKeys::FormValues();
    for (int i = 0; i < keys.size(); ++i) {
        const QString value = ModCommonRoutine::ReadSetting(App, Form, keys[i], FormValue(i));
        try {
            SetFormValue(i, value);
        } catch (const std::exception& e) {
            qCWarning(lcSettings).noquote() << QStringLiteral("setting %1 = \"%2\" not restored: %3")
                                                   .arg(keys[i], value, QString::fromUtf8(e.what()));
        }
    }
    Converter1->SetControls(MediaFile1, MediaFile2, Audiocontrol1, VideoControl1);
    Converter1->SetStreamSource(m_streams);
    m_streams->FollowInput(MediaFile1->FileName(), JobStreams::Probing::Later);
    m_streams->SetChoices(
        StreamChoices::FromText(ModCommonRoutine::ReadSetting(App, Form, SettingKeys::Streams, QString())));
    {
        bool ok = false;
        const double megabytes = ModCommonRoutine::ReadSetting(App, Form, SettingKeys::TargetMegabytes, QStringLiteral("0"))
                                     .trimmed()
                                     .toDouble(&ok);
        // A size beyond the box's range came from no box: unreadable, so off.
        m_preview->setTargetMegabytes(ok && megabytes > 0 && megabytes <= TargetSize::MaximumMegabytes ? megabytes : 0);
    }
    RefreshClipMenu();
    m_presets = Presets::Load(StoreLocations::ForThisProcess(AppState::AppFolder()).presetsFile);
    QStringList presetNames;
    for (const Presets::Preset& preset : m_presets)
        presetNames << preset.name;
    mnuClips->SetPresets(presetNames);
    RestoreGeometry();
}

void frmVideoConvert::RestoreGeometry()
{
    const QRect frame = frameGeometry();
    float twips[4];
    bool usable = true;
    for (int i = 0; i < 4; ++i) {
        const QString text = ModCommonRoutine::ReadSetting(App, Form, FrameKey(Frame(i)),
                                                           PixelsToTwips(FramePart(frame, Frame(i))));
        usable = ParseTwips(text, twips[i]) && usable;
    }
    // A value that is not a number, or a window that would lie off every screen, keeps
    // the default placement.
    if (!usable) {
        qCWarning(lcSettings) << "stored window geometry is not a number; default placement kept";
        return;
    }
    const QRect wanted(TwipsToPixels(twips[int(Frame::Left)]), TwipsToPixels(twips[int(Frame::Top)]),
                       TwipsToPixels(twips[int(Frame::Width)]), TwipsToPixels(twips[int(Frame::Height)]));
    if (wanted == frame)
        return;
    if (wanted.width() <= 0 || wanted.height() <= 0 || !OnSomeScreen(wanted)) {
        qCWarning(lcSettings) << "stored window geometry" << wanted << "lies off every screen; default placement kept";
        return;
    }
    const QSize extra = frame.size() - size();
    move(wanted.topLeft());
    resize(wanted.size() - extra);
    m_restoredFrame = wanted;
}

void frmVideoConvert::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame's size is known once shown; the stored size is that of the outer frame.
    if (m_restoredFrame.isValid()) {
        const QSize extra = frameGeometry().size() - size();
        if (!extra.isNull() && frameGeometry().size() != m_restoredFrame.size())
            resize(m_restoredFrame.size() - extra);
        m_restoredFrame = QRect();
    }
}

void frmVideoConvert::Form_Unload()
{
    m_unloaded = true;
    m_exitPending = true;
    // A queue that runs stops first; its running job comes back waiting next time.
    // Its file is written out before the process ends; a failure is told with the others.
    QStringList unsaved;
    if (m_queue) {
        QueueModel* queue = m_queue->Model();
        m_queue->Runner()->Shutdown();
        m_queue->Machines()->Shutdown();
        if (!queue->WriteOut())
            unsaved << queue->StorePath() + QStringLiteral(": ") + queue->LastSaveError();
        queue->ReleaseLock();
    }
    m_unsavedAtExit = unsaved;
    m_preview->Hide();
    // A run in progress ends here: its child is stopped before anything is saved.
    m_twoPass->Stop();
    Converter1->StopConvert();
    StoreFormSettings();
    // A minimized window keeps the geometry it had before.
    if (!isMinimized()) {
        const QRect frame = frameGeometry();
        for (int i = 0; i < 4; ++i)
            ModCommonRoutine::WriteSetting(App, Form, FrameKey(Frame(i)), PixelsToTwips(FramePart(frame, Frame(i))));
    }
    ExitWhenRunsEnded();
}

void frmVideoConvert::StoreFormSettings()
{
    const QStringList& keys = SettingKeys::FormValues();
    for (int i = 0; i < keys.size(); ++i) {
        try {
            ModCommonRoutine::WriteSetting(App, Form, keys[i], FormValue(i));
        } catch (const std::exception& e) {
            qCWarning(lcSettings).noquote()
                << QStringLiteral("setting %1 not saved: %2").arg(keys[i], QString::fromUtf8(e.what()));
        }
    }
    // The default rule writes nothing new, so a settings file stays as it was.
    const QString streams = m_streams->Choices().ToText();
    bool stored = false;
    AppState::ConverterSettings().GetItem(App + u'_' + Form + u'_' + SettingKeys::Streams, stored, QString());
    if (!streams.isEmpty() || stored)
        ModCommonRoutine::WriteSetting(App, Form, SettingKeys::Streams, streams);
    // Written once it was ever set, so that a settings file of someone who never used
    // it stays exactly as the described writer makes it.
    const double megabytes = m_preview->TargetMegabytes();
    const QString unset = QStringLiteral("\x01unset");
    if (megabytes > 0 || ModCommonRoutine::ReadSetting(App, Form, SettingKeys::TargetMegabytes, unset) != unset)
        ModCommonRoutine::WriteSetting(App, Form, SettingKeys::TargetMegabytes, QString::number(megabytes));
}

void frmVideoConvert::ExitWhenRunsEnded()
{
    // A stopped run still has its grace to finish its file; the window keeps answering
    // meanwhile, and the program ends once every run of it has.
    QList<ConverterRun*> runs{Converter1->Run()};
    if (m_queue)
        runs += m_queue->Runner()->Runs();
    for (ConverterRun* run : runs) {
        if (run->IsRunning()) {
            // The closed window is no end of the program: ExitApplication is.
            QGuiApplication::setQuitOnLastWindowClosed(false);
            connect(run, &ConverterRun::Finished, this, &frmVideoConvert::ExitWhenRunsEnded, Qt::SingleShotConnection);
            return;
        }
    }
    const bool closedMeanwhile = m_exitPending && isHidden();
    m_exitPending = false;
    // Does not come back unless the desktop in use only records the end.
    ModStart::ExitApplication(m_unsavedAtExit);
    if (closedMeanwhile)
        deleteLater();
}

bool frmVideoConvert::ConversionRunning() const
{
    if ((m_queue && m_queue->Runner()->IsRunning()) || m_streamsPending || m_twoPass->IsRunning())
        return true;
    if (m_queue && m_queue->Machines()->IsRunning())
        return true;
    const Operation operation = Operation(Converter1->ExecutionType());
    return Converter1->IsRunning()
        && (operation == Operation::Convert || operation == Operation::CopyClip);
}

void frmVideoConvert::cmdExit_Click()
{
    // Esc presses Exit: one stray key must not end an hour of encoding. The close box,
    // the signals and a logout go through closeEvent and never ask.
    if (ConversionRunning()
        && !Platform::Current().AskYesNo(this, QStringLiteral("A conversion is running. Stop it and exit?")))
        return;
    close();
}

void frmVideoConvert::closeEvent(QCloseEvent* event)
{
    // Closing is never refused.
    if (!m_unloaded)
        Form_Unload();
    event->accept();
    // With a stopped run still ending, the window goes once the program's end is done.
    if (!m_exitPending)
        deleteLater();
}

void frmVideoConvert::LayOutStrips()
{
    Picture1->setGeometry(0, 0, width(), Picture1->height());
    PicFooter->setGeometry(0, height() - PicFooter->height(), width(), PicFooter->height());
}

void frmVideoConvert::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutStrips();
    if (isMinimized())
        return;
    // Too small for the pane: it keeps its height and its width.
    const int top = txtOutputs->y();
    if (top + 100 > height())
        return;
    txtOutputs->resize(width(), height() - top - PicFooter->height());
}

// ---------------------------------------------------------------- commands and reports

void frmVideoConvert::RunOperation(Operation operation)
{
    if (Refused(operation))
        return;
    // Without its converter nothing can run: the status line says where it was
    // looked for and where to choose another.
    if (StatusTexts::IsConverterMissing(AppState::ConverterPath())) {
        SetStatus(StatusTexts::ConverterMissing(AppState::ConverterPath()));
        return;
    }
    // Nothing is asked while a run goes: the converter refuses the request anyway.
    bool replace = false;
    const bool writes = operation == Operation::Convert || operation == Operation::CopyClip;
    if (writes && !Converter1->IsRunning() && !OutputMayBeWritten(replace))
        return;
    // Read the input's streams first when they are not known yet: the mapping needs
    // them to keep its subtitles. The run starts from the probe's answer.
    if (writes && StartWhenStreamsRead(operation, replace))
        return;
    BeginRun(operation, replace);
}

void frmVideoConvert::BeginRun(Operation operation, bool replace)
{
    if (const QString why = StreamRefusal(Converter1->Request(Code(operation), replace)); !why.isEmpty()) {
        SetStatus(QStringLiteral("%1 refused: %2.")
                      .arg(operation == Operation::Convert ? QStringLiteral("Convert") : QStringLiteral("Copy"), why));
        m_statusHeldUntilMs = Platform::Current().SteadyMs() + RefusalHoldMs;
        return;
    }
    // Returns at once; the run's events come from the event loop.
    if (operation == Operation::Convert && m_preview->TargetMegabytes() > 0)
        ConvertToTargetSize(replace);
    else
        Converter1->Start(Code(operation), replace);
}

bool frmVideoConvert::StartWhenStreamsRead(Operation operation, bool replace)
{
    // A probe takes a fraction of a second; asked here and answered from the event
    // loop, so that nothing waits on the click's stack.
    const QString input = MediaFile1->FileName();
    m_streams->FollowInput(input);
    if (m_streams->Probe()->CachedStreams(input) || !ModCommonRoutine::FileExists(input))
        return false;
    m_streamsPending = PendingRun{operation, replace, input};
    m_streams->Probe()->Request(ProbeRequest::StreamsOf(input));
    return true;
}

void frmVideoConvert::StreamsRead(const QString& path)
{
    if (!m_streamsPending || m_streamsPending->input != path)
        return;
    const PendingRun pending = *m_streamsPending;
    m_streamsPending.reset();
    if (!m_unloaded)
        BeginRun(pending.operation, pending.replace);
}

void frmVideoConvert::ConvertToTargetSize(bool bReplace)
{
    const double megabytes = m_preview->TargetMegabytes();
    const RunRequest base = Converter1->Request(Code(Operation::Convert), bReplace);
    QStringList words;
    try {
        words = BuildCommandWords(base);
    } catch (const AppError&) {
        // The request itself is wrong: the plain run tells why, as Convert always does.
        Converter1->Start(Code(Operation::Convert), bReplace);
        return;
    }
    // The input's streams were read before this run was let start.
    const TargetSize::Plan plan = TargetPlan(megabytes, base);
    const QString refused = m_twoPass->Start(base, plan, megabytes);
    if (!refused.isEmpty())
        SetStatus(QStringLiteral("Convert refused: ") + refused);
}

TargetSize::Plan frmVideoConvert::TargetPlan(double megabytes, const RunRequest& base) const
{
    return TwoPassRun::Check(base, megabytes, Audiocontrol1->Quality(), Audiocontrol1->Format());
}

void frmVideoConvert::UpdateTargetNote()
{
    const double megabytes = m_preview->TargetMegabytes();
    const RunRequest base = Converter1->Request(Code(Operation::Convert));
    QStringList words;
    try {
        if (megabytes > 0 && base.inputStreams)
            words = BuildCommandWords(base);
    } catch (const AppError&) {
    }
    if (words.isEmpty()) {
        m_preview->setTargetNote(QString());
        return;
    }
    const TargetSize::Plan plan = TargetPlan(megabytes, base);
    m_preview->setTargetNote(
        plan.feasible ? QStringLiteral("video at %1 kbit/s, two passes").arg(plan.videoBitsPerSecond / 1000)
                      : plan.reason);
}

QString frmVideoConvert::PassPrefix() const
{
    return m_twoPass->Pass() > 0 ? TargetSize::PassStatus(m_twoPass->Pass()) + QStringLiteral(": ") : QString();
}

bool frmVideoConvert::OutputMayBeWritten(bool& bReplace)
{
    // Asked here, not in the converter, so that a list of runs can ask once for all.
    const QString input = MediaFile1->FileName();
    const QString output = MediaFile2->FileName();
    if (SameFile::IsSameFile(input, output)) {
        Platform::Current().ShowMessage(this,
                                        QStringLiteral("The output file %1 is the input file %2: writing it would "
                                                       "destroy it. Nothing was started.")
                                            .arg(output, input),
                                        Platform::MessageIcon::Error);
        return false;
    }
    bReplace = ModCommonRoutine::FileExists(output);
    return !bReplace
        || Platform::Current().AskYesNo(this,
                                        QStringLiteral("The output file %1 exists. Replace it?").arg(output));
}

qint64 frmVideoConvert::SecondsSinceStart() const
{
    return StatusTexts::ElapsedSeconds(m_operationStartTime, Platform::Current().TimeOfDay());
}

void frmVideoConvert::SetStatus(const QString& text)
{
    m_progressCode = -1;
    if (LblStatus->text() == text)
        return;
    LblStatus->setText(text);
}

void frmVideoConvert::LogAppend(const ConverterRun& run, QStringView newOutput)
{
    if (m_paneFollows && m_paneRun == &run) {
        txtOutputs->Append(newOutput);
        return;
    }
    // Cleared, showing some other text, or another converter's (this window's after
    // the queue's, say): the pane starts over from the collection.
    txtOutputs->ShowTail(run.CollectedOutput());
    m_paneFollows = true;
    m_paneRun = &run;
}

void frmVideoConvert::LogReport(const ConverterRun& run, const QString& sOutput)
{
    // A finished run's text is the collection with the separator after it: the pane
    // shows the separator until the next output takes it away.
    const QString& collected = run.CollectedOutput();
    if (sOutput.size() >= collected.size() && QStringView(sOutput).first(collected.size()) == collected) {
        if (!m_paneFollows || m_paneRun != &run)
            txtOutputs->ShowTail(collected);
        txtOutputs->SetTrailer(QStringView(sOutput).sliced(collected.size()));
        m_paneFollows = true;
        m_paneRun = &run;
        return;
    }
    txtOutputs->ShowTail(sOutput);
    m_paneFollows = false;
}

void frmVideoConvert::Converter1_StartOperation(qint16 Exetype)
{
    const QString starting = StatusTexts::Starting(Operation(Exetype));
    if (!starting.isNull())
        SetStatus(PassPrefix() + starting);
    // The count of two passes goes on over the second.
    if (m_twoPass->Pass() < 2)
        m_operationStartTime = Platform::Current().TimeOfDay();
    m_progressCode = -1;
    // A refusal of the run before is not held over this one.
    m_statusHeldUntilMs = -1;
}

void frmVideoConvert::Converter1_Progress(const QString&)
{
    // The log pane takes the new output from the run itself.
    const Operation operation = Operation(Converter1->ExecutionType());
    if (operation != Operation::Convert && operation != Operation::CopyClip)
        return;
    if (ProgressStatusHeld())
        return;
    // Progress comes for every 256 bytes; the platform's time of day is cheap enough
    // for that, and the label is only touched when the count changes.
    const qint64 seconds = SecondsSinceStart();
    const qint16 code = Code(operation);
    if (code != m_progressCode || seconds != m_progressSeconds) {
        SetStatus(PassPrefix() + StatusTexts::InProgress(operation, seconds));
        m_progressCode = code;
        m_progressSeconds = seconds;
    }
}

void frmVideoConvert::Converter1_Converted(const QString& sOutput)
{
    ReportCompletion(StatusTexts::Completion::Conversion, sOutput);
}

void frmVideoConvert::Converter1_Copied(const QString& sOutput)
{
    ReportCompletion(StatusTexts::Completion::Copy, sOutput);
}

void frmVideoConvert::ReportCompletion(StatusTexts::Completion completion, const QString& sOutput)
{
    // What the output goes without is told after the run's output and in the status.
    // Told with a written output only: a run that failed left nothing to go without.
    const RunResult& result = Converter1->LastResult();
    if (!result.Succeeded())
        m_leftOut.clear();
    const QString& collected = Converter1->CollectedOutput();
    if (!m_leftOut.isEmpty() && sOutput.startsWith(collected))
        LogReport(*Converter1->Run(), collected + m_leftOut + QStringLiteral("\r\n") + sOutput.mid(collected.size()));
    else
        LogReport(*Converter1->Run(), sOutput);
    txtOutputs->Flush();
    // Judged where the run ended; told here. Two passes are told at their end as one.
    if (m_twoPass->Pass() > 0)
        return;
    QString text = StatusTexts::Ended(result, completion);
    if (!m_leftOut.isEmpty() && !text.isEmpty())
        text += QStringLiteral("\r\n") + m_leftOut;
    SetStatus(text);
    RecheckFileRows();
    // Never the player on what a failed or stopped run left, or on an older file,
    // nor on an output that fell short.
    if (result.Succeeded() && !result.Short())
        AutoPlay();
}

void frmVideoConvert::PassesFinished(const RunResult& result)
{
    PicFooter->Progress()->setPass(0);
    QString text = StatusTexts::Ended(result, StatusTexts::Completion::Conversion);
    if (result.Succeeded())
        text += u' ' + m_twoPass->Note();
    else if (Converter1->LastResult().verdict != RunResult::Verdict::Done || result.verdict != RunResult::Verdict::Stopped)
        text.prepend(TargetSize::PassStatus(m_twoPass->LastPass()) + QStringLiteral(": "));
    if (!result.Succeeded())
        m_leftOut.clear();
    if (!m_leftOut.isEmpty() && !text.isEmpty())
        text += QStringLiteral("\r\n") + m_leftOut;
    SetStatus(text);
    RecheckFileRows();
    if (result.Succeeded() && !result.Short())
        AutoPlay();
}

void frmVideoConvert::RecheckFileRows()
{
    // A run creates or replaces its output: Preview and Media Info follow at once.
    MediaFile1->CheckFile();
    MediaFile2->CheckFile();
}

void frmVideoConvert::AutoPlay()
{
    const QString& player = AppState::PlayerPath();
    if (player.isEmpty() || !AppState::AutoPlayEnabled())
        return;
    Platform::Current().StartDetached(player + u' ' + Platform::QuoteArgument(MediaFile2->FileName()));
}

// ---------------------------------------------------------------- the queue

QueueWindow* frmVideoConvert::Queue()
{
    if (!m_queue)
        CreateQueue();
    return m_queue;
}

QString frmVideoConvert::QueueStorePath()
{
    // Beside the clip list.
    const QString clips = AppState::ClipList().FileName();
    if (!clips.isEmpty())
        return QFileInfo(clips).absolutePath() + u'/' + QueueStore::FileName;
    if (!AppState::AppFolder().isEmpty())
        return AppState::AppFolder() + QueueStore::FileName;
    return QString();
}

void frmVideoConvert::CreateQueue()
{
    // Its own top-level window, which the main window owns.
    m_queue = new QueueWindow(QueueStorePath());
    m_queue->currentValues = [this] { return Rows().Values(); };
    m_queue->currentStreams = [this] { return m_streams->Choices(); };
    m_queue->currentTarget = [this] { return m_preview->TargetMegabytes(); };
    m_queue->inputStreams = [this](const QString& input) { return m_streams->Probe()->CachedStreams(input); };
    m_queue->SetAnchor(this);
    QueueRunner* runner = m_queue->Runner();
    runner->otherRunActive = [this] { return Converter1->IsRunning() || m_streamsPending || m_twoPass->IsRunning(); };
    runner->SetProbe(m_streams->Probe());
    m_queue->SetProbe(m_streams->Probe());
    // Read ahead, so that a job's mapping knows its input's streams when it runs.
    auto probeJobs = [this](int first, int last) {
        const QList<QueueJob>& jobs = m_queue->Model()->List().Jobs();
        for (int row = std::max(0, first); row <= last && row < jobs.size(); ++row) {
            if (jobs[row].state == QueueJob::State::Waiting && ModCommonRoutine::FileExists(jobs[row].Input()))
                m_streams->Probe()->Request(ProbeRequest::StreamsOf(jobs[row].Input()));
        }
    };
    connect(m_queue->Model(), &QAbstractItemModel::rowsInserted, this,
            [probeJobs](const QModelIndex&, int first, int last) { probeJobs(first, last); });
    probeJobs(0, int(m_queue->Model()->List().Jobs().size()) - 1);
    connect(runner, &QueueRunner::JobStarted, this, [this, runner](int ordinal, int total) {
        // The status line speaks of the followed job, not of each one that starts.
        if (runner->FollowedOrdinal() != ordinal)
            return;
        m_queueJob = QStringLiteral("Queue job %1 of %2: ").arg(ordinal).arg(total);
        m_queueSeconds = -1;
        m_statusHeldUntilMs = -1;
        m_operationStartTime = Platform::Current().TimeOfDay();
        SetStatus(m_queueJob + StatusTexts::Starting(Operation::Convert));
    });
    connect(runner, &QueueRunner::JobEnded, this, [this](int row, bool followed) {
        const JobList& list = m_queue->Model()->List();
        if (followed && row >= 0 && row < list.Count())
            SetStatus(m_queueJob + list.At(row).StateSummary());
        // A job may have written the file the output box names.
        RecheckFileRows();
    });
    connect(runner, &QueueRunner::PausedChanged, this, [this, runner](bool paused) {
        if (!runner->IsRunning() || runner->CurrentRow() < 0)
            return;
        m_queueSeconds = -1;
        if (paused)
            SetStatus(m_queueJob + QStringLiteral("paused"));
        else
            QueueJobProgress();
    });
    connect(runner, &QueueRunner::Finished, this, [this, runner](int done, int failed, int stopped) {
        QString text = QStringLiteral("Queue finished: %1 done%2, %3 failed")
                           .arg(done).arg(QueueRunner::ShortPart(runner->ShortDone())).arg(failed);
        if (stopped > 0)
            text += QStringLiteral(", %1 stopped").arg(stopped);
        SetStatus(text);
    });
    // The log, the footer and the status line follow one of the queue's runs, the
    // followed job's, as this window's.
    for (ConverterRun* run : runner->Runs()) {
        run->FollowOutput(this, [this, runner, run](QStringView text) {
            if (runner->Run() != run)
                return;
            QueueJobProgress();
            LogAppend(*run, text);
        });
        connect(run, &ConverterRun::Finished, this, [this, run](const RunResult& result) {
            // As Converter1's Converted: the collection and the separator, for every run
            // that was not refused and that the pane shows.
            if (result.verdict == RunResult::Verdict::Refused || m_paneRun != run)
                return;
            LogReport(*run, run->CollectedOutput() + ConverterRun::Separator());
            txtOutputs->Flush();
        });
    }
    connect(runner, &QueueRunner::FollowedChanged, this, [this, runner](ConverterRun* run) {
        PicFooter->Track(run);
        if (const int ordinal = runner->FollowedOrdinal(); ordinal > 0 && run && run->IsRunning()) {
            m_queueJob = QStringLiteral("Queue job %1 of %2: ").arg(ordinal).arg(runner->Total());
            m_queueSeconds = -1;
        }
        if (run && run->IsRunning())
            LogAppend(*run, QStringView());
    });
    PicFooter->Track(runner->Run());
}

void frmVideoConvert::QueueFiles(const QStringList& paths)
{
    Queue()->AddFiles(paths);
    m_filesQueued = true;
}

void frmVideoConvert::PresentWaitingQueue()
{
    if (m_unloaded || !isVisible())
        return;
    // Without a queue file there is nothing waiting, and the queue is made when first used.
    if (!m_queue && !m_filesQueued && !ModCommonRoutine::FileExists(QueueStorePath()))
        return;
    const QList<QueueJob>& jobs = Queue()->Model()->List().Jobs();
    const bool waiting = std::any_of(jobs.begin(), jobs.end(),
                                     [](const QueueJob& job) { return job.Runnable(); });
    if (waiting || m_filesQueued)
        m_queue->Present();
    m_filesQueued = false;
}

bool frmVideoConvert::Refused(Operation operation)
{
    QString why;
    if (m_queue && (m_queue->Runner()->IsRunning() || m_queue->Machines()->IsRunning()))
        why = QStringLiteral("the queue is running");
    else if (Converter1->IsRunning() || m_streamsPending || m_twoPass->IsRunning())
        why = QStringLiteral("a conversion is running");
    else
        return false;
    const QString what = operation == Operation::Convert    ? QStringLiteral("Convert")
                         : operation == Operation::CopyClip ? QStringLiteral("Copy")
                                                            : QStringLiteral("Media Info");
    // Said in the status line rather than silently dropped, and left there long enough
    // to be read before the run's count takes the line back; the run goes on.
    SetStatus(QStringLiteral("%1 refused: %2.").arg(what, why));
    m_statusHeldUntilMs = Platform::Current().SteadyMs() + RefusalHoldMs;
    m_queueSeconds = -1;
    return true;
}

bool frmVideoConvert::ProgressStatusHeld()
{
    if (m_statusHeldUntilMs < 0)
        return false;
    if (Platform::Current().SteadyMs() < m_statusHeldUntilMs)
        return true;
    m_statusHeldUntilMs = -1;
    return false;
}

void frmVideoConvert::QueueJobProgress()
{
    if (ProgressStatusHeld())
        return;
    // The time the queue was paused is no time the job worked.
    const qint64 seconds = std::max<qint64>(0, SecondsSinceStart() - m_queue->Runner()->Run()->PausedMs() / 1000);
    if (seconds == m_queueSeconds)
        return;
    m_queueSeconds = seconds;
    SetStatus(m_queueJob + StatusTexts::InProgress(Operation::Convert, seconds));
}

// ---------------------------------------------------------------- the clip list

void frmVideoConvert::RefreshClipMenu()
{
    mnuClips->Refresh(AppState::ClipList().Keys());
}

QString frmVideoConvert::BuildClipValue() const
{
    QStringList fields;
    for (int i = 0; i < SettingKeys::FormValues().size(); ++i)
        fields.append(FormValue(i));
    // The stream choices in a field after the twelve, which older readers ignore.
    const QString streams = m_streams->Choices().ToText();
    if (!streams.isEmpty())
        fields.append(streams);
    return fields.join(u'|');
}

void frmVideoConvert::mnuOpenItem_Click(qint16 Index)
{
    // 0 is the placeholder.
    if (Index <= 0)
        return;
    NameValueCollection& clips = AppState::ClipList();
    const int n = clips.Count();
    const int entry = n - Index + 1;
    if (entry < 1)
        return;
    const QStringList fields = clips.Item(entry).split(u'|');
    // Start before duration; fields past the twelfth are ignored, missing ones
    // leave their controls, and one its property rejects leaves that control alone.
    const int count = std::min<int>(int(fields.size()), int(SettingKeys::FormValues().size()));
    for (int i = 0; i < count; ++i) {
        try {
            SetFormValue(i, fields[i]);
        } catch (const std::exception& e) {
            qCWarning(lcSettings).noquote() << QStringLiteral("clip \"%1\": %2 = \"%3\" not applied: %4")
                                                   .arg(clips.Keys().value(entry - 1), SettingKeys::FormValues()[i],
                                                        fields[i], QString::fromUtf8(e.what()));
        }
    }
    // A clip without them (one of the last version) means the default rule.
    m_streams->SetChoices(StreamChoices::FromText(fields.value(SettingKeys::FormValues().size())));
}

void frmVideoConvert::ApplyPreset(int Index)
{
    if (Index < 0 || Index >= m_presets.size())
        return;
    const QStringList values = Rows().Values();
    const QStringList applied = Presets::Apply(values, m_presets[Index]);
    for (int i = 0; i < FormRows::Count; ++i) {
        if (applied[i] == values[i])
            continue;
        try {
            SetFormValue(i, applied[i]);
        } catch (const std::exception&) {
        }
    }
    m_outputProposal.Changed(values[ClipFields::Output], MediaFile2->FileName());
    m_presetOn = Index;
    m_presetValues = Rows().Values().mid(ClipFields::VideoQuality);
    UpdatePresetOn();
    if (!ConversionRunning())
        SetStatus(QStringLiteral("Preset “%1” fills the option boxes.").arg(m_presets[Index].name));
    ProposeOutput();
}

void frmVideoConvert::ProposeOutput()
{
    const QString input = MediaFile1->FileName();
    if (!ModCommonRoutine::FileExists(input))
        return;
    const QString extension = m_presetOn >= 0 ? m_presets[m_presetOn].extension : QString();
    const OutputNames::Taken taken = m_queue ? OutputNames::Taken(m_queue->Model()->List().Outputs()) : OutputNames::Taken();
    const QString name = m_outputProposal.For(input, MediaFile2->FileName(), extension, taken,
                                              [](const QString& path) { return ModCommonRoutine::FileExists(path); });
    if (!name.isEmpty())
        MediaFile2->setFileName(name);
}

void frmVideoConvert::UpdatePresetOn()
{
    if (m_presetOn >= 0 && Rows().Values().mid(ClipFields::VideoQuality) != m_presetValues)
        m_presetOn = -1;
    const QString on = m_presetOn >= 0 ? QStringLiteral("Preset: %1\n").arg(m_presets[m_presetOn].name) : QString();
    VideoControl::Tips video = ToolTips::Video();
    for (QString* tip : {&video.quality, &video.frameRate, &video.aspectRatio, &video.format})
        tip->prepend(on);
    Audiocontrol::Tips audio = ToolTips::Audio();
    for (QString* tip : {&audio.quality, &audio.hz, &audio.channels, &audio.format})
        tip->prepend(on);
    VideoControl1->SetToolTips(video);
    Audiocontrol1->SetToolTips(audio);
    const QList<QAction*> actions = mnuClips->mnuPresets->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (!actions[i]->objectName().startsWith(QStringLiteral("mnuPreset_")))
            continue;
        actions[i]->setCheckable(true);
        actions[i]->setChecked(actions[i]->objectName() == QStringLiteral("mnuPreset_%1").arg(m_presetOn));
    }
}

void frmVideoConvert::mnuSaveAs_Click()
{
    const QDate today = Platform::Current().Today();
    const QString proposal = QStringLiteral("%1_%2_%3:: %4")
                                 .arg(today.year())
                                 .arg(today.month())
                                 .arg(today.day())
                                 .arg(ModCommonRoutine::GetNamePart(MediaFile1->FileName(), u'/'));
    const QString name = Platform::Current().InputBox(this, QStringLiteral("Give name to store your configuration"),
                                                      QStringLiteral("Clip Name"), proposal);
    if (name.isEmpty())
        return;
    // A name the list file could not bring back as typed is refused rather than altered.
    const QString problem = ClipNames::Problem(name);
    if (!problem.isEmpty()) {
        Platform::Current().ShowMessage(this, problem, Platform::MessageIcon::None);
        return;
    }
    // "|" separates the values of a clip: a value holding one would come back split,
    // shifting every later value into the wrong box (an output path among them).
    QStringList split;
    for (int i = 0; i < SettingKeys::FormValues().size(); ++i) {
        if (FormValue(i).contains(u'|'))
            split << SettingKeys::FormValues()[i];
    }
    if (!split.isEmpty()) {
        Platform::Current().ShowMessage(this,
                                        QStringLiteral("The clip \"%1\" cannot be kept in the clip list: %2 holds "
                                                       "\"|\", which separates the values of a clip.\nNothing was "
                                                       "saved.")
                                            .arg(name, split.join(QStringLiteral(", "))),
                                        Platform::MessageIcon::None);
        return;
    }
    // A clip of that name, in any letter case, here or saved by another instance or by
    // hand, is replaced only when the user says so.
    NameValueCollection& clips = AppState::ClipList();
    NameValueCollection onDisk;
    onDisk.setFileName(clips.FileName());
    onDisk.LoadContents();
    QString stored;
    for (const QString& key : clips.Keys() + onDisk.Keys()) {
        if (key.toCaseFolded() == name.toCaseFolded()) {
            stored = key;
            break;
        }
    }
    if (!stored.isEmpty()
        && !Platform::Current().AskYesNo(this, QStringLiteral("A clip named \"%1\" exists. Replace it?").arg(stored)))
        return;
    clips.setItem(name, BuildClipValue());
    // Written at once, merged into the file as it is now. A write that fails is told
    // now; the clip stays for the shutdown, which tries again and tells when it cannot.
    const bool written = clips.MergeIntoFile();
    RefreshClipMenu();
    if (!written)
        Platform::Current().ShowMessage(
            this,
            QStringLiteral("The clip \"%1\" could not be saved.\n%2: %3\nIt stays in the menu until Trelvano "
                           "ends or the list is reloaded; Trelvano tries to save it again when it ends.")
                .arg(name, clips.FileName(), clips.LastSaveError()),
            Platform::MessageIcon::Error);
}

void frmVideoConvert::mnuManage_Click()
{
    Platform::Current().OpenInTextEditor(this, AppState::ClipList().FileName());
}

void frmVideoConvert::mnuReload_Click()
{
    AppState::ClipList().LoadContents();
    RefreshClipMenu();
}

QString frmVideoConvert::StatusText() const
{
    return LblStatus->text();
}
