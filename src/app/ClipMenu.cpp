/*
 * Builds the clip menu: fixed commands, a preset submenu and, after a separator, one action per
 * clip. Element 0 of mnuOpenItem is the placeholder for an empty list, and clips start at element
 * 1. Refresh reuses, adds and drops actions to fit the names it is given, while a click reports
 * the action's index through a signal.
 */
#include "ClipMenu.h"

#include <QAction>

ClipMenu::ClipMenu(QWidget* parent)
    : QMenu(QStringLiteral("My Clips"), parent)
{
    setObjectName(QStringLiteral("mnuClips"));
    auto entry = [this](const char* name, const QString& caption) {
        QAction* action = addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnuOpen = entry("mnuOpen", QStringLiteral("&Open"));
    mnuSaveAs = entry("mnuSaveAs", QStringLiteral("&Save As"));
    mnuManage = entry("mnuManage", QStringLiteral("&Manage"));
    mnuReload = entry("mnuReload", QStringLiteral("&Reload"));
    mnuPresets = addMenu(QStringLiteral("Presets"));
    mnuPresets->setObjectName(QStringLiteral("mnuPresets"));
    SetPresets({});
    mnuseparator = addSeparator();
    mnuseparator->setObjectName(QStringLiteral("mnuseparator"));
    QAction* placeholder = NewItem(0);
    placeholder->setText(QStringLiteral("&Empty List"));
}

// The index is fixed in the click handler here, so Index must equal the size of mnuOpenItem at the
// call, or clicks would report another element.
QAction* ClipMenu::NewItem(int Index)
{
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("mnuOpenItem_%1").arg(Index));
    // A clip name is shown as it is: an "&" in it is a letter, not an access key.
    connect(action, &QAction::triggered, this, [this, Index] { emit mnuOpenItem_Click(qint16(Index)); });
    addAction(action);
    mnuOpenItem.append(action);
    return action;
}

void ClipMenu::SetPresets(const QStringList& names)
{
    // Actions the submenu owns are deleted here, their connections with them, so repeated calls
    // don't pile up handlers.
    mnuPresets->clear();
    if (names.isEmpty()) {
        QAction* none = mnuPresets->addAction(QStringLiteral("No presets found (Presets.ini)"));
        none->setObjectName(QStringLiteral("mnuPresetNone"));
        none->setEnabled(false);
        return;
    }
    for (int i = 0; i < names.size(); ++i) {
        QString caption = names[i];
        QAction* action = mnuPresets->addAction(caption.replace(u'&', QStringLiteral("&&")));
        action->setObjectName(QStringLiteral("mnuPreset_%1").arg(i));
        connect(action, &QAction::triggered, this, [this, i] { emit mnuPreset_Click(i); });
    }
}

QAction* ClipMenu::Item(int Index) const
{
    // Index 0 gives the placeholder, not a clip.
    return Index >= 0 && Index < mnuOpenItem.size() ? mnuOpenItem[Index] : nullptr;
}

void ClipMenu::Refresh(const QStringList& names)
{
    const int count = int(names.size());
    const int n = std::min(count, MaxClips);
    // Element i shows entry count - i + 1 (1-based), so the newest clip comes first.
    for (int i = 1; i <= n; ++i) {
        QAction* action = i < mnuOpenItem.size() ? mnuOpenItem[i] : NewItem(i);
        // With three names, element 1 takes names[2] and element 3 names[0]; beyond MaxClips the
        // oldest are left out.
        QString caption = names[count - i];
        action->setText(caption.replace(u'&', QStringLiteral("&&")));
        action->setVisible(true);
    }
    // Elements past the list go.
    while (mnuOpenItem.size() > n + 1) {
        QAction* action = mnuOpenItem.takeLast();
        removeAction(action);
        delete action;
    }
    mnuOpenItem[0]->setVisible(n == 0);
}
