#pragma once

#include <QString>

namespace store {

// The files a directory lives on: the database file and its side files (-wal, -shm, -journal),
// the backup nomerix.bak, the log logfile.txt, the scratch files of backup, compaction and repair
// beside it, and the program itself. A file the operator chooses for an export or a save-as must be
// none of them: the written text would be renamed over it.
//
// Returns a Russian sentence saying why target must not be written (it names the file and what it
// is), empty when it may be. The file meant is compared, not its spelling: an existing target is
// compared by device and inode (links, hard links, `..` and the letter case of a file system that
// ignores it all lead to the same file), a new one by its folder's canonical path and its name
// (through a link that points nowhere yet, its target), the name's letter case ignored where the
// folder's file system ignores it. Nothing is written.
QString ownFileRefusal(const QString& target, const QString& databaseFile);

} // namespace store
