#pragma once

#include "sql_text.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace store {

class Database;
class Statement;
struct TranslatedSql;

// A query opened as a dynaset: rows are reached as they are needed, so opening a statement over
// a million rows reads only the first screen. A plain SELECT over one table keeps only the row
// keys of the rows reached and reads their values on demand; other results keep their values.
//
// The statement is kept as lines of SqlText: sql() shows them as the operator's text, while the
// values inside them are bound when the query opens.
class Query final : public QObject {
    Q_OBJECT
public:
    using Bookmark = qint64;

    explicit Query(Database& db, QObject* parent = nullptr);
    ~Query() override;

    Database& database() const { return m_db; }

    void setSql(const QList<SqlText>& lines);
    void addLine(const SqlText& line);
    void clearSql();
    const QList<SqlText>& sqlLines() const { return m_lines; }
    QStringList sql() const;
    // The statement as one text, its lines joined by CR LF.
    QString sqlText() const;

    // Throws EngineError; the query is closed after a failure.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    bool isEmpty() const;
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void next();
    void prior();
    // Reaches every row and moves to the last one. A result in an order of its own walks only the
    // row keys beyond the rows reached, so a million rows sorted by an index cost about what the
    // table's own order does. `yield`, when given, is called about every 30 ms (the window's
    // events run there); when the query is closed or opened anew meanwhile, the walk stops.
    void last(const std::function<void()>& yield = {});
    // Moves to a row reached or reachable by fetching; false when there is no such row.
    bool moveTo(qsizetype row);
    qsizetype recNo() const { return m_pos; }

    // Rows reached so far (all rows of a small result; all rows after last()).
    qsizetype recordCount() const;
    bool allFetched() const { return m_done; }
    // The next open() of a search the folded copy serves, while that copy or its indexes are still
    // being made (a large directory, for some seconds after it is opened or changed by a load),
    // reaches its first rows for at most ms milliseconds, so that typing never waits on the engine
    // reading every row: a result cut short keeps the rows reached, is taken up again (without a
    // limit) when more rows are asked for, and says isCut() until then. Any later open() has no
    // limit unless set again.
    void limitFirstRows(int ms) { m_firstRowsLimitMs = ms; }
    bool isCut() const { return m_cut; }
    // Whether the folded copy and its indexes serve searches now (starts them when not).
    bool searchCopyReady() const;
    // Reaches up to n more rows; returns how many were reached.
    qsizetype fetchMore(qsizetype n);

    QStringList fieldNames() const { return m_columns; }
    // Column index by name in any letter case; -1 when there is no such column.
    int fieldIndex(const QString& name) const;
    QVariant value(const QString& field) const;
    QString text(const QString& field) const;
    QVariant valueAt(qsizetype row, int column) const;
    QString textAt(qsizetype row, int column) const { return valueAt(row, column).toString(); }

    Bookmark bookmark() const;
    // The bookmark of a row already reached; -1 for any other row.
    Bookmark bookmarkAt(qsizetype row) const;
    bool gotoBookmark(Bookmark bookmark);
    // True when bookmarks are the row keys of the one table the statement reads (a plain SELECT
    // over one table); otherwise they are row positions.
    bool keyedRows() const { return m_keyed; }

    // A new statement over every row of the open result, in its order and as filtered, for a
    // command that reads each row once (an export, a copy) without reaching the rows in the query.
    // Its first columns are walkFirstColumn() extra ones; the result's fields follow in order.
    // Throws EngineError; the query must be open.
    std::unique_ptr<Statement> walk() const;
    int walkFirstColumn() const { return m_keyed ? 1 : 0; }
    // The number of rows of the whole result, as filtered, counted by the engine without reaching
    // them, never taken from the rows reached (another program may have added rows since): a walk()
    // in the same read transaction gives exactly this many. Throws EngineError; the query must be
    // open.
    qint64 countAll() const;

