#pragma once

#include "store/sql_text.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace store {
class Query;
}

namespace search {

// The selection filter: one term "(Tel = '<number>')" a number, joined by " OR ", in the order
// given; equal numbers are kept. Each number is a bound value shown between its apostrophes.
store::SqlText filterExpression(const QStringList& tels);

// Sets the filter of the selected rows (row numbers of the result, in the grid's order) on the
// query and switches filtering on; the query reopens at its first row. When reading a row fails,
// the terms read so far are applied and the engine's error is thrown afterwards.
void applySelectionFilter(store::Query& query, const QList<qsizetype>& rows);

// Every record whose number occurs more than once in the directory, ordered by number.
QList<store::SqlText> duplicatesStatement();

// The number of rows of the current result, as filtered: reaches every row from the first one.
// `yield` runs between batches of rows, at most every few tens of milliseconds, so that the window
// stays responsive; the rows are reached without moving the current record row by row.
qsizetype countRecords(store::Query& query, const std::function<void()>& yield);

} // namespace search

namespace search {

// The first row after `after` whose value in the column contains the text, case ignored; rows are
// reached as needed. -1 when there is none.
qsizetype findInResult(store::Query& query, int column, const QString& text, qsizetype after);

} // namespace search
