#pragma once

#include "search/search_state.h"

#include <QString>

#include <QStringList>

#include <cstdio>
#include <optional>

namespace store {
class OperatorPort;
class Query;
} // namespace store

namespace admin {

// Runs the program's own search on a directory file and writes the matching rows as UTF-8
// tab-separated lines, in the engine's order. Messages go to err. Returns the exit code: 0 when the
// search ran (with rows or none), 1 when the engine refused it, 2 when every field is empty.
int searchDirectory(const QString& fileName, const search::SearchFields& fields, bool strict, bool listMode,
                    std::FILE* out, std::FILE* err);

// The SEARCH OPTIONS of the commands that work on a search result.
struct SearchOptions {
    search::SearchFields fields;
    bool strict = false;
    bool list = false;
};

// Reads [--tel T] [--fio F] [--street S] [--dom D] [--kv K] [--strict] [--list]; nothing when an
// argument is not one of them.
std::optional<SearchOptions> parseSearchOptions(const QStringList& args);

// Opens the query on the window's search for the options, or on the base statement when every
// field is empty. Returns false when the search was refused (the port was told why).
bool openSearchResult(store::Query& query, const SearchOptions& options, store::OperatorPort& port);

} // namespace admin
