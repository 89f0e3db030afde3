#pragma once

#include <QObject>

#include <functional>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace app {

// Tray mode of the main window: while it is on the program shows its icon in the system tray,
// and a minimized window leaves the task bar and is brought back by a click on the icon.
//
// Linux task bars list every normal top-level window, so "no task-bar button" is had by hiding
// the minimized window. Where the desktop has no tray, the mode still switches, but a minimized
// window stays an ordinary minimized window so that it can always be reached.
class TrayMode final : public QObject {
    Q_OBJECT
public:
    using Availability = std::function<bool()>;

    TrayMode(QWidget* window, const QIcon& icon, QMenu* menu, Availability available = {});

    bool on() const { return m_on; }
    void setOn(bool on);
    // The icon is in the tray exactly while the mode is on.
    bool iconShown() const;
    // Whether a minimized window leaves the task bar (tray mode on and a tray to come back from).
    bool hidesTaskbarButton() const;

    // The window was minimized or restored.
    void minimized();
    void restored();
    // A click on the tray icon: the window comes back and to the front.
    void iconClicked();

signals:
    void clicked();

private:
    QWidget* m_window;
    QSystemTrayIcon* m_icon;
    Availability m_available;
    bool m_on = false;
};

} // namespace app
