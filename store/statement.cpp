/*
 * Wraps one prepared SQLite statement. The constructor prepares exactly one statement and binds
 * any parameters given, step() advances and throws on errors, and the accessors read the current
 * row's columns. Engine failures become EngineError through engineFailure. quotedName() turns any
 * text into an SQL identifier.
 */
#include "statement.h"

#include "database_file.h"
#include "engine_error.h"
#include "text_fold.h"

#include <sqlite3.h>

namespace store {

Statement::Statement(sqlite3* db, const QString& sql, const QStringList& params)
    : m_db(db) {
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK)
        throw engineFailure(db, rc);
    if (!m_stmt)
        throw EngineError(QStringLiteral("Пустой текст запроса."));
    // Only semicolons and whitespace may follow the statement: "SELECT 1; ; " passes, but "SELECT
    // 1; SELECT 2" throws, since only the first statement would run.
    while (tail && *tail && QByteArray(tail).trimmed().startsWith(';'))
        ++tail;
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw EngineError(QStringLiteral("Текст после конца инструкции SQL."));
    }
    // An empty list skips this check and leaves the parameters to bind(); a non-empty list must
    // match the statement's count exactly.
    if (!params.isEmpty() && sqlite3_bind_parameter_count(m_stmt) != params.size()) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw EngineError(QStringLiteral("Число параметров не совпадает с текстом запроса."));
    }
    for (int i = 0; i < params.size(); ++i)
        bind(i + 1, params[i]);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // Int and LongLong bind as integers; any other type, a double included, binds as its text,
    // which the engine copies (SQLITE_TRANSIENT) before u goes away.
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
    } else {
        const QByteArray u = value.toString().toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        throw engineFailure(m_db, rc);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw engineFailure(m_db, rc);
}

// Bindings survive a reset, so the statement can run again with the same values.
void Statement::reset() {
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant Statement::value(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    // Blob columns fall here too and come back as text.
    default:
        return QVariant(text(column));
    }
}

QString Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? text::fromUtf8(std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column)))) : QString();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string_view Statement::utf8(int column) const {
    // The view points into the engine's row and is valid only until the next step, reset or
    // finalize.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString quotedName(const QString& name) {
    // Embedded quotes are doubled, so a"b becomes "a""b".
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace store
