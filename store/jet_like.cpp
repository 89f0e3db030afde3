/*
 * Compiles a pattern in the dialect where * is any run, ? any one character, # a digit and [..] or
 * [!..] a set of characters and ranges, then matches UTF-8 values against it. Pattern characters
 * are folded with text::foldCodePoint and values with text::foldUtf8, so both sides compare in one
 * folded form. A plain literal with an optional * at either end becomes Exact, Prefix, Suffix or
 * Contains and is compared bytewise. Any other pattern is pre-tested for its longest plain run and
 * then matched item by item with backtracking.
 */
#include "jet_like.h"

#include "text_fold.h"

#include <QChar>
#include <QList>

#include <cstring>
#include <stdexcept>

namespace store {
namespace {

std::string encodeUtf8(const std::u32string& s) {
    const QString q = QString::fromUcs4(s.data(), qsizetype(s.size()));
    const QByteArray u = q.toUtf8();
    return std::string(u.constData(), size_t(u.size()));
}

// Each match folds into this per-thread buffer, which keeps its capacity between calls; threads do
// not share it.
thread_local std::string t_foldBuffer;

} // namespace

JetPattern::JetPattern(std::string_view utf8Pattern) {
    const QString pattern = QString::fromUtf8(utf8Pattern.data(), qsizetype(utf8Pattern.size()));
    const QList<uint> cps = pattern.toUcs4();
    for (qsizetype i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        Item item{Item::Char, 0, false, {}};
        if (c == U'*') {
            item.kind = Item::AnyRun;
            // Consecutive stars collapse into one AnyRun ("a**b" keeps one), so the classification
            // below sees at most one star at each end.
            if (!m_items.empty() && m_items.back().kind == Item::AnyRun)
                continue;
        } else if (c == U'?') {
            item.kind = Item::AnyOne;
        } else if (c == U'#') {
            item.kind = Item::Digit;
        } else if (c == U'[') {
            qsizetype j = i + 1;
            item.kind = Item::Set;
            if (j < cps.size() && cps[j] == U'!') {
                item.negated = true;
                ++j;
            }
            bool closed = false;
            bool first = true;
            while (j < cps.size()) {
                if (cps[j] == U']' && !first) {
                    closed = true;
                    break;
                }
                // "[]" is an empty set in the dialect: it matches nothing, closed at once.
                if (cps[j] == U']' && first) {
                    closed = true;
                    break;
                }
                char32_t lo = text::foldCodePoint(cps[j]);
                char32_t hi = lo;
                // A dash makes a range only when a character other than ']' follows it: in "[a-]"
                // the members are 'a' and '-'.
                if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                    hi = text::foldCodePoint(cps[j + 2]);
                    j += 2;
                }
                // Bounds are compared after folding; "[z-a]" throws.
                if (hi < lo)
                    throw std::invalid_argument(
                        "Недопустимый шаблон: неверный диапазон в квадратных скобках");
                item.ranges.emplace_back(lo, hi);
                first = false;
                ++j;
            }
            // A set the pattern never closes, such as "[ab", throws.
            if (!closed)
                throw std::invalid_argument("Недопустимый шаблон: не закрыта квадратная скобка");
            // i now rests on the closing ']' and the loop's ++i steps past it.
            i = j;
            // A set with one plain character is that character ("[*]" matches an asterisk).
            if (!item.negated && item.ranges.size() == 1 && item.ranges[0].first == item.ranges[0].second) {
                item.kind = Item::Char;
                item.ch = item.ranges[0].first;
                item.ranges.clear();
            }
        } else {
            item.ch = text::foldCodePoint(c);
        }
        m_items.push_back(std::move(item));
    }

    // Classify: literal characters with optional `*` at either end.
    size_t begin = 0;
    size_t end = m_items.size();
    // A lone "*" sets leadingRun, so begin = end = 1 and trailingRun stays false; it becomes
    // Suffix with an empty literal, which matches every value because memcmp of zero bytes is
    // equal.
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
        m_shape = leadingRun ? (trailingRun ? Shape::Contains : Shape::Suffix)
                             : (trailingRun ? Shape::Prefix : Shape::Exact);
        m_literalFolded = encodeUtf8(literal);
        // For a literal shape the whole folded literal is the text any match must contain.
        m_required = m_literalFolded;
        // The literal as typed, for index ranges: the characters between the wildcards.
        QString typed;
        // Offsets are QString units; each star is one unit, so mid keeps the characters between
        // the wildcards. A typed literal such as "[*]x" gives no plain literal, though its items
        // are all Char.
        qsizetype from = leadingRun ? 1 : 0;
        qsizetype to = pattern.size() - (trailingRun ? 1 : 0);
        typed = pattern.mid(from, to - from);
        if (typed.contains(u'[')) {
            m_literal.clear(); // bracketed characters: no plain typed literal to give
        } else {
            const QByteArray u = typed.toUtf8();
            m_literal.assign(u.constData(), size_t(u.size()));
        }
    } else {
        // The longest run of plain characters: a cheap pre-test before the general matcher.
        std::u32string best;
        std::u32string run;
        for (const Item& item : m_items) {
            if (item.kind == Item::Char) {
                run.push_back(item.ch);
            } else {
                if (run.size() > best.size())
                    best = run;
                run.clear();
            }
        }
        if (run.size() > best.size())
            best = run;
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
        // Bytewise comparison of the folded UTF-8 is enough because the literal was folded the
        // same way.
        return folded.size() >= lit.size() && std::memcmp(folded.data(), lit.data(), lit.size()) == 0;
    case Shape::Suffix:
        return folded.size() >= lit.size() &&
               std::memcmp(folded.data() + folded.size() - lit.size(), lit.data(), lit.size()) == 0;
    case Shape::Contains:
        return lit.empty() || memmem(folded.data(), folded.size(), lit.data(), lit.size()) != nullptr;
    case Shape::General:
        break;
    }
    // A general pattern can only match a value that contains its longest plain run; failing that
    // test spares the decoding to code points.
    if (!m_required.empty() &&
        memmem(folded.data(), folded.size(), m_required.data(), m_required.size()) == nullptr)
        return false;
    const QString s = QString::fromUtf8(folded.data(), qsizetype(folded.size()));
    std::u32string value;
    value.reserve(size_t(s.size()));
    for (char32_t c : s.toUcs4())
        value.push_back(c);
    return matchGeneral(value);
}

bool JetPattern::matchGeneral(const std::u32string& value) const {
    auto single = [](const Item& item, char32_t c) {
        switch (item.kind) {
        case Item::Char:
            return item.ch == c;
        case Item::AnyOne:
            return true;
        case Item::Digit:
            return c >= U'0' && c <= U'9';
        case Item::Set: {
            bool in = false;
            for (const auto& [lo, hi] : item.ranges)
                if (c >= lo && c <= hi) {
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
    // For "a*c" against "abc": 'a' matches, the star records p = 1 and v = 1, 'c' fails on 'b', so
    // v becomes 2 and p returns to 2, and 'c' then matches. Each retry moves one character further
    // past the last star.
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
    // Stars left at the end of the pattern match the empty rest of the value.
    while (p < m_items.size() && m_items[p].kind == Item::AnyRun)
        ++p;
    return p == m_items.size();
}

// Works on the raw, unfolded pattern: "abc*" gives the prefix "abc" and "*" gives an empty prefix,
// while "ab*c*" and "ab" give false.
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
