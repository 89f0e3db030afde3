#pragma once

#include <QStringList>

struct sqlite3;

namespace store {

// How the statistics of each index were gathered, by name.
struct StatisticsPlan {
    QStringList counted;  // a single column of few values: counted by seeking from value to value
    QStringList derived;  // columns that begin an analysed index: taken from its figures
    QStringList analysed; // read whole by the engine's ANALYZE
};

// Gathers the query planner's statistics (sqlite_stat1) for the indexes of a table: the same
// figures ANALYZE writes, and loads them into the connection. ANALYZE reads every entry of every
// index; after a bulk load that is as much work again as reading the rows. Here a single-column
// index of few distinct values (a street, a house) is counted by seeking from each value to the
// next, a few thousand seeks instead of millions of entries; an index whose columns begin another
// analysed index (TEL before TEL, FIO) takes that index's figures; only the rest are analysed. A
// table without indexes is analysed (its number of rows). Throws EngineError.
StatisticsPlan gatherStatistics(sqlite3* db, const QString& table);

} // namespace store
