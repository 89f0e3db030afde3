/*
 * Keeps, for one column of texts, an index from every run of one to five byte ids to the rows or
 * 64-row blocks holding it, and answers which blocks may hold a folded needle. build walks the
 * rows once: each key is looked up in an open-addressed table (m_tableKeys to an index in
 * m_postings), and its row or block number is appended through add, which packs each full chunk of
 * kChunk numbers and may turn the list into one bit per block (keepBlocks) or into Every
 * (keepEvery). candidates turns a needle into Pieces, rarest key first. Candidates::next and
 * previous let the first piece propose blocks, which admits checks against the others while
 * narrowing a 64-bit mask of rows. The Pieces cache their unpacked chunk and ascending position,
 * so one Candidates is walked one way.
 */
#include "substring_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace store {
namespace {

// Multiplies the key and drops the low 24 bits of the product; slotOf then keeps the low bits of
// the result with a mask, so the table size must stay a power of two, as grow keeps it.
size_t hashKey(uint64_t key) {
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 24);
}

// Bits of a list are appended at end, words growing by a quarter, not doubled: the lists are most
// of the index.
void reserveBits(std::vector<uint64_t>& words, uint64_t end) {
    // Whole words for end bits, rounded up: end = 65 needs 2 words.
    const auto needed = size_t((end + 63) / 64);
    if (needed > words.capacity())
        words.reserve(std::max(needed, words.capacity() + words.capacity() / 4 + 4));
    if (needed > words.size())
        words.resize(needed, 0);
}

// Room for the bits must be reserved.
void putBits(std::vector<uint64_t>& words, uint64_t& end, uint64_t value, unsigned width) {
    // Bits are ORed in, so the words past end must be zero and value must have no bits above
    // width. Example: end = 60, width = 10 puts the low 4 bits at the top of word 0 and value >> 4
    // at the bottom of word 1.
    const auto word = size_t(end / 64);
    const unsigned shift = end % 64;
    words[word] |= value << shift;
    if (shift + width > 64)
        words[word + 1] |= value >> (64 - shift);
    end += width;
}

uint64_t getBits(const std::vector<uint64_t>& words, uint64_t at, unsigned width) {
    // A read of zero bits touches no word, so a position at the very end of the words is allowed.
    if (width == 0)
        return 0;
    const auto word = size_t(at / 64);
    const unsigned shift = at % 64;
    uint64_t v = words[word] >> shift;
    if (shift + width > 64)
        v |= words[word + 1] << (64 - shift);
    return v & ((uint64_t(1) << width) - 1);
}

// A chunk's header: the number of low bits, or kRun for numbers that follow one another.
constexpr unsigned kHeaderBits = 6;
// low is at most 31 for 32-bit numbers, so 63 never occurs as a real count of low bits.
constexpr unsigned kRun = 63;

} // namespace

uint8_t SubstringIndex::addId(char c) {
    uint8_t& id = m_ids[static_cast<unsigned char>(c)];
    // Ids start at 1, leaving 0 for an unseen byte; once m_idCount reaches 255 every further byte
    // gets 255 and m_idCount stays there.
    if (id == 0)
        id = uint8_t(m_idCount < 255 ? ++m_idCount : 255);
    return id;
}

// Linear probing; the loop ends because postingsFor keeps the table at most half full. Key 0 never
// occurs as a real key, since every id is nonzero.
size_t SubstringIndex::slotOf(uint64_t key) const {
    const size_t mask = m_tableKeys.size() - 1;
    size_t slot = hashKey(key) & mask;
    while (m_tableKeys[slot] != 0 && m_tableKeys[slot] != key)
        slot = (slot + 1) & mask;
    return slot;
}

