#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace tools {

// Keeps a second copy of the program from running for the same user: the first instance holds a
// lock file for as long as it runs; a lock left by a crashed instance is taken over. Beside the
// lock the first instance listens on a local socket, so that a second start can call it to the
// front before it ends.
class InstanceGuard final {
public:
    explicit InstanceGuard(const QString& lockFilePath = defaultLockPath());
    ~InstanceGuard();
    // True when this instance holds the lock; false when another running instance holds it.
    bool acquire();
    static QString defaultLockPath();

    // The instance holding the lock: `called` runs (in its event loop) each time a second start
    // calls. Returns whether the socket listens.
    bool listen(std::function<void()> called);
    // A second start: calls the running instance; true when it answered the call.
    bool callRunning() const;

private:
    QString socketPath() const;

    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tools
