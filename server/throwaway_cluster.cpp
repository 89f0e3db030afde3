/*
 * Runs a private PostgreSQL server for tests. The constructor finds the server programs, makes a
 * temporary folder, runs initdb, picks a loopback port, and starts a watchdog shell and then the
 * server. Every server program goes through run(), which launches it under setpriv when this
 * process is root and, on failure, records its output and the server log in m_error. Each failing
 * step sets m_error and returns, leaving m_running false.
 */
#include "throwaway_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Wraps the text in single quotes for /bin/sh and turns each quote inside into '\'' (close,
// escaped quote, reopen), so a'b becomes 'a'\''b'.
QString shellQuoted(const QString& s) {
    QString q = s;
    q.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + q + u'\'';
}

} // namespace

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // The zeroed port asks the kernel for any free port at bind, and getsockname then reads which
    // one it chose. Any failure gives 0, and the socket is closed either way, so the port is
    // unbound when returned.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString ThrowawayCluster::binFolder() {
    const QString fromEnv = qEnvironmentVariable("NOMERIX_PG_BINDIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(10'000) && config.exitStatus() == QProcess::NormalExit &&
        config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFile::exists(dir + QStringLiteral("/initdb")))
            return dir;
    }
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Names come sorted ascending and are walked from the end, so with folders 15 and 16 the 16
    // one is tried first.
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if (QFile::exists(versions.filePath(*it + QStringLiteral("/bin/initdb"))))
            return versions.filePath(*it + QStringLiteral("/bin"));
    return {};
}

ThrowawayCluster::ThrowawayCluster()
    : ThrowawayCluster(Options{}) {}

ThrowawayCluster::ThrowawayCluster(Options options)
    : m_options(options)
    , m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nomerix-pg-XXXXXX")))
    , m_bin(binFolder())
    , m_asNobody(geteuid() == 0) {
    // Each failure below records its reason in m_error and leaves m_running false and the port 0.
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        return;
    }
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server programs (initdb) found");
        return;
    }
    // The socket folder is made before the ownership change so that both folders can be handed
    // over.
    QDir(m_dir->path()).mkpath(QStringLiteral("sock"));
    if (m_asNobody) {
        // The folder (0700, made by this program) becomes the unprivileged user's.
        for (const QString& path : {m_dir->path(), socketFolder()})
            if (chown(QFile::encodeName(path).constData(), kNobody, kNogroup) != 0) {
                m_error = QStringLiteral("cannot give the cluster's folder to nobody");
                return;
            }
    }
    // On failure run() has already filled m_error; no port is chosen and no watchdog is started.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
              QStringLiteral("--auth=trust"), QStringLiteral("--no-sync")}))
        return;
    m_port = freeLoopbackPort();
    // The watchdog starts before the server, so a server that comes up is covered even if this
    // program dies during start().
    startWatchdog();
    start();
}