void SubstringIndex::grow() {
    // Starts at 1024 slots and doubles. The values are indices into m_postings, so reinserting
    // them moves no Postings.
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

uint32_t SubstringIndex::postingsFor(uint64_t key) {
    // Grows before inserting so that more than half the slots are never used: with 1024 slots, 511
    // used does not grow ((511 + 1) * 2 = 1024), 512 used does.
    if ((m_tableUsed + 1) * 2 > m_tableKeys.size())
        grow();
    const size_t slot = slotOf(key);
    if (m_tableKeys[slot] == 0) {
        m_tableKeys[slot] = key;
        m_tableValues[slot] = uint32_t(m_postings.size());
        // A key of n characters has exactly n nonzero bytes, so a nonzero fifth byte marks a
        // five-character key. An index is returned rather than a reference because emplace_back
        // may move m_postings.
        m_postings.emplace_back().longest = (key >> (8 * (kMaxKeyChars - 1))) != 0;
        ++m_tableUsed;
    }
    return m_tableValues[slot];
}

// Example: listed 300 with 2 packed chunks leaves 44 waiting; after the third, short chunk is
// packed, min(300, 384) gives 0.
uint32_t SubstringIndex::waiting(const Postings& p) {
    // None once the last chunk, shorter, is packed.
    return p.listed - uint32_t(std::min<size_t>(p.listed, p.skips.size() * kChunk));
}

void SubstringIndex::waitingNumbers(const Postings& p, std::array<uint32_t, kChunk>& out) {
    // The waiting numbers lie as plain uint32_t values from the first word after the packed bits.
    std::memcpy(out.data(), p.words.data() + (size_t(p.bitEnd) + 63) / 64, waiting(p) * sizeof(uint32_t));
}

void SubstringIndex::pack(Postings& p) {
    std::array<uint32_t, kChunk> v;
    const uint32_t count = waiting(p);
    // Copied out first: the resize below cuts the words back to the packed bits, dropping the
    // waiting numbers.
    waitingNumbers(p, v);
    p.words.resize((size_t(p.bitEnd) + 63) / 64);
    p.skips.push_back(Skip{v[0], p.bitEnd});
    uint64_t end = p.bitEnd;
    if (count > 1) {
        // The i-th number after the first is first + i + s(i), s growing: its distance from the
        // first beyond the least possible.
        const uint32_t n = count - 1;
        // Numbers in a chunk strictly grow, so each s(i) is at least the one before. Example: 10,
        // 11, 12, 15 gives n = 3, s = 0, 0, 2 and span = 2; low stays 0, and the ones land at 0, 1
        // and 4, written as 11001.
        const uint32_t span = v[n] - v[0] - n;
        if (span == 0) {
            reserveBits(p.words, end + kHeaderBits);
            putBits(p.words, end, kRun, kHeaderBits);
        } else {
            unsigned low = 0; // floor(log2(span / n))
            while ((uint64_t(n) << (low + 1)) <= span)
                ++low;
            // Room for the header, n low parts and n ones, the span >> low zeros of the unary
            // part, and one bit to spare.
            reserveBits(p.words, end + kHeaderBits + uint64_t(n) * (low + 1) + (span >> low) + 1);
            putBits(p.words, end, low, kHeaderBits);
            const uint64_t lowMask = (uint64_t(1) << low) - 1;
            for (uint32_t i = 1; i <= n; ++i)
                putBits(p.words, end, (v[i] - v[0] - i) & lowMask, low);
            // The high parts in unary: as many zeros as a part grows, then a one.
            for (uint32_t i = 1; i <= n; ++i) {
                const uint64_t one = end + ((v[i] - v[0] - i) >> low) + (i - 1);
                p.words[size_t(one / 64)] |= uint64_t(1) << (one % 64);
            }
            // The unary part holds n ones and as many zeros as the last high part, span >> low.
            end += (span >> low) + n;
        }
    }
    p.bitEnd = uint32_t(end) & ((uint32_t(1) << 28) - 1);
}

void SubstringIndex::unpack(const Postings& p, size_t chunk, std::array<uint32_t, kChunk>& out,
                            uint32_t& size) {
    // All chunks but the last hold kChunk numbers; the last holds what remains after the waiting
    // ones: listed 300, chunk 2 gives 300 - 0 - 256 = 44.
    size = chunk + 1 < p.skips.size() ? kChunk : uint32_t(p.listed - waiting(p) - chunk * kChunk);
    const uint32_t first = p.skips[chunk].first;
    out[0] = first;
    // A chunk of one number has no header, as pack writes none for it.
    if (size == 1)
        return;
    uint64_t at = p.skips[chunk].bit;
    const auto low = unsigned(getBits(p.words, at, kHeaderBits));
    at += kHeaderBits;
    if (low == kRun) {
        for (uint32_t i = 1; i < size; ++i)
            out[i] = first + i;
        return;
    }
    for (uint32_t i = 1; i < size; ++i, at += low)
        out[i] = uint32_t(getBits(p.words, at, low));
    // The i-th one of the high bits stands after i - 1 ones and as many zeros as its high part.
    auto word = size_t(at / 64);
    // Bits below at belong to the low parts and are masked off.
    uint64_t w = p.words[word] & (~uint64_t(0) << (at % 64));
    for (uint32_t i = 1; i < size; ++i) {
        while (w == 0)
            w = p.words[++word];
        const uint64_t one = word * 64 + uint64_t(std::countr_zero(w));
        w &= w - 1;
        // Tracing 10, 11, 12, 15: the ones sit at 0, 1 and 4, giving high parts 0, 0 and 4 - 2 =
        // 2, so the last number is 10 + 3 + 2 = 15.
        const auto high = uint32_t(one - at - (i - 1));
        out[i] = first + i + ((high << low) | out[i]);
    }
}

bool SubstringIndex::tooLarge(const Postings& p, bool growing) const {
    // Short lists stay lists whatever the size of the bits, so that a small table keeps its rows.
    if (p.listed <= 64)
        return false;
    // One bit per block, rounded up to whole words: 1000 blocks take 16 words, 128 bytes.
    const size_t bitsBytes = (size_t(m_blockCount) + 63) / 64 * 8;
    const size_t bytes = p.words.size() * 8 + p.skips.size() * sizeof(Skip);
    // Rows of a list of rows tell more than its blocks: such a list is kept larger.
    if (bytes > bitsBytes * (p.longest ? 3 : 1))
        return true;
    // In row order the rows holding a key are spread about evenly, so the size a list of blocks
    // will reach shows early; those bound to pass the bits become bits at once, sparing the
    // packing.
    const uint64_t blocksSeen = p.lastRow / kBlockRows + 1;
    // Projects the list's final size from the share of blocks seen: 20 bytes after 100 of 1000
    // blocks projects to 200, past 128 bytes of bits, so the list turns into bits now.
    return growing && m_spread && !p.longest && bytes * m_blockCount > bitsBytes * blocksSeen;
}

void SubstringIndex::keepBlocks(Postings& p) const {
    std::vector<uint64_t> bits((size_t(m_blockCount) + 63) / 64, 0);
    const auto set = [&](uint32_t number) {
        // A list of rows is reduced to blocks here; any other list already holds blocks.
        const uint32_t block = p.longest ? number / kBlockRows : number;
        bits[block / 64] |= uint64_t(1) << (block % 64);
    };
    std::array<uint32_t, kChunk> numbers;
    for (size_t chunk = 0; chunk < p.skips.size(); ++chunk) {
        uint32_t size = 0;
        unpack(p, chunk, numbers, size);
        for (uint32_t i = 0; i < size; ++i)
            set(numbers[i]);
    }
    waitingNumbers(p, numbers);
    std::for_each_n(numbers.begin(), waiting(p), set);
    p.kind = Postings::Kind::Bits;
    // listed now counts distinct blocks, which is what keepEvery compares with half of
    // m_blockCount.
    p.listed = 0;
    for (uint64_t w : bits)
        p.listed += uint32_t(std::popcount(w));
    p.bitEnd = 0;
    p.words = std::move(bits);
    std::vector<Skip>().swap(p.skips);
    keepEvery(p);
}

void SubstringIndex::keepEvery(Postings& p) const {
    // A key in most blocks rules out too few of them to be worth its bits: the rows read instead
    // tell. Blocks are only added, so a key found in most of them stays there.
    if (uint64_t(p.listed) * 2 > m_blockCount) {
        p.kind = Postings::Kind::Every;
        std::vector<uint64_t>().swap(p.words);
    }
}

void SubstringIndex::add(Postings& p, uint32_t number) {
    const uint32_t count = waiting(p);
    // Two numbers a word after the packed bits.
    const size_t words = (size_t(p.bitEnd) + 63) / 64 + (count + 2) / 2;
    if (words > p.words.size()) {
        if (words > p.words.capacity())
            p.words.reserve(std::max(words, p.words.capacity() + p.words.capacity() / 4 + 4));
        // Sizing to the whole capacity lets the following adds write without resizing; the new
        // words are zero, as putBits needs.
        p.words.resize(p.words.capacity());
    }
    std::memcpy(reinterpret_cast<char*>(p.words.data() + (size_t(p.bitEnd) + 63) / 64) +
                    count * sizeof(uint32_t),
                &number, sizeof(number));
    ++p.listed;
    // The chunk is packed once it holds kChunk numbers.
    if (count + 1 < kChunk)
        return;
    pack(p);
    if (tooLarge(p, true))
        keepBlocks(p);
}

const SubstringIndex::Postings* SubstringIndex::find(uint64_t key) const {
    // Before build the table is empty, and slotOf would mask with size - 1 of an empty vector.
    if (m_tableKeys.empty())
        return nullptr;
    const size_t slot = slotOf(key);
    return m_tableKeys[slot] == 0 ? nullptr : &m_postings[m_tableValues[slot]];
}

bool SubstringIndex::build(const std::string& text, const RowStarts& starts, const std::atomic<bool>& cancel,
                           const std::vector<uint32_t>* order) {
    // starts has one entry more than there are rows; the value below excludes each row's trailing
    // NUL.
    const size_t rows = starts.empty() ? 0 : starts.size() - 1;
    m_blockCount = uint32_t((rows + kBlockRows - 1) / kBlockRows);
    m_spread = order == nullptr;
    std::vector<uint8_t> ids;
    for (size_t r = 0; r < rows; ++r) {
        // Cancel is checked only every 4096 rows.
        if (r % 4096 == 0 && cancel.load(std::memory_order_relaxed))
            return false;
        const auto row = uint32_t(r);
        const uint32_t block = row / kBlockRows;
        const size_t source = order ? (*order)[r] : r;
        const std::string_view value(text.data() + starts[source], starts[source + 1] - 1 - starts[source]);
        ids.resize(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            ids[i] = addId(value[i]);
        for (size_t i = 0; i < ids.size(); ++i) {
            uint64_t key = 0;
            // Each start position extends its key one character at a time, so all keys of one to
            // five characters are visited: "abc" gives a, ab, abc, b, bc, c.
            for (unsigned len = 0; len < kMaxKeyChars && i + len < ids.size(); ++len) {
                key |= uint64_t(ids[i + len]) << (8 * len);
                Postings& p = m_postings[postingsFor(key)];
                // A key occurring twice in one row is counted once, which keeps rows exact.
                if (p.lastRow == row)
                    continue;
                // The longest keys list every row, shorter ones each block once.
                const bool sameBlock = p.lastRow != UINT32_MAX && p.lastRow / kBlockRows == block;
                p.lastRow = row;
                ++p.rows;
                // A key of kind Every only counts rows; its blocks are no longer kept.
                if (p.kind == Postings::Kind::List && p.longest) {
                    add(p, row);
                } else if (!sameBlock && p.kind == Postings::Kind::List) {
                    add(p, block);
                } else if (!sameBlock && p.kind == Postings::Kind::Bits) {
                    p.words[block / 64] |= uint64_t(1) << (block % 64);
                    ++p.listed;
                    keepEvery(p);
                }
            }
        }
    }
    for (size_t i = 0; i < m_postings.size(); ++i) {
        Postings& p = m_postings[i];
        // The last, shorter chunk is packed here; tooLarge is asked without projecting, as the
        // list is complete.
        if (p.kind == Postings::Kind::List && waiting(p) != 0) {
            pack(p);
            if (tooLarge(p, false))
                keepBlocks(p);
        }
        p.words.shrink_to_fit();
        p.skips.shrink_to_fit();
    }
    m_postings.shrink_to_fit();
    return true;
}

size_t SubstringIndex::Candidates::Piece::seek(uint64_t number, size_t from) const {
    const Postings& p = *postings;
    if (from >= p.listed)
        return p.listed;
    // Returns a position in the list, from 0 to listed; listed means no entry is large enough.
    size_t c = from / kChunk;
    const auto holds = [&p, number](size_t i) {
        return p.skips[i].first <= number && (i + 1 == p.skips.size() || p.skips[i + 1].first > number);
    };
    // Mostly the number is in the chunk of from, or, walking down, in the chunk unpacked last: only
    // a farther chunk is searched for.
    if (chunk != SIZE_MAX && chunk > c && holds(chunk)) {
        c = chunk;
        from = c * kChunk;
    } else if (c + 1 < p.skips.size() && p.skips[c + 1].first <= number) {
        // Binary search over the chunks' first numbers for the last chunk whose first is not above
        // number.
        c = size_t(std::upper_bound(p.skips.begin() + std::ptrdiff_t(c) + 1, p.skips.end(), number,
                                    [](uint64_t n, const Skip& s) { return n < s.first; }) -
                   p.skips.begin()) -
            1;
        from = c * kChunk;
    }
    if (chunk != c) {
        unpack(p, c, numbers, chunkSize);
        chunk = c;
    }
    const auto it = std::lower_bound(numbers.begin() + std::ptrdiff_t(from - c * kChunk),
                                     numbers.begin() + chunkSize, number);
    // When number exceeds every entry of the chunk the result is the next chunk's start, whose
    // first number is larger, so the position stays correct.
    return c * kChunk + size_t(it - numbers.begin());
}

uint32_t SubstringIndex::Candidates::Piece::entry(size_t position) const {
    // Unpacks on demand, caching the chunk in the mutable fields so consecutive positions cost one
    // unpack.
    if (chunk != position / kChunk) {
        chunk = position / kChunk;
        unpack(*postings, chunk, numbers, chunkSize);
    }
    return numbers[position % kChunk];
}

bool SubstringIndex::Candidates::Piece::has(uint32_t block) const {
    if (bits)
        return (postings->words[block / 64] >> (block % 64)) & 1;
    // Moves the ascending position, so later calls must ask for blocks not below this one.
    at = seek(firstOf(block), at);
    return at < postings->listed && blockOf(entry(at)) == block;
}

uint32_t SubstringIndex::Candidates::Piece::next(uint32_t from) const {
    if (bits) {
        const std::vector<uint64_t>& words = postings->words;
        size_t word = from / 64;
        if (word >= words.size())
            return kNoBlock;
        // Masks off blocks below from before finding the lowest set bit.
        uint64_t w = words[word] & (~uint64_t(0) << (from % 64));
        while (w == 0) {
            if (++word >= words.size())
                return kNoBlock;
            w = words[word];
        }
        return uint32_t(word * 64 + size_t(std::countr_zero(w)));
    }
    at = seek(firstOf(from), at);
    return at == postings->listed ? kNoBlock : blockOf(entry(at));
}

uint32_t SubstringIndex::Candidates::Piece::previous(uint32_t from) const {
    if (bits) {
        const std::vector<uint64_t>& words = postings->words;
        auto word = ptrdiff_t(from / 64);
        // Beyond the words the walk starts from the last bit kept.
        if (size_t(word) >= words.size()) {
            word = ptrdiff_t(words.size()) - 1;
            from = uint32_t(word * 64 + 63);
        }
        if (word < 0)
            return kNoBlock;
        const unsigned shift = 63 - from % 64;
        // Keeps bits 0 to from % 64: for from % 64 = 5 the shift is 58.
        uint64_t w = (words[size_t(word)] << shift) >> shift;
        while (w == 0) {
            if (--word < 0)
                return kNoBlock;
            w = words[size_t(word)];
        }
        return uint32_t(word * 64 + 63 - std::countl_zero(w));
    }
    // The first entry after the block, then one back.
    const size_t after = seek(firstOf(from) + (listsRows ? kBlockRows : 1), 0);
    return after == 0 ? kNoBlock : blockOf(entry(after - 1));
}

bool SubstringIndex::Candidates::Piece::holds(uint32_t block) const {
    if (bits)
        return (postings->words[block / 64] >> (block % 64)) & 1;
    // Seeks from 0 each time, as walking down cannot reuse the ascending position.
    const size_t i = seek(firstOf(block), 0);
    return i < postings->listed && blockOf(entry(i)) == block;
}

uint64_t SubstringIndex::Candidates::Piece::rowsOf(uint32_t block, bool ascending) const {
    if (!listsRows)
        return ~uint64_t(0);
    uint64_t mask = 0;
    size_t i = seek(firstOf(block), ascending ? at : 0);
    if (ascending)
        at = i;
    for (; i < postings->listed; ++i) {
        const uint32_t row = entry(i);
        if (row / kBlockRows != block)
            break;
        // Example: rows 130 and 135 in block 2 set bits 2 and 7.
        mask |= uint64_t(1) << (row % kBlockRows);
    }
    return mask;
}

bool SubstringIndex::Candidates::admits(uint32_t block, bool ascending, uint64_t& rows) const {
    // Starts at 1: the caller found the block through the first piece.
    for (size_t i = 1; i < m_pieces.size(); ++i)
        if (!(ascending ? m_pieces[i].has(block) : m_pieces[i].holds(block)))
            return false;
    // Only rows that hold every piece can hold the text.
    for (const Piece& piece : m_pieces)
        rows &= piece.rowsOf(block, ascending);
    if (rows != 0)
        return true;
    // rows is only ever ANDed, so a rejected block resets it for the next one tried.
    rows = ~uint64_t(0);
    return false;
}

uint32_t SubstringIndex::Candidates::next(uint32_t from, uint64_t& rows) const {
    rows = ~uint64_t(0);
    if (from >= m_blockCount)
        return kNoBlock;
    // With every block a candidate, from itself is returned with all its rows.
    if (m_all)
        return from;
    if (m_none)
        return kNoBlock;
    uint32_t block = from;
    while (true) {
        block = m_pieces.front().next(block);
        if (block == kNoBlock)
            return kNoBlock;
        if (admits(block, true, rows))
            return block;
        // The rejected block is passed before asking the first piece again.
        ++block;
    }
}

uint32_t SubstringIndex::Candidates::previous(uint32_t from, uint64_t& rows) const {
    rows = ~uint64_t(0);
    if (m_blockCount == 0)
        return kNoBlock;
    // A start beyond the end walks down from the last block.
    from = std::min(from, m_blockCount - 1);
    if (m_all)
        return from;
    if (m_none)
        return kNoBlock;
    uint32_t block = from;
    while (true) {
        block = m_pieces.front().previous(block);
        if (block == kNoBlock)
            return kNoBlock;
        if (admits(block, false, rows))
            return block;
        // Stops at block 0 so the unsigned block does not wrap round.
        if (block == 0)
            return kNoBlock;
        --block;
    }
}

SubstringIndex::Candidates SubstringIndex::candidates(std::string_view foldedNeedle) const {
    Candidates c;
    c.m_blockCount = m_blockCount;
    // Rows holding a text hold its beginning: a long text is looked for by its first characters,
    // so a value of megabytes costs no more than a line.
    constexpr size_t kLeadingChars = 256;
    const std::string_view leading = foldedNeedle.substr(0, kLeadingChars);
    if (leading.empty()) {
        c.m_all = true;
        return c;
    }
    std::vector<uint8_t> ids(leading.size());
    for (size_t i = 0; i < leading.size(); ++i) {
        ids[i] = idOf(leading[i]);
        // Any byte in the needle never seen in a row rules out every row.
        if (ids[i] == 0) { // a character no row holds
            c.m_none = true;
            c.m_exactRows = 0;
            return c;
        }
    }
    // Windows of keyChars ids overlap by one step: a needle of 7 ids gives 3 keys, one of 2 ids a
    // single key.
    const size_t keyChars = std::min<size_t>(ids.size(), kMaxKeyChars);
    std::vector<const Postings*> found;
    for (size_t i = 0; i + keyChars <= ids.size(); ++i) {
        uint64_t key = 0;
        for (size_t k = 0; k < keyChars; ++k)
            key |= uint64_t(ids[i + k]) << (8 * k);
        const Postings* p = find(key);
        if (!p) {
            c.m_none = true;
            c.m_exactRows = 0;
            return c;
        }
        // A needle repeating a window, such as "aaaaaa", names the same postings twice; it is kept
        // once.
        if (std::find(found.begin(), found.end(), p) == found.end())
            found.push_back(p);
    }
    // The needle is then one window, so found holds one key. With ids shared at 255 a key may
    // merge bytes and its count is no longer exact.
    if (ids.size() <= kMaxKeyChars && m_idCount < 255)
        c.m_exactRows = int64_t(found.front()->rows);
    // Rarest first, so the first piece, which drives the walk, proposes the fewest blocks.
    std::sort(found.begin(), found.end(),
              [](const Postings* a, const Postings* b) { return a->rows < b->rows; });
    for (const Postings* p : found) {
        if (p->kind == Postings::Kind::Every)
            continue; // tells nothing about a block
        Candidates::Piece piece;
        piece.postings = p;
        piece.bits = p->kind == Postings::Kind::Bits;
        piece.listsRows = !piece.bits && p->longest;
        c.m_pieces.push_back(piece);
    }
    // Each key is then in most blocks, and every block is a candidate.
    if (c.m_pieces.empty())
        c.m_all = true;
    return c;
}

size_t SubstringIndex::bytes() const {
    // Counts capacities, not sizes, so reserved room is included.
    size_t n = sizeof(*this) + m_tableKeys.capacity() * sizeof(uint64_t) +
               m_tableValues.capacity() * sizeof(uint32_t) + m_postings.capacity() * sizeof(Postings);
    for (const Postings& p : m_postings)
        n += p.words.capacity() * sizeof(uint64_t) + p.skips.capacity() * sizeof(Skip);
    return n;
}

} // namespace store
