#pragma once

#include "search_state.h"
#include "sort_marking.h"

#include "store/sql_text.h"

#include <QList>
#include <QString>

namespace store {
class Query;
}

namespace search {

// Re-sorting the result by the grid's title markers: the engine sorts, the statement is rebuilt
// from the base statement and the last search's conditions with one order clause.
class Resort final {
public:
    explicit Resort(QString baseStatement)
        : m_base(std::move(baseStatement)) {}

    // The markers as one text: each marked field followed by " DESC" or " ASC", nothing between.
    static QString markingText(const QList<SortMarking::Entry>& entries);
    // The order clause for a marking text: "ORDER BY AB_DATA." and the text when it names exactly
    // one column and direction; otherwise the previous clause, unchanged.
    static QString orderClauseFor(const QString& markingText, const QString& previous);

    // The statement's lines: base, "Where ", the search conditions, the order clause after a
    // search; base and the order clause otherwise. The conditions keep their bound values.
    QList<store::SqlText> statement(const SearchState& state) const;

    // Takes the new markers, rebuilds the main query and opens it. Throws EngineError; the query
    // is then closed.
    void run(store::Query& query, const SearchState& state, const QList<SortMarking::Entry>& entries);

    const QString& orderClause() const { return m_orderClause; }

private:
    QString m_base;
    QString m_orderClause; // empty until the first re-sort that names one column
};

} // namespace search
