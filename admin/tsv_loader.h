#pragma once

#include <QString>

#include <cstdint>

struct sqlite3;

namespace admin {

struct LoadResult {
    std::int64_t rows = 0;       // rows added and committed
    std::int64_t failedLine = 0; // 1-based line that stopped the load; 0 when none did
    QString error;               // why the load stopped; empty when the whole file was loaded
    bool ok() const { return error.isEmpty(); }
};

// Appends the rows of a UTF-8 text file to AB_DATA: one row a line, six tab-separated fields in the
// table's column order (TEL, FIO, ID_UL, UL, DOM, KV), no header, lines ending in LF or CR LF, an
// empty field stored as NULL. The rows go in one transaction through one prepared statement.
//
// A line that is not a valid row (another number of fields, text that is not UTF-8, a value longer
// than its column) stops the load: the rows before it are committed and the result names the line.
// A file that cannot be read gives an error with no line. Throws store::EngineError when the engine
// fails, and then nothing of the file is kept.
LoadResult loadTsv(sqlite3* db, const QString& tsvFile);

} // namespace admin
