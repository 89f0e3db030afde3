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
        Cut,             // typed while the search copy is made: the rows found in the time a
                         // keystroke has (maybe none); the rest when the copy is ready
    };

    // The time a search as the operator types has for its first rows while the search copy of a
    // large directory is being made (Query::limitFirstRows).
    static constexpr int kTypingLimitMs = 10;

    SearchCommand(store::Query& query, store::OperatorPort& port, SearchState& state, QString baseStatement);

    // Builds "base / WHERE / conditions" and opens it (for at most kTypingLimitMs while the search
    // copy is made, when searching is incremental). When the engine refuses the statement, the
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
