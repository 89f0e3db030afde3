/*
 * Commands on the current result: filtering it to the selected rows, the duplicate-number
 * statement, counting its rows and finding text in a column. The filter is built by reading each
 * selected row's phone through the query and joining one equality term per number. Counting and
 * finding both pull rows from the query in batches until enough are reached, rather than moving
 * the current record row by row.
 */
#include "result_commands.h"

#include "store/engine_error.h"
#include "store/query.h"
#include "store/text_fold.h"

#include <QElapsedTimer>

#include <optional>

namespace search {

store::SqlText filterExpression(const QStringList& tels) {
    store::SqlText expression;
    for (qsizetype i = 0; i < tels.size(); ++i) {
        // An empty list gives an empty expression.
        if (i > 0)
            expression += QStringLiteral(" OR ");
        expression += QStringLiteral("(Tel = ");
        expression += store::SqlText::value(tels[i], u'\'');
        expression += QStringLiteral(")");
    }
    return expression;
}

void applySelectionFilter(store::Query& query, const QList<qsizetype>& rows) {
    QStringList tels;
    std::optional<store::EngineError> failure;
    try {
        for (const qsizetype row : rows) {
            // A row the query cannot move to adds no term.
            if (!query.moveTo(row))
                continue;
            tels.append(query.text(QStringLiteral("TEL")));
        }
    } catch (const store::EngineError& e) {
        // The error is held so that the filter below is still set before the error propagates.
        failure = e;
    }
    // The terms read so far make the filter, also after a failure.
    query.setFilter(filterExpression(tels));
    query.setFiltered(true);
    if (failure)
        throw *failure;
}

QList<store::SqlText> duplicatesStatement() {
    // The subquery groups the whole table by number and keeps the numbers that occur more than
    // once; the outer select returns every row with such a number.
    return {QStringLiteral("SELECT DISTINCTROW AB_DATA.TEL,"),
            QStringLiteral(" AB_DATA.FIO, AB_DATA.ID_UL,"),
            QStringLiteral(" AB_DATA.UL, AB_DATA.DOM, AB_DATA.KV"),
            QStringLiteral("FROM AB_DATA"),
            QStringLiteral("WHERE (((AB_DATA.TEL) In (SELECT [TEL] FROM [AB_DATA]"),
            QStringLiteral(" As Tmp GROUP BY [TEL] HAVING Count(*)>1 )))"),
            QStringLiteral("ORDER BY AB_DATA.TEL")};
}

qsizetype countRecords(store::Query& query, const std::function<void()>& yield) {
    constexpr qsizetype kBatch = 8192;
    constexpr qint64 kYieldEveryMs = 30;
    // Starting from the first row, batches of 8192 rows are fetched until the engine has delivered
    // all of them. The isOpen test also ends the loop if the query is closed meanwhile.
    query.first();
    QElapsedTimer sinceYield;
    sinceYield.start();
    while (query.isOpen() && !query.allFetched()) {
        query.fetchMore(kBatch);
        if (yield && sinceYield.elapsed() >= kYieldEveryMs) {
            yield();
            sinceYield.restart();
        }
    }
    return query.recordCount();
}

} // namespace search

namespace search {

qsizetype findInResult(store::Query& query, int column, const QString& text, qsizetype after) {
    if (!query.isOpen())
        return -1;
    const QString wanted = store::text::fold(text);
    // An after of -1 or less starts at row 0. Rows are fetched 1024 at a time, and only when row
    // lies past those already reached.
    for (qsizetype row = std::max<qsizetype>(0, after + 1);; ++row) {
        while (row >= query.recordCount() && !query.allFetched())
            query.fetchMore(1024);
        if (row >= query.recordCount())
            return -1;
        // Both sides are folded the same way; an empty text matches the first row checked.
        if (store::text::fold(query.textAt(row, column)).contains(wanted))
            return row;
    }
}

} // namespace search
