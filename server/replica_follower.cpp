/*
 * Keeps the replica current from the window's event loop. connectNow opens a server connection,
 * listens on the feed channel and gives its socket to a notifier; both notifications and the poll
 * lead to catchUp. A failed connection or a broken link goes through lost, which drops the
 * connection, marks the replica stale and arms the single-shot retry with a doubling delay.
 * catchUp turns each kind of failure into staleness, a reconnection or reseedNeeded.
 */
#include "replica_follower.h"

#include "pg_connection.h"
#include "replica.h"

#include "store/database.h"
#include "store/engine_error.h"

#include <QSocketNotifier>

namespace server {

ReplicaFollower::ReplicaFollower(QString connection, QString workstation, store::Database& replica,
                                 QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_workstation(std::move(workstation))
    , m_replica(replica)
    , m_staleSince(QDateTime::currentDateTime()) {
    // The poll catches up even when a notification was missed.
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { catchUp(); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (connectNow())
            catchUp();
    });
}

ReplicaFollower::~ReplicaFollower() = default;

void ReplicaFollower::start() {
    m_poll.start();
    if (connectNow())
        catchUp();
}

bool ReplicaFollower::isConnected() const {
    return m_pg && m_pg->isOk();
}

QString ReplicaFollower::statusText() const {
    if (m_fresh)
        return {};
    return QStringLiteral(
               "Нет связи с сервером с %1: данные могут быть устаревшими, изменения не сохраняются")
        .arg(m_staleSince.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

bool ReplicaFollower::connectNow() {
    m_notifier.reset();
    m_pg.reset();
    try {
        m_pg = std::make_unique<PgConnection>(m_connection, m_workstation);
        m_pg->execScript("LISTEN nomerix_feed");
    } catch (const ServerError&) {
        lost();
        return false;
    }
    // A connection that works resets the back-off, so the next loss waits 1 s again.
    m_retryMs = 1000;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_pg->socket()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ReplicaFollower::onReadable);
    return true;
}

void ReplicaFollower::lost() {
    m_notifier.reset();
    m_pg.reset();
    setFresh(false);
    // The delay doubles only when a retry is armed: 1000, 2000, 4000 and so on, capped at
    // kMaxRetryMs (30000).
    if (!m_retry.isActive()) {
        m_retry.start(m_retryMs);
        m_retryMs = std::min(m_retryMs * 2, kMaxRetryMs);
    }
}

void ReplicaFollower::setFresh(bool fresh) {
    if (fresh == m_fresh)
        return;
    m_fresh = fresh;
    // Stamped only on the change to stale, so staleSince keeps the moment freshness was first
    // lost.
    if (!fresh)
        m_staleSince = QDateTime::currentDateTime();
    emit freshnessChanged(fresh);
}

void ReplicaFollower::onReadable() {
    if (!m_pg)
        return;
    // A failing consumeInput means the socket broke; notifications are read only after input was
    // taken in.
    if (!m_pg->consumeInput()) {
        lost();
        return;
    }
    if (!m_pg->takeNotifications().isEmpty())
        catchUp();
}

bool ReplicaFollower::catchUp() {
    if (!isConnected()) {
        if (!m_retry.isActive())
            lost();
        return false;
    }
    // Closed while the window makes it again.
    if (!m_replica.isConnected())
        return false;
    try {
        const qint64 applied = catchUpReplica(*m_pg, m_replica.handle());
        // The position is reported on the first catch-up, then at most every kReportMs rather than
        // on every notification.
        if (!m_reported.isValid() || m_reported.hasExpired(kReportMs)) {
            reportReplicaPosition(*m_pg, m_replica.handle());
            m_reported.start();
        }
        setFresh(true);
        if (applied > 0)
            emit changed(applied);
        return true;
    } catch (const ServerError& e) {
        if (e.connectionLost())
            lost();
        else
            setFresh(false);
    } catch (const ReseedNeeded& e) {
        setFresh(false);
        emit reseedNeeded(e.reason());
    } catch (const store::EngineError& e) {
        setFresh(false);
        // A damaged file is made again; a busy one is caught up at the next notification or poll.
        if (isReplicaDamage(e))
            emit reseedNeeded(QStringLiteral("файл копии повреждён"));
    }
    return false;
}

// A catch-up can go through yet stop short of position; up to three rounds are tried, and an
// unreadable replica state gives false.
bool ReplicaFollower::catchUpTo(qint64 position) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!catchUp())
            return false;
        try {
            if (readReplicaState(m_replica.handle()).position >= position)
                return true;
        } catch (const ReseedNeeded&) {
            return false;
        }
    }
    return false;
}

} // namespace server
