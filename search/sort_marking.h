#pragma once

#include <QList>
#include <QString>

namespace search {

// The sort markers of the grid's titles, in the order the columns were marked.
//
// A plain click makes the clicked column the only marked one and steps its marker (none to
// ascending, ascending to descending, descending to ascending). A click with Ctrl keeps the other
// markers and steps the clicked one through none, ascending, descending and none again.
class SortMarking final {
public:
    enum class Marker { None, Ascending, Descending };
    struct Entry {
        QString field;
        Marker marker = Marker::Ascending;
        bool operator==(const Entry&) const = default;
    };

    SortMarking() = default;
    explicit SortMarking(QList<Entry> entries)
        : m_entries(std::move(entries)) {}

    void click(const QString& field);
    void ctrlClick(const QString& field);

    Marker markerOf(const QString& field) const;
    // 1-based place of the field in the marking order; 0 when it is not marked.
    int placeOf(const QString& field) const;
    const QList<Entry>& entries() const { return m_entries; }

private:
    qsizetype indexOf(const QString& field) const;

    QList<Entry> m_entries;
};

} // namespace search
