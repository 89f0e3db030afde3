#include "folded_scan.h"

#include "substring_index.h"
#include "text_fold.h"

#include "sqlite_api.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace store {
namespace {

constexpr size_t kRebuildAfterChanges = 20000;
// A copy of fewer rows is indexed at once (about 0.1 s for 50,000 rows); a larger one in the background.
constexpr size_t kIndexInForegroundRows = 50000;

// One column's folded values, each followed by a NUL (no match can cross from one row to the next),
// and the index that tells which blocks of rows may hold a given text.
struct FoldedColumn {
    std::string text;
    std::vector<uint32_t> starts; // row i spans [starts[i], starts[i + 1] - 1)
    SubstringIndex index;         // to be read only once indexed is set
    std::atomic<bool> indexed{false};

    size_t rows() const { return starts.size() - 1; }
    bool rowHolds(size_t row, const std::string& needle) const {
        const size_t begin = starts[row];
        const size_t size = starts[row + 1] - 1 - begin;
        return needle.size() <= size && memmem(text.data() + begin, size, needle.data(), needle.size());
    }
    size_t copyBytes() const { return text.capacity() + starts.capacity() * sizeof(uint32_t); }
};

// The rows of one column that hold a folded text, in row order. Once the column is indexed, the
// index names the blocks that may hold it and each row of those blocks is checked; before, memmem
// runs over the whole buffer.
class RowFinder final {
public:
    RowFinder() = default;
    RowFinder(const FoldedColumn& column, std::string needle)
        : m_column(&column)
        , m_needle(std::move(needle))
        , m_indexed(column.indexed.load(std::memory_order_acquire)) {
        if (m_indexed)
            m_candidates = column.index.candidates(m_needle);
    }

    // The next row holding the text, or SIZE_MAX.
    size_t next() {
        if (!m_column)
            return SIZE_MAX;
        return m_indexed ? nextIndexed() : nextScanned();
    }
    // The number of rows holding the text when the index can tell at once, else -1.
    int64_t exactRows() const { return m_indexed ? m_candidates.exactRows() : -1; }

private:
    size_t nextIndexed() {
        while (true) {
            if (m_rows == 0) {
                const uint32_t block = m_candidates.next(m_nextBlock, m_rows);
                if (block == SubstringIndex::kNoBlock) {
                    m_column = nullptr;
                    return SIZE_MAX;
                }
                m_nextBlock = block + 1;
                m_blockStart = size_t(block) * SubstringIndex::kBlockRows;
                const size_t inBlock =
                    std::min<size_t>(SubstringIndex::kBlockRows, m_column->rows() - m_blockStart);
                if (inBlock < SubstringIndex::kBlockRows)
                    m_rows &= (uint64_t(1) << inBlock) - 1;
                continue;
            }
            const size_t row = m_blockStart + size_t(std::countr_zero(m_rows));
            m_rows &= m_rows - 1;
            if (m_needle.empty() || m_column->rowHolds(row, m_needle))
                return row;
        }
    }

    size_t nextScanned() {
        const std::string& text = m_column->text;
        if (m_row >= m_column->rows()) {
            m_column = nullptr;
            return SIZE_MAX;
        }
        const void* hit = m_needle.empty() ? text.data() + m_pos
                                           : memmem(text.data() + m_pos, text.size() - m_pos, m_needle.data(),
                                                    m_needle.size());
        if (!hit) {
            m_column = nullptr;
            return SIZE_MAX;
        }
        const auto offset = uint32_t(static_cast<const char*>(hit) - text.data());
        // The row holding the hit: the last start not after it.
        const auto it = std::upper_bound(m_column->starts.begin() + std::ptrdiff_t(m_row),
                                         m_column->starts.end(), offset);
        const size_t row = size_t(it - m_column->starts.begin()) - 1;
        m_row = row + 1;
        m_pos = m_column->starts[m_row];
        return row;
    }

    const FoldedColumn* m_column = nullptr;
    std::string m_needle;
    SubstringIndex::Candidates m_candidates;
    bool m_indexed = false;
    uint32_t m_nextBlock = 0; // the first block not yet read
    size_t m_blockStart = 0;  // the first row of the block being read
    uint64_t m_rows = 0;      // its rows not yet checked
    size_t m_pos = 0;         // without the index: where the next search in the buffer starts
    size_t m_row = 0;         // and the first row it may find
};

// One complete copy. A statement that is stepping keeps the copy it started with: a rebuild makes a
// new one and leaves the old one alive until its last reader is done.
// A copy of many rows is indexed by a thread of its own, so the first search is not held up: until
// a column's index is ready, its searches scan the buffer.
struct Snapshot {
    std::vector<sqlite3_int64> keys; // ascending row keys
    FoldedColumn fio;
    FoldedColumn ul;
    std::atomic<bool> cancel{false};
    std::thread indexer;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        cancel = true;
        if (indexer.joinable())
            indexer.join();
    }
    const FoldedColumn& column(const char* name) const {
        return sqlite3_stricmp(name, "FIO") == 0 ? fio : ul;
    }
    void index() {
        for (FoldedColumn* c : {&fio, &ul}) {
            if (!c->index.build(c->text, c->starts, cancel))
                return;
            c->indexed.store(true, std::memory_order_release);
        }
    }
};

