#pragma once

#include "store/query.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <memory>
#include <string_view>

namespace store {
class Statement;
}

namespace exchange {

// One value of a row as the writers read it: UTF-8 bytes, or a missing value.
struct Field {
    std::string_view utf8;
    bool null = true;
};

// The rows a command writes out, read once from the first to the last; rewind() starts again
// (a file that has to be written a second time in another encoding).
class RowSource {
public:
    static constexpr int kColumns = 6;

    virtual ~RowSource() = default;
    // How many rows the source gives.
    virtual qint64 count() = 0;
    // Steps to the next row; false after the last one. Throws store::EngineError.
    virtual bool next() = 0;
    virtual Field field(int column) const = 0;
    virtual void rewind() = 0;
};

// Every row of the query's result, in its order and as filtered, read through a statement of its
// own: the rows are not reached in the query (nothing is kept in memory, the grid does not move).
// The count and the rows come from one read transaction when none is open on the connection, so
// the count is the number of rows written even while another program changes the file.
class ResultRows final : public RowSource {
public:
    explicit ResultRows(const store::Query& query);
    ~ResultRows() override;

    qint64 count() override;
    bool next() override;
    Field field(int column) const override;
    void rewind() override;

private:
    const store::Query& m_query;
    std::unique_ptr<store::Statement> m_walk;
    int m_first = 0;
    bool m_transaction = false;
};

// Rows of the result chosen by their row numbers (the rows selected in the grid, all of them
// reached already), given in bookmark order whatever the order of choosing.
class ChosenRows final : public RowSource {
public:
    ChosenRows(const store::Query& query, QList<qsizetype> rows);

    qint64 count() override { return m_rows.size(); }
    bool next() override;
    Field field(int column) const override;
    void rewind() override { m_at = -1; }

private:
    const store::Query& m_query;
    QList<qsizetype> m_rows;
    qsizetype m_at = -1;
    std::array<QByteArray, kColumns> m_values;
    std::array<bool, kColumns> m_null{};
};

// A value with TAB, CR and LF replaced by spaces, so that a record stays one line of fields.
QString oneLine(std::string_view utf8);

} // namespace exchange
