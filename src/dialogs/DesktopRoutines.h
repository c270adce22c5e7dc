#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QWidget;

// The routines of ModCommonRoutine that reach widgets or the desktop; the rest of the
// module, free of widgets, is in the core library.
namespace ModCommonRoutine {

// nobodyAnswered is called, later, when no file manager took the request.
void OpenFolderInExplorer(const QString& sPath, const std::function<void()>& nobodyAnswered = {});
void SelectInExplorer(QWidget* hOwner, const QString& sPath, const std::function<void()>& nobodyAnswered = {});

// Empties the box (list and text), then adds every "||"-separated piece in order,
// empty ones included; an empty list text leaves the box empty. The box ends with no
// current item and empty text: adding choices never sets the text.
void FillComboFromList(QComboBox* lstBox, const QString& sList);
// The same for a sorted box: each piece is inserted in alphabetical order without
// regard to case (QString::compare, Qt::CaseInsensitive), after the items equal to it.
// With sorted false it is the routine above.
void FillComboFromList(QComboBox* lstBox, const QString& sList, bool sorted);

} // namespace ModCommonRoutine