    // Moves to the first row in result order whose field starts with the prefix, ignoring case;
    // keeps the current row and returns false when there is none.
    bool locate(const QString& field, const QString& prefix);

    // A filter expression over the result's columns; while filtering is on, every opening keeps
    // only the rows for which it holds. Changing either reopens an open query at its first row.
    void setFilter(const SqlText& expression);
    const SqlText& filter() const { return m_filter; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }

signals:
    void opened();
    void closed();
    void rowsFetched(qsizetype first, qsizetype last);
    void currentChanged(qsizetype row);

private:
    void reopen();
    // Lets go of the cursor's read snapshot before a write on the connection; the cursor is taken
    // up again, past the rows reached, when more rows are wanted.
    void park();
    void resume();
    // Replaces the cursor by a walk of the row keys alone, placed after the rows reached; false
    // (and nothing changed) when the statement has no order of its own or the walk would not
    // give the same rows in the same order.
    bool walkKeysOnly();
    // Places the row of a key beyond the rows reached at its position, when the statement walks
    // the whole table in its stored order: the rows before it are counted by the engine, not
    // reached, and stand as a gap the cursor fills as it goes on. False (nothing changed) otherwise.
    bool placeBeyondReached(qint64 key);
    bool hasGap() const { return m_gapFrom < m_gapTo; }
    // Reaches the rows of the gap up to `row`, from the cursor.
    void fillGapThrough(qsizetype row);
    // Reaches the rows of the gap from its end back to `row` (or a screen of rows before its end),
    // by the keys below the first known one after it: the rows shown around a placed row are read
    // without walking the rows before them.
    void fillGapBackTo(qsizetype row);
    // Makes the row of the gap readable, from whichever end is nearer.
    void reachGapRow(qsizetype row);
    QString quotedKeyTable() const;
    // Rows reached in order from the first one: those before the gap, or all.
    qsizetype reachedInOrder() const { return hasGap() ? m_gapFrom : recordCount(); }
    bool fewScanRows(const TranslatedSql& t) const;
    // fetchMore() of the first rows for at most ms milliseconds: when the engine is stopped, the
    // rows reached stay and the cursor is let go like park() does.
    void fetchFirstRowsWithin(int ms);
    std::pair<qint64, qint64> foldedState() const;
    bool anyInRange(const QString& column, const QString& prefix) const;
    QVariantList rowValues(qsizetype row) const;
    void setPos(qsizetype row);

    Database& m_db;
    QList<SqlText> m_lines;
    SqlText m_filter;
    bool m_filtered = false;

    bool m_open = false;
    bool m_done = false;
    bool m_bof = true;
    bool m_eof = true;
    qsizetype m_pos = -1;
    QString m_runSql;
    QStringList m_runParams;
    QStringList m_columns;
    bool m_keyed = false;
    bool m_keysOnly = false; // the cursor gives keys alone: values are read by key
    bool m_parked = false;   // the cursor was let go before a write; resume() takes it up again
    bool m_cut = false;      // parked because the first rows' time ran out
    int m_firstRowsLimitMs = 0;
    quint64 m_generation = 0; // counts openings and closings, so a walk notices either
    std::unique_ptr<Statement> m_cursor;
    std::unique_ptr<Statement> m_fetchByKey;
    std::vector<qint64> m_keys;
    // The statement reads the key table whole in its stored order (no condition, no order of its
    // own): a row's position is the count of the rows before its key.
    bool m_tableOrder = false;
    QString m_keyTable;
    // Rows [m_gapFrom, m_gapTo) of m_keys are not reached yet: a row placed beyond the rows reached
    // stands after them, with the rows read back from it. Rows from m_gapTo to m_placedEnd are
    // known but not yet met by the cursor: once the gap is filled, the cursor passes over them.
    qsizetype m_gapFrom = 0;
    qsizetype m_gapTo = 0;
    qsizetype m_placedEnd = 0;
    std::vector<QVariantList> m_rows;
    mutable QHash<qsizetype, QVariantList> m_cache;
};

} // namespace store
