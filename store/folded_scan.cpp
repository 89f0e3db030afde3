#include "folded_scan.h"

#include "row_starts.h"
#include "sqlite_functions.h"
#include "substring_index.h"
#include "text_fold.h"

#include "sqlite_api.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace store {
namespace {

constexpr size_t kRebuildAfterChanges = 20000;
// A directory of fewer rows is copied and indexed at once (about 0.1 s for 50,000 rows); a larger
// one by a thread with its own connection, while its searches run as plain statements.
constexpr sqlite3_int64 kCopyInForegroundRows = 50000;

// The row keys of a copy, ascending, in four bytes each: the low half of every key, and the rows
// where the high half changes (the keys of a directory seldom leave 0..2^32, so that list mostly
// holds one entry).
class RowKeys final {
public:
    void push_back(sqlite3_int64 key) {
        const auto high = int32_t(key >> 32);
        if (m_highs.empty() || m_highs.back().high != high)
            m_highs.push_back({uint32_t(m_lows.size()), high});
        m_lows.push_back(uint32_t(uint64_t(key)));
    }
    size_t size() const { return m_lows.size(); }
    bool empty() const { return m_lows.empty(); }
    sqlite3_int64 operator[](size_t row) const {
        const High& h = m_highs.size() == 1
                            ? m_highs.front()
                            : *(std::upper_bound(m_highs.begin(), m_highs.end(), row,
                                                 [](size_t r, const High& x) { return r < x.first; }) -
                                1);
        return sqlite3_int64((uint64_t(int64_t(h.high)) << 32) | m_lows[row]);
    }
    // The row of a key, or SIZE_MAX when no row has it.
    size_t find(sqlite3_int64 key) const {
        const auto high = int32_t(key >> 32);
        const auto at = std::lower_bound(m_highs.begin(), m_highs.end(), high,
                                         [](const High& x, int32_t h) { return x.high < h; });
        if (at == m_highs.end() || at->high != high)
            return SIZE_MAX;
        const auto begin = m_lows.begin() + std::ptrdiff_t(at->first);
        const auto end =
            at + 1 == m_highs.end() ? m_lows.end() : m_lows.begin() + std::ptrdiff_t((at + 1)->first);
        const auto it = std::lower_bound(begin, end, uint32_t(uint64_t(key)));
        return it == end || *it != uint32_t(uint64_t(key)) ? SIZE_MAX : size_t(it - m_lows.begin());
    }
    void shrink_to_fit() {
        m_lows.shrink_to_fit();
        m_highs.shrink_to_fit();
    }
    size_t bytes() const { return m_lows.capacity() * sizeof(uint32_t) + m_highs.capacity() * sizeof(High); }

private:
    struct High {
        uint32_t first; // the first row with this high half
        int32_t high;
    };
    std::vector<uint32_t> m_lows;
    std::vector<High> m_highs;
};

// One column's folded values (subscribers in the one-byte code of text::foldToCode), each followed by a NUL
// (no match can cross from one row to the next), and the index that tells which blocks of rows may hold a
// given text.
struct FoldedColumn {
    std::string text;
    RowStarts starts; // row i spans [starts[i], starts[i + 1] - 1)
    SubstringIndex index;

    size_t rows() const { return starts.size() - 1; }
    bool rowHolds(size_t row, const std::string& needle) const {
        const size_t begin = starts[row];
        const size_t size = starts[row + 1] - 1 - begin;
        return needle.size() <= size && memmem(text.data() + begin, size, needle.data(), needle.size());
    }
    size_t copyBytes() const { return text.capacity() + starts.bytes(); }
};

// The rows of one column that hold a folded text. Through an index: the index names the blocks that
// may hold it and each row of those blocks is checked; it numbers the rows of the copy itself, or
// (with order) their places in an order of the rows, walked up or down. Without one (a copy whose
// indexes are still being made), memmem runs over the whole buffer, in row order.
class RowFinder final {
public:
    RowFinder() = default;
    RowFinder(const FoldedColumn& column, const SubstringIndex& index, const std::vector<uint32_t>* order,
              std::string needle, bool descending = false)
        : m_column(&column)
        , m_order(order)
        , m_needle(std::move(needle))
        , m_candidates(index.candidates(m_needle))
        , m_indexed(true)
        , m_descending(descending)
        , m_nextBlock(descending ? SubstringIndex::kNoBlock - 1 : 0) {}
    RowFinder(const FoldedColumn& column, std::string needle)
        : m_column(&column)
        , m_needle(std::move(needle)) {}

    // The next place holding the text (a row of the copy, or a place in the order), or SIZE_MAX.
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
                const uint32_t block = m_descending ? m_candidates.previous(m_nextBlock, m_rows)
                                                    : m_candidates.next(m_nextBlock, m_rows);
                if (block == SubstringIndex::kNoBlock || (m_descending && m_doneDown)) {
                    m_column = nullptr;
                    return SIZE_MAX;
                }
                if (m_descending) {
                    m_doneDown = block == 0;
                    m_nextBlock = block - 1;
                } else {
                    m_nextBlock = block + 1;
                }
                m_blockStart = size_t(block) * SubstringIndex::kBlockRows;
                const size_t inBlock =
                    std::min<size_t>(SubstringIndex::kBlockRows, m_column->rows() - m_blockStart);
                if (inBlock < SubstringIndex::kBlockRows)
                    m_rows &= (uint64_t(1) << inBlock) - 1;
                continue;
            }
            size_t place = 0;
            if (m_descending) {
                const int bit = 63 - std::countl_zero(m_rows);
                m_rows &= ~(uint64_t(1) << bit);
                place = m_blockStart + size_t(bit);
            } else {
                place = m_blockStart + size_t(std::countr_zero(m_rows));
                m_rows &= m_rows - 1;
            }
            if (m_needle.empty() || m_column->rowHolds(m_order ? (*m_order)[place] : place, m_needle))
                return place;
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
        const size_t row = m_column->starts.rowAt(offset, m_row);
        m_row = row + 1;
        m_pos = m_column->starts[m_row];
        return row;
    }

    const FoldedColumn* m_column = nullptr;
    const std::vector<uint32_t>* m_order = nullptr;
    std::string m_needle;
    SubstringIndex::Candidates m_candidates;
    bool m_indexed = false;
    bool m_descending = false;
    bool m_doneDown = false;
    uint32_t m_nextBlock = 0; // the next block to ask for
    size_t m_blockStart = 0;  // the first place of the block being read
    uint64_t m_rows = 0;      // its places not yet checked
    size_t m_pos = 0;         // without the index: where the next search in the buffer starts
    size_t m_row = 0;         // and the first row it may find
};

// A column of few distinct values (streets, houses, apartments): each row's value as a number,
// the distinct folded values, and the rows of each value in ascending order. A condition is decided
// once per distinct value; the rows meeting it are then known exactly, without reading any text.
struct DictionaryColumn {
    // Each row's value: in two bytes while there are fewer than 65,536 values, else in four.
    std::vector<uint16_t> narrowIds;
    std::vector<uint32_t> wideIds;
    std::vector<std::string> values; // distinct folded values, by number
    std::vector<uint32_t> offsets;   // the rows of value i: rows[offsets[i] .. offsets[i + 1])
    std::vector<uint32_t> rows;
    // Looked up by the text read, without making a string of it for every row.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> numbers; // while the copy is read

