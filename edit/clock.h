#pragma once

#include <QDateTime>

namespace edit {

// The one clock of the journal and the log; tests set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The local time of the system.
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that shows what it was set to.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at)
        : m_at(std::move(at)) {}
    void set(const QDateTime& at) { m_at = at; }
    QDateTime now() const override { return m_at; }

private:
    QDateTime m_at;
};

} // namespace edit
