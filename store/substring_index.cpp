#include "substring_index.h"

#include "text_fold.h"

#include <algorithm>
#include <bit>

namespace store {
namespace {

// The characters of a folded text in the copy's one-byte code (text::foldToCode): a byte each. A
// character outside the code is an escape byte and its UTF-8 bytes, keyed like any other bytes: a
// text holding it holds those bytes, so its rows are still among the candidates.
void charactersOf(std::string_view s, std::vector<char32_t>& out) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<unsigned char>(s[i]);
}

size_t hashKey(uint64_t key) {
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 24);
}

} // namespace

uint8_t SubstringIndex::idOf(char32_t c) const {
    if (c < kDirectIds)
        return m_directIds[c];
    for (const auto& [ch, id] : m_otherIds)
        if (ch == c)
            return id;
    return 0;
}

uint8_t SubstringIndex::addId(char32_t c) {
    if (const uint8_t id = idOf(c))
        return id;
    const auto id = uint8_t(m_idCount < 255 ? ++m_idCount : 255);
    if (c < kDirectIds)
        m_directIds[c] = id;
    else
        m_otherIds.emplace_back(c, id);
    return id;
}

size_t SubstringIndex::slotOf(uint64_t key) const {
    const size_t mask = m_tableKeys.size() - 1;
    size_t slot = hashKey(key) & mask;
    while (m_tableKeys[slot] != 0 && m_tableKeys[slot] != key)
        slot = (slot + 1) & mask;
    return slot;
}

void SubstringIndex::grow() {
    std::vector<uint64_t> keys(std::max<size_t>(1024, m_tableKeys.size() * 2), 0);
    std::vector<uint32_t> values(keys.size(), 0);
    std::swap(keys, m_tableKeys);
    std::swap(values, m_tableValues);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == 0)
            continue;
        const size_t slot = slotOf(keys[i]);
        m_tableKeys[slot] = keys[i];
        m_tableValues[slot] = values[i];
    }
}

SubstringIndex::Postings& SubstringIndex::postingsFor(uint64_t key) {
    if ((m_tableUsed + 1) * 2 > m_tableKeys.size())
        grow();
    const size_t slot = slotOf(key);
    if (m_tableKeys[slot] == 0) {
        m_tableKeys[slot] = key;
        m_tableValues[slot] = uint32_t(m_postings.size());
        m_postings.emplace_back();
        ++m_tableUsed;
    }
    return m_postings[m_tableValues[slot]];
}

const SubstringIndex::Postings* SubstringIndex::find(uint64_t key) const {
    if (m_tableKeys.empty())
        return nullptr;
    const size_t slot = slotOf(key);
    return m_tableKeys[slot] == 0 ? nullptr : &m_postings[m_tableValues[slot]];
}

bool SubstringIndex::build(const std::string& text, const RowStarts& starts, const std::atomic<bool>& cancel,
                           const std::vector<uint32_t>* order) {
    const size_t rows = starts.empty() ? 0 : starts.size() - 1;
    m_blockCount = uint32_t((rows + kBlockRows - 1) / kBlockRows);
    // A list of rows takes at most 8 times the room of the blocks' bits; beyond, blocks are kept.
    m_listRows = std::max<uint32_t>(m_blockCount / 4, 64);
    const size_t words = (size_t(m_blockCount) + 63) / 64;
    std::vector<char32_t> chars;
    std::vector<uint8_t> ids;
    for (size_t r = 0; r < rows; ++r) {
        if (r % 4096 == 0 && cancel.load(std::memory_order_relaxed))
            return false;
        const auto row = uint32_t(r);
        const uint32_t block = row / kBlockRows;
        const size_t source = order ? (*order)[r] : r;
        const std::string_view value(text.data() + starts[source], starts[source + 1] - 1 - starts[source]);
        charactersOf(value, chars);
        ids.resize(chars.size());
        for (size_t i = 0; i < chars.size(); ++i)
            ids[i] = addId(chars[i]);
        for (size_t i = 0; i < ids.size(); ++i) {
            uint64_t key = 0;
            for (unsigned len = 0; len < kMaxKeyChars && i + len < ids.size(); ++len) {
                key |= uint64_t(ids[i + len]) << (8 * len);
                Postings& p = postingsFor(key);
                if (p.lastRow == row)
                    continue;
                p.lastRow = row;
                ++p.rows;
                if (p.bits.empty()) {
                    // The longest keys list every row, shorter ones the first row of each block.
                    const bool longest = len + 1 == kMaxKeyChars;
                    if (!longest && !p.rowList.empty() && p.rowList.back() / kBlockRows == block)
                        continue;
                    if (p.rowList.size() < (longest ? m_listRows : m_blockCount / 32 + 1)) {
                        // Grown by a quarter, not doubled: the lists are most of the index.
                        if (p.rowList.size() == p.rowList.capacity())
                            p.rowList.reserve(p.rowList.capacity() + p.rowList.capacity() / 4 + 4);
                        p.rowList.push_back(row);
                        continue;
                    }
                    p.bits.assign(words, 0);
                    for (uint32_t listed : p.rowList)
                        p.bits[listed / kBlockRows / 64] |= uint64_t(1) << (listed / kBlockRows % 64);
                    std::vector<uint32_t>().swap(p.rowList);
                }
                p.bits[block / 64] |= uint64_t(1) << (block % 64);
            }
        }
    }
    for (Postings& p : m_postings)
        p.rowList.shrink_to_fit();
    return true;
}

