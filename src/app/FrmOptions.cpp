#include "FrmOptions.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include "AppState.h"
#include "CommonDialog.h"
#include "ModCommonRoutine.h"
#include "Ui.h"

namespace {

const QString App = QStringLiteral("Converter");
const QString Section = QStringLiteral("Options");

QPointer<FrmOptions>& Instance()
{
    static QPointer<FrmOptions> instance;
    return instance;
}

// The stored form of a check box: 0 clear, 1 checked, 2 grey.
int StateNumber(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

} // namespace

FrmOptions::FrmOptions(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setFont(Ui::SansFont(8.25));
    setFixedSize(Ui::Px(6990), Ui::Px(1515));

    CmdConvert = Ui::Make<QPushButton>(this, "CmdConvert", 30, 30, 1470, 375, QStringLiteral("&Choose FFMPEG"));
    TxtConverter = Ui::Make<QLineEdit>(this, "TxtConverter", 1605, 30, 5325, 360);
    CmdPlayer = Ui::Make<QPushButton>(this, "CmdPlayer", 30, 480, 1440, 375, QStringLiteral("&Choose Player"));
    TxtPlayer = Ui::Make<QLineEdit>(this, "TxtPlayer", 1605, 480, 5325, 360);
    ChkAutoPlay = Ui::Make<QCheckBox>(this, "ChkAutoPlay", 1605, 900, 2475, 255,
                                      QStringLiteral("Auto play converted media"));
    chkAutoSave = Ui::Make<QCheckBox>(this, "chkAutoSave", 1590, 1200, 2475, 255,
                                      QStringLiteral("Auto save options  in clip list"));
    cmdContinue = Ui::Make<QPushButton>(this, "cmdContinue", 5730, 1200, 1215, 285, QStringLiteral("&Continue"));

    // Enter in a path box must not close the window behind the user's back.
    for (QPushButton* button : {CmdConvert, CmdPlayer, cmdContinue}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(CmdConvert, &QPushButton::clicked, this, &FrmOptions::CmdConvert_Click);
    connect(CmdPlayer, &QPushButton::clicked, this, &FrmOptions::CmdPlayer_Click);
    connect(cmdContinue, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    Form_Load();
}

int FrmOptions::CheckStateFromText(const QString& text)
{
    bool ok = false;
    const int state = text.trimmed().toInt(&ok);
    return ok && state >= 0 && state <= 2 ? state : 0;
}

QString FrmOptions::ProposedProgram(const QString& name)
{
    const QString inAppFolder = AppState::AppFolder() + name;
    if (ModCommonRoutine::FileExists(inAppFolder))
        return inAppFolder;
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return inAppFolder;
}

void FrmOptions::Form_Load()
{
    using ModCommonRoutine::ReadSetting;
    TxtConverter->setText(ReadSetting(App, Section, QStringLiteral("ConverterExecutable"), QString()));
    TxtPlayer->setText(ReadSetting(App, Section, QStringLiteral("PlayerExecutable"), ProposedProgram("ffplay")));
    for (auto [box, key] : {std::pair{ChkAutoPlay, "AutoPlay"}, std::pair{chkAutoSave, "AutoSave"}}) {
        const int state = CheckStateFromText(ReadSetting(App, Section, QString::fromLatin1(key), QStringLiteral("0")));
        box->setTristate(state == 2);
        box->setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
    }
    Publish();
    m_loaded = true;
}

void FrmOptions::Form_Unload()
{
    using ModCommonRoutine::WriteSetting;
    WriteSetting(App, Section, QStringLiteral("ConverterExecutable"), TxtConverter->text());
    WriteSetting(App, Section, QStringLiteral("PlayerExecutable"), TxtPlayer->text());
    WriteSetting(App, Section, QStringLiteral("AutoPlay"), QString::number(StateNumber(ChkAutoPlay)));
    WriteSetting(App, Section, QStringLiteral("AutoSave"), QString::number(StateNumber(chkAutoSave)));
    Publish();
    m_loaded = false;
}

void FrmOptions::Publish()
{
    AppState::ConverterPath() = TxtConverter->text();
    AppState::PlayerPath() = TxtPlayer->text();
    AppState::AutoPlayEnabled() = ChkAutoPlay->checkState() != Qt::Unchecked;
}

void FrmOptions::CheckOptions()
{
    if (!m_loaded)
        Form_Load();
    const QString& path = AppState::ConverterPath();
    if (!path.isEmpty() && ModCommonRoutine::FileExists(path))
        return;
    AppState::ConverterPath() = ProposedProgram(QStringLiteral("ffmpeg"));
    TxtConverter->setText(AppState::ConverterPath());
    ShowModal();
}

void FrmOptions::ShowModal()
{
    ShowModal(parentWidget());
}

void FrmOptions::ShowModal(QWidget* owner)
{
    if (owner)
        owner = owner->window();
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
        QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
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
    QDialog::done(result);
}

void FrmOptions::CmdConvert_Click()
{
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
    if (!instance)
        instance = new FrmOptions();
    return *instance;
}

bool OptionsWindowLoaded()
{
    return Instance() && Instance()->IsLoaded();
}

void UnloadOptionsWindow()
{
    QPointer<FrmOptions>& instance = Instance();
    if (!instance)
        return;
    FrmOptions* window = instance;
    instance = nullptr;
    if (window->isVisible()) {
        // Shown modally: closing ends its event loop, which still refers to it.
        window->done(QDialog::Rejected);
        window->deleteLater();
        return;
    }
    if (window->IsLoaded())
        window->Form_Unload();
    delete window;
}
