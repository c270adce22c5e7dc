/*
 * Lets the user name one media file by typing, browsing or dropping it, and offers actions on that
 * file. The text of the path box is the only record of the name: each of these routes ends in it,
 * and its change signal runs the existence check, which sets the buttons and the strip's colour,
 * before the host is told. Playing the file and showing it in the file manager are started here,
 * while a request for media information is only passed on as a signal.
 */
#include "MediaFile.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "AppState.h"
#include "CommonDialog.h"
#include "Desktop.h"
#include "DesktopRoutines.h"
#include "ModCommonRoutine.h"
#include "Ui.h"

namespace {
const QString DefaultFileName;

void SetWindowColour(QWidget* widget, const QColor& colour)
{
    // Only the Window role: the buttons in the strip keep their own face.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // A plain child widget does not paint its own background by default, so without this the new
    // colour would not show.
    widget->setAutoFillBackground(true);
}
} // namespace

MediaFile::MediaFile(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MediaFile"));
    setFont(Ui::SansFont(8.25));
    resize(Ui::Px(9150), Ui::Px(420));

    LblTitle = Ui::Make<QLabel>(this, "LblTitle", 0, 30, 855, 315, DefaultTitle);
    LblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Ui::SetForeground(LblTitle, Ui::TitleBlue);

    TxtFile = Ui::Make<QLineEdit>(this, "TxtFile", 930, 0, 4245, 360);
    // Drops go to the row, which takes a file as the whole path instead of
    // inserting text at the caret.
    TxtFile->setAcceptDrops(false);

    CmdBrowse = Ui::Make<QPushButton>(this, "CmdBrowse", 5250, 0, 690, 375, QStringLiteral("&Select"));

    // The three buttons are children of this frame, so their positions count from its left edge:
    // CmdPlay at 0 stands at 6240 in the row. Colouring the frame marks the area behind all three.
    FraSelected = Ui::Make<QFrame>(this, "FraSelected", 6240, 0, 2955, 375);
    FraSelected->setFrameShape(QFrame::NoFrame);

    CmdPlay = Ui::Make<QPushButton>(FraSelected, "CmdPlay", 0, 0, 795, 375, QStringLiteral("&Preview"));
    CmdMediaInfo = Ui::Make<QPushButton>(FraSelected, "CmdMediaInfo", 840, 0, 975, 375, QStringLiteral("Media Info"));
    CmdShowTarget = Ui::Make<QPushButton>(FraSelected, "CmdShowTarget", 1860, 0, 1035, 375,
                                          QStringLiteral("&Find Target"));

    // With drops switched off in the path box, Qt offers a drag over it to the row, which has to
    // accept drops itself for the handlers below to be called.
    setAcceptDrops(true);

    // Connected once the buttons and the frame exist, because the check uses them. The check comes
    // before the signal, so a listener finds the buttons already matching the new path.
    connect(TxtFile, &QLineEdit::textChanged, this, [this] {
        TxtFile_Change();
        emit FileNameChanged();
    });
    connect(CmdBrowse, &QPushButton::clicked, this, [this] { CmdBrowse_Click(); });
    connect(CmdPlay, &QPushButton::clicked, this, [this] { CmdPlay_Click(); });
    connect(CmdMediaInfo, &QPushButton::clicked, this, [this] { CmdMediaInfo_Click(); });
    connect(CmdShowTarget, &QPushButton::clicked, this, [this] { CmdShowTarget_Click(); });
}

QString MediaFile::Title() const { return LblTitle->text(); }

void MediaFile::setTitle(const QString& New_Title)
{
    LblTitle->setText(New_Title);
    m_changes.PropertyChanged(QStringLiteral("Title"));
}

QString MediaFile::FileName() const { return TxtFile->text(); }

void MediaFile::setFileName(const QString& New_FileName)
{
    // Setting the text the box already holds emits no textChanged, so the file is not checked
    // again; CheckFile is there for that. The property change is reported either way.
    TxtFile->setText(New_FileName);
    m_changes.PropertyChanged(QStringLiteral("FileName"));
}

void MediaFile::ReadProperties(const PropertyBag& bag)
{
    LblTitle->setText(bag.ReadProperty(QStringLiteral("Title"), DefaultTitle));
    // Skips the change record, but a text that differs still sets off the file check and
    // FileNameChanged.
    TxtFile->setText(bag.ReadProperty(QStringLiteral("FileName"), DefaultFileName));
}

void MediaFile::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Title"), Title(), DefaultTitle);
    bag.WriteProperty(QStringLiteral("FileName"), FileName(), DefaultFileName);
}

