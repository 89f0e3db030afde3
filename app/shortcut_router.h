#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

namespace app {

// Delivers the window's keys to its menu items. A key is offered first to the context menu of
// the control that has it and of each of its parents, then to the main menus; the first item
// that can run and holds the shortcut takes the key, and the control never sees it. An item
// answers its shortcut while hidden; a disabled item, or one under a disabled submenu, claims
// nothing, so the key goes on to the next holder or to the control (Ctrl+V pastes into a field
// while "Просмотр" is disabled). Qt's own shortcut handling of these items is switched off, so
// two items with one shortcut are never ambiguous.
//
// Context menus are attached to controls by object name, so a control created later still gets
// its menu; the router also opens that menu on a right click.
class ShortcutRouter final : public QObject {
    Q_OBJECT
public:
    ShortcutRouter(QWidget* window, std::function<void(QAction*)> run);
    ~ShortcutRouter() override;

    void attach(const QString& controlName, QMenu* menu);
    // Called before a key some item holds is delivered: brings the items' states up to date.
    void setRefresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }
    void addMainMenu(QMenu* menu);

    // Whether an item can run: it and every submenu above it are enabled. Qt reports a hidden item
    // as disabled, so a hidden one is judged by its submenus alone.
    static bool canRun(const QAction* action);

    // The item that takes the key when it reaches `control`; nullptr when no item that can run
    // holds it.
    QAction* itemFor(QKeyCombination key, const QWidget* control) const;
    // The context menu attached to `control` or its nearest parent; nullptr when there is none.
    QMenu* contextMenuFor(const QWidget* control) const;

    // The key of an event as the items hold it: both Enter keys are Enter, the keypad flag is dropped.
    static QKeyCombination keyOf(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ours(const QObject* object) const;
    // A text field without a menu of the window's own gets its standard menu, without the entries
    // whose keys an item of the window takes there.
    void popupFieldMenu(QLineEdit* field, const QPoint& at);
    // Whether any item, in whatever state, holds the key.
    bool held(QKeyCombination key) const;

    QWidget* m_window;
    std::function<void(QAction*)> m_run;
    std::function<void()> m_refresh;
    QList<QPair<QString, QMenu*>> m_attached;
    QList<QMenu*> m_mainMenus;
};

} // namespace app