    void add(std::string_view folded) {
        auto it = numbers.find(folded);
        if (it == numbers.end()) {
            it = numbers.emplace(std::string(folded), uint32_t(values.size())).first;
            values.emplace_back(folded);
            if (values.size() > 0x10000 && wideIds.empty()) {
                wideIds.assign(narrowIds.begin(), narrowIds.end());
                std::vector<uint16_t>().swap(narrowIds);
            }
        }
        if (wideIds.empty())
            narrowIds.push_back(uint16_t(it->second));
        else
            wideIds.push_back(it->second);
    }
    uint32_t id(size_t row) const { return wideIds.empty() ? narrowIds[row] : wideIds[row]; }
    size_t rowCount() const { return wideIds.empty() ? narrowIds.size() : wideIds.size(); }
    void finish() {
        numbers = {};
        offsets.assign(values.size() + 1, 0);
        const size_t count = rowCount();
        for (size_t row = 0; row < count; ++row)
            ++offsets[id(row) + 1];
        for (size_t i = 1; i < offsets.size(); ++i)
            offsets[i] += offsets[i - 1];
        rows.resize(count);
        std::vector<uint32_t> at(offsets.begin(), offsets.end() - 1);
        for (size_t row = 0; row < count; ++row)
            rows[at[id(row)]++] = uint32_t(row);
        narrowIds.shrink_to_fit();
        wideIds.shrink_to_fit();
        values.shrink_to_fit();
    }
    size_t bytes() const {
        size_t n = narrowIds.capacity() * sizeof(uint16_t) +
                   (wideIds.capacity() + offsets.capacity() + rows.capacity()) * sizeof(uint32_t);
        for (const std::string& v : values)
            n += sizeof(std::string) + (v.capacity() > 15 ? v.capacity() : 0);
        return n;
    }
};

// Whether a folded value holds the needle the way a condition asks: 'e' is the whole value, 'p'
// its start, 's' its end, anything else anywhere in it.
bool valueMatches(std::string_view value, const std::string& needle, char how) {
    const size_t size = value.size();
    switch (how) {
    case 'e':
        return size == needle.size() && std::memcmp(value.data(), needle.data(), size) == 0;
    case 'p':
        return needle.size() <= size && std::memcmp(value.data(), needle.data(), needle.size()) == 0;
    case 's':
        return needle.size() <= size &&
               std::memcmp(value.data() + size - needle.size(), needle.data(), needle.size()) == 0;
    default:
        return needle.size() <= size && memmem(value.data(), size, needle.data(), needle.size());
    }
}

// One condition of a search on several columns: the folded text a column's value must hold, and
// how ('e' whole, 'p' start, 's' end, 'c' anywhere). The column is a copy of texts with its index,
// or a dictionary column.
struct Condition {
    const FoldedColumn* column = nullptr;
    const DictionaryColumn* dictionary = nullptr;
    const std::vector<uint32_t>* sorted = nullptr; // the column's rows in the order of its values, or null
    std::string needle;
    char how = 'c';
    size_t probe = 0;                // the byte of the needle looked for first (contains())
    std::vector<uint8_t> valueHolds; // of a dictionary column: per distinct value
    uint64_t dictionaryRows = 0;     // the rows holding it

    // Decides the condition for every distinct value of a dictionary column.
    void prepare() {
        choseProbe();
        if (!dictionary)
            return;
        valueHolds.resize(dictionary->values.size());
        for (size_t v = 0; v < valueHolds.size(); ++v) {
            valueHolds[v] = valueMatches(dictionary->values[v], needle, how) ? 1 : 0;
            if (valueHolds[v])
                dictionaryRows += dictionary->offsets[v + 1] - dictionary->offsets[v];
        }
    }
    bool holds(size_t row) const {
        if (dictionary)
            return valueHolds[dictionary->id(row)] != 0;
        if (how == 'c' && !needle.empty())
            return contains(value(row));
        return valueMatches(value(row), needle, how);
    }
    // Whether a short value holds the needle anywhere: the needle's probe byte is looked for and
    // the needle compared around it. The probe is its first byte that continues a letter (Cyrillic
    // letters share their leading byte, which would stop the search at every letter), else its
    // first byte.
    bool contains(std::string_view value) const {
        if (value.size() < needle.size())
            return false;
        const size_t lastStart = value.size() - needle.size();
        const char* base = value.data();
        const char* p = base + probe;
        const char* end = base + lastStart + probe + 1;
        while (p < end) {
            p = static_cast<const char*>(std::memchr(p, needle[probe], size_t(end - p)));
            if (!p)
                return false;
            if (std::memcmp(p - probe, needle.data(), needle.size()) == 0)
                return true;
            ++p;
        }
        return false;
    }
    void choseProbe() {
        probe = 0;
        for (size_t i = 0; i < needle.size(); ++i)
            if ((static_cast<unsigned char>(needle[i]) & 0xC0) == 0x80) {
                probe = i;
                break;
            }
    }
    std::string_view value(size_t row) const {
        const size_t begin = column->starts[row];
        return std::string_view(column->text.data() + begin, column->starts[row + 1] - 1 - begin);
    }
    // A text looked for anywhere in a column of texts: the rows of a block holding it are found by
    // looking through the block's texts at once (a row ends with a NUL, so no hit spans two rows).
    bool scansBlocks() const {
        return column && how == 'c' && !needle.empty() && needle.find('\0') == std::string::npos;
    }
    // The rows among a block's rows (bits from blockStart) whose text holds the needle.
    uint64_t rowsHolding(size_t blockStart, uint64_t rows) const {
        const size_t first = blockStart + size_t(std::countr_zero(rows));
        const size_t last = blockStart + size_t(63 - std::countl_zero(rows));
        const char* text = column->text.data();
        const size_t end = column->starts[last + 1];
        size_t at = column->starts[first];
        size_t row = first;
        uint64_t hits = 0;
        while (at < end) {
            const void* hit = memmem(text + at, end - at, needle.data(), needle.size());
            if (!hit)
                break;
            const auto offset = size_t(static_cast<const char*>(hit) - text);
            while (column->starts[row + 1] <= offset)
                ++row;
            hits |= uint64_t(1) << (row - blockStart);
            at = column->starts[row + 1];
        }
        return rows & hits;
    }
    // Of a sorted column and a condition on the start of its values: the places in that order of
    // the rows holding it.
    std::pair<size_t, size_t> sortedRange() const {
        const auto lo = std::partition_point(sorted->begin(), sorted->end(),
                                             [this](uint32_t row) { return value(row) < needle; });
        const auto hi = std::partition_point(lo, sorted->end(), [this](uint32_t row) {
            return value(row).substr(0, needle.size()) == needle;
        });
        return {size_t(lo - sorted->begin()), size_t(hi - sorted->begin())};
    }
};

