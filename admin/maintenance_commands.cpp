/*
 * Runs one maintenance operation on a database file from the command line. Each public function
 * passes a lambda to runCommand, which assembles everything the operation needs: the maintenance
 * files beside the given path, a no-connection guard, a stream operator port, silent progress, a
 * change log and the system OS functions. It then calls the chosen operation and turns its boolean
 * result into an exit code.
 */
#include "maintenance_commands.h"

#include "stream_operator.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "maintenance/connection_control.h"
#include "maintenance/maintenance_commands.h"
#include "store/operator_port.h"
#include "store/progress_port.h"
#include "tools/os_functions.h"

#include <QFileInfo>

namespace admin {
namespace {

template <typename Command>
int runCommand(const QString& file, std::FILE* out, std::FILE* err, Command command) {
    const maintenance::MaintenanceFiles files =
        maintenance::MaintenanceFiles::beside(QFileInfo(file).absoluteFilePath());
    maintenance::NoConnection connection;
    // Boxes as lines; every question is answered OK, so a scheduled backup replaces the old one.
    StreamOperator port(out, err, true);
    store::SilentProgress progress;
    edit::SystemClock clock;
    // The change log is kept in the directory of the database file, resolved to an absolute path.
    const edit::ChangeLog log(QFileInfo(files.database).absolutePath(), false, clock);
    tools::SystemOsFunctions os;
    maintenance::MaintenanceCommands commands(files, connection, port, progress, log, os);
    // A true result becomes exit code 0 and a false one becomes 1.
    return command(commands) ? 0 : 1;
}

} // namespace

int backupCommand(const QString& file, std::FILE* out, std::FILE* err) {
    return runCommand(file, out, err, [](maintenance::MaintenanceCommands& c) { return c.backup(); });
}

int restoreCommand(const QString& file, std::FILE* out, std::FILE* err) {
    return runCommand(file, out, err, [](maintenance::MaintenanceCommands& c) { return c.restore(); });
}

int compactCommand(const QString& file, std::FILE* out, std::FILE* err) {
    return runCommand(file, out, err, [](maintenance::MaintenanceCommands& c) { return c.compact(); });
}

int repairCommand(const QString& file, std::FILE* out, std::FILE* err) {
    return runCommand(file, out, err, [](maintenance::MaintenanceCommands& c) { return c.repair(); });
}

} // namespace admin
