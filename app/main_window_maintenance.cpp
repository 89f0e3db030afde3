// The main window's database maintenance commands: each handler forwards to the room that does the work.
#include "main_window.h"

#include "maintenance/connection_control.h"
#include "maintenance/maintenance_commands.h"
#include "store/operator_port.h"
#include "tools/os_functions.h"

namespace app {
namespace {

// The maintenance commands let go of the file through the window's own connect and disconnect
// work, called directly: the items themselves may be disabled, and invoking them would then do
// nothing while the file is replaced under an open connection.
class WindowConnection final : public maintenance::ConnectionControl {
public:
    explicit WindowConnection(TFormMain& window)
        : m_window(window) {}
    void disconnect() override { m_window.DisConnectClick(); }
    void connect() override { m_window.ConnectClick(); }

private:
    TFormMain& m_window;
};

} // namespace

maintenance::MaintenanceCommands& TFormMain::maintenanceCommands() {
    return *m_maintenance;
}

void TFormMain::wireMaintenance() {
    m_maintenanceConnection = std::make_unique<WindowConnection>(*this);
    m_maintenance = std::make_unique<maintenance::MaintenanceCommands>(
        maintenance::MaintenanceFiles::inFolder(m_options.programFolder), *m_maintenanceConnection,
        *m_options.port, progress(), changeLog(), *m_os);
    connect(m_menus.Backup, &QAction::triggered, this, gated(&TFormMain::BackupClick));
    command(m_menus.Repairfromcopy, &TFormMain::RepairfromcopyClick);
    command(m_menus.StretchDB, &TFormMain::StretchDBClick);
    command(m_menus.Repair, &TFormMain::RepairClick);
}

bool TFormMain::BackupClick() {
    if (serverMaintenanceRefused())
        return false;
    return maintenanceCommands().backup();
}

void TFormMain::RepairfromcopyClick() {
    if (!serverMaintenanceRefused())
        maintenanceCommands().restore();
}

void TFormMain::StretchDBClick() {
    maintenanceCommands().compact();
}

void TFormMain::RepairClick() {
    // In server mode the file here is the replica: repaired, it is made again from the server.
    if (!m_options.server.isEmpty()) {
        if (m_options.port->confirm(
                QStringLiteral("Справочник хранится на сервере: исправление сделает копию справочника на "
                               "этом компьютере заново с сервера. Исправление самого справочника на сервере "
                               "выполняет администратор сервера.\r\nПродолжить?"),
                QStringLiteral("Справочник на сервере")) &&
            reseedReplica(QStringLiteral("исправление копии")))
            m_options.port->inform(QStringLiteral("Копия справочника сделана заново с сервера."),
                                   QStringLiteral("Справочник на сервере"));
        return;
    }
    maintenanceCommands().repair();
}

} // namespace app