// The rows of the copy that meet every condition of a search on several columns, in row order.
// Each condition names the blocks of 64 rows (and within them the rows) it may hold: a dictionary
// column exactly, through a bitmap of its rows (made when they are not too many to mark), a column
// of texts through its index. Only blocks every one of them names are read, the rarest leading;
// each row of those is checked against every condition. Without any (a copy whose indexes are still
// being made and no condition rare enough for a bitmap), every row is checked.
class ComboFinder final {
public:
    ComboFinder() = default;
    // With whole, every row of the result will be read (a count, a sort): every condition that
    // can mark its rows does, however many, since marking a row is cheaper than checking it.
    ComboFinder(std::vector<Condition> conditions, size_t rows, bool indexed, bool whole)
        : m_conditions(std::move(conditions))
        , m_rowCount(rows) {
        const size_t markable = whole ? rows : rows / 8;
        const size_t words = (rows + 63) / 64;
        for (Condition& c : m_conditions) {
            c.prepare();
            Source source;
            // For a first screen, marking a row costs about what checking a block does: rare values
            // only.
            const auto mark = [&source](uint32_t row) {
                source.bits[row / 64] |= uint64_t(1) << (row % 64);
            };
            if (c.dictionary) {
                if (c.dictionaryRows > markable)
                    continue;
                source.count = int64_t(c.dictionaryRows);
                source.bits.assign(words, 0);
                const DictionaryColumn& d = *c.dictionary;
                for (size_t v = 0; v < c.valueHolds.size(); ++v)
                    if (c.valueHolds[v])
                        for (uint32_t at = d.offsets[v]; at < d.offsets[v + 1]; ++at)
                            mark(d.rows[at]);
            } else if (c.sorted) {
                if (c.how != 'p' && c.how != 'e')
                    continue;
                const auto [from, to] = c.sortedRange();
                if (to - from > markable)
                    continue;
                source.count = int64_t(to - from);
                source.bits.assign(words, 0);
                for (size_t at = from; at < to; ++at)
                    mark((*c.sorted)[at]);
            } else if (indexed) {
                source.candidates = c.column->index.candidates(c.needle);
                // A text whose count the index cannot tell at once is a long one, mostly rare.
                source.count = std::max<int64_t>(source.candidates.exactRows(), 0);
            } else {
                continue;
            }
            m_sources.push_back(std::move(source));
        }
        std::stable_sort(m_sources.begin(), m_sources.end(),
                         [](const Source& a, const Source& b) { return a.count < b.count; });
        // The cheapest checks first: a dictionary's is one look-up.
        std::stable_sort(
            m_conditions.begin(), m_conditions.end(),
            [](const Condition& a, const Condition& b) { return a.dictionary && !b.dictionary; });
    }

    // The rows found before, by a walk that read them all.
    explicit ComboFinder(std::shared_ptr<const std::vector<uint32_t>> found)
        : m_found(std::move(found)) {}

    // The next row meeting every condition, or SIZE_MAX.
    size_t next() {
        if (m_found)
            return m_foundAt < m_found->size() ? (*m_found)[m_foundAt++] : SIZE_MAX;
        while (!m_done) {
            if (m_rows == 0) {
                nextBlock();
                narrowBlock();
                continue;
            }
            const size_t row = m_blockStart + size_t(std::countr_zero(m_rows));
            m_rows &= m_rows - 1;
            if (std::all_of(m_conditions.begin(), m_conditions.end(), [this, row](const Condition& c) {
                    return (m_blockScanned && c.scansBlocks()) || c.holds(row);
                }))
                return row;
        }
        return SIZE_MAX;
    }

private:
    struct Source {
        std::vector<uint64_t> bits; // exact rows, or
        SubstringIndex::Candidates candidates;
        int64_t count = 0;
        uint32_t next(uint32_t from, uint64_t& rows) const {
            if (bits.empty())
                return candidates.next(from, rows);
            for (size_t w = from; w < bits.size(); ++w)
                if (bits[w]) {
                    rows = bits[w];
                    return uint32_t(w);
                }
            return SubstringIndex::kNoBlock;
        }
    };

    // Many rows of a block left to check: the cheap conditions (a dictionary's look-up, a start
    // or an end compared) are checked row by row first, then each text looked for anywhere is
    // looked for once through the texts of the rows left, instead of in every row apart.
    void narrowBlock() {
        m_blockScanned = false;
        constexpr int kScannedRows = 8;
        if (m_done || std::popcount(m_rows) < kScannedRows)
            return;
        uint64_t kept = m_rows;
        for (const Condition& c : m_conditions) {
            if (c.scansBlocks())
                continue;
            for (uint64_t rest = kept; rest != 0; rest &= rest - 1) {
                const int bit = std::countr_zero(rest);
                if (!c.holds(m_blockStart + size_t(bit)))
                    kept &= ~(uint64_t(1) << bit);
            }
        }
        for (const Condition& c : m_conditions)
            if (kept != 0 && c.scansBlocks())
                kept = c.rowsHolding(m_blockStart, kept);
        m_rows = kept;
        m_blockScanned = true;
    }

    // The next block every source names, with the rows all of them may be in.
    void nextBlock() {
        uint32_t block = m_nextBlock;
        uint64_t rows = ~uint64_t(0);
        if (size_t(block) * SubstringIndex::kBlockRows >= m_rowCount) {
            m_done = true;
            return;
        }
        size_t agreed = 0;
        for (size_t i = 0; agreed < m_sources.size(); i = (i + 1) % m_sources.size()) {
            uint64_t mine = 0;
            const uint32_t found = m_sources[i].next(block, mine);
            if (found == SubstringIndex::kNoBlock ||
                size_t(found) * SubstringIndex::kBlockRows >= m_rowCount) {
                m_done = true;
                return;
            }
            if (found != block) {
                block = found;
                rows = mine;
                agreed = 1;
            } else {
                rows &= mine;
                ++agreed;
            }
        }
        m_nextBlock = block + 1;
        m_blockStart = size_t(block) * SubstringIndex::kBlockRows;
        const size_t inBlock = std::min<size_t>(SubstringIndex::kBlockRows, m_rowCount - m_blockStart);
        if (inBlock < SubstringIndex::kBlockRows)
            rows &= (uint64_t(1) << inBlock) - 1;
        m_rows = rows;
    }

    std::vector<Condition> m_conditions;
    std::vector<Source> m_sources; // rarest first
    size_t m_rowCount = 0;
    bool m_done = false;
    uint32_t m_nextBlock = 0;
    size_t m_blockStart = 0;
    uint64_t m_rows = 0;         // rows of the block not yet checked
    bool m_blockScanned = false; // and they hold every text looked for anywhere (narrowBlock)
    std::shared_ptr<const std::vector<uint32_t>> m_found;
    size_t m_foundAt = 0;
};

// One complete copy, indexed. A statement that is stepping keeps the copy it started with: a
// rebuild makes a new one and leaves the old one alive until its last reader is done.
// Beside the copy stand the rows in the order the grid sorts subscribers by (FIO, then the key),
// and an index of the subscriber texts taken in that order: a search sorted by subscriber reads
// its first screen from the first candidate blocks of that order, wherever its rows stand.
struct Snapshot {
    RowKeys keys;
    FoldedColumn fio;
    // The other columns of the search form, found through ComboFinder: the numbers with their rows
    // in the numbers' order (made with the indexes), streets, houses and apartments, which have
    // few distinct values, as dictionaries.
    FoldedColumn tel;
    std::vector<uint32_t> telOrder;
    DictionaryColumn streets;
    DictionaryColumn houses;
    DictionaryColumn flats;
    // Made after the texts, read only once indexed is set: a copy made in the background is taken
    // as soon as its texts are there and scanned until then.
    std::vector<uint32_t> fioOrder; // rows of the copy in the subscriber order
    SubstringIndex fioByOrder;
    std::atomic<bool> indexed{false};

