#include "index_statistics.h"

#include "database_file.h"
#include "engine_error.h"
#include "statement.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <vector>

namespace store {
namespace {

struct IndexShape {
    QString name;
    QStringList columns;    // key columns in order; empty when one is an expression
    QStringList collations; // the collation of each key column
    bool partial = false;
};

std::vector<IndexShape> indexesOf(sqlite3* db, const QString& table) {
    std::vector<IndexShape> shapes;
    Statement list(db, QStringLiteral("SELECT name, partial FROM pragma_index_list(?1) ORDER BY name"),
                   {table});
    while (list.step())
        shapes.push_back({list.text(0), {}, {}, list.integer(1) != 0});
    for (IndexShape& shape : shapes) {
        Statement columns(
            db, QStringLiteral("SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno"),
            {shape.name});
        bool expression = false;
        while (columns.step()) {
            expression = expression || columns.isNull(0);
            shape.columns.append(columns.text(0));
            shape.collations.append(columns.text(1));
        }
        if (expression)
            shape.columns.clear();
    }
    return shapes;
}

// ANALYZE's figure for a column: the average number of entries per distinct value, rounded up.
// (ANALYZE also writes 1 for 2 where nearly every value is distinct, which a counted column is not.)
qint64 averagePerValue(qint64 rows, qint64 distinct) {
    return (rows + distinct - 1) / distinct;
}

// The distinct values of an index's single column (NULL counts as one, as ANALYZE counts it), by
// seeking from each value past all entries equal to it under the index's collation; nothing once
// more than `limit` are found, when reading the index whole is cheaper.
std::optional<qint64> countBySeeking(sqlite3* db, const QString& table, const IndexShape& index,
                                     qint64 limit) {
    const QString from = QStringLiteral(" FROM ") + quotedName(table) + QStringLiteral(" INDEXED BY ") +
                         quotedName(index.name);
    const QString column = quotedName(index.columns.first());
    const QString ordered = column + QStringLiteral(" COLLATE ") + quotedName(index.collations.first());
    qint64 distinct = 0;
    {
        Statement nulls(db, QStringLiteral("SELECT 1") + from + QStringLiteral(" WHERE ") + column +
                                QStringLiteral(" IS NULL LIMIT 1"));
        distinct += nulls.step() ? 1 : 0;
    }
    Statement first(db, QStringLiteral("SELECT ") + column + from + QStringLiteral(" WHERE ") + column +
                            QStringLiteral(" IS NOT NULL ORDER BY ") + ordered + QStringLiteral(" LIMIT 1"));
    if (!first.step())
        return distinct;
    Statement next(db, QStringLiteral("SELECT ") + column + from + QStringLiteral(" WHERE ") + ordered +
                           QStringLiteral(" > ?1 ORDER BY ") + ordered + QStringLiteral(" LIMIT 1"));
    // The value the next seek starts from, kept past the statement's reset.
    std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> value(
        sqlite3_value_dup(sqlite3_column_value(first.handle(), 0)), &sqlite3_value_free);
    for (;;) {
        if (!value)
            throw engineFailure(db, SQLITE_NOMEM);
        if (++distinct > limit)
            return std::nullopt;
        next.reset();
        if (const int rc = sqlite3_bind_value(next.handle(), 1, value.get()); rc != SQLITE_OK)
            throw engineFailure(db, rc);
        if (!next.step())
            return distinct;
        value.reset(sqlite3_value_dup(sqlite3_column_value(next.handle(), 0)));
    }
}

QString statisticsOf(sqlite3* db, const QString& index) {
    Statement stat(db, QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = ?1"), {index});
    return stat.step() ? stat.text(0) : QString();
}

void writeStatistics(sqlite3* db, const QString& table, const QString& index, const QString& stat) {
    Statement remove(db, QStringLiteral("DELETE FROM sqlite_stat1 WHERE tbl = ?1 AND idx = ?2"),
                     {table, index});
    remove.step();
    if (stat.isEmpty())
        return; // an empty table has no figures, as after ANALYZE
    Statement insert(db, QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?1, ?2, ?3)"),
                     {table, index, stat});
    insert.step();
}

// ANALYZE of a table, an index or the schema (which loads the figures into the planner).
void analyse(sqlite3* db, const QString& name) {
    Statement(db, QStringLiteral("ANALYZE ") + name).step();
}

} // namespace

StatisticsPlan gatherStatistics(sqlite3* db, const QString& table) {
    // Makes sqlite_stat1 if the file has none yet (the schema table itself has no figures).
    analyse(db, QStringLiteral("sqlite_schema"));
    const std::vector<IndexShape> indexes = indexesOf(db, table);
    if (indexes.empty()) {
        // A table without indexes has only its number of rows, which ANALYZE counts cheaply.
        analyse(db, quotedName(table));
        return {};
    }
    auto simple = [](const IndexShape& i) {
        return !i.partial && !i.columns.isEmpty();
    };
    // The index whose leading columns (and their collations) are all of `shorter`'s.
    auto source = [&](const IndexShape& shorter) -> const IndexShape* {
        for (const IndexShape& longer : indexes)
            if (&longer != &shorter && simple(longer) && longer.columns.size() > shorter.columns.size() &&
                longer.columns.mid(0, shorter.columns.size()) == shorter.columns &&
                longer.collations.mid(0, shorter.columns.size()) == shorter.collations)
                return &longer;
        return nullptr;
    };

    StatisticsPlan plan;
    for (const IndexShape& index : indexes)
        if (!simple(index) || index.columns.size() > 1)
            plan.analysed.append(index.name);
    for (const IndexShape& index : indexes)
        if (simple(index) && index.columns.size() == 1 && source(index))
            plan.derived.append(index.name);
    for (const QString& name : std::as_const(plan.analysed))
        analyse(db, quotedName(name));

    qint64 rows = -1;
    for (const QString& name : std::as_const(plan.analysed)) {
        if (const QString stat = statisticsOf(db, name); !stat.isEmpty()) {
            rows = stat.section(u' ', 0, 0).toLongLong();
            break;
        }
    }
    if (rows < 0) {
        Statement count(db, QStringLiteral("SELECT count(*) FROM ") + quotedName(table));
        rows = count.step() ? count.integer(0) : 0;
    }

    // Seeking costs some tens of entries read in order: it pays while a column has fewer distinct
    // values than one in two hundred and fifty-six rows.
    const qint64 limit = rows / 256;
    for (const IndexShape& index : indexes) {
        if (!simple(index) || index.columns.size() != 1 || plan.derived.contains(index.name))
            continue;
        const std::optional<qint64> distinct = countBySeeking(db, table, index, limit);
        if (!distinct) {
            plan.analysed.append(index.name);
            analyse(db, quotedName(index.name));
            continue;
        }
        plan.counted.append(index.name);
        writeStatistics(db, table, index.name,
                        rows == 0 ? QString()
                                  : QString::number(rows) + u' ' +
                                        QString::number(averagePerValue(rows, *distinct)));
    }
    for (const IndexShape& index : indexes) {
        if (!plan.derived.contains(index.name))
            continue;
        const QStringList figures = statisticsOf(db, source(index)->name).split(u' ', Qt::SkipEmptyParts);
        writeStatistics(db, table, index.name,
                        figures.size() > index.columns.size()
                            ? figures.mid(0, index.columns.size() + 1).join(u' ')
                            : QString());
    }
    // Loads the figures written here into the connection's planner.
    analyse(db, QStringLiteral("sqlite_schema"));
    return plan;
}

} // namespace store
