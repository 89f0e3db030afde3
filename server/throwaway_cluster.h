#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace server {

// A PostgreSQL cluster of its own for tests and benchmarks: initdb into a temporary folder, started
// by pg_ctl on a free 127.0.0.1 port with a socket folder of its own, stopped and removed when the
// object goes. The server refuses to run as root, so where this program runs as root the cluster
// belongs to the unprivileged user "nobody" (its folder is given to it, and initdb, pg_ctl and the
// server run through setpriv). A watchdog started beside it stops the cluster and removes its folder
// when this program ends without stopping it (killed, crashed).
//
// Connections authenticate by trust: the cluster listens on the loopback only and lives as long as
// the test. The superuser is "postgres".
class ThrowawayCluster final {
public:
    struct Options {
        // Commits wait for the disk (fsync, synchronous_commit): benchmarks of durable commits.
        bool durable = false;
    };

    ThrowawayCluster();
    explicit ThrowawayCluster(Options options);
    ~ThrowawayCluster();
    ThrowawayCluster(const ThrowawayCluster&) = delete;
    ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

    // Whether the cluster runs; error() says why not.
    bool isRunning() const { return m_running; }
    const QString& error() const { return m_error; }

    int port() const { return m_port; }
    QString socketFolder() const;
    QString dataFolder() const;
    // The postmaster's process id (0 when it does not run).
    qint64 serverPid() const;

    // A libpq connection string to a database of the cluster over TCP on the loopback.
    QString connectionString(const QString& database = QStringLiteral("postgres"),
                             const QString& user = QStringLiteral("postgres")) const;

    // Stops the server (fast shutdown, sessions cut) and starts it again on the same port.
    bool restart();
    // Stops the server (fast shutdown, sessions cut); start() brings it back.
    bool stop();
    bool start();

    // Where the server programs are: NOMERIX_PG_BINDIR, else `pg_config --bindir`, else the
    // newest /usr/lib/postgresql/*/bin.
    static QString binFolder();

private:
    bool run(const QString& program, const QStringList& args, int timeoutMs = 120'000);
    void startWatchdog();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    QString m_error;
    int m_port = 0;
    bool m_asNobody = false;
    bool m_running = false;
};

// A free TCP port on 127.0.0.1 (bound and released).
int freeLoopbackPort();

} // namespace server