    bool isIndexed() const { return indexed.load(std::memory_order_acquire); }
    // The rows of a column that hold a folded text, in row order.
    RowFinder finder(const FoldedColumn& c, std::string needle) const {
        return isIndexed() ? RowFinder(c, c.index, nullptr, std::move(needle))
                           : RowFinder(c, std::move(needle));
    }

    // Sets the column a condition reads by its name; false for a column the copy does not hold.
    bool bind(std::string_view name, Condition& c) const {
        c.column = name == "FIO" ? &fio : name == "TEL" ? &tel : nullptr;
        c.sorted = name == "TEL" && isIndexed() ? &telOrder : nullptr;
        c.dictionary = name == "UL" ? &streets : name == "DOM" ? &houses : name == "KV" ? &flats : nullptr;
        return c.column || c.dictionary;
    }
    size_t indexBytes() const {
        if (!isIndexed())
            return 0;
        return fio.index.bytes() + fioByOrder.bytes() +
               (fioOrder.capacity() + telOrder.capacity()) * sizeof(uint32_t);
    }
    size_t copyBytes() const {
        return keys.bytes() + fio.copyBytes() + tel.copyBytes() + streets.bytes() + houses.bytes() +
               flats.bytes();
    }
};

// Reads the conditions of folded_scan('+', conditions): each is the column's name, ':', how its
// text is held, ':', the text's length in bytes, ':', the folded text. False when malformed.
bool parseConditions(std::string_view spec, const Snapshot& s, std::vector<Condition>& out) {
    while (!spec.empty()) {
        const size_t nameEnd = spec.find(':');
        if (nameEnd == std::string_view::npos || nameEnd + 3 > spec.size() || spec[nameEnd + 2] != ':')
            return false;
        Condition c;
        const bool known = s.bind(spec.substr(0, nameEnd), c);
        c.how = spec[nameEnd + 1];
        spec.remove_prefix(nameEnd + 3);
        size_t length = 0;
        size_t digits = 0;
        while (digits < spec.size() && spec[digits] >= '0' && spec[digits] <= '9')
            length = length * 10 + size_t(spec[digits++] - '0');
        if (!known || digits == 0 || digits >= spec.size() || spec[digits] != ':' ||
            spec.size() - digits - 1 < length)
            return false;
        c.needle.assign(spec.substr(digits + 1, length));
        if (c.column == &s.fio) { // the subscribers' copy is in the one-byte code
            std::string coded;
            text::foldToCode(c.needle, coded);
            c.needle = std::move(coded);
        }
        spec.remove_prefix(digits + 1 + length);
        out.push_back(std::move(c));
    }
    return !out.empty();
}

sqlite3_int64 readInteger(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_int64 v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

// Gives the calling thread the lowest share of the processor (the thread's own nice value, 19): a
// copy made in the background must not take a keystroke's time from the window's thread (three
// threads make it, and a workstation may have two cores), while on idle cores it runs at full speed.
void yieldToOtherWork() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(gettid()), 19);
#endif
}

// Gives the pages of memory freed by a copy's making or a replaced copy back to the system. The
// allocator keeps freed small blocks for reuse: after the millions of a copy of ten million rows
// that is a hundred megabytes more in use while the next copy is made.
void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The rows of the copy in the order of a statement sorted by subscriber: the engine's own
// collation decides it, rows with equal subscribers following their keys.
bool readSubscriberOrder(sqlite3* db, Snapshot& s, const std::atomic<bool>& cancel, int& rc) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT rowid FROM AB_DATA ORDER BY FIO, rowid", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return false;
    s.fioOrder.reserve(s.keys.size());
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (s.fioOrder.size() % 4096 == 0 && cancel.load(std::memory_order_relaxed))
            break;
        const sqlite3_int64 key = sqlite3_column_int64(stmt, 0);
        const size_t row = s.keys.find(key);
        if (row == SIZE_MAX) {
            rc = SQLITE_CORRUPT; // the two readings disagree: not one snapshot of the table
            break;
        }
        s.fioOrder.push_back(uint32_t(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return false;
    if (s.fioOrder.size() != s.keys.size()) {
        rc = SQLITE_CORRUPT;
        return false;
    }
    return true;
}

// Reads the two columns of AB_DATA through db, folded. Null with cancel set; rc tells an engine
// failure.
std::shared_ptr<Snapshot> readCopy(sqlite3* db, const std::atomic<bool>& cancel, int& rc) {
    auto fresh = std::make_shared<Snapshot>();
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT rowid, FIO, UL, TEL, DOM, KV FROM AB_DATA ORDER BY rowid", -1, &stmt,
                            nullptr);
    if (rc != SQLITE_OK)
        return nullptr;
    std::string folded;
    // Subscribers are kept in the one-byte code (text::foldToCode), numbers as folded UTF-8.
    auto append = [](FoldedColumn& c, sqlite3_stmt* s, int i, bool coded) {
        c.starts.push_back(uint32_t(c.text.size()));
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        if (p) {
            const std::string_view value(p, size_t(sqlite3_column_bytes(s, i)));
            coded ? text::foldToCode(value, c.text) : text::foldUtf8(value, c.text);
        }
        c.text.push_back('\0');
    };
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (fresh->keys.size() % 4096 == 0 && cancel.load(std::memory_order_relaxed))
            break;
        fresh->keys.push_back(sqlite3_column_int64(stmt, 0));
        append(fresh->fio, stmt, 1, true);
        append(fresh->tel, stmt, 3, false);
        for (const auto& [dictionary, i] :
             {std::pair{&fresh->streets, 2}, std::pair{&fresh->houses, 4}, std::pair{&fresh->flats, 5}}) {
            folded.clear();
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            if (p)
                text::foldUtf8(std::string_view(p, size_t(sqlite3_column_bytes(stmt, i))), folded);
            dictionary->add(folded);
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return nullptr;
    for (FoldedColumn* column : {&fresh->fio, &fresh->tel}) {
        column->starts.push_back(uint32_t(column->text.size()));
        column->text.shrink_to_fit();
        column->starts.shrink_to_fit();
    }
    for (DictionaryColumn* dictionary : {&fresh->streets, &fresh->houses, &fresh->flats})
        dictionary->finish();
    fresh->keys.shrink_to_fit();
    return fresh;
}

// The rows of the copy in the order of their folded numbers (bytes compared: digits, then the
// rest), so that the rows whose number starts with a text stand together. False with cancel set.
bool sortNumbers(Snapshot& s, const std::atomic<bool>& cancel) {
    s.telOrder.resize(s.keys.size());
    for (size_t row = 0; row < s.telOrder.size(); ++row)
        s.telOrder[row] = uint32_t(row);
    if (cancel.load(std::memory_order_relaxed))
        return false;
    const auto value = [&t = s.tel](uint32_t row) {
        return std::string_view(t.text.data() + t.starts[row], t.starts[row + 1] - 1 - t.starts[row]);
    };
    std::sort(s.telOrder.begin(), s.telOrder.end(),
              [&value](uint32_t a, uint32_t b) { return value(a) < value(b); });
    return !cancel.load(std::memory_order_relaxed);
}

// Indexes a copy's columns and reads and indexes the subscriber order, through the connection the
// texts were read with (in the same read transaction), then sets indexed. The subscribers are
// indexed and the numbers sorted by threads of their own while the order is read and indexed here.
bool indexSnapshot(sqlite3* db, Snapshot& s, const std::atomic<bool>& cancel, int& rc,
                   bool background = false) {
    std::atomic<bool> done[2] = {false, false};
    {
        std::jthread fio([&] {
            if (background)
                yieldToOtherWork();
            done[0] = s.fio.index.build(s.fio.text, s.fio.starts, cancel);
        });
        std::jthread tel([&] {
            if (background)
                yieldToOtherWork();
            done[1] = sortNumbers(s, cancel);
        });
        if (!readSubscriberOrder(db, s, cancel, rc) ||
            !s.fioByOrder.build(s.fio.text, s.fio.starts, cancel, &s.fioOrder))
            return false; // the threads finish (or see cancel) first
    }
    if (!done[0] || !done[1])
        return false;
    s.indexed.store(true, std::memory_order_release);
    return true;
}

// Where the file's change feed stands (see schema.h): its identity, the last position pruned away
// and the last position given. A file without the feed's triggers has none.
struct FeedMark {
    std::string file;
    sqlite3_int64 pruned = 0;
    sqlite3_int64 last = 0;
};

std::optional<FeedMark> readFeedMark(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::optional<FeedMark> mark;
    if (sqlite3_prepare_v2(
            db,
            "SELECT FILE_ID, PRUNED, coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'NX_FEED'), 0),"
            " (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'AB_DATA'"
            " AND name IN ('NX_FEED_INSERT', 'NX_FEED_UPDATE', 'NX_FEED_DELETE'))"
            " FROM NX_FEED_FILE",
            -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 3) == 3) {
        const auto* file = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        mark = FeedMark{file ? file : "", sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2)};
    }
    sqlite3_finalize(stmt);
    return mark;
}

