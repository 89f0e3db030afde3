#pragma once

#include "engine_error.h"

#include <QString>

struct sqlite3;

namespace store {

// Where the directory file lives decides how it is opened:
// - on a local file system the connection uses SQLite's write-ahead log (WAL): a reader keeps its
//   snapshot for as long as it likes and never keeps another program from writing, and a writer
//   never keeps a reader from reading what was committed before it began;
// - the log needs memory shared between the programs through a file beside the database, which
//   works only on one host: on a network file system the file is kept in the rollback journal;
// - on read-only media (a mounted CD, a read-only mount) nothing can change the file, so it is
//   opened as immutable: no locks, no side files.
enum class FileLocation { Local, Network, ReadOnly };

// How the file system of a folder is mounted (statfs/statvfs of the folder).
FileLocation locationOf(const QString& folder);
// Whether a file system type of statfs (f_type) is a network one: NFS, SMB/CIFS, 9p, Ceph, AFS...
bool isNetworkFileSystemType(long fsType);

// Checks the file with the engine's quick check; a damaged file fails with a Russian EngineError
// whose detail is the engine's report.
void checkDirectoryFile(sqlite3* db);

// The failure of an engine call as an EngineError: lock conflicts and an unfinished change left
// by an interrupted program get a Russian message with the engine's text as detail; other
// failures keep the engine's text as their message.
EngineError engineFailure(sqlite3* db, int rc, const QString& fileName = QString());
// The operator's text when another writer holds the directory longer than a writer waits (5 s).
QString busyMessage();

// Copies the directory file to target as it stood at one moment, whatever other programs write
// meanwhile and whatever is still in its write-ahead log: the engine copies every page under one
// read transaction (SQLite's backup interface) into a temporary file beside target, which is
// flushed and then renamed over target. A failure leaves target as it was and no temporary file.
// The copy is a rollback-journal file complete in itself, fit for read-only media.
// Throws EngineError.
void copyDatabaseFile(const QString& source, const QString& target);

// Creates an empty file under a new hidden name beside target (".name.XXXXXX"), with the
// permissions a new file of the user gets, and returns its name. Throws EngineError.
QString createFileBeside(const QString& target);

// Renames a finished file into place without replacing an existing one: false (and nothing
// renamed) when target exists. The folder is flushed after the rename. Throws EngineError when
// the file system refuses.
bool renameNoReplace(const QString& from, const QString& target);

// Flushes a file, or a folder's entries, to the disk; false when it cannot.
bool syncPath(const QString& path);

} // namespace store