struct FoldedCopy {
    sqlite3* db = nullptr;
    sqlite3_int64 dataVersion = -1;
    std::shared_ptr<const Snapshot> snapshot; // none until first used
    std::set<sqlite3_int64> changed;          // rows inserted, changed or deleted since the copy was made

    sqlite3_int64 readDataVersion() const {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_int64 v = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            v = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return v;
    }

    int build() {
        auto fresh = std::make_shared<Snapshot>();
        sqlite3_stmt* stmt = nullptr;
        int rc =
            sqlite3_prepare_v2(db, "SELECT rowid, FIO, UL FROM AB_DATA ORDER BY rowid", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        auto append = [](FoldedColumn& c, sqlite3_stmt* s, int i) {
            c.starts.push_back(uint32_t(c.text.size()));
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            if (p)
                text::foldUtf8(std::string_view(p, size_t(sqlite3_column_bytes(s, i))), c.text);
            c.text.push_back('\0');
        };
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            fresh->keys.push_back(sqlite3_column_int64(stmt, 0));
            append(fresh->fio, stmt, 1);
            append(fresh->ul, stmt, 2);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return rc;
        fresh->fio.starts.push_back(uint32_t(fresh->fio.text.size()));
        fresh->ul.starts.push_back(uint32_t(fresh->ul.text.size()));
        for (FoldedColumn* column : {&fresh->fio, &fresh->ul}) {
            column->text.shrink_to_fit();
            column->starts.shrink_to_fit();
        }
        fresh->keys.shrink_to_fit();
        if (fresh->keys.size() < kIndexInForegroundRows)
            fresh->index();
        else
            fresh->indexer = std::thread([s = fresh.get()] { s->index(); });
        snapshot = std::move(fresh);
        changed.clear();
        dataVersion = readDataVersion();
        return SQLITE_OK;
    }

    // Rows whose folded value contains the needle, counted up to the cap.
    sqlite3_int64 countRows(const FoldedColumn& column, const std::string& needle, sqlite3_int64 cap) const {
        sqlite3_int64 n = sqlite3_int64(changed.size()); // changed rows are always offered
        RowFinder finder(column, needle);
        if (finder.exactRows() >= 0)
            return std::min(n + finder.exactRows(), cap);
        while (n < cap && finder.next() != SIZE_MAX)
            ++n;
        return std::min(n, cap);
    }

    int ensureCurrent() {
        if (snapshot && changed.size() < kRebuildAfterChanges && readDataVersion() == dataVersion)
            return SQLITE_OK;
        return build();
    }
};

void onUpdate(void* arg, int, const char*, const char* table, sqlite3_int64 rowid) {
    auto* copy = static_cast<FoldedCopy*>(arg);
    if (copy->snapshot && sqlite3_stricmp(table, "AB_DATA") == 0)
        copy->changed.insert(rowid);
}

struct Table {
    sqlite3_vtab base{};
    FoldedCopy* copy = nullptr;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    FoldedCopy* copy = nullptr;
    std::shared_ptr<const Snapshot> snapshot; // the copy this statement reads, whatever rebuilds meanwhile
    RowFinder finder;
    size_t row = 0; // the current row the copy offers
    bool bufferDone = true;
    std::vector<sqlite3_int64> changed; // rows changed since the copy, as the statement started
    size_t changedAt = 0;
    sqlite3_int64 key = 0;
    bool eof = true;

    // The next row of the copy that holds the text, skipping rows that changed since the copy.
    void nextBufferHit() {
        while (!bufferDone) {
            row = finder.next();
            if (row == SIZE_MAX) {
                bufferDone = true;
                return;
            }
            if (!std::binary_search(changed.begin(), changed.end(), snapshot->keys[row]))
                return;
        }
    }

