#pragma once

#include "store/record.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace store {
class Database;
class Statement;
} // namespace store

namespace edit {

class Clock;

// The kinds of journal rows (VID_IZM).
enum class ChangeKind { OldRecord, Edit, Insert, Delete, DeleteSelected };
QString changeKindText(ChangeKind kind);

// The record as AB_DATA keeps it: control characters (U+0000 to U+001F) become spaces, so that
// no tab or line break reaches a record, a log line or an exported file, and each value is cut to
// its column's width.
store::Record storedRecord(const store::Record& typed);

// Appends rows to the change table AB_TIZM: the moment to the second, the kind and the six values
// cut to the change table's widths (ID_UL keeps 3 characters); an empty value is stored as empty
// text, not as a missing one. The row number KOD is the database's. The rows join the caller's
// transaction: they land with the change they describe, or not at all.
class Journal final {
public:
    Journal(sqlite3* db, const Clock& clock);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Throws store::EngineError when the engine refuses the row.
    void append(ChangeKind kind, const store::Record& record);

private:
    const Clock& m_clock;
    std::unique_ptr<store::Statement> m_insert;
};

// Opens a write transaction on the connection for one command (store::Database::beginWrite: the
// open results let go of their snapshots first, and a file another program writes is waited for);
// the destructor rolls it back unless commit() ran. Throws store::EngineError when the engine
// refuses to begin or commit.
class Transaction final {
public:
    explicit Transaction(store::Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    sqlite3* m_db;
    bool m_open = false;
};

} // namespace edit
