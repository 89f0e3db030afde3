#pragma once

#include "sql_text.h"

#include <QString>
#include <QStringList>

namespace store {

// A statement of the directory's SQL dialect turned into SQLite's, with its values to bind.
struct TranslatedSql {
    QString sql;        // SQLite text with `?` for every value
    QStringList params; // values in the order of their `?`
    bool isSelect = false;
    // For a plain SELECT over one table (no grouping, no aggregate, no DISTINCT), the table and the
    // same statement with the table's row key as its first column "__key". A result with a key is
    // kept as a keyset: row keys are stored as rows are reached and values are read on demand.
    QString keyTable;
    QString keyedSql;
    QString selectList; // the select list as translated, to read one row by its key
    // For a keyed statement that looks for text inside names or streets: the same statement with
    // its rows found through the folded copy of that column (see folded_scan.h), and its values.
    QString scanSql;
    QStringList scanParams;
    // The statement has an ORDER BY: its scan form sorts every row it finds.
    bool scanOrdered = false;
};

// Translates the dialect: double- and single-quoted literals, `[name]` identifiers, `*`, `?`, `#`
// and `[..]` wildcards of LIKE (matched by the engine's LIKE), IN lists, DISTINCTROW, First(),
// Count(), GROUP BY/HAVING, sub-selects with an alias, ORDER BY, "DELETE * FROM", `&` joining
// texts. Throws EngineError with a readable message for text it cannot translate.
class JetTranslator final {
public:
    static TranslatedSql translate(const SqlText& statement);
    // A filter expression (a WHERE condition over the result's columns).
    static TranslatedSql translateExpression(const SqlText& expression);
};

} // namespace store