size_t SubstringIndex::Candidates::Piece::advanceTo(uint64_t row) const {
    // Mostly the next listed row is already there: only a farther one is searched for.
    if (at < rows->size() && (*rows)[at] < row)
        at = size_t(std::lower_bound(rows->begin() + std::ptrdiff_t(at) + 1, rows->end(), row) -
                    rows->begin());
    return at;
}

bool SubstringIndex::Candidates::Piece::has(uint32_t block) const {
    if (bits)
        return ((*bits)[block / 64] >> (block % 64)) & 1;
    const auto it = rows->begin() + std::ptrdiff_t(advanceTo(block * kBlockRows));
    return it != rows->end() && *it / kBlockRows == block;
}

uint32_t SubstringIndex::Candidates::Piece::next(uint32_t from) const {
    if (bits) {
        size_t word = from / 64;
        if (word >= bits->size())
            return kNoBlock;
        uint64_t w = (*bits)[word] & (~uint64_t(0) << (from % 64));
        while (w == 0) {
            if (++word >= bits->size())
                return kNoBlock;
            w = (*bits)[word];
        }
        return uint32_t(word * 64 + size_t(std::countr_zero(w)));
    }
    const size_t i = advanceTo(uint64_t(from) * kBlockRows);
    return i == rows->size() ? kNoBlock : (*rows)[i] / kBlockRows;
}

uint32_t SubstringIndex::Candidates::Piece::previous(uint32_t from) const {
    if (bits) {
        auto word = ptrdiff_t(from / 64);
        if (size_t(word) >= bits->size()) {
            word = ptrdiff_t(bits->size()) - 1;
            from = uint32_t(word * 64 + 63);
        }
        if (word < 0)
            return kNoBlock;
        const unsigned shift = 63 - from % 64;
        uint64_t w = ((*bits)[size_t(word)] << shift) >> shift;
        while (w == 0) {
            if (--word < 0)
                return kNoBlock;
            w = (*bits)[size_t(word)];
        }
        return uint32_t(word * 64 + 63 - std::countl_zero(w));
    }
    // The first listed row after the block, then one back.
    const auto it =
        std::upper_bound(rows->begin(), rows->end(), uint64_t(from) * kBlockRows + kBlockRows - 1);
    return it == rows->begin() ? kNoBlock : *(it - 1) / kBlockRows;
}

bool SubstringIndex::Candidates::Piece::holds(uint32_t block) const {
    if (bits)
        return ((*bits)[block / 64] >> (block % 64)) & 1;
    const auto it = std::lower_bound(rows->begin(), rows->end(), uint64_t(block) * kBlockRows);
    return it != rows->end() && *it / kBlockRows == block;
}

uint64_t SubstringIndex::Candidates::Piece::rowsOf(uint32_t block, bool ascending) const {
    if (!allRows)
        return ~uint64_t(0);
    uint64_t mask = 0;
    for (auto it = ascending ? rows->begin() + std::ptrdiff_t(advanceTo(block * kBlockRows))
                             : std::lower_bound(rows->begin(), rows->end(), uint64_t(block) * kBlockRows);
         it != rows->end() && *it / kBlockRows == block; ++it)
        mask |= uint64_t(1) << (*it % kBlockRows);
    return mask;
}

bool SubstringIndex::Candidates::admits(uint32_t block, bool ascending, uint64_t& rows) const {
    for (size_t i = 1; i < m_pieces.size(); ++i)
        if (!(ascending ? m_pieces[i].has(block) : m_pieces[i].holds(block)))
            return false;
    // Only rows that hold every piece can hold the text.
    for (const Piece& piece : m_pieces)
        rows &= piece.rowsOf(block, ascending);
    if (rows != 0)
        return true;
    rows = ~uint64_t(0);
    return false;
}

