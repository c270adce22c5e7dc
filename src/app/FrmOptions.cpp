/*
 * Keeps the converter and player paths and two check box states, and lets the user edit them in a
 * modal dialog. At start the options are loaded and published without a dialog; OptionsWindow
 * builds it on demand from those values, or from a fresh load. Closing the dialog reads the
 * controls back, saves and publishes them. m_loaded pairs each load with one save, and
 * UnloadOptionsWindow does the saving for options that are still loaded at the end.
 */
#include "FrmOptions.h"

#include <QCheckBox>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <optional>

#include "AppState.h"
#include "CommonDialog.h"
#include "ModCommonRoutine.h"
#include "OptionSettings.h"
#include "ToolTips.h"
#include "Ui.h"

namespace {

QPointer<FrmOptions>& Instance()
{
    // ShowModal can give the dialog a parent that deletes it; the QPointer then turns null and
    // OptionsWindow builds another.
    static QPointer<FrmOptions> instance;
    return instance;
}

// Loaded at start while the window is not built: the first paint of the main window
// does not wait for a window that most sessions never show.
std::optional<OptionSettings>& LoadedWithoutWindow()
{
    // Holds a value only until a dialog takes the options over or UnloadOptionsWindow stores them,
    // so they have one holder at a time.
    static std::optional<OptionSettings> loaded;
    return loaded;
}

bool ConverterUsable()
{
    // Looks at the published path, not at the text box, so options must be published before this
    // is asked.
    const QString& path = AppState::ConverterPath();
    return !path.isEmpty() && ModCommonRoutine::FileExists(path);
}

int StateOf(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked: return OptionSettings::Checked;
    case Qt::PartiallyChecked: return OptionSettings::Grey;
    default: return OptionSettings::Clear;
    }
}

void ShowState(QCheckBox* box, int state)
{
    // Only a box loaded as grey can be clicked back to grey; a clear or checked one just toggles
    // between those two.
    box->setTristate(state == OptionSettings::Grey);
    box->setCheckState(state == OptionSettings::Clear     ? Qt::Unchecked
                       : state == OptionSettings::Checked ? Qt::Checked
                                                          : Qt::PartiallyChecked);
}

} // namespace

FrmOptions::FrmOptions(QWidget* parent)
    : QDialog(parent)
{
    // The controls must exist first, because Form_Load writes the options into them.
    CreateControls();
    Form_Load();
}

FrmOptions::FrmOptions(const OptionSettings& loaded, QWidget* parent)
    : QDialog(parent)
{
    CreateControls();
    // No Publish here, unlike Form_Load: CheckOptionsAtStart has already published these options.
    // Setting m_loaded makes closing the dialog save them.
    ShowOptions(loaded);
    m_loaded = true;
}