// The URI that opens the connection's main file once more, read-only (immutable when it is).
std::string readOnlyUri(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    if (!name || !*name)
        return {};
    std::string uri = "file:";
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
            uri.push_back(char(c));
        } else {
            static const char hex[] = "0123456789ABCDEF";
            uri += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    uri += sqlite3_uri_boolean(name, "immutable", 0) ? "?immutable=1" : "?mode=ro";
    return uri;
}

// A copy being made by a thread of its own, over a connection of its own, so that typing goes on.
// Its texts are taken as soon as they are read; its indexes and the subscriber order follow.
struct Builder {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<int> stage{0};         // 0 reading texts; 1 result holds them, indexing; 2 finished
    std::shared_ptr<Snapshot> result;  // written by the thread before stage 1
    sqlite3_int64 startVersion = -1;   // the connection's data version when it started
    std::optional<FeedMark> startFeed; // and the feed's mark, read before the thread's snapshot
    std::set<sqlite3_int64> changed;   // rows changed through the connection since then
    bool taken = false;                // result serves the connection

    Builder(const std::string& uri, sqlite3_int64 version, std::optional<FeedMark> feed)
        : startVersion(version)
        , startFeed(std::move(feed)) {
        thread = std::thread([this, uri] {
            yieldToOtherWork();
            sqlite3* own = nullptr;
            if (sqlite3_open_v2(uri.c_str(), &own,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                nullptr) == SQLITE_OK &&
                registerDirectoryFunctions(own) == SQLITE_OK &&
                sqlite3_exec(own, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
                int rc = SQLITE_OK;
                if (auto copy = readCopy(own, cancel, rc)) {
                    result = copy;
                    advance(1);
                    indexSnapshot(own, *copy, cancel, rc, true);
                }
                returnFreedMemory();
                sqlite3_exec(own, "COMMIT", nullptr, nullptr, nullptr);
            }
            sqlite3_close_v2(own);
            advance(2);
        });
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() {
        cancel = true;
        if (thread.joinable())
            thread.join();
    }

    void advance(int to) {
        stage.store(to, std::memory_order_release);
        stage.notify_all();
    }
    // Until the texts are read or the thread gave up.
    int waitForTexts() const {
        int now = stage.load(std::memory_order_acquire);
        while (now == 0) {
            stage.wait(0, std::memory_order_acquire);
            now = stage.load(std::memory_order_acquire);
        }
        return now;
    }
};

struct FoldedCopy {
    sqlite3* db = nullptr;
    sqlite3_int64 dataVersion = -1;
    std::shared_ptr<const Snapshot> snapshot; // none until first used
    std::set<sqlite3_int64> changed;          // rows inserted, changed or deleted since the copy was made
    // The subscribers of changed rows as they are now, read once and kept until the row changes
    // again: a search offers a changed row only when it may hold the text, so the engine does not
    // read every changed row at every keystroke. No entry: not read since the row last changed.
    struct ChangedText {
        bool known = false; // the row is there with a well-formed subscriber
        std::string fio;
        std::string folded;
    };
    std::unordered_map<sqlite3_int64, ChangedText> changedTexts;
    std::unique_ptr<Builder> builder; // a copy on its way
    bool backgroundFailed = false;    // the file cannot be opened twice: copies are made here
    // The change feed position the copy has applied, and the feed's identity (none: the file has
    // no feed, and a change by another program makes the copy again).
    std::optional<FeedMark> feed;
    sqlite3_int64 copies = 0;   // copies made or taken: folded_state('copies')
    sqlite3_int64 followed = 0; // feed rows applied: folded_state('followed')
    std::jthread releaser;      // frees a copy that was replaced
    // The rows of the copy the last count of a search on several fields found, all of them: the
    // sort that follows the count (a title click) reads them again without walking the copy.
    struct Found {
        std::shared_ptr<const Snapshot> snapshot;
        std::string conditions;
        std::shared_ptr<const std::vector<uint32_t>> rows;
    } found;

    // A finder of the rows meeting conditions: the rows found by the last count when it asked the
    // same of the same copy.
    ComboFinder comboFinder(std::string_view conditions, std::vector<Condition> parsed, bool whole) const {
        if (found.rows && found.snapshot == snapshot && found.conditions == conditions)
            return ComboFinder(found.rows);
        return ComboFinder(std::move(parsed), snapshot->keys.size(), snapshot->isIndexed(), whole);
    }

    // A replaced copy of millions of rows takes a while to free: a thread does it, so that the
    // search that takes the new one is not held up (a statement still reading it frees it last).
    void retire() {
        found = {}; // the rows of the last count hold their copy too
        if (!snapshot)
            return;
        if (releaser.joinable())
            releaser.join();
        releaser = std::jthread([old = std::move(snapshot)]() mutable {
            old.reset();
            returnFreedMemory();
        });
    }

    sqlite3_int64 readDataVersion() const { return readInteger(db, "PRAGMA data_version"); }

    bool current() {
        if (!snapshot || changed.size() >= kRebuildAfterChanges)
            return false;
        const sqlite3_int64 version = readDataVersion();
        return version == dataVersion || follow(version);
    }

    // Another program wrote the file: the rows the feed names since the position the copy has
    // applied are offered again like rows changed here (their values now decide), and the copy
    // stays. False when the feed cannot tell (no feed, another file or one copied anew, the
    // position pruned away), or too many rows changed: the copy is made again. The mark and the
    // rows are read in the read transaction of the statement that asks.
    bool follow(sqlite3_int64 version) {
        if (!feed)
            return false;
        const std::optional<FeedMark> now = readFeedMark(db);
        if (!now || now->file != feed->file || now->pruned > feed->last || now->last < feed->last)
            return false;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ID FROM NX_FEED WHERE SEQ > ? AND SEQ <= ? ORDER BY SEQ", -1,
                               &stmt, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int64(stmt, 1, feed->last);
        sqlite3_bind_int64(stmt, 2, now->last);
        int rc = SQLITE_OK;
        // A row changed here (through the update hook) is offered already: it is not counted again.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW && changed.size() < kRebuildAfterChanges) {
            const sqlite3_int64 id = sqlite3_column_int64(stmt, 0);
            changedTexts.erase(id);
            if (changed.insert(id).second)
                ++followed;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return false;
        feed = now;
        dataVersion = version;
        return true;
    }

    int build() {
        builder.reset();
        const std::atomic<bool> never{false};
        int rc = SQLITE_OK;
        // The texts and the order are read by two statements: when another program changed the
        // table between them, they disagree, and both are read again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const sqlite3_int64 version = readDataVersion();
            // Read first: rows changed before the copy is read are offered again, never missed.
            std::optional<FeedMark> mark = readFeedMark(db);
            auto fresh = readCopy(db, never, rc);
            if (fresh && indexSnapshot(db, *fresh, never, rc)) {
                retire();
                snapshot = std::move(fresh);
                changed.clear();
                changedTexts.clear();
                dataVersion = version;
                feed = std::move(mark);
                ++copies;
                return SQLITE_OK;
            }
            if (rc != SQLITE_CORRUPT || readDataVersion() == version)
                break;
        }
        return rc == SQLITE_OK || rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    }

    // A second reader holds no lock that stops this connection writing: with a write-ahead log, or
    // on read-only media. With a rollback journal (a network folder) the copy is made here.
    bool readsBesideWriters() const {
        const char* name = sqlite3_db_filename(db, "main");
        if (name && sqlite3_uri_boolean(name, "immutable", 0))
            return true;
        sqlite3_stmt* stmt = nullptr;
        bool wal = false;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            wal = mode && sqlite3_stricmp(mode, "wal") == 0;
        }
        sqlite3_finalize(stmt);
        return wal;
    }

