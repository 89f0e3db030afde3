#include "instance_guard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tools {

InstanceGuard::InstanceGuard(const QString& lockFilePath)
    : m_lockPath(lockFilePath)
    , m_lock(std::make_unique<QLockFile>(lockFilePath)) {
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::socketPath() const {
    return m_lockPath + QStringLiteral(".socket");
}

bool InstanceGuard::listen(std::function<void()> called) {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock's holder gets here: a socket file left by a crashed instance is its own.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [server = m_server.get(), called = std::move(called)] {
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             // The call is the connection itself; the answer tells the caller it
                             // was heard.
                             socket->write("1");
                             socket->flush();
                             socket->disconnectFromServer();
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             if (called)
                                 called();
                         }
                     });
    return true;
}

bool InstanceGuard::callRunning() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(1000))
        return false;
    const bool answered = socket.waitForReadyRead(2000) && socket.read(1) == "1";
    socket.disconnectFromServer();
    return answered;
}

bool InstanceGuard::acquire() {
    return m_lock->tryLock(0);
}

QString InstanceGuard::defaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/nomerix.lock");
}

} // namespace tools
