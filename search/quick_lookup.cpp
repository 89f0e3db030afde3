/*
 * Moves the main query's current record to a match typed in the quick lookup field, taking the
 * column from the selector's text. lookup refuses an empty result with a warning and resolves the
 * column with columnFor. It then asks the query to locate the text and reports the phone of the
 * record that is then current.
 */
#include "quick_lookup.h"

#include "store/operator_port.h"
#include "store/query.h"

#include <array>
#include <utility>

namespace search {

QuickLookup::QuickLookup(store::Query& query, store::OperatorPort& port)
    : m_query(query)
    , m_port(port) {}

std::optional<QString> QuickLookup::columnFor(const QString& selectorText) {
    // An empty selector text maps to the phone column, the same as the first entry.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 6> columns{{
        {u"По телефону", u"tel"},
        {u"По абоненту", u"fio"},
        {u"По адресу", u"ul"},
        {u"По дому/корпусу", u"dom"},
        {u"По квартире", u"kv"},
        {u"", u"tel"},
    }};
    for (const auto& [text, column] : columns)
        if (selectorText == QStringView(text))
            return QString::fromUtf16(column);
    return std::nullopt;
}

std::optional<QString> QuickLookup::lookup(const QString& selectorText, const QString& text) {
    if (m_query.isEmpty()) {
        m_port.warn(QStringLiteral("Нет выбранных записей."), QStringLiteral("Поиск записей"));
        return std::nullopt;
    }
    const auto column = columnFor(selectorText);
    // An unknown selector ends quietly, without a warning.
    if (!column)
        return std::nullopt;
    m_query.locate(*column, text);
    return QStringLiteral("Найден телефон: ") + m_query.text(QStringLiteral("TEL"));
}

bool QuickLookup::acceptsCharacter(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'\x08' || c == u'\x16';
}

} // namespace search
