#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace app {

// The window's one guard against starting a command over a running one. Every command the
// operator can start (menu and context-menu items, keys, buttons, the tray's menu, double-clicks
// and gestures) reaches its handler through run(); while a command runs, and long ones let window
// events run so the window repaints and the progress bar moves, nothing else starts:
//   - the operator's input to the window and to its own menus (keys, clicks, wheel, context menus,
//     the close button) is dropped, with a beep for a press;
//   - run() refuses whatever arrives another way (an item triggered by the tray's menu, a timer).
// Dialogs and boxes the running command opens, and other windows such as help, keep their input.
// A command that goes on into another calls that one's handler directly, not through its item.
class CommandGate final : public QObject {
    Q_OBJECT
public:
    explicit CommandGate(QWidget* window);
    ~CommandGate() override;

    bool busy() const { return m_depth > 0; }
    // Runs the command unless another one runs; returns whether it ran.
    bool run(const std::function<void()>& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the widget is the window, a part of it, or a menu or popup opened from it.
    bool ofWindow(const QObject* object) const;

    QWidget* m_window;
    int m_depth = 0;
};

} // namespace app
