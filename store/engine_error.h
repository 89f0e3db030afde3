#pragma once

#include <QString>

#include <stdexcept>

namespace store {

// A failure reported by the database engine. message() is the text shown to the operator: the
// engine's own text, or a Russian explanation followed on its own line by the engine's text
// (detail()) where the program knows what the failure means.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    EngineError(const QString& explanation, const QString& detail, int code)
        : std::runtime_error(QString(explanation + QStringLiteral("\r\n") + detail).toStdString())
        , m_message(explanation + QStringLiteral("\r\n") + detail)
        , m_detail(detail)
        , m_code(code) {}
    const QString& message() const { return m_message; }
    // The engine's own text when message() explains it; empty otherwise.
    const QString& detail() const { return m_detail; }
    // The engine's extended result code when known, 0 otherwise.
    int code() const { return m_code; }

private:
    QString m_message;
    QString m_detail;
    int m_code = 0;
};

} // namespace store