    // Takes the texts the thread read when nothing changed the file since it started except rows
    // changed through this connection, which are offered as changed rows, or when the feed names
    // the rows another program changed since (current() then follows it from where it stood).
    bool take() {
        if (!builder->result || builder->changed.size() >= kRebuildAfterChanges ||
            (builder->startVersion != readDataVersion() && !builder->startFeed))
            return false;
        retire();
        snapshot = builder->result;
        changed = builder->changed;
        changedTexts.clear();
        dataVersion = builder->startVersion;
        feed = builder->startFeed;
        builder->taken = true;
        ++copies;
        return true;
    }

    // Whether a current copy is there. Without wait, a large directory is copied by a thread and
    // false is returned until its texts are read; with wait, the copy is made or waited for.
    int ensureCurrent(bool wait, bool& ready) {
        ready = true;
        if (builder) {
            const int stage = wait && !builder->taken ? builder->waitForTexts()
                                                      : builder->stage.load(std::memory_order_acquire);
            if (!builder->taken && stage >= 1 && !take()) {
                backgroundFailed = backgroundFailed || !builder->result;
                builder.reset(); // gave up, or the file changed meanwhile: made again below
            } else if (stage == 2) {
                builder.reset(); // done: its copy, if taken, is indexed now
            }
        }
        if (current())
            return SQLITE_OK;
        if (builder && !builder->taken) {
            ready = false;
            return SQLITE_OK;
        }
        builder.reset(); // indexing a copy that is out of date
        if (!wait && !backgroundFailed && readsBesideWriters() &&
            readInteger(db, "SELECT max(rowid) FROM AB_DATA") >= kCopyInForegroundRows) {
            if (const std::string uri = readOnlyUri(db); !uri.empty()) {
                // An out-of-date copy serves no new statement: it goes before the new one grows.
                retire();
                changed.clear();
                changedTexts.clear();
                const sqlite3_int64 version = readDataVersion();
                builder = std::make_unique<Builder>(uri, version, readFeedMark(db));
                ready = false;
                return SQLITE_OK;
            }
        }
        return build();
    }
    int ensureCurrent() {
        bool ready = false;
        return ensureCurrent(true, ready);
    }

    // Rows whose folded value contains the needle, counted up to the cap.
    sqlite3_int64 countRows(const FoldedColumn& column, const std::string& needle, sqlite3_int64 cap) const {
        sqlite3_int64 n = sqlite3_int64(changed.size()); // changed rows are always offered
        RowFinder finder = snapshot->finder(column, needle);
        if (finder.exactRows() >= 0)
            return std::min(n + finder.exactRows(), cap);
        while (n < cap && finder.next() != SIZE_MAX)
            ++n;
        return std::min(n, cap);
    }
};

