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

// Simple Unicode case folding of one code point.
char32_t foldCodePoint(char32_t c);

// The folded form of a string ("ИВАН" and "Иван" both give "иван").
QString fold(QStringView s);

// Appends the folded UTF-8 form of a UTF-8 text to out.
void foldUtf8(std::string_view utf8, std::string& out);

// Russian order of two UTF-8 texts: case ignored, Ё beside Е (Ё after Е when all else is equal).
// Returns <0, 0 or >0. Texts that differ only in letter case compare equal.
int compareRussian(std::string_view a, std::string_view b);
int compareRussian(const QString& a, const QString& b);

// True when the folded text starts with the folded prefix.
bool startsWithFolded(QStringView text, QStringView prefix);

} // namespace store::text