uint32_t SubstringIndex::Candidates::next(uint32_t from, uint64_t& rows) const {
    rows = ~uint64_t(0);
    if (from >= m_blockCount)
        return kNoBlock;
    uint32_t odd = kNoBlock;
    if (m_oddBlocks) {
        const auto it = std::lower_bound(m_oddBlocks->begin(), m_oddBlocks->end(), from);
        if (it != m_oddBlocks->end())
            odd = *it;
    }
    if (m_all)
        return from;
    if (m_none)
        return odd;
    uint32_t block = from;
    while (true) {
        block = m_pieces.front().next(block);
        if (block == kNoBlock || block >= odd)
            return odd;
        if (admits(block, true, rows))
            return block;
        ++block;
    }
}

uint32_t SubstringIndex::Candidates::previous(uint32_t from, uint64_t& rows) const {
    rows = ~uint64_t(0);
    if (m_blockCount == 0)
        return kNoBlock;
    from = std::min(from, m_blockCount - 1);
    uint32_t odd = kNoBlock;
    if (m_oddBlocks) {
        const auto it = std::upper_bound(m_oddBlocks->begin(), m_oddBlocks->end(), from);
        if (it != m_oddBlocks->begin())
            odd = *(it - 1);
    }
    if (m_all)
        return from;
    if (m_none)
        return odd;
    uint32_t block = from;
    while (true) {
        block = m_pieces.front().previous(block);
        if (block == kNoBlock || (odd != kNoBlock && block <= odd))
            return odd;
        if (admits(block, false, rows))
            return block;
        if (block == 0)
            return odd;
        --block;
    }
}

SubstringIndex::Candidates SubstringIndex::candidates(std::string_view foldedNeedle) const {
    Candidates c;
    c.m_blockCount = m_blockCount;
    c.m_oddBlocks = m_oddBlocks.empty() ? nullptr : &m_oddBlocks;
    // Rows holding a text hold its beginning: a long text is looked for by its first characters,
    // so a value of megabytes costs no more than a line.
    constexpr size_t kLeadingChars = 256;
    const size_t end = std::min(foldedNeedle.size(), kLeadingChars);
    std::vector<char32_t> chars;
    charactersOf(foldedNeedle.substr(0, end), chars);
    if (chars.empty()) {
        c.m_all = true;
        return c;
    }
    std::vector<uint8_t> ids(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        ids[i] = idOf(chars[i]);
        if (ids[i] == 0) { // a character no row holds
            c.m_none = true;
            c.m_exactRows = m_oddRows;
            return c;
        }
    }
    const size_t keyChars = std::min<size_t>(ids.size(), kMaxKeyChars);
    std::vector<const Postings*> found;
    for (size_t i = 0; i + keyChars <= ids.size(); ++i) {
        uint64_t key = 0;
        for (size_t k = 0; k < keyChars; ++k)
            key |= uint64_t(ids[i + k]) << (8 * k);
        const Postings* p = find(key);
        if (!p) {
            c.m_none = true;
            c.m_exactRows = m_oddRows;
            return c;
        }
        if (std::find(found.begin(), found.end(), p) == found.end())
            found.push_back(p);
    }
    if (ids.size() <= kMaxKeyChars && m_idCount < 255)
        c.m_exactRows = int64_t(found.front()->rows) + m_oddRows;
    std::sort(found.begin(), found.end(),
              [](const Postings* a, const Postings* b) { return a->rows < b->rows; });
    for (const Postings* p : found) {
        const bool dense = !p->bits.empty();
        c.m_pieces.push_back(Candidates::Piece{dense ? nullptr : &p->rowList, dense ? &p->bits : nullptr,
                                               !dense && keyChars == kMaxKeyChars});
    }
    return c;
}

size_t SubstringIndex::bytes() const {
    size_t n = sizeof(*this) + m_directIds.capacity() + m_otherIds.capacity() * sizeof(m_otherIds[0]) +
               m_tableKeys.capacity() * sizeof(uint64_t) + m_tableValues.capacity() * sizeof(uint32_t) +
               m_postings.capacity() * sizeof(Postings) + m_oddBlocks.capacity() * sizeof(uint32_t);
    for (const Postings& p : m_postings)
        n += p.rowList.capacity() * sizeof(uint32_t) + p.bits.capacity() * sizeof(uint64_t);
    return n;
}

} // namespace store
