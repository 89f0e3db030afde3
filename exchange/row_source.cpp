/*
 * Two row sources feed the writers. ResultRows walks the query's whole result through a statement
 * of its own, and opens a read transaction when the connection has none; it commits that
 * transaction on destruction. ChosenRows reads the chosen rows back from the query by row number,
 * in bookmark order, and keeps the current row's values as UTF-8 so that field() can hand out
 * views of them.
 */
#include "row_source.h"

#include "store/database.h"
#include "store/engine_error.h"
#include "store/statement.h"

#include <sqlite3.h>

#include <algorithm>

namespace exchange {

ResultRows::ResultRows(const store::Query& query)
    : m_query(query) {
    if (!query.isOpen())
        throw store::EngineError(QStringLiteral("Запрос не открыт."));
    sqlite3* db = query.database().handle();
    // BEGIN is sent only in autocommit mode, so a transaction the caller already holds is left
    // alone; m_transaction records that this object must COMMIT.
    if (sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        m_transaction = true;
    m_first = query.walkFirstColumn();
}

ResultRows::~ResultRows() {
    if (!m_transaction)
        return;
    // The walk's statement is dropped before COMMIT, so no statement of this source is still
    // reading when the transaction ends.
    m_walk.reset();
    sqlite3_exec(m_query.database().handle(), "COMMIT", nullptr, nullptr, nullptr);
}

qint64 ResultRows::count() {
    // Counted by the engine inside the read transaction of the walk, never taken from the rows the
    // query reached: another program may have added rows since.
    return m_query.countAll();
}

bool ResultRows::next() {
    if (!m_walk)
        m_walk = m_query.walk();
    return m_walk->step();
}

Field ResultRows::field(int column) const {
    // m_first shifts the writers' column 0 to the first column the walk gives.
    const int c = m_first + column;
    if (m_walk->isNull(c))
        return {};
    return {m_walk->utf8(c), false};
}

void ResultRows::rewind() {
    m_walk.reset();
}

ChosenRows::ChosenRows(const store::Query& query, QList<qsizetype> rows)
    : m_query(query)
    , m_rows(std::move(rows)) {
    // For example, rows {5, 2, 5} with bookmarks 50, 20, 50 sort to {2, 5, 5}, and std::unique
    // then leaves {2, 5}.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&query](qsizetype a, qsizetype b) {
        return query.bookmarkAt(a) < query.bookmarkAt(b);
    });
    m_rows.erase(std::unique(m_rows.begin(), m_rows.end()), m_rows.end());
}

bool ChosenRows::next() {
    // m_at starts at -1, and rewind() sets it back there, so the first call reads the first chosen
    // row.
    if (++m_at >= m_rows.size())
        return false;
    for (int c = 0; c < kColumns; ++c) {
        const QVariant v = m_query.valueAt(m_rows[m_at], c);
        m_null[size_t(c)] = v.isNull();
        // Each value is converted once per row and kept, so the view field() returns stays valid
        // until the next call to next().
        m_values[size_t(c)] = v.toString().toUtf8();
    }
    return true;
}

Field ChosenRows::field(int column) const {
    if (m_null[size_t(column)])
        return {};
    const QByteArray& v = m_values[size_t(column)];
    return {std::string_view(v.constData(), size_t(v.size())), false};
}

QString oneLine(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (QChar& c : s)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return s;
}

} // namespace exchange
