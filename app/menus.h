#pragma once

#include "actions.h"

#include <QHash>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace app {

// The window's menus built from one table: every item is a QAction named as the command it runs
// (objectName), with its caption, hint (status tip), shortcut and state at start. Submenus are
// reached through their own action (QAction::menu()). The items of the action list (the commands
// of the buttons) are built here too. The code reaches every item through its typed member
// (Actions); the name table serves look-ups by name (start switches, tests).
struct Menus : Actions {
    QHash<QString, QAction*> items;
    QMenu* commands = nullptr;   // "Команды"
    QMenu* others = nullptr;     // "Справка"
    QMenu* popupRight = nullptr; // the grid's context menu
    QMenu* popupTel = nullptr;   // the phone field's context menu
    QMenu* popupAdres = nullptr; // the street field's context menu
    QMenu* popupTray = nullptr;  // the tray icon's menu

    QAction* operator[](const QString& name) const { return items.value(name); }
};

Menus buildMenus(QMenuBar* bar, QWidget* owner);

// An item's hint: its status tip and tool tip.
void setHint(QAction* action, const QString& hint);

} // namespace app
