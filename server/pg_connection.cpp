/*
 * Wraps libpq: PgConnection opens a connection, runs parameterised statements and scripts, streams
 * COPY data in and out and reads notifications, turning every failure into a ServerError that
 * carries the message, the SQLSTATE and whether the connection is lost. PgResult owns one PGresult
 * and clears it on destruction or move-assignment. connectionTarget reduces a connection string to
 * a short target text built only from service, user, host, port and dbname. appendCopyField and
 * splitCopyLine encode and decode fields of the COPY text format.
 */
#include "pg_connection.h"

#include <libpq-fe.h>

#include <cctype>
#include <vector>

namespace server {
namespace {

// Null becomes empty; trimming drops the newline that ends libpq messages.
QString pgText(const char* s) {
    return QString::fromUtf8(s ? s : "").trimmed();
}

// Text with no '=' and no '://' is taken as a service name, e.g. 'phones' becomes
// 'service=phones'; an empty string is not a bare word.
bool isBareWord(const QString& connection) {
    return !connection.isEmpty() && !connection.contains(u'=') && !connection.contains(QStringLiteral("://"));
}

} // namespace

QString connectionTarget(const QString& connection) {
    if (isBareWord(connection))
        return QStringLiteral("service=") + connection;
    char* error = nullptr;
    // libpq parses both key=value and URI forms; on a parse error it allocates a message, which is
    // freed unread.
    PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return QStringLiteral("(неверная строка подключения)");
    }
    QString user, host, port, dbname, service;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // Options the string does not give have no value and are skipped.
        if (!o->val || !*o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        // hostaddr fills host only while host is still empty, whereas a host option always
        // overwrites.
        if (key == u"user")
            user = value;
        else if (key == u"host" || (key == u"hostaddr" && host.isEmpty()))
            host = value;
        else if (key == u"port")
            port = value;
        else if (key == u"dbname")
            dbname = value;
        else if (key == u"service")
            service = value;
    }
    PQconninfoFree(options);
    QString target;
    // E.g. 'host=db port=5433 dbname=tel user=op' gives 'op@db:5433/tel'; with no host the text
    // says localhost.
    if (!service.isEmpty())
        target = QStringLiteral("service=") + service + u' ';
    if (!user.isEmpty())
        target += user + u'@';
    target += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty())
        target += u':' + port;
    if (!dbname.isEmpty())
        target += u'/' + dbname;
    return target;
}

PgResult::~PgResult() {
    PQclear(m_result);
}

// Self-assignment does nothing; otherwise the old result is cleared and the source left empty, so
// only one object ever clears a given PGresult.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

