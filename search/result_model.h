#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

namespace store {
class Query;
}

namespace search {

// The grid's view of a query: six columns with their titles, rows fetched from the query as the
// grid scrolls, never all at once.
class ResultModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    ResultModel(store::Query& query, QStringList titles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    store::Query& query() const { return m_query; }
    // Called with the engine's message when reaching more rows fails.
    void setErrorHandler(std::function<void(const QString&)> handler) { m_onError = std::move(handler); }

private:
    store::Query& m_query;
    QStringList m_titles;
    int m_rows = 0;
    std::function<void(const QString&)> m_onError;
};

} // namespace search
