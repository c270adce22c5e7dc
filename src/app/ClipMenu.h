#pragma once

#include <QList>
#include <QMenu>
#include <QStringList>

class QAction;

// The "My Clips" popup: the fixed commands, a separator, the "&Empty List"
// placeholder (element 0 of mnuOpenItem) and one entry per clip, newest first.
class ClipMenu : public QMenu {
    Q_OBJECT
public:
    // The menu's 16-bit indices hold this many clips; a longer list shows its newest ones.
    static constexpr int MaxClips = 32767;

    explicit ClipMenu(QWidget* parent = nullptr);

    // Rebuilds the clip entries from the list's names in list order (oldest first).
    void Refresh(const QStringList& names);
    // Element Index of mnuOpenItem; nullptr when it does not exist.
    QAction* Item(int Index) const;
    int ItemCount() const { return int(mnuOpenItem.size()); }

    QAction* mnuOpen;
    QAction* mnuSaveAs;
    QAction* mnuManage;
    QAction* mnuReload;
    QAction* mnuseparator;

signals:
    // A click on element Index of mnuOpenItem (0 is the placeholder).
    void mnuOpenItem_Click(qint16 Index);

private:
    QAction* NewItem(int Index);

    QList<QAction*> mnuOpenItem;
};