ThrowawayCluster::~ThrowawayCluster() {
    // The server is stopped only when postmaster.pid is present, and the immediate mode does not
    // wait for sessions to end.
    if (m_dir && m_dir->isValid() && QFile::exists(dataFolder() + QStringLiteral("/postmaster.pid")))
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("stop"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w")});
    // The folder goes with m_dir; the watchdog sees it gone and ends.
}

QString ThrowawayCluster::socketFolder() const {
    return m_dir->path() + QStringLiteral("/sock");
}

QString ThrowawayCluster::dataFolder() const {
    return m_dir->path() + QStringLiteral("/data");
}

qint64 ThrowawayCluster::serverPid() const {
    // The first line of postmaster.pid holds the postmaster's process id; a missing file or a line
    // that is not a number gives 0.
    QFile pid(dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return 0;
    return pid.readLine().trimmed().toLongLong();
}

QString ThrowawayCluster::connectionString(const QString& database, const QString& user) const {
    // The one-argument arg() fills %1 with the port; the two-argument call then fills the lowest
    // remaining markers, %2 and %3.
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 connect_timeout=10")
        .arg(m_port)
        .arg(database, user);
}

bool ThrowawayCluster::start() {
    QStringList settings{QStringLiteral("-c listen_addresses=127.0.0.1"), QStringLiteral("-p %1").arg(m_port),
                         QStringLiteral("-c unix_socket_directories=") + socketFolder(),
                         QStringLiteral("-c max_connections=60"),
                         QStringLiteral("-c log_min_messages=fatal")};
    // Without durability, fsync, synchronous commit and full-page writes are off, giving up crash
    // safety for speed.
    if (!m_options.durable)
        settings << QStringLiteral("-c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // The settings go, joined by spaces, as one -o argument that pg_ctl hands to the server; -w
    // makes pg_ctl wait for the start to finish.
    m_running = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("start"), QStringLiteral("-D"), dataFolder(), QStringLiteral("-w"),
                     QStringLiteral("-l"), m_dir->path() + QStringLiteral("/server.log"),
                     QStringLiteral("-o"), settings.join(u' ')});
    return m_running;
}

bool ThrowawayCluster::stop() {
    // A fast shutdown: sessions are cut, and commits not yet flushed (synchronous_commit is off
    // unless durable) are kept.
    const bool stopped =
        run(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-D"), dataFolder(),
                                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
    // A failed stop leaves the server counted as running.
    m_running = !stopped;
    return stopped;
}

bool ThrowawayCluster::restart() {
    const bool restarted =
        run(QStringLiteral("pg_ctl"), {QStringLiteral("restart"), QStringLiteral("-D"), dataFolder(),
                                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
    // A failed restart counts the server as not running.
    m_running = restarted;
    return restarted;
}

bool ThrowawayCluster::run(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    // Both output streams are merged, so the failure text holds everything the program printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The programs start in the cluster's folder, which the unprivileged user can enter.
    p.setWorkingDirectory(m_dir->path());
    const QString path = m_bin + u'/' + program;
    if (m_asNobody) {
        // As root, setpriv switches the user and group and drops the supplementary groups before
        // it runs the program named after --.
        QStringList all{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNogroup),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), path};
        all += args;
        p.start(QStringLiteral("setpriv"), all);
    } else {
        p.start(path, args);
    }
    // A timeout, a crash or a nonzero exit is a failure. The server log is appended because the
    // server writes its own messages there (-l), not to pg_ctl's output.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        QFile log(m_dir->path() + QStringLiteral("/server.log"));
        if (log.open(QIODevice::ReadOnly))
            m_error += QString::fromLocal8Bit(log.readAll());
        return false;
    }
    return true;
}

void ThrowawayCluster::startWatchdog() {
    // A detached shell (its parent becomes init, so killing this program's process tree spares it)
    // that waits for this program to end and then stops the cluster, unless the folder is gone
    // because the cluster was stopped and removed in order.
    const QString stopCommand =
        (m_asNobody
             ? QStringLiteral("setpriv --reuid=%1 --regid=%2 --clear-groups -- ").arg(kNobody).arg(kNogroup)
             : QString()) +
        shellQuoted(m_bin + QStringLiteral("/pg_ctl")) + QStringLiteral(" stop -D ") +
        shellQuoted(dataFolder()) + QStringLiteral(" -m immediate -w");
    // The loop checks every half second that this process lives and the data folder exists. %1 is
    // the pid, %2 the quoted data folder (used twice), %3 the stop command and %4 the quoted
    // temporary folder; cd / keeps the shell out of the folder it may delete.
    const QString script =
        QStringLiteral("cd / || exit 1; while kill -0 %1 2>/dev/null && [ -d %2 ]; do sleep 0.5; done; "
                       "if [ -d %2 ]; then %3 >/dev/null 2>&1; rm -rf %4; fi")
            .arg(QCoreApplication::applicationPid())
            .arg(shellQuoted(dataFolder()), stopCommand, shellQuoted(m_dir->path()));
    QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QStringLiteral("/"));
}

} // namespace server
