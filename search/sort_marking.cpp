/*
 * Keeps the ordered list of marked columns and steps their markers on clicks. Field names are
 * matched without regard to case, and a Ctrl-click appends a field only when no entry matches it.
 */
#include "sort_marking.h"

namespace search {

qsizetype SortMarking::indexOf(const QString& field) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SortMarking::click(const QString& field) {
    // Any marker other than ascending, including none, becomes ascending.
    const Marker next = markerOf(field) == Marker::Ascending ? Marker::Descending : Marker::Ascending;
    m_entries = {Entry{field, next}};
}

void SortMarking::ctrlClick(const QString& field) {
    const qsizetype at = indexOf(field);
    if (at < 0)
        m_entries.append(Entry{field, Marker::Ascending});
    else if (m_entries[at].marker == Marker::Ascending)
        m_entries[at].marker = Marker::Descending;
    else
        m_entries.removeAt(at);
}

SortMarking::Marker SortMarking::markerOf(const QString& field) const {
    const qsizetype at = indexOf(field);
    return at < 0 ? Marker::None : m_entries[at].marker;
}

int SortMarking::placeOf(const QString& field) const {
    // The -1 that indexOf gives for an unmarked field becomes 0.
    return int(indexOf(field) + 1);
}

} // namespace search