    void advance() {
        const bool haveBuffer = !bufferDone;
        const bool haveChanged = changedAt < changed.size();
        if (!haveBuffer && !haveChanged) {
            eof = true;
            return;
        }
        const sqlite3_int64 bufferKey = haveBuffer ? snapshot->keys[row] : 0;
        if (haveBuffer && (!haveChanged || bufferKey < changed[changedAt])) {
            key = bufferKey;
            nextBufferHit();
        } else {
            key = changed[changedAt++];
        }
        eof = false;
    }
};

int xConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(key INTEGER, col HIDDEN, needle HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    auto* t = new Table;
    t->copy = static_cast<FoldedCopy*>(aux);
    *out = &t->base;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<Table*>(vtab);
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int colArg = -1;
    int needleArg = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (c.iColumn == 1)
            colArg = i;
        else if (c.iColumn == 2)
            needleArg = i;
    }
    if (colArg < 0 || needleArg < 0)
        return SQLITE_CONSTRAINT;
    info->aConstraintUsage[colArg].argvIndex = 1;
    info->aConstraintUsage[colArg].omit = 1;
    info->aConstraintUsage[needleArg].argvIndex = 2;
    info->aConstraintUsage[needleArg].omit = 1;
    info->estimatedCost = 1000;
    info->estimatedRows = 1000;
    // Keys come in ascending order.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == 0 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* c = new Cursor;
    c->copy = reinterpret_cast<Table*>(vtab)->copy;
    *out = &c->base;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<Cursor*>(cur);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<Cursor*>(cur);
    c->eof = true;
    if (argc != 2)
        return SQLITE_ERROR;
    const int rc = c->copy->ensureCurrent();
    if (rc != SQLITE_OK) {
        cur->pVtab->zErrMsg = sqlite3_mprintf("%s", sqlite3_errmsg(c->copy->db));
        return rc;
    }
    const auto* col = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!col || (sqlite3_stricmp(col, "FIO") != 0 && sqlite3_stricmp(col, "UL") != 0)) {
        cur->pVtab->zErrMsg = sqlite3_mprintf("folded_scan: no folded copy of column %s", col ? col : "");
        return SQLITE_ERROR;
    }
    c->snapshot = c->copy->snapshot;
    c->changed.assign(c->copy->changed.begin(), c->copy->changed.end());
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    std::string folded;
    if (needle)
        text::foldUtf8(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), folded);
    c->finder = RowFinder(c->snapshot->column(col), std::move(folded));
    c->row = 0;
    c->bufferDone = c->snapshot->keys.empty();
    c->changedAt = 0;
    c->nextBufferHit();
    c->advance();
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor* cur) {
    reinterpret_cast<Cursor*>(cur)->advance();
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor* cur) {
    return reinterpret_cast<Cursor*>(cur)->eof ? 1 : 0;
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
    if (i == 0)
        sqlite3_result_int64(ctx, reinterpret_cast<Cursor*>(cur)->key);
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite_int64* rowid) {
    *rowid = reinterpret_cast<Cursor*>(cur)->key;
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr; // eponymous only: used as a table-valued function
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}

// folded_count(column, text, cap): how many rows folded_scan would offer, counted up to cap.
void foldedCount(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* copy = static_cast<FoldedCopy*>(sqlite3_user_data(ctx));
    if (copy->ensureCurrent() != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(copy->db), -1);
        return;
    }
    const auto* col = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!col || (sqlite3_stricmp(col, "FIO") != 0 && sqlite3_stricmp(col, "UL") != 0) || !needle) {
        sqlite3_result_error(ctx, "folded_count: no folded copy of that column", -1);
        return;
    }
    std::string folded;
    text::foldUtf8(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), folded);
    const FoldedColumn& column = copy->snapshot->column(col);
    sqlite3_result_int64(ctx, copy->countRows(column, folded, sqlite3_value_int64(argv[2])));
}

// folded_bytes(part): the memory the copy ('copy': texts, row starts and keys) or its indexes
// ('index') take, in bytes (0 before the first search, and for 'index' until both are ready).
void foldedBytes(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* copy = static_cast<FoldedCopy*>(sqlite3_user_data(ctx));
    const Snapshot* s = copy->snapshot.get();
    const auto* part = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const bool index = part && sqlite3_stricmp(part, "index") == 0;
    if (!s) {
        sqlite3_result_int64(ctx, 0);
    } else if (index) {
        const bool ready =
            s->fio.indexed.load(std::memory_order_acquire) && s->ul.indexed.load(std::memory_order_acquire);
        sqlite3_result_int64(ctx, ready ? sqlite3_int64(s->fio.index.bytes() + s->ul.index.bytes()) : 0);
    } else {
        sqlite3_result_int64(ctx, sqlite3_int64(s->keys.capacity() * sizeof(sqlite3_int64) +
                                                s->fio.copyBytes() + s->ul.copyBytes()));
    }
}

void destroyCopy(void* p) {
    delete static_cast<FoldedCopy*>(p);
}

} // namespace

int registerFoldedScan(sqlite3* db) {
    static const sqlite3_module module = makeModule();
    auto* copy = new FoldedCopy;
    copy->db = db;
    int rc = sqlite3_create_module_v2(db, "folded_scan", &module, copy, destroyCopy);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "folded_count", 3, SQLITE_UTF8, copy, foldedCount, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "folded_bytes", 1, SQLITE_UTF8, copy, foldedBytes, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_update_hook(db, onUpdate, copy);
    return rc;
}

} // namespace store
