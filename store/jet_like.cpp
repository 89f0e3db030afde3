#include "jet_like.h"

#include "text_fold.h"

#include <QChar>

#include <cstring>
#include <stdexcept>

namespace store {
namespace {

std::string encodeUtf8(const std::u32string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char32_t c : s)
        text::appendUtf8(c, out);
    return out;
}

thread_local std::string t_foldBuffer;

} // namespace

// A literal with `*` only at its ends (the common search pattern) needs no items: its folded
// literal is all that matching uses.
bool JetPattern::simpleShape(std::string_view utf8Pattern) {
    std::string_view middle = utf8Pattern;
    const bool leadingRun = middle.starts_with('*');
    while (middle.starts_with('*'))
        middle.remove_prefix(1);
    const bool trailingRun = middle.ends_with('*');
    while (middle.ends_with('*'))
        middle.remove_suffix(1);
    for (const char c : middle)
        if (c == '*' || c == '?' || c == '#' || c == '[')
            return false;
    m_shape = leadingRun ? (trailingRun ? Shape::Contains : Shape::Suffix)
                         : (trailingRun ? Shape::Prefix : Shape::Exact);
    m_literal.assign(middle);
    text::foldUtf8(middle, m_literalFolded);
    return true;
}

JetPattern::JetPattern(std::string_view utf8Pattern) {
    if (simpleShape(utf8Pattern))
        return;
    const std::u32string cps = text::toUcs4(utf8Pattern);
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        Item item{Item::Char};
        if (c == U'*') {
            item.kind = Item::AnyRun;
            if (!m_items.empty() && m_items.back().kind == Item::AnyRun)
                continue;
        } else if (c == U'?') {
            item.kind = Item::AnyOne;
        } else if (c == U'#') {
            item.kind = Item::Digit;
        } else if (c == U'[') {
            size_t j = i + 1;
            item.kind = Item::Set;
            item.rangeFirst = std::uint32_t(m_ranges.size());
            if (j < cps.size() && cps[j] == U'!') {
                item.negated = true;
                ++j;
            }
            bool closed = false;
            // "[]" is an empty set in the dialect: it matches nothing, closed at once.
            while (j < cps.size()) {
                if (cps[j] == U']') {
                    closed = true;
                    break;
                }
                char32_t lo = text::foldCodePoint(cps[j]);
                char32_t hi = lo;
                if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                    hi = text::foldCodePoint(cps[j + 2]);
                    j += 2;
                }
                if (hi < lo)
                    throw std::invalid_argument(
                        "Недопустимый шаблон: неверный диапазон в квадратных скобках");
                m_ranges.emplace_back(lo, hi);
                ++j;
            }
            if (!closed)
                throw std::invalid_argument("Недопустимый шаблон: не закрыта квадратная скобка");
            i = j;
            item.rangeCount = std::uint32_t(m_ranges.size() - item.rangeFirst);
            // A set with one plain character is that character ("[*]" matches an asterisk).
            if (!item.negated && item.rangeCount == 1 && m_ranges.back().first == m_ranges.back().second) {
                item.kind = Item::Char;
                item.ch = m_ranges.back().first;
                m_ranges.pop_back();
                item.rangeCount = 0;
            }
        } else {
            item.ch = text::foldCodePoint(c);
        }
        m_items.push_back(item);
    }

    // Classify: literal characters with optional `*` at either end.
    size_t begin = 0;
    size_t end = m_items.size();
    const bool leadingRun = end > 0 && m_items.front().kind == Item::AnyRun;
    if (leadingRun)
        ++begin;
    const bool trailingRun = end > begin && m_items.back().kind == Item::AnyRun;
    if (trailingRun)
        --end;
    bool allChars = true;
    std::u32string literal;
    for (size_t k = begin; k < end; ++k) {
        if (m_items[k].kind != Item::Char) {
            allChars = false;
            break;
        }
        literal.push_back(m_items[k].ch);
    }
    if (allChars) {
        // Bracketed characters ("[*]"): there is no plain typed literal to give.
        m_shape = leadingRun ? (trailingRun ? Shape::Contains : Shape::Suffix)
                             : (trailingRun ? Shape::Prefix : Shape::Exact);
        m_literalFolded = encodeUtf8(literal);
        m_items.clear();
        m_items.shrink_to_fit();
    } else {
        // The longest run of plain characters: a cheap pre-test before the general matcher.
        size_t bestFrom = 0;
        size_t bestLength = 0;
        for (size_t k = 0; k < m_items.size();) {
            size_t run = 0;
            while (k + run < m_items.size() && m_items[k + run].kind == Item::Char)
                ++run;
            if (run > bestLength) {
                bestFrom = k;
                bestLength = run;
            }
            k += run > 0 ? run : 1;
        }
        std::u32string best;
        best.reserve(bestLength);
        for (size_t k = bestFrom; k < bestFrom + bestLength; ++k)
            best.push_back(m_items[k].ch);
        m_required = encodeUtf8(best);
    }
}

bool JetPattern::matches(std::string_view utf8Value) const {
    std::string& folded = t_foldBuffer;
    folded.clear();
    text::foldUtf8(utf8Value, folded);
    const std::string& lit = m_literalFolded;
    switch (m_shape) {
    case Shape::Exact:
        return folded == lit;
    case Shape::Prefix:
        return folded.size() >= lit.size() && std::memcmp(folded.data(), lit.data(), lit.size()) == 0;
    case Shape::Suffix:
        return folded.size() >= lit.size() &&
               std::memcmp(folded.data() + folded.size() - lit.size(), lit.data(), lit.size()) == 0;
    case Shape::Contains:
        return lit.empty() || memmem(folded.data(), folded.size(), lit.data(), lit.size()) != nullptr;
    case Shape::General:
        break;
    }
    if (!m_required.empty() &&
        memmem(folded.data(), folded.size(), m_required.data(), m_required.size()) == nullptr)
        return false;
    return matchGeneral(text::toUcs4(folded));
}

bool JetPattern::matchGeneral(const std::u32string& value) const {
    auto single = [this](const Item& item, char32_t c) {
        switch (item.kind) {
        case Item::Char:
            return item.ch == c;
        case Item::AnyOne:
            return true;
        case Item::Digit:
            return c >= U'0' && c <= U'9';
        case Item::Set: {
            bool in = false;
            for (std::uint32_t r = item.rangeFirst; r < item.rangeFirst + item.rangeCount; ++r)
                if (c >= m_ranges[r].first && c <= m_ranges[r].second) {
                    in = true;
                    break;
                }
            return in != item.negated;
        }
        case Item::AnyRun:
            break;
        }
        return false;
    };
    // Iterative matching with backtracking to the last `*`.
    size_t p = 0;
    size_t v = 0;
    size_t starP = std::string::npos;
    size_t starV = 0;
    while (v < value.size()) {
        if (p < m_items.size() && m_items[p].kind == Item::AnyRun) {
            starP = p++;
            starV = v;
        } else if (p < m_items.size() && single(m_items[p], value[v])) {
            ++p;
            ++v;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            v = ++starV;
        } else {
            return false;
        }
    }
    while (p < m_items.size() && m_items[p].kind == Item::AnyRun)
        ++p;
    return p == m_items.size();
}

bool JetPattern::isPrefixPattern(const QString& pattern, QString* prefix) {
    if (!pattern.endsWith(u'*'))
        return false;
    const QStringView head = QStringView(pattern).chopped(1);
    for (QChar c : head)
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
            return false;
    if (prefix)
        *prefix = head.toString();
    return true;
}

} // namespace store
