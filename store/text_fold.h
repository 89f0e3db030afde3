#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

// Case folding and Russian ordering of directory texts.
//
// Texts are compared the way an operator reads them: case is ignored over all of Unicode and
// Ё sorts together with Е. SQLite's own NOCASE and LIKE fold only ASCII, so the engine registers
// the functions below on every connection.
namespace store::text {

// UTF-8 to a QString keeping every character. QString::fromUtf8() drops a leading U+FEFF as a
// byte order mark; in a value of the directory it is a character like any other.
QString fromUtf8(std::string_view utf8);

// The code points of UTF-8 text; invalid bytes come back as themselves.
std::u32string toUcs4(std::string_view utf8);

// Appends one code point as UTF-8.
void appendUtf8(char32_t c, std::string& out);

// Decodes the character at s[i] into c and moves i past it; false (i unmoved) when the bytes there
// are not well-formed UTF-8: a stray byte, a cut sequence, an overlong form, a UTF-16 surrogate or
// a value past U+10FFFF.
inline bool nextUtf8(std::string_view s, size_t& i, char32_t& c) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        c = b & 0x07;
    } else {
        return false;
    }
    if (i + extra >= s.size())
        return false;
    for (size_t k = 1; k <= extra; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (cb & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (c >= 0xD800 && c <= 0xDFFF) ||
        (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
        return false;
    i += extra + 1;
    return true;
}

// Simple Unicode case folding of one code point.
char32_t foldCodePoint(char32_t c);

// The folded form of a string ("ИВАН" and "Иван" both give "иван").
QString fold(QStringView s);

// Appends the folded UTF-8 form of a UTF-8 text to out.
void foldUtf8(std::string_view utf8, std::string& out);

// Appends the folded form of a UTF-8 text in a one-byte code, the form the folded copy keeps
// subscribers in (half the room of UTF-8 for Cyrillic): ASCII as itself, the Cyrillic letters
// U+0430–U+045F, the Latin-1 letters ß–ÿ and some letters and marks of Russian texts ("№", "«",
// "—", …) one byte each in 0x80–0xEF; any other character kFoldCodeEscape and its UTF-8 bytes.
// Bytes that are not well-formed UTF-8 are folded as foldUtf8() folds them. No character's code
// starts another's, so a text holds another text's characters only where its code holds the other's
// code; such a match may also begin inside an escape (a superset: callers check the row).
void foldToCode(std::string_view utf8, std::string& out);
constexpr unsigned char kFoldCodeEscape = 0xF0;

// Russian order of two UTF-8 texts: case ignored, Ё beside Е (Ё after Е when all else is equal).
// Returns <0, 0 or >0. Texts that differ only in letter case compare equal.
int compareRussian(std::string_view a, std::string_view b);
int compareRussian(const QString& a, const QString& b);

// True when the folded text starts with the folded prefix.
bool startsWithFolded(QStringView text, QStringView prefix);

} // namespace store::text
