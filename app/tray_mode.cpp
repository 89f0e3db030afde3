#include "tray_mode.h"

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
    // Leaving the mode brings back a window that only the tray could reach.
    if (!on && m_window->isMinimized() && m_window->isHidden())
        m_window->showMinimized();
}

bool TrayMode::iconShown() const {
    return m_icon->isVisible();
}

bool TrayMode::hidesTaskbarButton() const {
    return m_on && m_available();
}

void TrayMode::minimized() {
    if (hidesTaskbarButton())
        m_window->hide();
}

void TrayMode::restored() {}

void TrayMode::iconClicked() {
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace app
