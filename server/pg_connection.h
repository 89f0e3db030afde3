#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

struct pg_conn;
struct pg_result;

namespace server {

// A failure reported by the server or by libpq. message() is the server's (or libpq's) text;
// sqlState() the server's SQLSTATE when it sent one; connectionLost() tells that the connection is
// gone (the server ended it, the network broke), so the work may be tried again on a new one.
class ServerError : public std::runtime_error {
public:
    ServerError(const QString& message, const QString& sqlState = QString(), bool connectionLost = false)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_sqlState(sqlState)
        , m_connectionLost(connectionLost) {}
    const QString& message() const { return m_message; }
    const QString& sqlState() const { return m_sqlState; }
    bool connectionLost() const { return m_connectionLost; }

private:
    QString m_message;
    QString m_sqlState;
    bool m_connectionLost = false;
};

// What a connection text points at, fit to print: user, host, port, database or service, never the
// password (which belongs in ~/.pgpass or the service file anyway).
QString connectionTarget(const QString& connection);

// The rows of one statement.
class PgResult final {
public:
    explicit PgResult(pg_result* result = nullptr)
        : m_result(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept
        : m_result(std::exchange(other.m_result, nullptr)) {}
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // The value's text as the server sent it (UTF-8).
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const;
    qint64 number(int row, int column) const;
    // Rows a command changed (UPDATE, DELETE, INSERT, COPY).
    qint64 affected() const;

private:
    pg_result* m_result = nullptr;
};

// A parameter of a statement: text, or NULL.
using PgParam = std::optional<QByteArray>;

// One connection to the server through libpq. The connection text is handed to libpq as it is: a
// key=value string or a postgresql:// URI; a bare word names a service of the service file. The
// client encoding is UTF-8 whatever the text says.
class PgConnection final {
public:
    // Connects; throws ServerError with libpq's text.
    PgConnection(const QString& connection, const QString& applicationName);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with its values bound (never spliced into the text); throws ServerError.
    PgResult exec(const char* sql, const QList<PgParam>& params = {});
    // Runs statements without parameters (several separated by semicolons); throws ServerError.
    void execScript(const char* sql);

    // COPY ... FROM STDIN: next() fills a chunk of COPY text and returns false when there is no
    // more. Returns the rows copied; throws ServerError (the COPY is then ended as failed).
    qint64 copyIn(const char* sql, const std::function<bool(QByteArray& chunk)>& next);
    // COPY ... TO STDOUT: each line (with its line end) goes to line(). Returns the rows.
    qint64 copyOut(const char* sql, const std::function<void(const char* data, int size)>& line);

    // The socket to watch for notifications, and the channels notified since the last call.
    int socket() const;
    QStringList takeNotifications();
    // Reads what arrived on the socket; false when the connection broke.
    bool consumeInput();
    bool isOk() const;
    // The server's process id serving this connection.
    int backendPid() const;

    pg_conn* handle() const { return m_conn; }

private:
    [[noreturn]] void fail(pg_result* result = nullptr);
    pg_conn* m_conn = nullptr;
};

// A COPY text field: backslash, tab, line feed and carriage return escaped; NULL as \N.
void appendCopyField(QByteArray& line, const char* data, qsizetype size, bool isNull);
// Splits one COPY text line (without its line end) into its fields, undoing the escapes; a NULL
// field is std::nullopt.
void splitCopyLine(const char* data, int size, QList<std::optional<QByteArray>>& fields);

} // namespace server
