#pragma once

#include <QString>

// Times the search as an operator types: from a change of a field's text to the first screen of
// rows ready for the grid, for several typing sequences, beside the time of a plain memmem scan
// over one buffer of the folded subscriber texts (what any full scan costs at the least).
void runKeystrokeBench(const QString& fileName, int runs);
