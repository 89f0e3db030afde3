// The loadable SQLite extension: the directory's collation RU, LIKE with the dialect's wildcards
// and the aggregates jet_first and jet_last, so that the standard sqlite3 shell and other tools can
// read, sort and change nomerix.mdb:
//
//     sqlite3 nomerix.mdb
//     sqlite> .load ./nomerix_sqlite
//
// Built from the same sources as the program's own registration (sqlite_functions.cpp).
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "sqlite_functions.h"

namespace {

int initialise(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    const int rc = store::registerDirectoryFunctions(db);
    if (rc != SQLITE_OK && errorMessage)
        *errorMessage = sqlite3_mprintf("nomerix_sqlite: %s", sqlite3_errstr(rc));
    return rc;
}

} // namespace

// The entry point the engine derives from the library's name, and the generic one.
extern "C" __attribute__((visibility("default"))) int
sqlite3_nomerixsqlite_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    return initialise(db, errorMessage, api);
}

extern "C" __attribute__((visibility("default"))) int
sqlite3_extension_init(sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    return initialise(db, errorMessage, api);
}
