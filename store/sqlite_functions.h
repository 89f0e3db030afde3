#pragma once

struct sqlite3;

namespace store {

// Registers on a connection what the directory's statements need from the engine:
// - the collation RU (case ignored over all of Unicode, Ё beside Е) used by every text column;
// - LIKE with the dialect's wildcards, ignoring case;
// - the aggregates jet_first and jet_last (the value of the first or last row of a group).
// Returns an SQLite result code.
int registerDirectoryFunctions(sqlite3* db);

} // namespace store
