#include "instance_guard.h"

#include <QDir>
#include <QStandardPaths>

namespace tools {

InstanceGuard::InstanceGuard(const QString& lockFilePath)
    : m_lock(std::make_unique<QLockFile>(lockFilePath)) {
    m_lock->setStaleLockTime(0); // a lock is stale only when its process is gone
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
