#pragma once

#include <QString>

#include <cstdio>

namespace admin {

// nomerix-db backup|restore|compact|repair FILE: the window's maintenance commands on FILE, with
// nomerix.bak and compact.mdb beside it and the log line in logfile.txt there. An old backup is
// replaced without asking (scheduled backups). Boxes become lines: errors on err, the rest on out.
// Each returns the exit code: 0 when the work was done, 1 otherwise.
int backupCommand(const QString& file, std::FILE* out, std::FILE* err);
int restoreCommand(const QString& file, std::FILE* out, std::FILE* err);
int compactCommand(const QString& file, std::FILE* out, std::FILE* err);
int repairCommand(const QString& file, std::FILE* out, std::FILE* err);

} // namespace admin
