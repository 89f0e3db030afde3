#include "command_gate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace app {

CommandGate::CommandGate(QWidget* window)
    : QObject(window)
    , m_window(window) {
    // Installed after the window's other filters (the shortcut router's among them), so it sees
    // each event first.
    qApp->installEventFilter(this);
}

CommandGate::~CommandGate() {
    qApp->removeEventFilter(this);
}

bool CommandGate::run(const std::function<void()>& command) {
    if (m_depth > 0) {
        QApplication::beep();
        return false;
    }
    struct Depth {
        int& depth;
        explicit Depth(int& d)
            : depth(d) {
            ++depth;
        }
        ~Depth() { --depth; }
    } depth(m_depth);
    command();
    return true;
}

bool CommandGate::ofWindow(const QObject* object) const {
    if (!object || !object->isWidgetType())
        return false;
    for (auto* w = static_cast<const QWidget*>(object); w; w = w->parentWidget()) {
        if (w == m_window)
            return true;
        // A dialog, a box or another window of its own; menus and other popups belong to the
        // widget that opened them.
        if (w->isWindow() && w->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

bool CommandGate::eventFilter(QObject* watched, QEvent* event) {
    if (m_depth == 0)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut of the window fires; the key press that follows is dropped.
        if (!ofWindow(watched))
            return false;
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        if (!ofWindow(watched))
            return false;
        QApplication::beep();
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return ofWindow(watched);
    case QEvent::Close:
        // The window manager's close button; a command that ends the program closes the window
        // itself.
        if (watched != m_window || !event->spontaneous())
            return false;
        event->ignore();
        return true;
    default:
        return false;
    }
}

} // namespace app
