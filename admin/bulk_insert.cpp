#include "bulk_insert.h"

#include "store/database_file.h"
#include "store/engine_error.h"

#include <QString>

#include <sqlite3.h>

namespace admin {

void execSql(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
}

BulkInsert::BulkInsert(sqlite3* db)
    : m_db(db) {
    static const char sql[] = "INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db, sql, -1, &m_insert, nullptr) != SQLITE_OK)
        throw store::engineFailure(db, sqlite3_errcode(db));
    try {
        // The write lock at once: a writer that comes first is waited for, and no other program's
        // change can slip in between a read of this transaction and its first row.
        execSql(db, "BEGIN IMMEDIATE");
    } catch (...) {
        sqlite3_finalize(m_insert);
        throw;
    }
    m_open = true;
}

BulkInsert::~BulkInsert() {
    sqlite3_finalize(m_insert);
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void BulkInsert::add(const Row& row) {
    for (int i = 0; i < 6; ++i) {
        const std::string_view v = row[size_t(i)];
        const int rc = v.empty() ? sqlite3_bind_null(m_insert, i + 1)
                                 : sqlite3_bind_text(m_insert, i + 1, v.data(), int(v.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK)
            throw store::engineFailure(m_db, rc);
    }
    const int rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    if (rc != SQLITE_DONE)
        throw store::engineFailure(m_db, rc);
    ++m_rows;
}

void BulkInsert::commit() {
    execSql(m_db, "COMMIT");
    m_open = false;
}

} // namespace admin