// An empty object, moved from or holding no result, reports zero rows and columns.
int PgResult::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const {
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const {
    // The readers below take row and column unchecked; they must lie within rows() and columns().
    return PQgetisnull(m_result, row, column) != 0;
}

QByteArray PgResult::bytes(int row, int column) const {
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString PgResult::text(int row, int column) const {
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

qint64 PgResult::number(int row, int column) const {
    // Parses the text form of the value; text that is not a number gives 0.
    return QByteArray(PQgetvalue(m_result, row, column)).toLongLong();
}

qint64 PgResult::affected() const {
    // Commands that report no row count leave the tag empty, which parses as 0.
    return QByteArray(PQcmdTuples(m_result)).toLongLong();
}

PgConnection::PgConnection(const QString& connection, const QString& applicationName) {
    const QByteArray text = connection.toUtf8();
    const QByteArray app = applicationName.toUtf8();
    // The caller's text is expanded by libpq itself; the keywords after it take precedence.
    const bool service = isBareWord(connection);
    // A bare word goes in as service, anything else as dbname with expand_dbname set, so libpq
    // unpacks a whole connection string or URI there.
    const char* keywords[] = {service ? "service" : "dbname", "fallback_application_name", "client_encoding",
                              nullptr};
    const char* values[] = {text.constData(), app.constData(), "UTF8", nullptr};
    m_conn = PQconnectdbParams(keywords, values, service ? 0 : 1);
    // Failures to connect are thrown as lost, with no SQLSTATE.
    if (!m_conn)
        throw ServerError(QStringLiteral("Нет памяти для подключения к серверу"), QString(), true);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = pgText(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ServerError(message, QString(), true);
    }
    // The server's notices ("already exists, skipping") are not the tool's output.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    PQfinish(m_conn);
}

// Always throws. The result's message wins; when it is empty or there is no result, the
// connection's message is used.
void PgConnection::fail(pg_result* result) {
    QString message = result ? pgText(PQresultErrorMessage(result)) : QString();
    if (message.isEmpty())
        message = pgText(PQerrorMessage(m_conn));
    const QString state = result ? pgText(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    // The result is cleared here, so callers hand it over and never clear it after a failure.
    PQclear(result);
    // SQLSTATE class 08 (connection exception) and the 57P01–57P03 codes count as a lost
    // connection, as does any status other than CONNECTION_OK.
    const bool lost = PQstatus(m_conn) != CONNECTION_OK || state.startsWith(QStringLiteral("08")) ||
                      state == u"57P01" || state == u"57P02" || state == u"57P03";
    throw ServerError(message, state, lost);
}

PgResult PgConnection::exec(const char* sql, const QList<PgParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(size_t(params.size()));
    lengths.reserve(size_t(params.size()));
    for (const PgParam& p : params) {
        // A null parameter is sent as SQL NULL; all values go in text format with explicit
        // lengths.
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    PGresult* result =
        PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
    // A null result, as when libpq cannot allocate one, counts as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result);
    return PgResult(result);
}

void PgConnection::execScript(const char* sql) {
    // PQexec can run several statements; only the result of the last one is checked.
    PGresult* result = PQexec(m_conn, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result);
    PQclear(result);
}

qint64 PgConnection::copyIn(const char* sql, const std::function<bool(QByteArray& chunk)>& next) {
    PGresult* start = PQexec(m_conn, sql);
    // The statement must switch the connection into COPY IN; any other outcome throws before
    // `next` is called.
    if (!start || PQresultStatus(start) != PGRES_COPY_IN)
        fail(start);
    PQclear(start);
    QByteArray chunk;
    bool more = true;
    try {
        while (more) {
            chunk.clear();
            // `next` fills the chunk and returns whether more follows; an empty chunk sends
            // nothing, so the final call may return false with or without data.
            more = next(chunk);
            if (!chunk.isEmpty() && PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) != 1)
                fail();
        }
    } catch (const ServerError&) {
        throw;
    } catch (...) {
        // Any other exception ends the COPY with an error so the server abandons the load, and the
        // pending results are drained so the connection takes new commands.
        PQputCopyEnd(m_conn, "stopped by the client");
        while (PGresult* r = PQgetResult(m_conn))
            PQclear(r);
        throw;
    }
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail();
    // The COPY's final result carries the loaded row count in its command tag.
    PGresult* end = PQgetResult(m_conn);
    if (!end || PQresultStatus(end) != PGRES_COMMAND_OK) {
        while (PGresult* r = PQgetResult(m_conn))
            PQclear(r);
        fail(end);
    }
    const qint64 rows = QByteArray(PQcmdTuples(end)).toLongLong();
    PQclear(end);
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
    return rows;
}

qint64 PgConnection::copyOut(const char* sql, const std::function<void(const char* data, int size)>& line) {
    PGresult* start = PQexec(m_conn, sql);
    if (!start || PQresultStatus(start) != PGRES_COPY_OUT)
        fail(start);
    PQclear(start);
    qint64 rows = 0;
    char* buffer = nullptr;
    int size = 0;
    // In blocking mode PQgetCopyData returns a row's size, -1 when the COPY is done, or -2 on
    // error.
    while ((size = PQgetCopyData(m_conn, &buffer, 0)) > 0) {
        // Counts each row handed to `line`, one per call.
        ++rows;
        try {
            line(buffer, size);
        } catch (...) {
            PQfreemem(buffer);
            // The rest of the COPY is read and dropped so the connection stays usable.
            while (PQgetCopyData(m_conn, &buffer, 0) > 0)
                PQfreemem(buffer);
            while (PGresult* r = PQgetResult(m_conn))
                PQclear(r);
            throw;
        }
        PQfreemem(buffer);
    }
    PGresult* end = PQgetResult(m_conn);
    // A read error (-2) or a final result other than COMMAND_OK throws after the remaining results
    // are drained.
    if (size == -2 || !end || PQresultStatus(end) != PGRES_COMMAND_OK) {
        while (PGresult* r = PQgetResult(m_conn))
            PQclear(r);
        fail(end);
    }
    PQclear(end);
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
    return rows;
}

int PgConnection::socket() const {
    return PQsocket(m_conn);
}

// Returns only notifications already received; consumeInput pulls new data from the socket first.
QStringList PgConnection::takeNotifications() {
    QStringList channels;
    while (PGnotify* n = PQnotifies(m_conn)) {
        channels.append(QString::fromUtf8(n->relname));
        PQfreemem(n);
    }
    return channels;
}

bool PgConnection::consumeInput() {
    return PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK;
}

bool PgConnection::isOk() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

int PgConnection::backendPid() const {
    return PQbackendPID(m_conn);
}

// A null becomes \N; backslash, tab, newline and carriage return are escaped so field and line
// separators stay unambiguous, e.g. a tab inside a value is written as backslash-t. Separators
// themselves are the caller's.
void appendCopyField(QByteArray& line, const char* data, qsizetype size, bool isNull) {
    if (isNull) {
        line.append("\\N", 2);
        return;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        switch (c) {
        case '\\':
            line.append("\\\\", 2);
            break;
        case '\t':
            line.append("\\t", 2);
            break;
        case '\n':
            line.append("\\n", 2);
            break;
        case '\r':
            line.append("\\r", 2);
            break;
        default:
            line.append(c);
        }
    }
}

// Splits one line on tabs and undoes the escapes; a field that is exactly \N becomes nullopt.
void splitCopyLine(const char* data, int size, QList<std::optional<QByteArray>>& fields) {
    fields.clear();
    if (size > 0 && data[size - 1] == '\n')
        --size;
    int start = 0;
    // i == size closes the last field, so 'a<TAB>b' yields two fields and an empty line yields one
    // empty field.
    for (int i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\t')
            continue;
        const char* f = data + start;
        const int n = i - start;
        if (n == 2 && f[0] == '\\' && f[1] == 'N') {
            fields.append(std::nullopt);
        } else {
            QByteArray value;
            value.reserve(n);
            for (int k = 0; k < n; ++k) {
                // A backslash ending a field is kept as a literal backslash.
                if (f[k] != '\\' || k + 1 >= n) {
                    value.append(f[k]);
                    continue;
                }
                const char e = f[++k];
                switch (e) {
                case 'b':
                    value.append('\b');
                    break;
                case 'f':
                    value.append('\f');
                    break;
                case 'n':
                    value.append('\n');
                    break;
                case 'r':
                    value.append('\r');
                    break;
                case 't':
                    value.append('\t');
                    break;
                case 'v':
                    value.append('\v');
                    break;
                case 'x': {
                    int v = 0, digits = 0;
                    // \x takes up to two hex digits, e.g. '\x41' gives the byte 0x41.
                    while (digits < 2 && k + 1 < n && std::isxdigit(static_cast<unsigned char>(f[k + 1]))) {
                        const char h = f[++k];
                        v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        ++digits;
                    }
                    value.append(char(v));
                    break;
                }
                default:
                    // Octal takes up to three digits, e.g. '\101' gives 65.
                    if (e >= '0' && e <= '7') {
                        int v = e - '0', digits = 1;
                        while (digits < 3 && k + 1 < n && f[k + 1] >= '0' && f[k + 1] <= '7') {
                            v = v * 8 + (f[++k] - '0');
                            ++digits;
                        }
                        value.append(char(v));
                    } else {
                        // Any other escaped character stands for itself, e.g. a doubled backslash
                        // gives one backslash.
                        value.append(e);
                    }
                }
            }
            fields.append(std::move(value));
        }
        start = i + 1;
    }
}

} // namespace server
