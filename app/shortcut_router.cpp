#include "shortcut_router.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

namespace app {
namespace {

// Switches off Qt's own handling of the items' shortcuts: the router delivers them.
void quieten(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        action->setShortcutContext(Qt::WidgetShortcut);
        if (QMenu* sub = action->menu())
            quieten(sub);
    }
}

// The first item of the menu, in menu order and depth first, that holds the key (and can run,
// unless any holder will do).
QAction* findIn(const QMenu* menu, QKeyCombination key, bool anyHolder = false) {
    for (QAction* action : menu->actions()) {
        if (const QMenu* sub = action->menu()) {
            if (QAction* found = findIn(sub, key, anyHolder))
                return found;
            continue;
        }
        const QKeySequence shortcut = action->shortcut();
        if (shortcut.count() == 1 && shortcut[0] == key && (anyHolder || ShortcutRouter::canRun(action)))
            return action;
    }
    return nullptr;
}

} // namespace

bool ShortcutRouter::canRun(const QAction* action) {
    // Qt reports a hidden action as disabled; a hidden item still runs (its trigger refuses
    // only an explicit disabling), so only a shown item is judged by its enabled state.
    if (action->isVisible() && !action->isEnabled())
        return false;
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner); menu && !canRun(menu->menuAction()))
            return false;
    }
    return true;
}

ShortcutRouter::ShortcutRouter(QWidget* window, std::function<void(QAction*)> run)
    : QObject(window)
    , m_window(window)
    , m_run(std::move(run)) {
    qApp->installEventFilter(this);
}

ShortcutRouter::~ShortcutRouter() {
    qApp->removeEventFilter(this);
}

void ShortcutRouter::attach(const QString& controlName, QMenu* menu) {
    quieten(menu);
    m_attached.append({controlName, menu});
}

void ShortcutRouter::addMainMenu(QMenu* menu) {
    quieten(menu);
    m_mainMenus.append(menu);
}

QKeyCombination ShortcutRouter::keyOf(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Return)
        key = Qt::Key_Enter;
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return QKeyCombination(modifiers, Qt::Key(key));
}

QMenu* ShortcutRouter::contextMenuFor(const QWidget* control) const {
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        for (const auto& [name, menu] : m_attached)
            if (!name.isEmpty() && w->objectName() == name)
                return menu;
        if (w == m_window)
            break;
    }
    return nullptr;
}

bool ShortcutRouter::held(QKeyCombination key) const {
    for (const auto& [name, menu] : m_attached)
        if (findIn(menu, key, true))
            return true;
    for (const QMenu* menu : m_mainMenus)
        if (findIn(menu, key, true))
            return true;
    return false;
}

QAction* ShortcutRouter::itemFor(QKeyCombination key, const QWidget* control) const {
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        for (const auto& [name, menu] : m_attached)
            if (w->objectName() == name)
                if (QAction* found = findIn(menu, key))
                    return found;
        if (w == m_window)
            break;
    }
    for (const QMenu* menu : m_mainMenus)
        if (QAction* found = findIn(menu, key))
            return found;
    return nullptr;
}

void ShortcutRouter::popupFieldMenu(QLineEdit* field, const QPoint& at) {
    if (m_refresh)
        m_refresh();
    QMenu* standard = field->createStandardContextMenu();
    standard->setAttribute(Qt::WA_DeleteOnClose);
    // An entry whose key runs an item of the window here (Ctrl+Z switches edit mode) would name a
    // key that does something else: it is left out.
    // The entries name their keys after a tab ("Отменить действие\tCtrl+Z").
    for (QAction* entry : standard->actions()) {
        const QString keyText = entry->text().section(u'\t', 1);
        if (keyText.isEmpty())
            continue;
        const QKeySequence sequence = QKeySequence::fromString(keyText, QKeySequence::NativeText);
        if (sequence.count() == 1 && itemFor(sequence[0], field))
            standard->removeAction(entry);
    }
    standard->popup(at);
}

bool ShortcutRouter::ours(const QObject* object) const {
    if (!object || !object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    // Open menus and other windows (dialogs, help) keep their keys.
    return widget->window() == m_window;
}

bool ShortcutRouter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!ours(watched))
            break;
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == 0 || key == Qt::Key_unknown || (key >= Qt::Key_Shift && key <= Qt::Key_ScrollLock))
            break;
        const QKeyCombination combination = keyOf(key, keyEvent->modifiers());
        // Items whose state follows the result or the selection are brought up to date first, so a
        // key finds them as their menu would show them now.
        if (m_refresh && held(combination))
            m_refresh();
        QAction* item = itemFor(combination, static_cast<QWidget*>(watched));
        if (!item)
            break;
        // The override claims the key from Qt's shortcuts and the control; the press runs it.
        keyEvent->accept();
        if (event->type() == QEvent::KeyPress)
            m_run(item);
        return true;
    }
    case QEvent::ContextMenu: {
        if (!ours(watched))
            break;
        QMenu* menu = contextMenuFor(static_cast<QWidget*>(watched));
        if (!menu) {
            if (auto* field = qobject_cast<QLineEdit*>(watched)) {
                popupFieldMenu(field, static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            break;
        }
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
