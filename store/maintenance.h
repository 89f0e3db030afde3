#pragma once

#include <QString>

namespace store {

class ProgressPort;

// Work on the directory file as a whole. Every function throws EngineError with a Russian message
// (the engine's or the system's text included) and then leaves the database file as it was.
//
// A file that takes the database's or the backup's place is written beside it under a scratch
// name, flushed to disk, checked (quick_check and the directory's tables), renamed into place in
// one step, and the folder is flushed. A kill at any moment leaves the old file or the new one,
// and a scratch file left by a killed run is removed when the same work starts again.

// The scratch file a backup is written to before it becomes the backup.
QString backupScratchName(const QString& backup);
// The scratch file of a repair.
QString repairScratchName(const QString& database);

// Checks a closed file: an intact database (quick_check) with the tables AB_DATA, AB_TIZM and DBVER.
void checkDatabaseFile(const QString& fileName);

// Copies the database byte for byte to backup. The copy is one consistent state: the write-ahead
// log, where used, is checkpointed into the file first, and a read transaction is held while the
// bytes are read, so no writer commits meanwhile. The progress runs over the file's size.
void backupDatabase(const QString& database, const QString& backup, ProgressPort& progress);

// The scratch file a restore copies the backup to before it takes the database's place.
QString restoreScratchName(const QString& database);

// Puts a copy of the backup in place of the database; the backup stays as it is. The database it
// replaces is kept as `replaced` (an earlier file of that name is replaced), so a restore pressed by
// mistake can be undone. A backup that is missing, damaged or not a directory is refused before
// anything changes. No journal or log of the old database is ever played into the restored one.
// Fails while another program writes the database. Returns `replaced` when the old database was
// kept there, empty text when there was no readable database to keep.
QString restoreDatabase(const QString& backup, const QString& database, const QString& replaced);

// Writes a compacted copy of database to scratch (a leftover scratch is removed first), checks it
// against the database's row counts and moves it into the database's place. Fails, changing
// nothing, when another program committed to the database meanwhile. The progress runs over the
// bytes of the pages in use, as the copy grows.
void compactDatabaseFile(const QString& database, const QString& scratch, ProgressPort& progress);

// Repairs the file: an intact file (quick_check) is rebuilt with fresh indexes, a damaged one from
// every row that can still be read. The rebuilt file takes the old one's place only when every
// write succeeded and every table whose rows could be counted kept all its rows; a table that
// cannot be counted must give at least one row. A file that is not a database is left as it was.
void repairDatabase(const QString& fileName);

// Writes a compacted copy of source to destination; the source is not changed. Fails when the
// destination exists.
void compactDatabase(const QString& source, const QString& destination);

} // namespace store
