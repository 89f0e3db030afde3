#pragma once

#include <QString>

// The editing figures: saves, deletions, the journal and the change table, on a working copy of
// the directory file (the given file is not changed). Throws store::EngineError.
void runEditBench(const QString& fileName, int runs);
