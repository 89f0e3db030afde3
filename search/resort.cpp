/*
 * Rebuilds and reopens the main query whenever the sort markers change, keeping the last search's
 * conditions. run turns the markers into one text and keeps or replaces the stored order clause.
 * It then closes the query, sets the rebuilt statement and reopens it.
 */
#include "resort.h"

#include "store/query.h"

#include <array>

namespace search {

QString Resort::markingText(const QList<SortMarking::Entry>& entries) {
    QString text;
    for (const SortMarking::Entry& e : entries)
        text += e.field + (e.marker == SortMarking::Marker::Descending ? u" DESC" : u" ASC");
    return text;
}

QString Resort::orderClauseFor(const QString& markingText, const QString& previous) {
    static constexpr std::array<const char16_t*, 12> kSingleOrders{
        u"TEL DESC", u"TEL ASC", u"FIO DESC", u"FIO ASC", u"ID_UL DESC", u"ID_UL ASC",
        u"UL DESC",  u"UL ASC",  u"DOM DESC", u"DOM ASC", u"KV DESC",    u"KV ASC"};
    // Matching ignores case, but the clause uses the marking text as given.
    const QString upper = markingText.toUpper();
    for (const char16_t* order : kSingleOrders)
        if (upper == QStringView(order))
            return QStringLiteral("ORDER BY AB_DATA.") + markingText;
    return previous;
}

QList<store::SqlText> Resort::statement(const SearchState& state) const {
    if (state.searchResult)
        return {m_base, QStringLiteral("Where "), state.conditions, m_orderClause};
    return {m_base, m_orderClause};
}

void Resort::run(store::Query& query, const SearchState& state, const QList<SortMarking::Entry>& entries) {
    // The clause is stored before the query reopens, so it stays even when opening throws.
    m_orderClause = orderClauseFor(markingText(entries), m_orderClause);
    query.close();
    query.setSql(statement(state));
    query.open();
}

} // namespace search
