#include "tray_mode.h"

#include "tools/taskbar_button.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace app {

TrayMode::TrayMode(QWidget* window, const QIcon& icon, QMenu* menu, Availability available)
    : QObject(window)
    , m_window(window)
    , m_icon(new QSystemTrayIcon(icon, this))
    , m_available(available ? std::move(available) : Availability(&QSystemTrayIcon::isSystemTrayAvailable)) {
    m_icon->setObjectName(QStringLiteral("RxTrayIcon"));
    m_icon->setContextMenu(menu);
    m_icon->setToolTip(window->windowTitle());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit clicked();
    });
}

void TrayMode::setOn(bool on) {
    m_on = on;
    m_icon->setToolTip(m_window->windowTitle());
    m_icon->setVisible(on);
    applyTaskbarButton();
    // Leaving the mode brings back a window that only the tray could reach.
    if (!on && m_window->isMinimized() && m_window->isHidden())
        m_window->showMinimized();
}

void TrayMode::applyTaskbarButton(bool again) {
    const bool skip = hidesTaskbarButton();
    if (skip == m_skipsTaskbar && !(again && skip))
        return;
    m_skipsTaskbar = skip;
    if (!m_window->windowHandle())
        m_window->winId(); // the request needs the native window
    tools::setTaskbarButtonShown(m_window->windowHandle(), !skip);
}

bool TrayMode::iconShown() const {
    return m_icon->isVisible();
}

bool TrayMode::hidesTaskbarButton() const {
    return m_on && m_available();
}

void TrayMode::minimized() {
    if (!hidesTaskbarButton())
        return;
    // While a dialog is open the window is not sent to the tray: a tray icon drawn in a window of
    // its own is blocked by the dialog like every other window, so the window stays an ordinary
    // minimized window with its task-bar button, and comes back with its dialog from there.
    if (QApplication::activeModalWidget()) {
        m_skipsTaskbar = false;
        if (m_window->windowHandle())
            tools::setTaskbarButtonShown(m_window->windowHandle(), true);
        return;
    }
    m_window->hide();
}

void TrayMode::restored() {
    applyTaskbarButton(true);
}

void TrayMode::iconClicked() {
    // A window manager forgets the state of a hidden window: the window carries it again when shown.
    applyTaskbarButton(true);
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A dialog open over the window comes to the front with it.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
}

} // namespace app
