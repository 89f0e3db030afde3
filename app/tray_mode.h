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
// While the mode is on the window has no task-bar button: on X11 it asks the window manager to
// leave it out of the task bar (tools::setTaskbarButtonShown), and a minimized window is hidden,
// so that only the tray icon leads back to it. Elsewhere the shown window keeps its button. Where
// the desktop has no tray, the mode still switches, but the window keeps its task-bar button and
// a minimized window stays an ordinary minimized window, so that it can always be reached.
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
    // Asks for the task-bar button the mode wants; `again` repeats the request for a window the
    // window manager has just shown anew.
    void applyTaskbarButton(bool again = false);

    QWidget* m_window;
    QSystemTrayIcon* m_icon;
    Availability m_available;
    bool m_on = false;
    bool m_skipsTaskbar = false;
};

} // namespace app