void FrmOptions::CreateControls()
{
    setObjectName(QStringLiteral("FrmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(Ui::SansFont(8.25));
    // A sentence on top says what the window asks and why; the rest sits below it.
    constexpr int Top = 555;
    // Top shifts each row below the sentence: the label ends at 30 + 495 = 525 and the first row
    // starts at 555 + 30 = 585.
    setFixedSize(Ui::Px(6990), Ui::Px(1515 + Top));

    LblAsk = Ui::Make<QLabel>(this, "LblAsk", 30, 30, 6930, Top - 60);
    LblAsk->setWordWrap(true);
    LblAsk->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CmdConvert = Ui::Make<QPushButton>(this, "CmdConvert", 30, Top + 30, 1470, 375, QStringLiteral("Choose &FFMPEG"));
    TxtConverter = Ui::Make<QLineEdit>(this, "TxtConverter", 1605, Top + 30, 5325, 360);
    CmdPlayer = Ui::Make<QPushButton>(this, "CmdPlayer", 30, Top + 480, 1440, 375, QStringLiteral("Choose &Player"));
    TxtPlayer = Ui::Make<QLineEdit>(this, "TxtPlayer", 1605, Top + 480, 5325, 360);
    ChkAutoPlay = Ui::Make<QCheckBox>(this, "ChkAutoPlay", 1605, Top + 900, 2475, 255,
                                      QStringLiteral("Auto play converted media"));
    chkAutoSave = Ui::Make<QCheckBox>(this, "chkAutoSave", 1590, Top + 1200, 2475, 255,
                                      QStringLiteral("Auto save options  in clip list"));
    cmdContinue = Ui::Make<QPushButton>(this, "cmdContinue", 5730, Top + 1200, 1215, 285, QStringLiteral("&Continue"));

    // Enter, in a path box too, presses Continue; the choose buttons only take a click
    // or their own keys.
    for (QPushButton* button : {CmdConvert, CmdPlayer, cmdContinue})
        button->setAutoDefault(false);
    cmdContinue->setDefault(true);

    const ToolTips::Options tips = ToolTips::OptionsWindow();
    CmdConvert->setToolTip(tips.chooseConverter);
    TxtConverter->setToolTip(tips.converter);
    CmdPlayer->setToolTip(tips.choosePlayer);
    TxtPlayer->setToolTip(tips.player);
    ChkAutoPlay->setToolTip(tips.autoPlay);
    chkAutoSave->setToolTip(tips.autoSave);
    cmdContinue->setToolTip(tips.continueButton);

    connect(CmdConvert, &QPushButton::clicked, this, &FrmOptions::CmdConvert_Click);
    connect(CmdPlayer, &QPushButton::clicked, this, &FrmOptions::CmdPlayer_Click);
    connect(cmdContinue, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // Typing, choosing a file and ShowOptions all change the text, so the sentence follows without
    // further calls.
    connect(TxtConverter, &QLineEdit::textChanged, this, &FrmOptions::UpdateAsk);
    // Needed once by hand: setting an empty path in the still empty box emits no textChanged, and
    // the label would stay blank.
    UpdateAsk();
}

QString FrmOptions::AskText(const QString& converter)
{
    // A path of blanks alone counts as no path, so the message does not quote an invisible name.
    if (converter.trimmed().isEmpty())
        return QStringLiteral("ffmpeg was found neither on PATH nor in /usr/bin or /usr/local/bin: Trelvano needs it "
                              "to convert, so choose it (or install ffmpeg) and press Continue.");
    if (!ModCommonRoutine::FileExists(converter))
        return QStringLiteral("ffmpeg was not found at %1: Trelvano needs it to convert, so choose it and press "
                              "Continue.")
            .arg(converter);
    return QStringLiteral("Trelvano converts with ffmpeg and plays with ffplay (the ffprobe beside ffmpeg reads the "
                          "streams): check the programs it is to run and press Continue.");
}

void FrmOptions::UpdateAsk()
{
    LblAsk->setText(AskText(TxtConverter->text()));
}

OptionSettings FrmOptions::Shown() const
{
    OptionSettings options;
    options.converterExecutable = TxtConverter->text();
    options.playerExecutable = TxtPlayer->text();
    options.autoPlay = StateOf(ChkAutoPlay);
    options.autoSave = StateOf(chkAutoSave);
    return options;
}

void FrmOptions::ShowOptions(const OptionSettings& options)
{
    TxtConverter->setText(options.converterExecutable);
    TxtPlayer->setText(options.playerExecutable);
    ShowState(ChkAutoPlay, options.autoPlay);
    ShowState(chkAutoSave, options.autoSave);
}

void FrmOptions::Form_Load()
{
    ShowOptions(OptionSettings::Load());
    // Published from the controls, so the rest of the program gets what the window shows, and
    // CheckOptions can ask ConverterUsable next.
    Shown().Publish();
    m_loaded = true;
}

void FrmOptions::Form_Unload()
{
    const OptionSettings options = Shown();
    options.Save();
    options.Publish();
    // A second close then saves nothing, and the next ShowModal loads the stored options again.
    m_loaded = false;
}

// Opens the window only when the published converter path is empty or names no existing file;
// otherwise it returns silently.
void FrmOptions::CheckOptions()
{
    if (!m_loaded)
        Form_Load();
    if (ConverterUsable())
        return;
    AppState::ConverterPath() = OptionSettings::ProposedProgram(QStringLiteral("ffmpeg"));
    // The box needs the proposal as well, since closing publishes what the boxes hold and would
    // put the old path back.
    TxtConverter->setText(AppState::ConverterPath());
    ShowModal();
}

void FrmOptions::ShowModal()
{
    ShowModal(parentWidget());
}

void FrmOptions::ShowModal(QWidget* owner)
{
    // A caller may pass any widget inside a window; the dialog belongs to the top-level one.
    if (owner)
        owner = owner->window();
    // The flags are passed on because setParent with a parent alone drops the window type, and the
    // dialog would be embedded in its owner.
    if (owner && parentWidget() != owner)
        setParent(owner, windowFlags()); // stays above its owner
    if (!m_loaded)
        Form_Load();
    CentreOn(owner);
    exec();
}

void FrmOptions::CentreOn(QWidget* owner)
{
    QRect area;
    if (owner && owner->isVisible()) {
        area = owner->frameGeometry();
    } else {
        // A hidden or missing owner gives no frame to centre on, so the screen's free area is
        // used; with no screen the dialog stays where it is.
        QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
    // With an owner of 800x600 in a frame of 810x640, an unshown dialog is counted 10 wider and 40
    // higher than its own size.
    QRect frame = frameGeometry();
    // Before the first show the frame is not known yet: the owner's frame is the best guess.
    if (frame.size() == size() && owner && owner->isVisible())
        frame.setSize(size() + (owner->frameGeometry().size() - owner->size()));
    move(CommonDialog::CenterOnOwner(area, frame));
}

void FrmOptions::done(int result)
{
    // Whatever closes the window (Continue, the close box, Esc), the options are kept.
    if (m_loaded)
        Form_Unload();
    // Comes after the saving, so the options are already published when exec returns to the caller
    // of ShowModal.
    QDialog::done(result);
}

void FrmOptions::CmdConvert_Click()
{
    // Without a chosen file the box keeps its text. A chosen one is only shown for now; it is
    // saved when the window closes.
    if (const std::optional<QString> path = CommonDialog::ChooseFile(this, QString()))
        TxtConverter->setText(*path);
}

void FrmOptions::CmdPlayer_Click()
{
    if (const std::optional<QString> path = CommonDialog::ChooseFile(this, QString()))
        TxtPlayer->setText(*path);
}

FrmOptions& OptionsWindow()
{
    QPointer<FrmOptions>& instance = Instance();
    if (!instance) {
        std::optional<OptionSettings>& loaded = LoadedWithoutWindow();
        if (loaded) {
            instance = new FrmOptions(*loaded);
            // If these stayed and the dialog were deleted with its owner, UnloadOptionsWindow
            // would later save them over the user's changes.
            loaded.reset();
        } else {
            instance = new FrmOptions();
        }
    }
    return *instance;
}

void CheckOptionsAtStart()
{
    if (Instance()) {
        Instance()->CheckOptions();
        return;
    }
    const OptionSettings options = OptionSettings::Load();
    options.Publish();
    // Stored before the check below, because OptionsWindow builds the dialog from this value
    // instead of loading again.
    LoadedWithoutWindow() = options;
    if (!ConverterUsable())
        OptionsWindow().CheckOptions();
}

bool OptionsWindowLoaded()
{
    // The options count as loaded even if no dialog was ever built; once one exists, its own
    // m_loaded decides.
    return Instance() ? Instance()->IsLoaded() : LoadedWithoutWindow().has_value();
}

void UnloadOptionsWindow()
{
    QPointer<FrmOptions>& instance = Instance();
    if (!instance) {
        // Loaded, never shown: its unload handling stores and publishes what it loaded.
        std::optional<OptionSettings>& loaded = LoadedWithoutWindow();
        if (loaded) {
            // The same save and publish as Form_Unload, done on a copy because reset destroys the
            // held value.
            const OptionSettings options = *loaded;
            loaded.reset();
            options.Save();
            options.Publish();
        }
        return;
    }
    FrmOptions* window = instance;
    // Cleared before the closing steps, so a later OptionsWindow call builds a new dialog rather
    // than returning one about to be deleted.
    instance = nullptr;
    if (window->isVisible()) {
        // Shown modally: closing ends its event loop, which still refers to it.
        window->done(QDialog::Rejected);
        // ShowModal's exec is still on the stack and uses the dialog, so deletion waits for the
        // event loop.
        window->deleteLater();
        return;
    }
    // True for a dialog that was built but not shown, as when CheckOptions found the converter.
    // After an ordinary close done has already saved, and this is skipped.
    if (window->IsLoaded())
        window->Form_Unload();
    delete window;
}
