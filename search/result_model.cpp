/*
 * Exposes an open query to a table view as a lazily filled model. The row count grows only as rows
 * are fetched: by the view through canFetchMore and fetchMore, or by the query's own moves
 * reported through rowsFetched. Opening or closing the query resets the model to the count the
 * query then holds. Reading errors go to the optional handler instead of escaping into the view.
 */
#include "result_model.h"

#include "store/engine_error.h"
#include "store/query.h"

namespace search {

ResultModel::ResultModel(store::Query& query, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent)
    , m_query(query)
    , m_titles(std::move(titles)) {
    // A reset is needed because a reopened or closed query may hold fewer rows, and the old rows
    // no longer apply.
    auto reset = [this] {
        beginResetModel();
        m_rows = int(m_query.recordCount());
        endResetModel();
    };
    connect(&m_query, &store::Query::opened, this, reset);
    connect(&m_query, &store::Query::closed, this, reset);
    // Rows reached by the query's own moves (last, locate, bookmarks) join the grid too.
    connect(&m_query, &store::Query::rowsFetched, this, [this](qsizetype, qsizetype last) {
        // Ranges already covered are ignored and only rows past m_rows are inserted; with 256 rows
        // shown and last 511, rows 256 to 511 are inserted.
        if (last + 1 <= m_rows)
            return;
        beginInsertRows({}, m_rows, int(last));
        m_rows = int(last + 1);
        endInsertRows();
    });
    // Taken once at construction, so a query that is already open shows the rows it has fetched.
    m_rows = int(m_query.recordCount());
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    try {
        return m_query.textAt(index.row(), index.column());
    } catch (const store::EngineError& e) {
        if (m_onError)
            m_onError(e.message());
        // An unreadable cell shows empty.
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
    // A result cut short while the search copy is made waits for it rather than for the engine.
    return !parent.isValid() && m_query.isOpen() && !m_query.allFetched() && !m_query.isCut();
}

void ResultModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    try {
        // Fetches 256 rows at a time, so scrolling reaches the result in steps.
        m_query.fetchMore(256);
    } catch (const store::EngineError& e) {
        if (m_onError)
            m_onError(e.message());
    }
}

} // namespace search
