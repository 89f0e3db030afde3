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

// Appends the rows of a UTF-8 text to AB_DATA: one row a line, six tab-separated fields in the
// table's column order (TEL, FIO, ID_UL, UL, DOM, KV), no header, an empty field stored as NULL.
// The text is read as a stream, so a pipe, a FIFO, /dev/stdin or "-" (standard input) serve as well
// as a file. Lines end in LF, CR LF or a lone CR (the first line end of the text decides whether a
// CR ends lines); empty lines at the end are ignored. The rows go in one transaction through one
// prepared statement.
//
// A line that is not a valid row (another number of fields, six empty fields, text that is not
// UTF-8, a control character in a value, a value longer than its column) stops the load: the rows
// before it are committed and the result names the line. A text that cannot be opened or read to
// its end gives an error (with no line when it could not be opened). Throws store::EngineError when
// the engine fails, and then nothing of the text is kept.
LoadResult loadTsv(sqlite3* db, const QString& tsvFile);

// Opens the directory file, checks it (a damaged file, or one with an unfinished change another
// program left behind, is refused with store::EngineError and not written) and loads the text
// into it with loadTsv(). Throws AdminError when the directory file does not exist.
LoadResult loadFile(const QString& directoryFile, const QString& tsvFile);

} // namespace admin
