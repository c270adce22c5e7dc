#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The program's open-file dialog: all files, several at once, a new name accepted
// after a question, centred over its owner when it first shows.
struct OpenFileResult {
    qint16 FileCount = 0;
    QStringList FileNames;  // names without folder, in the dialog's order
    QString FolderPath;     // ends with "/"; empty when cancelled
    bool Cancelled = true;
};

namespace CommonDialog {

OpenFileResult ShowOpenDialog(QWidget* owner, const QString& initialName);
// The dialog for a single path: the first file chosen, with its folder; nothing when
// it was left without a file.
std::optional<QString> ChooseFile(QWidget* owner, const QString& initialName);

// Top-left corner that centres a dialog over its owner, both as outer rectangles in
// screen coordinates; halves go to the even neighbour.
QPoint CenterOnOwner(const QRect& owner, const QRect& dialog);

} // namespace CommonDialog