// Runs on every change of the text and from CheckFile. Preview and Media Info need an existing
// file; Find Target stays enabled because it can still open the folder of a missing one.
void MediaFile::TxtFile_Change()
{
    const bool exists = ModCommonRoutine::FileExists(TxtFile->text());
    CmdPlay->setEnabled(exists);
    CmdMediaInfo->setEnabled(exists);
    if (exists) {
        // Back to whatever the row itself shows, also if the host recolours it later.
        FraSelected->setPalette(QPalette());
        FraSelected->setAutoFillBackground(false);
    } else {
        SetWindowColour(FraSelected, Ui::Yellow);
    }
}

void MediaFile::CmdBrowse_Click()
{
    // The current path is handed to the dialog. Without a choice the result holds no value and the
    // box keeps its text.
    if (const std::optional<QString> path = CommonDialog::ChooseFile(this, FileName()))
        TxtFile->setText(*path);
}

void MediaFile::CmdPlay_Click()
{
    const QString player = AppState::PlayerPath();
    // With no player set there is nothing to start, so the user is sent to the options and the
    // click ends here.
    if (player.isEmpty()) {
        Platform::Current().ShowMessage(this, QStringLiteral("Please select Player from options"),
                                        Platform::MessageIcon::None);
        return;
    }
    // A relative name that starts with '-' would be read as an option of the player.
    const QString commandLine = player + u' ' + Platform::QuoteArgument(FileName(), Platform::LeadingDash::AsPath);
    // The player runs on its own and is not waited for; only a failure to start it is reported.
    if (!Platform::Current().StartDetached(commandLine)) {
        Platform::Current().ShowMessage(this, QStringLiteral("The player could not be started: ") + player,
                                        Platform::MessageIcon::Error);
    }
}

void MediaFile::SetToolTips(const Tips& tips)
{
    TxtFile->setToolTip(tips.file);
    CmdBrowse->setToolTip(tips.browse);
    CmdPlay->setToolTip(tips.play);
    CmdMediaInfo->setToolTip(tips.mediaInfo);
    CmdShowTarget->setToolTip(tips.showTarget);
}

void MediaFile::CmdMediaInfo_Click()
{
    // The row does not gather the information itself; whoever is connected to the signal does the
    // work.
    emit MediaInformation();
}

void MediaFile::CmdShowTarget_Click()
{
    // Read once, so that the check and the request below concern the same path.
    const QString path = TxtFile->text();
    // The answer comes later; the row may be gone by then.
    const QPointer<MediaFile> self(this);
    const auto nobodyAnswered = [self] {
        if (self)
            emit self->FileManagerSilent();
    };
    // An existing file is selected in its folder. For a missing one, such as an output not yet
    // written, only the folder is opened: for /videos/out.mp4 that is the videos folder.
    if (ModCommonRoutine::FileExists(path))
        ModCommonRoutine::SelectInExplorer(this, path, nobodyAnswered);
    else
        ModCommonRoutine::OpenFolderInExplorer(ModCommonRoutine::GetFolderPart(path, u'/'), nobodyAnswered);
}

// Shared by the test during a drag and by the drop itself, so both judge the data alike. An empty
// result means refused, also for null data.
QString MediaFile::DroppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    // Only the first URL counts: of three dropped files the other two are ignored, and a web
    // address in first place refuses the whole drop.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return QString();
    const QString path = urls.first().toLocalFile();
    // Only an existing folder is turned away here. A path that names nothing passes, and the check
    // after the text change then marks the row.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return QString();
    return path;
}

namespace {
// Only a copy is taken: a source that honoured a move would delete the user's
// file, so a drag that offers no copy is refused.
bool TakeAsCopy(QDropEvent* event)
{
    // Both conditions are needed: a usable file and a source that allows copying, whatever other
    // actions it offers.
    if (MediaFile::DroppedFile(event->mimeData()).isEmpty()
        || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // The action is set explicitly and then accepted, because accepting the proposed action could
    // mean agreeing to a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}
} // namespace

void MediaFile::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the later move and drop events only if the enter event was accepted, so the refusal
    // starts here.
    TakeAsCopy(event);
}

void MediaFile::dragMoveEvent(QDragMoveEvent* event)
{
    // Answered again on each move, so that the action stays a copy while the pointer crosses the
    // row.
    TakeAsCopy(event);
}

void MediaFile::dropEvent(QDropEvent* event)
{
    // The data is tested once more before use. Setting the text replaces the whole path and brings
    // on the same check and signal as typing.
    if (TakeAsCopy(event))
        TxtFile->setText(DroppedFile(event->mimeData()));
}
