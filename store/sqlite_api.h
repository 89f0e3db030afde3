#pragma once

// The engine's C interface for the sources that register the directory's collation and
// functions. The same sources are also built into the loadable extension (nomerix_sqlite), which
// reaches the engine through the routine table handed over by the program that loads it.
#ifdef NOMERIX_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
