// The main window with its directory on a PostgreSQL server (--server): the replica it searches
// follows the server, and the editing room writes to the server.
#include "main_window.h"

#include "edit/change_log.h"
#include "edit/edit_commands.h"
#include "exchange/exchange_commands.h"
#include "search/ui/db_grid.h"
#include "server/pg_connection.h"
#include "server/replica.h"
#include "server/replica_follower.h"
#include "server/server_directory.h"
#include "server/server_writer.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/progress_port.h"
#include "store/query.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>

namespace app {

void TFormMain::startServerMode() {
    // The workstation's name goes into the journal rows it writes.
    if (m_workstation.isEmpty())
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
    m_feedRefresh = new QTimer(this);
    m_feedRefresh->setSingleShot(true);
    m_feedRefresh->setInterval(300);
    connect(m_feedRefresh, &QTimer::timeout, this, &TFormMain::refreshAfterFeed);
    connect(m_follower.get(), &server::ReplicaFollower::changed, m_feedRefresh, [this] {
        if (!m_feedRefresh->isActive())
            m_feedRefresh->start();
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

QString TFormMain::seedReplicaAgain(const QString& reason) {
    if (m_workstation.isEmpty())
        m_workstation = QStringLiteral("nomerix ") + QSysInfo::machineHostName();
    QString failure;
    store::ProgressPort& bar = progress();
    bar.setStatus(QStringLiteral("Копия справочника делается заново с сервера (%1)...").arg(reason));
    try {
        server::PgConnection pg(m_options.server, m_workstation);
        bar.begin(pg.exec("SELECT count(*) FROM ab_data").number(0, 0));
        server::seedReplica(pg, m_database->settings().fileName, [&bar](qint64 rows) { bar.advance(rows); });
    } catch (const server::ServerError& e) {
        failure =
            QStringLiteral("Сервер %1: %2").arg(server::connectionTarget(m_options.server), e.message());
    } catch (const store::EngineError& e) {
        failure = e.message();
    }
    bar.end();
    bar.setStatus(QString());
    return failure;
}

void TFormMain::openReplica() {
    try {
        m_database->open();
        return;
    } catch (const store::EngineError& e) {
        if (!server::isReplicaDamage(e))
            throw;
    }
    // A damaged replica is made again before the window starts on it.
    m_database->close();
    if (const QString failure = seedReplicaAgain(QStringLiteral("файл копии повреждён")); !failure.isEmpty())
        throw store::EngineError(failure);
    m_database->open();
}

bool TFormMain::reseedReplica(const QString& reason) {
    if (m_reseeding)
        return false;
    if (QApplication::activeModalWidget() || !isEnabled()) {
        QTimer::singleShot(1000, this, [this, reason] { reseedReplica(reason); });
        return false;
    }
    m_reseeding = true;
    DisConnectClick();
    const QString failure = seedReplicaAgain(reason);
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

void TFormMain::refreshAfterFeed() {
    if (m_reseeding || !m_database->isConnected() || !m_qMain->isOpen() || m_qMain->sqlLines().isEmpty())
        return;
    if (QApplication::activeModalWidget() || !isEnabled() || m_grid->multiSelect()) {
        m_feedRefresh->start();
        return;
    }
    // The next search shows the result; a failing replica is told by the follower.
    reopenResultKeepingCursor();
}

} // namespace app
