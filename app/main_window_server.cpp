// The main window with its directory on a PostgreSQL server (--server): the replica it searches
// follows the server, and the editing room writes to the server.
#include "main_window.h"

#include "edit/change_log.h"
#include "edit/edit_commands.h"
#include "exchange/exchange_commands.h"
#include "server/pg_connection.h"
#include "server/replica.h"
#include "server/replica_follower.h"
#include "server/server_directory.h"
#include "server/server_writer.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/progress_port.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

namespace app {

void TFormMain::startServerMode() {
    // The workstation's name goes into the journal rows it writes.
    m_workstation = QStringLiteral("nomerix ") + QSysInfo::machineHostName();
    const QString& workstation = m_workstation;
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
    // Made again from the event loop, never inside the command or catch-up that found it out.
    connect(
        m_follower.get(), &server::ReplicaFollower::reseedNeeded, this,
        [this](const QString& reason) { reseedReplica(reason); }, Qt::QueuedConnection);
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

bool TFormMain::reseedReplica(const QString& reason) {
    if (m_reseeding)
        return false;
    if (QApplication::activeModalWidget() || !isEnabled()) {
        QTimer::singleShot(1000, this, [this, reason] { reseedReplica(reason); });
        return false;
    }
    m_reseeding = true;
    const QString file = m_database->settings().fileName;
    DisConnectClick();
    QString failure;
    {
        store::ProgressPort& bar = progress();
        bar.setStatus(QStringLiteral("Копия справочника делается заново с сервера (%1)...").arg(reason));
        try {
            server::PgConnection pg(m_options.server, m_workstation);
            bar.begin(pg.exec("SELECT count(*) FROM ab_data").number(0, 0));
            server::seedReplica(pg, file, [&bar](qint64 rows) { bar.advance(rows); });
        } catch (const server::ServerError& e) {
            failure = e.message();
        } catch (const store::EngineError& e) {
            failure = e.message();
        }
        bar.end();
        bar.setStatus(QString());
    }
    ConnectClick();
    m_reseeding = false;
    if (!failure.isEmpty()) {
        m_options.port->warn(
            QStringLiteral(
                "Копию справочника на этом компьютере не удалось сделать заново с сервера (%1): %2")
                .arg(reason, failure),
            QStringLiteral("Справочник на сервере"));
        return false;
    }
    if (m_database->isConnected())
        m_follower->catchUp();
    return m_database->isConnected();
}

} // namespace app
