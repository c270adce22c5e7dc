#include "DesktopRoutines.h"

#include <QComboBox>
#include <QStringList>

#include "Desktop.h"

namespace ModCommonRoutine {

void OpenFolderInExplorer(const QString& sPath, const std::function<void()>& nobodyAnswered)
{
    Platform::Current().OpenFolder(sPath, nobodyAnswered);
}

void SelectInExplorer(QWidget* hOwner, const QString& sPath, const std::function<void()>& nobodyAnswered)
{
    Platform::Current().SelectInFileManager(hOwner, sPath, nobodyAnswered);
}

void FillComboFromList(QComboBox* lstBox, const QString& sList)
{
    FillComboFromList(lstBox, sList, false);
}

void FillComboFromList(QComboBox* lstBox, const QString& sList, bool sorted)
{
    if (!lstBox)
        return;
    lstBox->clear();
    if (!sList.isEmpty()) {
        const QStringList pieces = sList.split(QStringLiteral("||"));
        for (const QString& piece : pieces) {
            int at = lstBox->count();
            if (sorted) {
                // After the last item that does not sort after it: equal items keep their order.
                at = 0;
                while (at < lstBox->count()
                       && QString::compare(lstBox->itemText(at), piece, Qt::CaseInsensitive) <= 0)
                    ++at;
            }
            lstBox->insertItem(at, piece);
        }
    }
    // Qt selects the first item added to an empty box; adding a choice must not set the text.
    lstBox->setCurrentIndex(-1);
    if (lstBox->isEditable())
        lstBox->setEditText(QString());
}

} // namespace ModCommonRoutine