void onUpdate(void* arg, int, const char*, const char* table, sqlite3_int64 rowid) {
    auto* copy = static_cast<FoldedCopy*>(arg);
    if (sqlite3_stricmp(table, "AB_DATA") != 0)
        return;
    copy->changedTexts.erase(rowid);
    // Past the number of rows after which the copy is made again, which rows changed tells nothing
    // more (an import of a million rows would otherwise be listed row by row).
    if (copy->snapshot && copy->changed.size() < kRebuildAfterChanges)
        copy->changed.insert(rowid);
    if (copy->builder && copy->builder->changed.size() < kRebuildAfterChanges)
        copy->builder->changed.insert(rowid);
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
    ComboFinder combo;
    bool combined = false; // conditions on several columns: combo finds the rows, not finder
    bool ordered = false;  // the finder walks the subscriber order, not the rows
    bool descending = false;
    size_t row = 0; // the current row the copy offers
    bool bufferDone = true;
    std::vector<sqlite3_int64> changed; // rows changed since the copy, as the statement started
    size_t changedAt = 0;
    // In the subscriber order: the changed rows that hold the text, with their subscribers now,
    // in that order; and a statement reading a row's subscriber to place the copy's rows among them.
    struct Placed {
        sqlite3_int64 key;
        std::string fio;
    };
    std::vector<Placed> placed;
    sqlite3_stmt* fioOf = nullptr;
    sqlite3_int64 key = 0;
    sqlite3_int64 place = 0; // how many rows came before this one
    bool eof = true;

    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() { sqlite3_finalize(fioOf); }

    std::string readFio(sqlite3_int64 rowKey, bool* found = nullptr) {
        std::string value;
        sqlite3_bind_int64(fioOf, 1, rowKey);
        const bool there = sqlite3_step(fioOf) == SQLITE_ROW;
        if (there && sqlite3_column_type(fioOf, 0) != SQLITE_NULL)
            value.assign(reinterpret_cast<const char*>(sqlite3_column_text(fioOf, 0)),
                         size_t(sqlite3_column_bytes(fioOf, 0)));
        if (found)
            *found = there && sqlite3_column_type(fioOf, 0) != SQLITE_NULL;
        sqlite3_reset(fioOf);
        return value;
    }

    // Whether a row comes before another in the order walked: subscriber, then key.
    bool before(const std::string& fioA, sqlite3_int64 keyA, const std::string& fioB,
                sqlite3_int64 keyB) const {
        int c = text::compareRussian(fioA, fioB);
        if (c == 0)
            c = keyA < keyB ? -1 : keyA > keyB ? 1 : 0;
        return descending ? c > 0 : c < 0;
    }

    // A changed row's subscriber as it is now, read once while the row stays as it is.
    const FoldedCopy::ChangedText& changedText(sqlite3_int64 changedKey) {
        auto it = copy->changedTexts.find(changedKey);
        if (it == copy->changedTexts.end()) {
            FoldedCopy::ChangedText t;
            bool found = false;
            t.fio = readFio(changedKey, &found);
            text::foldToCode(t.fio, t.folded);
            size_t i = 0;
            char32_t c = 0;
            while (i < t.fio.size() && text::nextUtf8(t.fio, i, c)) {
            }
            t.known = found && i == t.fio.size();
            it = copy->changedTexts.emplace(changedKey, std::move(t)).first;
        }
        return it->second;
    }

    int prepareFioOf() {
        return fioOf ? SQLITE_OK
                     : sqlite3_prepare_v2(copy->db, "SELECT FIO FROM AB_DATA WHERE rowid = ?", -1, &fioOf,
                                          nullptr);
    }

    // The changed rows that now hold the folded text, in the order walked.
    int placeChanged(const std::string& needle) {
        if (const int rc = prepareFioOf(); rc != SQLITE_OK)
            return rc;
        for (const sqlite3_int64 changedKey : changed) {
            const FoldedCopy::ChangedText& t = changedText(changedKey);
            if (t.known && t.folded.find(needle) != std::string::npos)
                placed.push_back({changedKey, t.fio});
        }
        std::sort(placed.begin(), placed.end(),
                  [this](const Placed& a, const Placed& b) { return before(a.fio, a.key, b.fio, b.key); });
        return SQLITE_OK;
    }

    // Leaves out of the changed rows those whose subscriber now cannot hold the text (a row that is
    // gone or not well-formed is offered: the statement decides). Such a row is no longer skipped in
    // the copy: when the copy's older text holds the text, the row is offered once from there and
    // the statement's own condition on the row as it is now leaves it out.
    int keepChangedHolding(const std::string& needle) {
        if (const int rc = prepareFioOf(); rc != SQLITE_OK)
            return rc;
        std::erase_if(changed, [&](sqlite3_int64 changedKey) {
            const FoldedCopy::ChangedText& t = changedText(changedKey);
            return t.known && t.folded.find(needle) == std::string::npos;
        });
        return SQLITE_OK;
    }

    // The next row of the copy that holds the text, skipping rows that changed since the copy.
    void nextBufferHit() {
        while (!bufferDone) {
            row = combined ? combo.next() : finder.next();
            if (row == SIZE_MAX) {
                bufferDone = true;
                return;
            }
            if (ordered)
                row = snapshot->fioOrder[row];
            if (!std::binary_search(changed.begin(), changed.end(), snapshot->keys[row]))
                return;
        }
    }

    // The rows of the copy and the changed rows merged: by key, or in the subscriber order.
    void advance() {
        const bool haveBuffer = !bufferDone;
        const size_t changedCount = ordered ? placed.size() : changed.size();
        const bool haveChanged = changedAt < changedCount;
        if (!haveBuffer && !haveChanged) {
            eof = true;
            return;
        }
        const sqlite3_int64 bufferKey = haveBuffer ? snapshot->keys[row] : 0;
        bool bufferFirst = haveBuffer;
        if (haveBuffer && haveChanged) {
            if (ordered) {
                const Placed& next = placed[changedAt];
                bufferFirst = before(readFio(bufferKey), bufferKey, next.fio, next.key);
            } else {
                bufferFirst = bufferKey < changed[changedAt];
            }
        }
        if (bufferFirst) {
            key = bufferKey;
            nextBufferHit();
        } else {
            key = ordered ? placed[changedAt++].key : changed[changedAt++];
        }
        ++place;
        eof = false;
    }
};

// Columns: key, place (the row's place in the order asked for), and the hidden arguments column,
// text and order ('FIO' or 'FIO DESC': the subscriber order; none: key order).
constexpr int kColumnKey = 0;
constexpr int kColumnPlace = 1;
constexpr int kColumnName = 2;
constexpr int kColumnNeedle = 3;
constexpr int kColumnOrder = 4;

int xConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(
        db, "CREATE TABLE x(key INTEGER, place INTEGER, col HIDDEN, needle HIDDEN, sort_order HIDDEN)");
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
    int args[3] = {-1, -1, -1};
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.usable && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn >= kColumnName &&
            c.iColumn <= kColumnOrder)
            args[c.iColumn - kColumnName] = i;
    }
    if (args[0] < 0 || args[1] < 0)
        return SQLITE_CONSTRAINT;
    int argc = 0;
    for (const int i : args) {
        if (i < 0)
            continue;
        info->aConstraintUsage[i].argvIndex = ++argc;
        info->aConstraintUsage[i].omit = 1;
    }
    info->estimatedCost = 1000;
    info->estimatedRows = 1000;
    // Rows come in the order asked for: key order, or the subscriber order, whose place grows.
    if (info->nOrderBy == 1 && !info->aOrderBy[0].desc &&
        (info->aOrderBy[0].iColumn == kColumnPlace ||
         (args[2] < 0 && info->aOrderBy[0].iColumn == kColumnKey)))
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* c = new Cursor;
    c->copy = reinterpret_cast<Table*>(vtab)->copy;
    *out = &c->base;
    return SQLITE_OK;
}

