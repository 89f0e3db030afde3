#pragma once

#include <QString>

#include <optional>

namespace store {
class OperatorPort;
class Query;
} // namespace store

namespace search {

// Moves the current result to the first record, in its present order, whose column starts with
// the typed digits; it runs no new query.
class QuickLookup final {
public:
    QuickLookup(store::Query& query, store::OperatorPort& port);

    // The column searched for a selector text: "По телефону" and an empty text give "tel";
    // a text not in the list gives nothing (no lookup).
    static std::optional<QString> columnFor(const QString& selectorText);

    // Runs the lookup and returns the status text to show, or nothing when no lookup was made.
    std::optional<QString> lookup(const QString& selectorText, const QString& text);

    // Whether a typed character may enter the lookup field: digits, Backspace and Ctrl+V.
    static bool acceptsCharacter(QChar c);

private:
    store::Query& m_query;
    store::OperatorPort& m_port;
};

} // namespace search
