#include "CommonDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CommonDialog {
namespace {

// Rounds a half to the even neighbour regardless of the floating-point
// environment's current rounding mode.
int RoundHalfEven(double value)
{
    const double floorValue = std::floor(value);
    const double fraction = value - floorValue;
    double rounded;
    if (fraction < 0.5)
        rounded = floorValue;
    else if (fraction > 0.5)
        rounded = floorValue + 1.0;
    else
        rounded = std::fmod(floorValue, 2.0) == 0.0 ? floorValue : floorValue + 1.0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (rounded < lo)
        return std::numeric_limits<int>::min();
    if (rounded > hi)
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

// The outer rectangle in screen coordinates: a window with its frame, a child
// widget as it lies on the screen.
QRect OuterRect(const QWidget* widget)
{
    if (widget->isWindow())
        return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class OpenDialog : public QFileDialog {
public:
    explicit OpenDialog(QWidget* owner)
        : QFileDialog(owner ? owner->window() : nullptr), m_owner(owner)
    {
        setObjectName(QStringLiteral("CommonDialogOpen"));
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontResolveSymlinks, true);
        setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile keeps Open enabled for a name that does not exist yet; the
        // views get back the multiple selection that only ExistingFiles gives.
        setFileMode(QFileDialog::AnyFile);
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(findChild<QListView*>(QStringLiteral("listView"))),
                                        static_cast<QAbstractItemView*>(findChild<QTreeView*>(QStringLiteral("treeView")))}) {
            if (view)
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }

    const QStringList& Chosen() const { return m_chosen; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        // Only the first showing is placed; later ones keep where the user put it.
        if (m_centred || !m_owner)
            return;
        m_centred = true;
        move(CenterOnOwner(OuterRect(m_owner), frameGeometry()));
    }

    void accept() override
    {
        const QStringList files = ChosenPaths();
        if (files.isEmpty())
            return;
        for (const QString& file : files) {
            const QFileInfo info(file);
            if (info.isDir()) {
                setDirectory(info.absoluteFilePath());
                if (QLineEdit* edit = NameEdit())
                    edit->clear();
                if (auto* view = findChild<QListView*>(QStringLiteral("listView")))
                    view->clearSelection();
                return;
            }
        }
        for (const QString& file : files) {
            const QFileInfo info(file);
            if (!info.exists() && !info.isSymLink() && !AskCreate(info.fileName()))
                return;
        }
        m_chosen = files;
        QDialog::accept();
    }

private:
    QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    QString Resolve(const QString& name) const
    {
        if (QDir::isAbsolutePath(name))
            return QDir::cleanPath(name);
        const QString inFolder = QDir::cleanPath(directory().absoluteFilePath(name));
        if (name == u'~' || name.startsWith(QStringLiteral("~/"))) {
            if (!QFileInfo::exists(inFolder))
                return QDir::cleanPath(QDir::homePath() + name.mid(1));
        }
        return inFolder;
    }

    // The name field is what the user confirms: picking in the list writes the
    // picked names there too ("a" "b" for several). The list's own selection is
    // only used when the field is empty; it can lag behind typing while a folder
    // is still being read.
    QStringList ChosenPaths() const
    {
        const QString text = NameEdit() ? NameEdit()->text() : QString();
        QStringList paths;
        if (text.isEmpty()) {
            for (const QString& file : selectedFiles())
                paths.append(QDir::cleanPath(file));
            return paths;
        }
        const bool quotedList = text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')
            && !QFileInfo::exists(Resolve(text));
        if (!quotedList) {
            paths.append(Resolve(text));
            return paths;
        }
        const QStringList tokens = text.split(u'"');
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
            if (!tokens[i].isEmpty())
                paths.append(Resolve(tokens[i]));
        }
        return paths;
    }

    bool AskCreate(const QString& name)
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Trelvano"),
                        QStringLiteral("%1\nThis file does not exist.\nCreate it?").arg(name),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("CommonDialogCreatePrompt"));
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes;
    }

    QPointer<QWidget> m_owner;
    bool m_centred = false;
    QStringList m_chosen;
};

void PrepareStart(OpenDialog& dialog, const QString& initialName)
{
    if (initialName.isEmpty())
        return;
    const QFileInfo info(initialName);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    if (initialName.contains(u'/')) {
        if (!info.absoluteDir().exists()) {
            // Nowhere to start from: keep the text whole so nothing the user had is lost.
            if (QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(initialName);
            return;
        }
        dialog.setDirectory(info.absolutePath());
    }
    dialog.selectFile(info.fileName());
}

OpenFileResult BuildResult(const QStringList& files)
{
    OpenFileResult result;
    const QFileInfo first(files.first());
    const QString firstDir = first.absolutePath();
    result.FolderPath = firstDir.endsWith(u'/') ? firstDir : firstDir + u'/';
    const QDir folder(firstDir);
    for (const QString& file : files) {
        const QFileInfo info(file);
        // A name typed with another folder stays reachable from FolderPath.
        result.FileNames.append(info.absolutePath() == firstDir
                                    ? info.fileName()
                                    : folder.relativeFilePath(info.absoluteFilePath()));
    }
    const qsizetype count = result.FileNames.size();
    result.FileCount = static_cast<qint16>(std::min<qsizetype>(count, std::numeric_limits<qint16>::max()));
    result.Cancelled = false;
    return result;
}

} // namespace

OpenFileResult ShowOpenDialog(QWidget* owner, const QString& initialName)
{
    OpenDialog dialog(owner);
    PrepareStart(dialog, initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty())
        return OpenFileResult{};
    return BuildResult(dialog.Chosen());
}

std::optional<QString> ChooseFile(QWidget* owner, const QString& initialName)
{
    const OpenFileResult result = ShowOpenDialog(owner, initialName);
    if (result.FileCount <= 0 || result.FileNames.isEmpty())
        return std::nullopt;
    return result.FolderPath + result.FileNames.first();
}

QPoint CenterOnOwner(const QRect& owner, const QRect& dialog)
{
    const double x = owner.left() + owner.width() / 2.0 - dialog.width() / 2.0;
    const double y = owner.top() + owner.height() / 2.0 - dialog.height() / 2.0;
    return QPoint(RoundHalfEven(x), RoundHalfEven(y));
}

} // namespace CommonDialog
