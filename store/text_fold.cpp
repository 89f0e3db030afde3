#include "text_fold.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace store::text {
namespace {

constexpr char32_t kTableSize = 0x0530; // Latin, Greek and Cyrillic blocks

struct FoldTable {
    std::array<char32_t, kTableSize> folded{};
    FoldTable() {
        for (char32_t c = 0; c < kTableSize; ++c)
            folded[c] = QChar::toCaseFolded(c);
    }
};

const FoldTable& foldTable() {
    static const FoldTable table;
    return table;
}

constexpr char32_t kCyrE = 0x0435;  // е
constexpr char32_t kCyrYo = 0x0451; // ё

// Decodes one code point of UTF-8 at s[i], advancing i. A byte that does not start a well-formed
// sequence comes back as itself and is passed alone: every byte that is not a continuation byte
// then starts a character however far back decoding began, which keeps comparisons that skip a
// common prefix consistent with ones that do not.
inline char32_t decode(std::string_view s, size_t& i) {
    char32_t c = 0;
    if (nextUtf8(s, i, c))
        return c;
    return static_cast<unsigned char>(s[i++]);
}

inline void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString fromUtf8(std::string_view utf8) {
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (!utf8.starts_with(kMark))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    utf8.remove_prefix(kMark.size());
    return QChar(0xFEFF) + QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::u32string toUcs4(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size())
        out.push_back(decode(utf8, i));
    return out;
}

void appendUtf8(char32_t c, std::string& out) {
    encode(c, out);
}

char32_t foldCodePoint(char32_t c) {
    if (c < kTableSize)
        return foldTable().folded[c];
    return QChar::toCaseFolded(c);
}

QString fold(QStringView s) {
    return s.toString().toCaseFolded();
}

void foldUtf8(std::string_view utf8, std::string& out) {
    out.reserve(out.size() + utf8.size());
    const auto& table = foldTable().folded;
    size_t i = 0;
    while (i < utf8.size()) {
        // A run of ASCII is copied at once and lowered in place.
        size_t j = i;
        while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) < 0x80)
            ++j;
        if (j > i) {
            const size_t at = out.size();
            out.append(utf8.data() + i, j - i);
            for (size_t k = at; k < out.size(); ++k)
                if (out[k] >= 'A' && out[k] <= 'Z')
                    out[k] = char(out[k] + 32);
            i = j;
            continue;
        }
        const char32_t c = decode(utf8, i);
        encode(c < kTableSize ? table[c] : QChar::toCaseFolded(c), out);
    }
}

namespace {

// The characters of the one-byte code from 0xD1 on (below: Cyrillic from 0x80, Latin-1 from 0xB0).
constexpr char32_t kCodeMarks[] = {0x0491, 0x0493, 0x049B, 0x04A3, 0x04AF, 0x04B1, 0x04BB, 0x04D9,
                                   0x04E9, 0x00A0, 0x00AB, 0x00BB, 0x00B0, 0x00B7, 0x2013, 0x2014,
                                   0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2026, 0x2116};
constexpr unsigned kCodeCyrillic = 0x80;
constexpr unsigned kCodeLatin = 0xB0;
constexpr unsigned kCodeMarksAt = 0xD1;
static_assert(kCodeMarksAt + std::size(kCodeMarks) <= kFoldCodeEscape);

// The one-byte code of a folded character at or above U+0080, or 0 when it has none.
unsigned codeOf(char32_t c) {
    if (c >= 0x0430 && c < 0x0460)
        return kCodeCyrillic + unsigned(c - 0x0430);
    if (c >= 0x00DF && c <= 0x00FF)
        return kCodeLatin + unsigned(c - 0x00DF);
    for (size_t i = 0; i < std::size(kCodeMarks); ++i)
        if (kCodeMarks[i] == c)
            return kCodeMarksAt + unsigned(i);
    return 0;
}

} // namespace

void foldToCode(std::string_view utf8, std::string& out) {
    out.reserve(out.size() + utf8.size());
    const auto& table = foldTable().folded;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        const char32_t c = decode(utf8, i);
        const char32_t folded = c < kTableSize ? table[c] : QChar::toCaseFolded(c);
        if (folded < 0x80) {
            out.push_back(static_cast<char>(folded));
        } else if (const unsigned code = codeOf(folded)) {
            out.push_back(static_cast<char>(code));
        } else {
            out.push_back(static_cast<char>(kFoldCodeEscape));
            encode(folded, out);
        }
    }
}

namespace {

// How many leading bytes two texts share, compared eight at a time.
size_t commonPrefix(std::string_view a, std::string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    size_t same = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; same + 8 <= shorter; same += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.data() + same, 8);
            std::memcpy(&y, b.data() + same, 8);
            if (x != y)
                return same + size_t(std::countr_zero(x ^ y) / 8);
        }
    }
    while (same < shorter && a[same] == b[same])
        ++same;
    return same;
}

} // namespace

int compareRussian(std::string_view a, std::string_view b) {
    // Identical leading bytes compare equal whatever they hold: skip them, backing up to the
    // start of the letter in which the texts part.
    size_t same = commonPrefix(a, b);
    auto continues = [](std::string_view s, size_t at) {
        return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
    };
    while (same > 0 && (continues(a, same) || continues(b, same)))
        --same;
    size_t i = same;
    size_t j = same;
    int secondary = 0;
    // The fold table is reached only past ASCII: numbers and Latin texts compare without it.
    const char32_t* table = nullptr;
    while (i < a.size() && j < b.size()) {
        const auto ba = static_cast<unsigned char>(a[i]);
        const auto bb = static_cast<unsigned char>(b[j]);
        char32_t ca;
        char32_t cb;
        if (ba < 0x80 && bb < 0x80) {
            ca = ba >= 'A' && ba <= 'Z' ? ba + 32u : ba;
            cb = bb >= 'A' && bb <= 'Z' ? bb + 32u : bb;
            ++i;
            ++j;
            if (ca != cb)
                return ca < cb ? -1 : 1;
            continue;
        }
        if (!table)
            table = foldTable().folded.data();
        ca = decode(a, i);
        cb = decode(b, j);
        ca = ca < kTableSize ? table[ca] : QChar::toCaseFolded(ca);
        cb = cb < kTableSize ? table[cb] : QChar::toCaseFolded(cb);
        if (ca == cb)
            continue;
        if (secondary == 0)
            secondary = ca < cb ? -1 : 1;
        const char32_t pa = ca == kCyrYo ? kCyrE : ca;
        const char32_t pb = cb == kCyrYo ? kCyrE : cb;
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return secondary;
}

int compareRussian(const QString& a, const QString& b) {
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return compareRussian(std::string_view(ua.constData(), size_t(ua.size())),
                          std::string_view(ub.constData(), size_t(ub.size())));
}

bool startsWithFolded(QStringView text, QStringView prefix) {
    return fold(text).startsWith(fold(prefix));
}

} // namespace store::text
