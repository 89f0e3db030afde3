// The main window with its directory on a PostgreSQL server (--server): the replica it searches
// follows the server, and the editing room writes to the server.
#include "main_window.h"

#include "edit/change_log.h"
#include "edit/edit_commands.h"
#include "exchange/exchange_commands.h"
#include "server/replica_follower.h"
#include "server/server_directory.h"
#include "server/server_writer.h"
#include "store/database.h"
#include "store/operator_port.h"

#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>

namespace app {

void TFormMain::startServerMode() {
    // The workstation's name goes into the journal rows it writes.
    const QString workstation = QStringLiteral("nomerix ") + QSysInfo::machineHostName();
    m_serverWriter =
        std::make_unique<server::ServerWriter>(m_options.server, workstation, m_changeLog->clock());
    m_follower = std::make_unique<server::ReplicaFollower>(m_options.server, workstation, *m_database);
    m_serverDirectory = std::make_unique<server::ServerDirectory>(*m_serverWriter, *m_follower, *m_database);
    editCommands().setRemote(m_serverDirectory.get());
    exchangeRoom().setRemote(m_serverDirectory.get());
    // The status bar tells since when the replica is not known to be fresh, in a panel of its own.
    auto* freshness = new QLabel(this);
    freshness->setObjectName(QStringLiteral("StatusServer"));
    statusBar()->addPermanentWidget(freshness);
    connect(m_follower.get(), &server::ReplicaFollower::freshnessChanged, freshness,
            [this, freshness] { freshness->setText(m_follower->statusText()); });
    connect(m_follower.get(), &server::ReplicaFollower::reseedNeeded, this, [this](const QString& reason) {
        m_options.port->warn(
            QStringLiteral("Копию справочника на этом компьютере нужно сделать заново (%1). "
                           "Закройте программу, удалите файл nomerix.mdb в папке справочника "
                           "и запустите её снова: копия будет сделана с сервера.")
                .arg(reason),
            QStringLiteral("Справочник на сервере"));
    });
    m_follower->start();
    freshness->setText(m_follower->statusText());
}

bool TFormMain::serverMaintenanceRefused() {
    if (m_options.server.isEmpty())
        return false;
    m_options.port->inform(
        QStringLiteral(
            "Справочник хранится на сервере: резервную копию, восстановление, сжатие и исправление "
            "справочника на сервере выполняет администратор сервера (pg_dump, pg_restore)."),
        QStringLiteral("Справочник на сервере"));
    return true;
}

} // namespace app
