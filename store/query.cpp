#include "query.h"

#include "database.h"
#include "engine_error.h"
#include "jet_translator.h"
#include "statement.h"
#include "text_fold.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace store {
namespace {

constexpr qsizetype kFirstScreen = 100;
constexpr qsizetype kCacheLimit = 4096;
// Rows reached past the rows reached before a bookmark beyond them is placed by counting.
constexpr qsizetype kNearRows = 2048;

// Sorting every row a scan finds pays while there are few of them; with many, walking the index of
// the order finds the first screen sooner.
constexpr qsizetype kSortedScanRows = 20000;
// Rows changed since the folded copy was made are placed in the subscriber order by their values,
// each read when the statement starts; beyond this many, the engine sorts instead.
constexpr qint64 kPlacedChangedRows = 2000;

QVariantList rowOf(const Statement& stmt, int from, int columns) {
    QVariantList values;
    values.reserve(columns - from);
    for (int c = from; c < columns; ++c)
        values.append(stmt.value(c));
    return values;
}

} // namespace

Query::Query(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db) {
    connect(&m_db, &Database::aboutToClose, this, &Query::close);
    connect(&m_db, &Database::aboutToWrite, this, &Query::park);
}

void Query::park() {
    if (!m_open || m_done || !m_cursor)
        return;
    m_cursor.reset();
    if (m_fetchByKey)
        m_fetchByKey->reset();
    m_parked = true;
}

void Query::resume() {
    m_parked = false;
    m_cut = false;
    // The same statement at the newest snapshot, stepped past the rows already reached. Rows that
    // another program added or removed meanwhile move the boundary as the table moved; the program's
    // own writes reopen the result anyway.
    auto cursor = std::make_unique<Statement>(
        m_db.handle(), m_keysOnly ? QStringLiteral("SELECT __key FROM (") + m_runSql + u')' : m_runSql,
        m_runParams);
    for (qsizetype row = 0, reached = reachedInOrder(); row < reached; ++row) {
        if (!cursor->step()) {
            m_done = true;
            m_gapFrom = m_gapTo = m_placedEnd;
            return;
        }
    }
    m_cursor = std::move(cursor);
}

Query::~Query() = default;

void Query::setSql(const QList<SqlText>& lines) {
    m_lines = lines;
}

void Query::addLine(const SqlText& line) {
    m_lines.append(line);
}

void Query::clearSql() {
    m_lines.clear();
}

QStringList Query::sql() const {
    return displayLines(m_lines);
}

QString Query::sqlText() const {
    return sql().join(QStringLiteral("\r\n"));
}

