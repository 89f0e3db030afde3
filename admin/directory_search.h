#pragma once

#include "search/search_state.h"

#include <QString>

#include <cstdio>

namespace admin {

// Runs the program's own search on a directory file and writes the matching rows as UTF-8
// tab-separated lines, in the engine's order. Messages go to err. Returns the exit code: 0 when the
// search ran (with rows or none), 1 when the engine refused it, 2 when every field is empty.
int searchDirectory(const QString& fileName, const search::SearchFields& fields, bool strict, bool listMode,
                    std::FILE* out, std::FILE* err);

} // namespace admin
