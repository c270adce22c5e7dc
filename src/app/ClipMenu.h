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
    // The shipped option presets, between the commands and the clips.
    QMenu* mnuPresets;
    QAction* mnuseparator;

    // One entry per preset name, in order; none shows a disabled note instead.
    void SetPresets(const QStringList& names);

signals:
    // A click on element Index of mnuOpenItem (0 is the placeholder).
    void mnuOpenItem_Click(qint16 Index);
    // A click on the preset at Index (0-based, in the order given to SetPresets).
    void mnuPreset_Click(int Index);

private:
    QAction* NewItem(int Index);

    QList<QAction*> mnuOpenItem;
};
