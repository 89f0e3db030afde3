#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace tools {

// Keeps a second copy of the program from running for the same user: the first instance holds a
// lock file for as long as it runs; a lock left by a crashed instance is taken over.
class InstanceGuard final {
public:
    explicit InstanceGuard(const QString& lockFilePath = defaultLockPath());
    // True when this instance holds the lock; false when another running instance holds it.
    bool acquire();
    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace tools
