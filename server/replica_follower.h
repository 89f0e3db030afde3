#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace store {
class Database;
}

namespace server {

class PgConnection;

// Keeps a window's replica in step with the server inside the window's event loop: it listens for
// the feed's notifications on a socket a QSocketNotifier watches, polls every 30 s, and catches up
// on the window's own connection (so the folded copy follows row by row through its update hook).
// A lost connection is made again with a growing pause (1 s doubling to 30 s), and the replica is
// caught up first thing after; meanwhile searches go on over the replica, which tells since when it
// is not known to be fresh.
class ReplicaFollower final : public QObject {
    Q_OBJECT
public:
    ReplicaFollower(QString connection, QString workstation, store::Database& replica,
                    QObject* parent = nullptr);
    ~ReplicaFollower() override;

    // Connects and catches up now; on failure the reconnection is scheduled.
    void start();
    bool isConnected() const;

    // Catches up now; false when the server cannot be reached (a reconnection is then scheduled),
    // the replica must be made again (reseedNeeded is emitted) or is not open.
    bool catchUp();
    // Catches up until the replica stands at position or later (a workstation's own commit).
    bool catchUpTo(qint64 position);

    // Whether the replica is known to be in step (the connection is up and the last catch-up went
    // through), and since when it is not.
    bool isFresh() const { return m_fresh; }
    QDateTime staleSince() const { return m_staleSince; }
    // The status bar's text: empty while fresh.
    QString statusText() const;

    static constexpr int kPollMs = 30'000;
    // The replica's position is recorded on the server at most this often (it holds the feed).
    static constexpr int kReportMs = 10'000;
    static constexpr int kMaxRetryMs = 30'000;

signals:
    // Rows of the replica changed (the window shows its result again).
    void changed(qint64 changes);
    void freshnessChanged(bool fresh);
    // The replica cannot be caught up: it must be made again (the window does, with its progress):
    // its position is older than the feed the server keeps, the server is another or restored, the
    // file is damaged or no replica.
    void reseedNeeded(const QString& reason);

private:
    bool connectNow();
    void lost();
    void setFresh(bool fresh);
    void onReadable();

    QString m_connection;
    QString m_workstation;
    store::Database& m_replica;
    std::unique_ptr<PgConnection> m_pg;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_poll;
    QTimer m_retry;
    QElapsedTimer m_reported;
    int m_retryMs = 1000;
    bool m_fresh = false;
    QDateTime m_staleSince;
};

} // namespace server
