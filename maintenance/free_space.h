#pragma once

#include "tools/os_functions.h"

#include <QString>

#include <optional>

namespace maintenance {

// The used share of a file system in whole per cent, a half rounded to the even neighbour.
// Total must be positive.
qint64 usedPercent(qint64 available, qint64 total);

// The box shown when the disk has no room for a backup: the mount point of the file system, the
// free and total bytes with the locale's thousands separators right-aligned in 12 characters, and
// the used share.
QString noSpaceText(const tools::DiskSpace& space);

// Why a backup of `database` cannot be made in `folder`, or nothing when it can: the free bytes
// must be strictly more than twice the database's size. A size that cannot be read lets the rule
// pass; a file system that cannot be read, or reports no size at all, refuses with its own text.
std::optional<QString> backupSpaceProblem(const tools::OsFunctions& os, const QString& folder,
                                          const QString& database);

} // namespace maintenance
