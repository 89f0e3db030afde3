#pragma once

#include <QString>

#include <stdexcept>

namespace store {

// A failure reported by the database engine or the system. message() is the Russian text shown
// to the operator (store/error_text.h maps the engine's and the system's failures to sentences);
// detail() keeps the engine's own text, which only nomerix-db prints, on standard error after it.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    EngineError(const QString& explanation, const QString& detail, int code)
        : std::runtime_error(explanation.toStdString())
        , m_message(explanation)
        , m_detail(detail)
        , m_code(code) {}
    const QString& message() const { return m_message; }
    // The engine's own text behind message(); empty when there is none.
    const QString& detail() const { return m_detail; }
    // The engine's extended result code when known, 0 otherwise.
    int code() const { return m_code; }

private:
    QString m_message;
    QString m_detail;
    int m_code = 0;
};

} // namespace store
