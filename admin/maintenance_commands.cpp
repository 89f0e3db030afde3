#include "maintenance_commands.h"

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

// Boxes as lines; every question is answered OK, so a scheduled backup replaces the old one.
class CommandOperator final : public store::OperatorPort {
public:
    CommandOperator(std::FILE* out, std::FILE* err)
        : m_out(out)
        , m_err(err) {}
    Button message(const QString& text, const QString&, Icon icon, Buttons buttons,
                   Button defaultButton) override {
        const QString line = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u'\n';
        std::fputs(line.toUtf8().constData(), icon == Icon::Error ? m_err : m_out);
        return (buttons & Ok) ? Ok : defaultButton;
    }
    std::optional<QString> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderDialog&) override { return std::nullopt; }
    void openDocument(const QString&) override {}

private:
    std::FILE* m_out;
    std::FILE* m_err;
};

template <typename Command>
int runCommand(const QString& file, std::FILE* out, std::FILE* err, Command command) {
    const maintenance::MaintenanceFiles files =
        maintenance::MaintenanceFiles::beside(QFileInfo(file).absoluteFilePath());
    maintenance::NoConnection connection;
    CommandOperator port(out, err);
    store::SilentProgress progress;
    edit::SystemClock clock;
    const edit::ChangeLog log(QFileInfo(files.database).absolutePath(), false, clock);
    tools::SystemOsFunctions os;
    maintenance::MaintenanceCommands commands(files, connection, port, progress, log, os);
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
