#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace store {

// Where each row of a buffer of texts starts, in a little over two bytes a row instead of four: the
// start of every block of 64 rows and each row's distance from it. A block whose texts pass 64 KB
// (a value of megabytes) keeps its rows' starts whole. Entries are added in ascending order; like
// a vector of starts, entry i is where row i starts and the last one where the buffer ends.
class RowStarts final {
public:
    void push_back(uint32_t start) {
        const size_t i = m_offsets.size();
        const size_t slot = i % kBlockRows;
        if (slot == 0) {
            m_blockStarts.push_back(start);
            m_wideAt.push_back(kNarrow);
        }
        uint32_t& wide = m_wideAt.back();
        if (wide == kNarrow && start - m_blockStarts.back() > UINT16_MAX) {
            // Too far for two bytes: the block's starts so far are kept whole, and the rest too.
            const size_t first = m_wide.size();
            for (size_t row = i - slot; row < i + kBlockRows - slot; ++row)
                m_wide.push_back(row < i ? (*this)[row] : 0);
            wide = uint32_t(first / kBlockRows);
        }
        if (wide != kNarrow)
            m_wide[size_t(wide) * kBlockRows + slot] = start;
        m_offsets.push_back(wide == kNarrow ? uint16_t(start - m_blockStarts.back()) : 0);
    }

    uint32_t operator[](size_t i) const {
        const size_t block = i / kBlockRows;
        const uint32_t wide = m_wideAt[block];
        return wide == kNarrow ? m_blockStarts[block] + m_offsets[i]
                               : m_wide[size_t(wide) * kBlockRows + i % kBlockRows];
    }
    size_t size() const { return m_offsets.size(); }
    bool empty() const { return m_offsets.empty(); }

    // The last entry from `from` on that is not after offset: the row holding that byte when it is
    // a byte of the rows from `from` on (`from` itself when even that row starts after it).
    size_t rowAt(uint32_t offset, size_t from) const {
        size_t lo = from;
        size_t hi = size(); // entries [lo, hi): the answer is the last one not after offset
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            if ((*this)[mid] <= offset)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }

    void shrink_to_fit() {
        m_blockStarts.shrink_to_fit();
        m_wideAt.shrink_to_fit();
        m_offsets.shrink_to_fit();
        m_wide.shrink_to_fit();
    }
    size_t bytes() const {
        return (m_blockStarts.capacity() + m_wideAt.capacity() + m_wide.capacity()) * sizeof(uint32_t) +
               m_offsets.capacity() * sizeof(uint16_t);
    }

private:
    static constexpr size_t kBlockRows = 64;
    static constexpr uint32_t kNarrow = UINT32_MAX;
    std::vector<uint32_t> m_blockStarts;
    std::vector<uint32_t> m_wideAt; // per block: its place in m_wide, or kNarrow
    std::vector<uint16_t> m_offsets;
    std::vector<uint32_t> m_wide;
};

} // namespace store
