#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace admin {

// Appends AB_DATA rows inside one transaction through one prepared INSERT. Values are bound as
// UTF-8 text; an empty value is stored as NULL. The transaction is rolled back when the object is
// destroyed without commit(). Throws store::EngineError.
class BulkInsert final {
public:
    using Row = std::array<std::string_view, 6>; // TEL, FIO, ID_UL, UL, DOM, KV

    explicit BulkInsert(sqlite3* db);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    void add(const Row& row);
    void commit();
    std::int64_t rows() const { return m_rows; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    bool m_open = false;
    std::int64_t m_rows = 0;
};

// Runs SQL text of the program's own (no values in it); throws store::EngineError.
void execSql(sqlite3* db, const char* sql);

} // namespace admin
