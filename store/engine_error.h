#pragma once

#include <QString>

#include <stdexcept>

namespace store {

// A failure reported by the database engine; message() is the engine's own text.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace store
