#pragma once

#include "search_state.h"

#include <QString>

namespace store {
class OperatorPort;
class Query;
} // namespace store

namespace search {

// Turns the search fields into the statement of the main query and opens it.
class SearchCommand final {
public:
    enum class Outcome {
        NothingToSearch, // every field empty: the main query keeps what it showed
        Found,           // the result has rows
        NotFound,        // the result is empty
    };

    SearchCommand(store::Query& query, store::OperatorPort& port, SearchState& state, QString baseStatement);

    // Builds "base / WHERE / conditions" and opens it. When the engine refuses the statement, the
    // operator is told and the main query shows all rows again (a failure there reaches the caller).
    Outcome run(const SearchFields& fields);

    // Every field empty: warns when searching is not incremental.
    static constexpr const char16_t* kNoData = u"Не введены данные для поиска!";
    static constexpr const char16_t* kCaption = u"Поиск записей";

private:
    store::Query& m_query;
    store::OperatorPort& m_port;
    SearchState& m_state;
    QString m_base;
};

} // namespace search
