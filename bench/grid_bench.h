#pragma once

#include <QString>

// Times the grid's commands on a large directory: the re-sort by each column both ways (to the
// first screen, with a check of the Russian order), the duplicates list, the record count and the
// selection filter.
void runGridBench(const QString& fileName, int runs);
