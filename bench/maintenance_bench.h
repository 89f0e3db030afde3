#pragma once

#include <QString>

// Times backup, restore, compaction and repair on a copy of a large directory, each beside its
// reference measured in the same run: cp of the same file, quick_check, a bare VACUUM INTO.
void runMaintenanceBench(const QString& fileName);
