#pragma once

#include <QStringList>

#include <functional>

namespace store {
class Query;
}

namespace search {

// The distinct street names of the directory, read through the auxiliary query with the
// grouping statement; pending window messages run between rows.
QStringList readStreetList(store::Query& query, const std::function<void(const QString&)>& onStreet = {});

} // namespace search
