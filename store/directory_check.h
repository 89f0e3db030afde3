#pragma once

#include <QString>

struct sqlite3;

namespace store {

// The operator's message for a file that is not a directory database or is damaged; the engine's
// own text follows as the detail.
QString damagedFileMessage(const QString& fileName, const QString& engineText);

// Whether an engine result code says the file is not a database or is damaged.
bool isDamagedFileCode(int code);

// Throws EngineError with the damaged-file message when the connection's file lacks a table of the
// directory (an empty file, or another program's database). Only reads.
void checkDirectoryTables(sqlite3* db, const QString& fileName);

} // namespace store
