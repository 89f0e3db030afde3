#pragma once

#include "store/sql_text.h"

namespace search {

// The flags and texts that decide how the search fields are turned into a query.
struct SearchState {
    bool strict = false;       // whole-value matching of subscriber, street, house and apartment
    bool incremental = true;   // each change of the phone or subscriber text searches at once
    bool listMode = false;     // the phone field holds a list of quoted numbers
    bool searchResult = false; // the main query holds a search result
    store::SqlText conditions; // the text after "WHERE " of the last search
};

// The five search fields, in the order they are read.
struct SearchFields {
    QString tel = {};
    QString fio = {};
    QString ul = {};
    QString dom = {};
    QString kv = {};
    bool allEmpty() const {
        return tel.isEmpty() && fio.isEmpty() && ul.isEmpty() && dom.isEmpty() && kv.isEmpty();
    }
};

} // namespace search