// The text of a failure: the connection's own when it is that failure, else the engine's text of
// the code (the failure may have come from another connection, whose text is not this one's).
const char* failureText(sqlite3* db, int rc) {
    return (sqlite3_errcode(db) & 0xFF) == (rc & 0xFF) ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// A function's failure with its text and its code, so that the caller sees a damaged file as such.
void resultFailure(sqlite3_context* ctx, sqlite3* db, int rc) {
    sqlite3_result_error(ctx, failureText(db, rc), -1);
    sqlite3_result_error_code(ctx, rc);
}

int xClose(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<Cursor*>(cur);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<Cursor*>(cur);
    c->eof = true;
    if (argc != 2 && argc != 3)
        return SQLITE_ERROR;
    const int rc = c->copy->ensureCurrent();
    if (rc != SQLITE_OK) {
        cur->pVtab->zErrMsg = sqlite3_mprintf("%s", failureText(c->copy->db, rc));
        return rc;
    }
    const auto* col = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // '+': the first rows are wanted; '*': all of them, for a sort.
    c->combined = col && (std::strcmp(col, "+") == 0 || std::strcmp(col, "*") == 0);
    if (!col || (!c->combined && sqlite3_stricmp(col, "FIO") != 0)) {
        cur->pVtab->zErrMsg = sqlite3_mprintf("folded_scan: no folded copy of column %s", col ? col : "");
        return SQLITE_ERROR;
    }
    c->snapshot = c->copy->snapshot;
    c->changed.assign(c->copy->changed.begin(), c->copy->changed.end());
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (c->combined) {
        std::vector<Condition> conditions;
        if (argc != 2 || !needle ||
            !parseConditions(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), *c->snapshot,
                             conditions)) {
            cur->pVtab->zErrMsg = sqlite3_mprintf("folded_scan: malformed conditions");
            return SQLITE_ERROR;
        }
        c->combo = c->copy->comboFinder(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))),
                                        std::move(conditions), col[0] == '*');
    }
    std::string folded;
    if (needle && !c->combined)
        text::foldToCode(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), folded);
    const auto* order = argc == 3 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[2])) : nullptr;
    const bool descending = order && sqlite3_stricmp(order, "FIO DESC") == 0;
    c->ordered = order != nullptr;
    c->descending = descending;
    c->placed.clear();
    sqlite3_finalize(c->fioOf);
    c->fioOf = nullptr;
    if (c->combined) {
        // The rows come from combo, in row order.
    } else if (c->ordered) {
        if ((!descending && sqlite3_stricmp(order, "FIO") != 0) || sqlite3_stricmp(col, "FIO") != 0 ||
            !c->snapshot->isIndexed()) {
            cur->pVtab->zErrMsg = sqlite3_mprintf("folded_scan: no such order over the copy");
            return SQLITE_ERROR;
        }
        // Rows changed since the copy have no place in its order: they are placed by their values.
        if (!c->changed.empty()) {
            if (const int placedRc = c->placeChanged(folded); placedRc != SQLITE_OK) {
                cur->pVtab->zErrMsg = sqlite3_mprintf("%s", failureText(c->copy->db, placedRc));
                return placedRc;
            }
        }
        c->finder = RowFinder(c->snapshot->fio, c->snapshot->fioByOrder, &c->snapshot->fioOrder,
                              std::move(folded), descending);
    } else {
        if (!c->changed.empty()) {
            if (const int keptRc = c->keepChangedHolding(folded); keptRc != SQLITE_OK) {
                cur->pVtab->zErrMsg = sqlite3_mprintf("%s", failureText(c->copy->db, keptRc));
                return keptRc;
            }
        }
        c->finder = c->snapshot->finder(c->snapshot->fio, std::move(folded));
    }
    c->row = 0;
    c->place = 0;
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
    if (i == kColumnKey)
        sqlite3_result_int64(ctx, reinterpret_cast<Cursor*>(cur)->key);
    else if (i == kColumnPlace)
        sqlite3_result_int64(ctx, reinterpret_cast<Cursor*>(cur)->place);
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
    if (const int rc = copy->ensureCurrent(); rc != SQLITE_OK) {
        resultFailure(ctx, copy->db, rc);
        return;
    }
    const auto* col = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (col && needle && std::strcmp(col, "+") == 0) {
        std::vector<Condition> conditions;
        if (!parseConditions(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), *copy->snapshot,
                             conditions)) {
            sqlite3_result_error(ctx, "folded_count: malformed conditions", -1);
            return;
        }
        const std::string_view spec(needle, size_t(sqlite3_value_bytes(argv[1])));
        ComboFinder finder = copy->comboFinder(spec, std::move(conditions), true);
        const sqlite3_int64 cap = sqlite3_value_int64(argv[2]);
        sqlite3_int64 n = sqlite3_int64(copy->changed.size()); // changed rows are always offered
        auto rows = std::make_shared<std::vector<uint32_t>>();
        size_t row = 0;
        while (n < cap && (row = finder.next()) != SIZE_MAX) {
            rows->push_back(uint32_t(row));
            ++n;
        }
        if (n < cap)
            copy->found = {copy->snapshot, std::string(spec), std::move(rows)};
        sqlite3_result_int64(ctx, std::min(n, cap));
        return;
    }
    if (!col || sqlite3_stricmp(col, "FIO") != 0 || !needle) {
        sqlite3_result_error(ctx, "folded_count: no folded copy of that column", -1);
        return;
    }
    std::string folded;
    text::foldToCode(std::string_view(needle, size_t(sqlite3_value_bytes(argv[1]))), folded);
    const FoldedColumn& column = copy->snapshot->fio;
    sqlite3_result_int64(ctx, copy->countRows(column, folded, sqlite3_value_int64(argv[2])));
}

// folded_bytes(part): the memory the copy ('copy': texts, row starts and keys) or its indexes and
// the subscriber order ('index') take, in bytes (0 until a copy is there, and for 'index' until
// they are made).
void foldedBytes(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* copy = static_cast<FoldedCopy*>(sqlite3_user_data(ctx));
    const Snapshot* s = copy->snapshot.get();
    const auto* part = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!s)
        sqlite3_result_int64(ctx, 0);
    else if (part && sqlite3_stricmp(part, "index") == 0)
        sqlite3_result_int64(ctx, sqlite3_int64(s->indexBytes()));
    else
        sqlite3_result_int64(ctx, sqlite3_int64(s->copyBytes()));
}

// folded_state(): -1 while the copy is being made (the first call on a large directory starts it
// in the background), else the number of rows changed since the copy was made.
// folded_state('index'): the same, -1 also while its indexes and the subscriber order are made.
// folded_state('copies'): how many copies were made (or taken from the thread) on this connection;
// folded_state('followed'): how many rows of the change feed were applied to them. Neither makes
// or brings the copy up to date.
void foldedState(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* copy = static_cast<FoldedCopy*>(sqlite3_user_data(ctx));
    const auto* asked = argc == 1 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
    if (asked && sqlite3_stricmp(asked, "copies") == 0) {
        sqlite3_result_int64(ctx, copy->copies);
        return;
    }
    if (asked && sqlite3_stricmp(asked, "followed") == 0) {
        sqlite3_result_int64(ctx, copy->followed);
        return;
    }
    if (asked && sqlite3_stricmp(asked, "forget") == 0) {
        // The rows changed in a way the update hook does not tell (the table emptied whole): the
        // copy goes and is made again at the next search. Statements still reading keep theirs.
        copy->builder.reset();
        copy->retire();
        copy->changed.clear();
        copy->changedTexts.clear();
        copy->feed.reset();
        copy->dataVersion = -1;
        sqlite3_result_int64(ctx, 0);
        return;
    }
    bool ready = false;
    if (const int rc = copy->ensureCurrent(false, ready); rc != SQLITE_OK) {
        resultFailure(ctx, copy->db, rc);
        return;
    }
    const auto* part = argc == 1 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
    if (part && sqlite3_stricmp(part, "index") == 0 && ready)
        ready = copy->snapshot->isIndexed();
    sqlite3_result_int64(ctx, ready ? sqlite3_int64(copy->changed.size()) : -1);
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
        rc = sqlite3_create_function_v2(db, "folded_state", -1, SQLITE_UTF8, copy, foldedState, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_update_hook(db, onUpdate, copy);
    return rc;
}

} // namespace store