namespace {

// Rows equal in the order's columns follow their row key, in the order's direction, so that every
// plan the engine may choose for the statement (and for its walk of keys alone) gives one order.
// Only a plain ORDER BY at the end of the statement is extended.
QString withKeyOrder(const QString& sql) {
    const qsizetype at = sql.lastIndexOf(QStringLiteral(" ORDER BY "), -1, Qt::CaseInsensitive);
    if (at < 0)
        return sql;
    const QString clause = sql.mid(at);
    if (clause.contains(u')') || clause.contains(u'?') || clause.contains(u';') ||
        clause.contains(QStringLiteral(" LIMIT "), Qt::CaseInsensitive))
        return sql;
    const bool descending = clause.trimmed().endsWith(QStringLiteral(" DESC"), Qt::CaseInsensitive);
    return sql + (descending ? QStringLiteral(", __key DESC") : QStringLiteral(", __key"));
}

// The statement without its plain ORDER BY at the end, for counting its rows: the order changes no
// count, and an ordered statement inside count(*) is walked in its order, row by row, while without
// it the engine counts the table's pages. Any other statement is kept as it is.
QString withoutOrder(const QString& sql) {
    const qsizetype at = sql.lastIndexOf(QStringLiteral(" ORDER BY "), -1, Qt::CaseInsensitive);
    if (at < 0)
        return sql;
    const QString clause = sql.mid(at);
    if (clause.contains(u')') || clause.contains(u'?') || clause.contains(u';') || clause.contains(u'\'') ||
        clause.contains(QStringLiteral(" LIMIT "), Qt::CaseInsensitive))
        return sql;
    return sql.left(at);
}

// The statement driven by the folded copy in the subscriber order: when it is sorted by the
// subscriber alone and the copy is searched for text inside subscribers, the copy gives its rows in
// that order (rows equal in the subscriber by key, as withKeyOrder has it) and nothing is sorted.
bool subscriberOrdered(const TranslatedSql& t, QString* sql, QStringList* params) {
    static const QRegularExpression orderClause(
        QStringLiteral(" ORDER BY (?:AB_DATA\\.)?FIO(?: (ASC|DESC))? *$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = orderClause.match(t.scanSql);
    const QString scan = QStringLiteral("folded_scan(?, ?)");
    if (!m.hasMatch() || t.scanParams.value(0).compare(u"FIO", Qt::CaseInsensitive) != 0 ||
        t.scanSql.count(scan) != 1)
        return false;
    const bool descending = m.captured(1).compare(u"DESC", Qt::CaseInsensitive) == 0;
    *sql = t.scanSql.left(m.capturedStart()) + QStringLiteral(" ORDER BY __scan.place");
    sql->replace(scan, QStringLiteral("folded_scan(?, ?, ?)"));
    *params = t.scanParams;
    params->insert(2, descending ? QStringLiteral("FIO DESC") : QStringLiteral("FIO"));
    return true;
}

// A statement on several fields whose result is large, sorted by one column of AB_DATA: the engine
// is made to walk that column's index in order, checking the conditions row by row, instead of
// driving by one field's index (a house's, a phone's) and sorting every row it finds; with many
// rows found the first screen is near the start of the order. Unchanged when the column has no
// index of its own.
QString orderIndexed(sqlite3* db, const QString& sql) {
    static const QRegularExpression orderClause(
        QStringLiteral(" ORDER BY (?:AB_DATA\\.)?(\\w+)(?: (?:ASC|DESC))? *$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = orderClause.match(sql);
    const QString from = QStringLiteral(" FROM AB_DATA ");
    const qsizetype at = sql.indexOf(from, 0, Qt::CaseInsensitive);
    if (!m.hasMatch() || at < 0 || sql.indexOf(from, at + 1, Qt::CaseInsensitive) >= 0)
        return sql;
    // The first index whose first column is the order's column.
    Statement indexes(db,
                      QStringLiteral("SELECT il.name FROM pragma_index_list('AB_DATA') AS il"
                                     " JOIN pragma_index_info(il.name) AS ii ON ii.seqno = 0"
                                     " WHERE ii.name = ? COLLATE NOCASE ORDER BY il.name"),
                      {m.captured(1)});
    if (!indexes.step())
        return sql;
    return sql.left(at + from.size()) + QStringLiteral("INDEXED BY ") + quotedName(indexes.text(0)) + u' ' +
           sql.mid(at + from.size());
}

} // namespace

// How the folded copy and its indexes stand: -1 while being made, else the rows changed since.
std::pair<qint64, qint64> Query::foldedState() const {
    Statement state(m_db.handle(), QStringLiteral("SELECT folded_state(), folded_state('index')"));
    return state.step() ? std::pair{state.integer(0), state.integer(1)} : std::pair{qint64(-1), qint64(-1)};
}

bool Query::searchCopyReady() const {
    const auto [copyState, indexState] = foldedState();
    return copyState >= 0 && indexState >= 0;
}

void Query::fetchFirstRowsWithin(int ms) {
    QElapsedTimer clock;
    clock.start();
    struct Limit {
        const QElapsedTimer* clock;
        qint64 ms;
    } limit{&clock, ms};
    // Asked about every thousand steps of the engine's program: a few microseconds. Removed on
    // the way out, however the fetch ends.
    sqlite3* db = m_db.handle();
    sqlite3_progress_handler(
        db, 1000,
        [](void* arg) {
            const auto* l = static_cast<const Limit*>(arg);
            return l->clock->elapsed() >= l->ms ? 1 : 0;
        },
        &limit);
    const std::unique_ptr<sqlite3, void (*)(sqlite3*)> handler(
        db, [](sqlite3* d) { sqlite3_progress_handler(d, 0, nullptr, nullptr); });
    try {
        fetchMore(kFirstScreen);
    } catch (const EngineError& e) {
        if ((e.code() & 0xFF) != SQLITE_INTERRUPT || clock.elapsed() < ms)
            throw;
        // The fetch let the cursor go: parked, as before a write.
        m_done = false;
        m_parked = true;
        m_cut = true;
        if (m_fetchByKey)
            m_fetchByKey->reset();
    }
}

bool Query::fewScanRows(const TranslatedSql& t) const {
    Statement count(m_db.handle(), QStringLiteral("SELECT folded_count(?, ?, ?)"),
                    {t.scanParams.value(0), t.scanParams.value(1), QString::number(kSortedScanRows)});
    return count.step() && count.integer(0) < kSortedScanRows;
}

void Query::open() {
    if (m_open)
        return;
    if (!m_db.isConnected())
        m_db.open();
    const TranslatedSql t = JetTranslator::translate(SqlText::joinLines(m_lines));
    if (!t.isSelect)
        throw EngineError(QStringLiteral("Запрос не возвращает записей: ") + sqlText().left(80));
    m_keyed = !t.keyTable.isEmpty();
    QString sql = m_keyed ? t.keyedSql : t.sql;
    QStringList params = t.params;
    // The folded copy serves once it is there; a large directory is copied in the background, and
    // its searches meanwhile run as the statement says.
    auto [copyState, indexState] = t.scanSql.isEmpty() ? std::pair{qint64(-1), qint64(-1)} : foldedState();
    // Limited while the copy or its indexes are made: the engine's own statement, which can be
    // stopped at any step (the copy's scan of its texts cannot).
    const int limitMs = std::exchange(m_firstRowsLimitMs, 0);
    const bool limited = limitMs > 0 && !t.scanSql.isEmpty() && (copyState < 0 || indexState < 0);
    if (limited)
        copyState = -1;
    m_cut = false;
    bool placed = false;
    if (copyState >= 0) {
        if (!t.scanOrdered) {
            sql = t.scanSql;
            params = t.scanParams;
        } else if (indexState >= 0 && indexState <= kPlacedChangedRows &&
                   subscriberOrdered(t, &sql, &params)) {
            placed = true;
        } else if (fewScanRows(t)) {
            sql = t.scanSql;
            params = t.scanParams;
            // Every row found is sorted: conditions on several fields mark all their rows at once.
            if (params.value(0) == u"+")
                params[0] = QStringLiteral("*");
        } else if (m_keyed && t.scanParams.value(0) == u"+") {
            sql = orderIndexed(m_db.handle(), sql);
        }
    }
    if (m_keyed && !placed)
        sql = withKeyOrder(sql);
    m_tableOrder = m_keyed && !placed && !(m_filtered && !m_filter.isEmpty()) &&
                   !sql.contains(QStringLiteral(" WHERE "), Qt::CaseInsensitive) &&
                   !sql.contains(QStringLiteral(" ORDER BY "), Qt::CaseInsensitive);
    m_keyTable = t.keyTable;
    if (m_filtered && !m_filter.isEmpty()) {
        const TranslatedSql f = JetTranslator::translateExpression(m_filter);
        sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") WHERE ") + f.sql;
        params += f.params;
    }
    try {
        m_cursor = std::make_unique<Statement>(m_db.handle(), sql, params);
        m_columns.clear();
        for (int c = m_keyed ? 1 : 0; c < m_cursor->columnCount(); ++c)
            m_columns.append(m_cursor->columnName(c));
        if (m_keyed)
            m_fetchByKey = std::make_unique<Statement>(
                m_db.handle(),
                QStringLiteral("SELECT ") + t.selectList + QStringLiteral(" FROM ") + t.keyTable +
                    QStringLiteral(" WHERE ") + t.keyTable + QStringLiteral(".rowid = ?"),
                QStringList{QString()});
        m_runSql = sql;
        m_runParams = params;
        m_done = false;
        m_open = true;
        ++m_generation;
        if (limited)
            fetchFirstRowsWithin(limitMs);
        else
            fetchMore(kFirstScreen);
    } catch (...) {
        close();
        throw;
    }
    // As after first(): on the first row, or both ends at once when there is no row.
    m_pos = recordCount() > 0 ? 0 : -1;
    m_bof = m_eof = m_pos < 0;
    emit opened();
    emit currentChanged(m_pos);
}

void Query::close() {
    if (!m_open && !m_cursor)
        return;
    m_cursor.reset();
    m_fetchByKey.reset();
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_gapFrom = m_gapTo = m_placedEnd = 0;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_cache.clear();
    m_columns.clear();
    m_keysOnly = false;
    m_parked = false;
    m_cut = false;
    ++m_generation;
    m_open = false;
    m_done = true;
    m_pos = -1;
    m_bof = m_eof = true;
    emit closed();
}

void Query::reopen() {
    if (!m_open)
        return;
    close();
    open();
}

bool Query::isEmpty() const {
    return !m_open || recordCount() == 0;
}

qsizetype Query::recordCount() const {
    return m_keyed ? qsizetype(m_keys.size()) : qsizetype(m_rows.size());
}

qsizetype Query::fetchMore(qsizetype n) {
    if (!m_open || m_done || n <= 0)
        return 0;
    if (m_parked) {
        try {
            resume();
        } catch (const EngineError&) {
            m_done = true;
            throw;
        }
        if (m_done)
            return 0;
    }
    const qsizetype before = recordCount();
    const int columns = m_cursor->columnCount();
    const bool keepValues = n <= kCacheLimit && !m_keysOnly;
    qsizetype got = 0;
    qsizetype appended = 0;
    try {
        while (got < n) {
            if (!m_cursor->step()) {
                m_done = true;
                m_cursor.reset();
                // Rows of the gap the walk did not meet (another program deleted rows) read as
                // deleted ones.
                m_gapFrom = m_gapTo = m_placedEnd;
                break;
            }
            if (m_keyed && hasGap()) {
                const qsizetype row = m_gapFrom++;
                m_keys[size_t(row)] = m_cursor->integer(0);
                if (keepValues) {
                    if (m_cache.size() >= kCacheLimit)
                        m_cache.clear();
                    m_cache.insert(row, rowOf(*m_cursor, 1, columns));
                }
                ++got;
                continue;
            }
            if (m_keyed && m_gapTo < m_placedEnd) {
                // The rows known after the gap come again in the walk: they are passed over.
                if (m_cursor->integer(0) == m_keys[size_t(m_gapTo)]) {
                    m_gapFrom = ++m_gapTo;
                    continue;
                }
                m_gapFrom = m_gapTo = m_placedEnd;
            }
            ++appended;
            if (m_keyed) {
                const qsizetype row = qsizetype(m_keys.size());
                m_keys.push_back(m_cursor->integer(0));
                // A long run of rows (the last row, a bookmark far down) keeps only the keys;
                // values are read by key when a row is shown.
                if (keepValues) {
                    if (m_cache.size() >= kCacheLimit)
                        m_cache.clear();
                    m_cache.insert(row, rowOf(*m_cursor, 1, columns));
                }
            } else {
                m_rows.push_back(rowOf(*m_cursor, 0, columns));
            }
            ++got;
        }
    } catch (const EngineError&) {
        m_done = true;
        m_cursor.reset();
        throw;
    }
    if (appended > 0)
        emit rowsFetched(before, before + appended - 1);
    return got;
}

void Query::fillGapThrough(qsizetype row) {
    // Never past the gap: rows reached here are no new rows of the result.
    while (hasGap() && row >= m_gapFrom && !m_done)
        fetchMore(std::min(m_gapTo - m_gapFrom, std::max<qsizetype>(kFirstScreen, row + 1 - m_gapFrom)));
}

void Query::fillGapBackTo(qsizetype row) {
    if (!hasGap())
        return;
    const qsizetype from = std::max(m_gapFrom, std::min(row, m_gapTo - kFirstScreen));
    Statement before(m_db.handle(),
                     QStringLiteral("SELECT rowid FROM ") + quotedKeyTable() +
                         QStringLiteral(" WHERE rowid < ? ORDER BY rowid DESC LIMIT ") +
                         QString::number(m_gapTo - from),
                     QStringList{QString()});
    before.bind(1, QVariant(qint64(m_keys[size_t(m_gapTo)])));
    while (m_gapTo > from && before.step())
        m_keys[size_t(--m_gapTo)] = before.integer(0);
}

void Query::reachGapRow(qsizetype row) {
    if (!hasGap() || row < m_gapFrom || row >= m_gapTo)
        return;
    if (m_gapTo - row < row - m_gapFrom)
        fillGapBackTo(row);
    // Rows the end did not give (another program deleted rows meanwhile) come from the cursor.
    if (row < m_gapTo)
        fillGapThrough(row);
}

QString Query::quotedKeyTable() const {
    return quotedName(m_keyTable);
}

bool Query::placeBeyondReached(qint64 key) {
    if (!m_open || !m_keyed || !m_tableOrder || m_done || hasGap() || m_gapTo < m_placedEnd || m_keysOnly)
        return false;
    // The counts read the snapshot of the cursor, which stands open in the same connection: the
    // position is the one the cursor will reach the key at.
    const QString table = quotedKeyTable();
    const QString k = QString::number(key);
    Statement counts(m_db.handle(),
                     QStringLiteral("SELECT (SELECT count(*) FROM ") + table +
                         QStringLiteral("), (SELECT count(*) FROM ") + table +
                         QStringLiteral(" WHERE rowid > ?), EXISTS (SELECT 1 FROM ") + table +
                         QStringLiteral(" WHERE rowid = ?)"),
                     {k, k});
    if (!counts.step() || counts.integer(2) == 0)
        return false;
    const qsizetype position = qsizetype(counts.integer(0) - counts.integer(1) - 1);
    const qsizetype reached = recordCount();
    if (position < reached || (reached > 0 && m_keys.back() >= key))
        return false;
    m_gapFrom = reached;
    m_gapTo = position;
    m_keys.resize(size_t(position), std::numeric_limits<qint64>::min());
    m_keys.push_back(key);
    m_placedEnd = qsizetype(m_keys.size());
    emit rowsFetched(reached, position);
    return true;
}

int Query::fieldIndex(const QString& name) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariantList Query::rowValues(qsizetype row) const {
    if (row < 0 || row >= recordCount())
        return {};
    if (!m_keyed)
        return m_rows[size_t(row)];
    if (auto it = m_cache.constFind(row); it != m_cache.constEnd())
        return *it;
    if (hasGap() && row >= m_gapFrom && row < m_gapTo) {
        // Reaching rows is no change of the result: the gap is filled on demand for a reader.
        const_cast<Query*>(this)->reachGapRow(row);
        if (auto it = m_cache.constFind(row); it != m_cache.constEnd())
            return *it;
    }
    m_fetchByKey->reset();
    m_fetchByKey->bind(1, QVariant(qint64(m_keys[size_t(row)])));
    QVariantList values;
    if (m_fetchByKey->step()) {
        for (int c = 0; c < m_fetchByKey->columnCount(); ++c)
            values.append(m_fetchByKey->value(c));
    } else {
        // The row was deleted after it was reached: it reads as empty values.
        for (int c = 0; c < m_columns.size(); ++c)
            values.append(QVariant());
    }
    m_fetchByKey->reset();
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    m_cache.insert(row, values);
    return values;
}

QVariant Query::valueAt(qsizetype row, int column) const {
    const QVariantList values = rowValues(row);
    return column >= 0 && column < values.size() ? values[column] : QVariant();
}

QVariant Query::value(const QString& field) const {
    const int column = fieldIndex(field);
    if (column < 0)
        throw EngineError(QStringLiteral("Поле «%1» не найдено.").arg(field));
    return valueAt(m_pos, column);
}

QString Query::text(const QString& field) const {
    return value(field).toString();
}

void Query::setPos(qsizetype row) {
    m_pos = row;
    emit currentChanged(m_pos);
}

// bof() and eof() tell that a move went past an end; on any row both are false.
void Query::first() {
    m_bof = m_eof = recordCount() == 0;
    setPos(m_eof ? -1 : 0);
}

void Query::next() {
    m_bof = false;
    // Rows reached into a gap before the current row bring no row after it: reach on.
    while (m_pos + 1 >= recordCount() && !m_done && fetchMore(kFirstScreen) > 0) {
    }
    if (m_pos + 1 < recordCount()) {
        setPos(m_pos + 1);
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void Query::prior() {
    m_eof = recordCount() == 0;
    if (m_pos > 0) {
        setPos(m_pos - 1);
        m_bof = false;
    } else {
        m_bof = true;
    }
}

bool Query::walkKeysOnly() {
    if (!m_keyed || m_done || m_keysOnly || !m_cursor || hasGap() || m_gapTo < m_placedEnd)
        return false;
    // Without an order of its own the statement walks the table in its stored order already, and
    // another plan could walk it otherwise.
    if (!m_runSql.contains(QStringLiteral(" ORDER BY "), Qt::CaseInsensitive))
        return false;
    // Asking for the key alone lets the engine walk the index of the order without reading each
    // row from the table.
    auto keys = std::make_unique<Statement>(
        m_db.handle(), QStringLiteral("SELECT __key FROM (") + m_runSql + u')', m_runParams);
    // The rows reached must come first and in the same order; otherwise the walk is not used.
    for (const qint64 key : m_keys)
        if (!keys->step() || keys->integer(0) != key)
            return false;
    m_cursor = std::move(keys);
    m_keysOnly = true;
    return true;
}

void Query::last(const std::function<void()>& yield) {
    constexpr qsizetype kStep = 8192;
    constexpr qint64 kYieldEveryMs = 30;
    const quint64 generation = m_generation;
    QElapsedTimer sinceYield;
    sinceYield.start();
    walkKeysOnly();
    // Events run after the first step and then every few tens of milliseconds.
    bool first = true;
    while (!m_done) {
        fetchMore(yield ? kStep : 1 << 16);
        if (yield && (first || sinceYield.elapsed() >= kYieldEveryMs)) {
            first = false;
            yield();
            if (m_generation != generation)
                return; // closed or opened anew while the events ran
            sinceYield.restart();
        }
    }
    m_bof = m_eof = recordCount() == 0;
    setPos(recordCount() - 1);
}

bool Query::moveTo(qsizetype row) {
    if (row < 0)
        return false;
    while (row >= recordCount() && !m_done)
        fetchMore(std::max<qsizetype>(kFirstScreen, row + 1 - recordCount()));
    if (row >= recordCount())
        return false;
    m_bof = m_eof = false;
    setPos(row);
    return true;
}

Query::Bookmark Query::bookmark() const {
    return bookmarkAt(m_pos);
}

Query::Bookmark Query::bookmarkAt(qsizetype row) const {
    if (row < 0 || row >= recordCount())
        return -1;
    const_cast<Query*>(this)->reachGapRow(row);
    return m_keyed ? m_keys[size_t(row)] : row;
}

std::unique_ptr<Statement> Query::walk() const {
    if (!m_open)
        throw EngineError(QStringLiteral("Запрос не открыт."));
    return std::make_unique<Statement>(m_db.handle(), m_runSql, m_runParams);
}

qint64 Query::countAll() const {
    if (!m_open)
        throw EngineError(QStringLiteral("Запрос не открыт."));
    Statement count(m_db.handle(), QStringLiteral("SELECT count(*) FROM (") + withoutOrder(m_runSql) + u')',
                    m_runParams);
    return count.step() ? count.integer(0) : 0;
}

bool Query::gotoBookmark(Bookmark bookmark) {
    if (!m_open)
        return false;
    if (!m_keyed)
        return moveTo(qsizetype(bookmark));
    // A row beyond the rows reached: placed by counting where the statement's order allows it;
    // otherwise the rows up to it are reached (the keys alone, where the order has an index).
    // A row near the rows reached is reached first: counting the whole table costs more.
    if (std::find(m_keys.begin(), m_keys.end(), bookmark) == m_keys.end()) {
        const qsizetype from = recordCount();
        fetchMore(kNearRows);
        if (std::find(m_keys.begin() + from, m_keys.end(), bookmark) == m_keys.end()) {
            if (placeBeyondReached(bookmark))
                return moveTo(recordCount() - 1);
            walkKeysOnly();
        }
    }
    for (qsizetype from = 0;;) {
        const auto it = std::find(m_keys.begin() + from, m_keys.end(), bookmark);
        if (it != m_keys.end())
            return moveTo(qsizetype(it - m_keys.begin()));
        if (m_done)
            return false;
        from = recordCount();
        fetchMore(1 << 14);
    }
}

// Whether any row's value falls in the range of texts that start with the prefix in the Russian
// order: an index answers at once, so a prefix found nowhere costs no walk of the result. The range
// holds every value that starts with the prefix, case ignored (and a few more, which the walk sorts
// out).
bool Query::anyInRange(const QString& column, const QString& prefix) const {
    const QString name = quotedName(column);
    Statement any(m_db.handle(),
                  QStringLiteral("SELECT 1 FROM (") + m_runSql + QStringLiteral(") WHERE ") + name +
                      QStringLiteral(" >= ? COLLATE RU AND ") + name +
                      QStringLiteral(" < ? COLLATE RU LIMIT 1"),
                  m_runParams + QStringList{prefix, prefix + QString::fromUcs4(U"\U0010FFFF", 1)});
    return any.step();
}

bool Query::locate(const QString& field, const QString& prefix) {
    if (!m_open)
        return false;
    int column = fieldIndex(field);
    if (column < 0)
        throw EngineError(QStringLiteral("Поле «%1» не найдено.").arg(field));
    std::string wanted;
    const QByteArray p = prefix.toUtf8();
    text::foldUtf8(std::string_view(p.constData(), size_t(p.size())), wanted);
    if (!prefix.isEmpty() && !anyInRange(m_columns[column], prefix))
        return false;
    // Walk the same statement from its start: the first match in result order wins.
    auto walk = std::make_unique<Statement>(m_db.handle(), m_runSql, m_runParams);
    if (m_keyed)
        ++column;
    // Digits and other characters without letter case match only themselves: the stored bytes can
    // be compared as they are, without folding every value.
    const bool caseless = std::all_of(prefix.cbegin(), prefix.cend(), [](QChar c) {
        return !c.isSurrogate() && c.toUpper() == c && c.toLower() == c && c.toCaseFolded() == c;
    });
    // Keys the walk passes beyond the rows reached so far: when the match lies there, the walk
    // becomes the query's cursor, so those rows are not stepped over a second time.
    // The walk below takes the place of the cursor when the match lies beyond the rows reached:
    // those in the gap are reached first, and the rows placed after it are behind the walk.
    fillGapThrough(recordCount());
    const qsizetype reached = recordCount();
    std::vector<qint64> beyond;
    std::string folded;
    for (qsizetype row = 0; walk->step(); ++row) {
        if (m_keyed && !m_done && row >= reached)
            beyond.push_back(walk->integer(0));
        if (walk->isNull(column))
            continue; // a missing value starts with nothing, not even the empty text
        std::string_view value = walk->utf8(column);
        if (!caseless) {
            folded.clear();
            text::foldUtf8(value, folded);
            value = folded;
        }
        if (value.size() < wanted.size() || std::memcmp(value.data(), wanted.data(), wanted.size()) != 0)
            continue;
        if (!beyond.empty()) {
            m_keys.insert(m_keys.end(), beyond.begin(), beyond.end());
            m_cursor = std::move(walk);
            m_gapFrom = m_gapTo = m_placedEnd;
            m_parked = false;
            m_cut = false;
            emit rowsFetched(reached, recordCount() - 1);
        }
        return moveTo(row);
    }
    return false;
}

void Query::setFilter(const SqlText& expression) {
    m_filter = expression;
    if (m_filtered)
        reopen();
}

void Query::setFiltered(bool on) {
    if (m_filtered == on)
        return;
    m_filtered = on;
    reopen();
}

} // namespace store
