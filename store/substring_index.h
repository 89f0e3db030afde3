#pragma once

#include "row_starts.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// An index over one column's folded texts that tells where a piece of text may occur without
// reading them all. A character is a byte: the texts are kept in a one-byte code
// (text::foldToCode), where a byte is a letter but for the rare characters outside the code. For
// every key of one to five characters it keeps the exact number of rows holding the key and the
// blocks of 64 rows that hold it: a sorted list (every row for five-character keys, the blocks for
// shorter ones) while that is small, else one bit per block; a key in more than half of the
// blocks is taken to be in every block.
//
// The lists are kept packed: in chunks of kChunk numbers, each chunk's first number standing in a
// table beside the chunk's place, the rest as Elias-Fano bits (the low bits of each number's
// distance from the first, then the high bits in unary); a chunk of consecutive numbers takes a
// few bits. The table lets a list be entered at any number without unpacking what precedes it.
//
// A text of up to five characters is a key itself: every row or block named holds a hit (or, for
// a key in most blocks, most of them do), so the first screen reads a few blocks at most. A longer
// text is looked for where all of its five-character pieces are; driven by the rarest piece,
// which is mostly a list of rows. The candidates it gives are a superset; the caller verifies
// each row.
class SubstringIndex final {
private:
    // Where a chunk of a list starts: its first number and the place of the rest in the bits.
    struct Skip {
        uint32_t first = 0;
        uint32_t bit = 0;
    };

    // What the index keeps of one key: a cache line, as the build touches one for each key of each
    // row.
    struct alignas(64) Postings {
        enum class Kind : uint8_t { List, Bits, Every };
        uint32_t rows = 0;
        uint32_t lastRow = UINT32_MAX;
        uint32_t listed = 0; // the numbers in the list, or the blocks holding the key
        // Where the packed bits end. While the index is built, the numbers of the last chunk wait
        // unpacked in the words after them. A list is at most three times the bits of 2^26 blocks.
        uint32_t bitEnd : 28 = 0;
        Kind kind : 2 = Kind::List;
        bool longest : 1 = false;    // a key of kMaxKeyChars: its list names rows, not blocks
        std::vector<uint64_t> words; // the list's chunks packed, or one bit per block
        std::vector<Skip> skips;     // one a chunk
    };
    static_assert(sizeof(Postings) == 64);

public:
    static constexpr uint32_t kBlockRows = 64;
    static constexpr unsigned kMaxKeyChars = 5;
    static constexpr uint32_t kNoBlock = UINT32_MAX;
    // Numbers a list packs together.
    static constexpr uint32_t kChunk = 128;

    // text holds the rows one after another, each followed by a NUL; row i spans
    // [starts[i], starts[i + 1] - 1). With order, the index numbers its rows in that order: its row
    // p is the text's row order[p]. Gives up (returns false) as soon as it sees cancel set.
    bool build(const std::string& text, const RowStarts& starts, const std::atomic<bool>& cancel,
               const std::vector<uint32_t>* order = nullptr);

    // The blocks where a folded text may occur, in ascending order.
    class Candidates final {
    public:
        // The first candidate block not before `from`, or kNoBlock; rows gets one bit for each of
        // its rows that may hold the text.
        uint32_t next(uint32_t from, uint64_t& rows) const;
        // The same walking down: the last candidate block not after `from`, or kNoBlock. One
        // Candidates is walked one way only.
        uint32_t previous(uint32_t from, uint64_t& rows) const;
        // The number of rows holding the text when the text is a key itself (up to five
        // characters); -1 when only verifying rows can tell.
        int64_t exactRows() const { return m_exactRows; }

    private:
        friend class SubstringIndex;
        struct Piece {
            const Postings* postings = nullptr;
            bool listsRows = false; // a list of rows (a five-character key), not of blocks
            bool bits = false;      // one bit per block
            // Blocks are asked for in ascending order: entries before it are passed.
            mutable size_t at = 0;
            // The chunk last unpacked, and its numbers.
            mutable size_t chunk = SIZE_MAX;
            mutable uint32_t chunkSize = 0;
            mutable std::array<uint32_t, kChunk> numbers{};
            bool has(uint32_t block) const;
            uint32_t next(uint32_t from) const;
            // Walking down: the last block not after `from` that holds the key, or kNoBlock; and
            // whether a block holds it, found without the ascending position.
            uint32_t previous(uint32_t from) const;
            bool holds(uint32_t block) const;
            // The rows of a block that hold the key (every row for a key kept by blocks); ascending
            // uses and moves the ascending position.
            uint64_t rowsOf(uint32_t block, bool ascending) const;
            // The position of the first entry of the list not below number, looked for from
            // position from on.
            size_t seek(uint64_t number, size_t from) const;
            uint32_t entry(size_t position) const;
            uint32_t blockOf(uint32_t number) const { return listsRows ? number / kBlockRows : number; }
            uint64_t firstOf(uint32_t block) const {
                return listsRows ? uint64_t(block) * kBlockRows : block;
            }
        };
        // Whether a block found by the first piece holds every other piece, and in which rows.
        bool admits(uint32_t block, bool ascending, uint64_t& rows) const;

        std::vector<Piece> m_pieces; // rarest first; empty with m_none: no block
        bool m_none = false;
        bool m_all = false; // every block (no key could be formed, or each is in most blocks)
        uint32_t m_blockCount = 0;
        int64_t m_exactRows = -1;
    };

    Candidates candidates(std::string_view foldedNeedle) const;

    // Memory the index takes, in bytes.
    size_t bytes() const;

private:
    // Appends a number to a key's list; a list grown larger than its blocks' bits (three times as
    // large for a list of rows) becomes the bits.
    void add(Postings& p, uint32_t number);
    // Packs the numbers waiting into a chunk.
    static void pack(Postings& p);
    // The numbers waiting to be packed while the index is built.
    static uint32_t waiting(const Postings& p);
    // The numbers waiting, copied out (at most kChunk).
    static void waitingNumbers(const Postings& p, std::array<uint32_t, kChunk>& out);
    void keepBlocks(Postings& p) const;
    void keepEvery(Postings& p) const;
    // Whether a list is to become bits: larger than they are, or, while growing, bound to be.
    bool tooLarge(const Postings& p, bool growing) const;
    static void unpack(const Postings& p, size_t chunk, std::array<uint32_t, kChunk>& out, uint32_t& size);

    // Characters are bytes of the copy's one-byte code (a character outside the code is an escape
    // byte and its UTF-8 bytes, keyed like any other bytes: a text holding it holds those bytes).
    // They are numbered 1..255 in order of first appearance; a key packs up to five numbers. Beyond
    // 254 distinct bytes the rest share number 255: the key then names a few more blocks than it
    // must, which the verification removes. 0 for a byte never seen.
    uint8_t idOf(char c) const { return m_ids[static_cast<unsigned char>(c)]; }
    uint8_t addId(char c);
    // Position of a key in m_table, or of the empty slot where it belongs.
    size_t slotOf(uint64_t key) const;
    uint32_t postingsFor(uint64_t key);
    const Postings* find(uint64_t key) const;
    void grow();

    std::array<uint8_t, 256> m_ids{};
    unsigned m_idCount = 0;
    std::vector<uint64_t> m_tableKeys; // open addressing; 0 is an empty slot
    std::vector<uint32_t> m_tableValues;
    size_t m_tableUsed = 0;
    std::vector<Postings> m_postings;
    uint32_t m_blockCount = 0;
    bool m_spread = false; // in row order, not another
};

} // namespace store
