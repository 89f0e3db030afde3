#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// A compiled LIKE pattern of the directory's dialect: `*` any run of characters, `?` one
// character, `#` one digit, `[abc]`, `[a-z]` and `[!abc]` one character of (or not of) a set.
// Matching ignores letter case. Patterns with only a literal and `*` at the ends are matched on
// folded UTF-8 bytes, which is what keeps a contains-search over a whole directory fast.
class JetPattern final {
public:
    enum class Shape { Exact, Prefix, Suffix, Contains, General };

    // Throws std::invalid_argument for a malformed pattern (an unclosed `[`).
    explicit JetPattern(std::string_view utf8Pattern);

    bool matches(std::string_view utf8Value) const;

    Shape shape() const { return m_shape; }
    // For the simple shapes: the literal between the wildcards, as typed (not folded).
    const std::string& literal() const { return m_literal; }
    // The longest literal run that every match must contain (folded UTF-8); empty when none.
    const std::string& requiredFolded() const {
        return m_shape == Shape::General ? m_required : m_literalFolded;
    }

    // Whether a text is a pattern of the simple prefix form "literal*" with no other wildcard.
    static bool isPrefixPattern(const QString& pattern, QString* prefix = nullptr);

private:
    // One element of a general pattern; a set's ranges lie in m_ranges. Kept small: a pattern as
    // long as a whole value costs a small multiple of the value's size.
    struct Item {
        enum Kind : std::uint8_t { Char, AnyRun, AnyOne, Digit, Set } kind;
        bool negated = false;
        char32_t ch = 0;              // the folded character of Char
        std::uint32_t rangeFirst = 0; // Set: the first of its ranges in m_ranges
        std::uint32_t rangeCount = 0;
    };
    bool simpleShape(std::string_view utf8Pattern);
    bool matchGeneral(const std::u32string& value) const;

    Shape m_shape = Shape::General;
    std::string m_literal;
    std::string m_literalFolded;
    std::string m_required;
    std::vector<Item> m_items;
    std::vector<std::pair<char32_t, char32_t>> m_ranges;
};

} // namespace store
