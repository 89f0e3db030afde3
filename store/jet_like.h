#pragma once

#include <QString>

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
    const std::string& requiredFolded() const { return m_required; }

    // Whether a text is a pattern of the simple prefix form "literal*" with no other wildcard.
    static bool isPrefixPattern(const QString& pattern, QString* prefix = nullptr);

private:
    struct Item {
        enum Kind { Char, AnyRun, AnyOne, Digit, Set } kind;
        char32_t ch = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    bool matchGeneral(const std::u32string& value) const;

    Shape m_shape = Shape::General;
    std::string m_literal;
    std::string m_literalFolded;
    std::string m_required;
    std::vector<Item> m_items;
};

} // namespace store
