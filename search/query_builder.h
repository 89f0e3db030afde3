#pragma once

#include "search_state.h"

#include "store/sql_text.h"

#include <QString>

namespace search {

// The conditions of a search, built from the fields: every field's text is a bound value shown
// exactly as typed; wildcards typed by the operator stay wildcards.
struct BuiltConditions {
    store::SqlText conditions;
    // Set when the phone field in list mode does not hold a list of quoted numbers: the search
    // then fails as a statement the engine refuses, with this message.
    QString listError;
};

BuiltConditions buildConditions(const SearchFields& fields, bool strict, bool listMode);

// Parses a phone list: quoted values ('…' or "…") separated by commas, blanks allowed around them;
// a stray comma at the end is dropped. The separators stay SQL text, the values become bound
// values, so the list shows exactly as typed. Returns an empty text and sets *error on bad input.
store::SqlText parsePhoneList(const QString& text, QString* error);

} // namespace search
