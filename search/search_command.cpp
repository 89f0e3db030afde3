/*
 * Runs a search: builds the conditions from the fields, records them in the shared state and opens
 * the main query on them. Any engine error, including a malformed phone list, is reported to the
 * operator, and the query falls back to the unfiltered base statement. The outcome then tells the
 * caller whether rows were found, none were found, or the result was cut.
 */
#include "search_command.h"

#include "query_builder.h"

#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"

namespace search {

SearchCommand::SearchCommand(store::Query& query, store::OperatorPort& port, SearchState& state,
                             QString baseStatement)
    : m_query(query)
    , m_port(port)
    , m_state(state)
    , m_base(std::move(baseStatement)) {}

SearchCommand::Outcome SearchCommand::run(const SearchFields& fields) {
    if (fields.allEmpty()) {
        if (!m_state.incremental)
            m_port.warn(QString::fromUtf16(kNoData), QString::fromUtf16(kCaption));
        return Outcome::NothingToSearch;
    }
    m_query.close();
    const BuiltConditions built = buildConditions(fields, m_state.strict, m_state.listMode);
    // The conditions are stored before opening, so they are kept even when the statement fails.
    m_state.conditions = built.conditions;
    m_query.setSql({m_base, QStringLiteral("WHERE "), built.conditions});
    try {
        if (!built.listError.isEmpty())
            throw store::EngineError(built.listError);
        if (m_state.incremental)
            m_query.limitFirstRows(kTypingLimitMs);
        m_query.open();
        m_state.searchResult = true;
    } catch (const store::EngineError& e) {
        m_port.error(QStringLiteral("Неудается открыть запрос!\r\n") + e.message(),
                     QString::fromUtf16(kCaption));
        m_query.close();
        m_query.setSql({m_base});
        m_query.open();
        m_state.searchResult = false;
    }
    if (m_query.isCut())
        return Outcome::Cut;
    // After a fallback, the outcome describes the unfiltered result.
    return m_query.isEmpty() ? Outcome::NotFound : Outcome::Found;
}

} // namespace search
