// Folding, the Russian collation and the dialect's LIKE, both directly and through a connection.

#include "store_helpers.h"

#include "store/engine_error.h"
#include "store/jet_like.h"
#include "store/statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::allValues;
using storetest::searchLines;

namespace {

// Only the sign of compareRussian is checked, so -7 and -1 both count as -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(TextFold, FoldsCaseOverAllScripts) {
    const std::vector<std::pair<QString, QString>> cases{{u"ИВАН"_s, u"иван"_s},
                                                         {u"Ёлкин"_s, u"ёлкин"_s},
                                                         {u"ΣΟΦΙΑ"_s, u"σοφια"_s},
                                                         {u"ÄÖÜ Abc"_s, u"äöü abc"_s}};
    for (const auto& [in, out] : cases) {
        // The QString fold and the UTF-8 fold, which writes into a std::string, must agree on
        // every case.
        EXPECT_EQ(text::fold(in), out);
        std::string folded;
        const QByteArray utf8 = in.toUtf8();
        text::foldUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), folded);
        EXPECT_EQ(QString::fromStdString(folded), out);
    }
}

// The copy of subscribers keeps the folded texts in a one-byte code: a text's code must hold the
// code of every piece of it (case aside), whatever characters it is made of, and a piece of other
// characters only where an escaped character's bytes meet it by chance (never for texts inside the
// code).
TEST(TextFold, TheOneByteCodeFindsWhatTheFoldedTextFinds) {
    // These are bytes that are not well-formed UTF-8, kept to check that the code tolerates them.
    const std::string malformed = "\xD0 \xFF\xC3";
    const std::vector<std::string> texts{u"ИВАНОВ Иван Ёлкин"_s.toStdString(),
                                         u"ООО «Ромашка» № 5 — склад"_s.toStdString(),
                                         u"Straße ÄÖÜ Ωμέγα 😀 Ґанна"_s.toStdString(),
                                         "a\0b",
                                         malformed,
                                         ""};
    const auto coded = [](std::string_view utf8) {
        std::string out;
        text::foldToCode(utf8, out);
        return out;
    };
    const auto folded = [](std::string_view utf8) {
        std::string out;
        text::foldUtf8(utf8, out);
        return out;
    };
    // Every character of this text has a one-byte code: 17 characters give 17 bytes.
    EXPECT_EQ(coded(texts[0]).size(), QString::fromStdString(texts[0]).size()); // a byte a letter
    EXPECT_EQ(coded(u"ИВАН"_s.toStdString()), coded(u"иван"_s.toStdString()));
    // A character without a one-byte code is written as the escape byte followed by the UTF-8 of
    // its fold, here ω.
    EXPECT_EQ(coded(u"Ω"_s.toStdString()), std::string(1, char(text::kFoldCodeEscape)) + "\xCF\x89");
    // Two characters share a code exactly when they fold alike.
    std::u32string letters = U"№«»—–…’“”„°·\u00A0ґғқңүұһәөΩ😀";
    for (char32_t c = 0x20; c < 0x7F; ++c)
        letters += c;
    for (char32_t c = 0xC0; c < 0x100; ++c)
        letters += c;
    for (char32_t c = 0x400; c < 0x460; ++c)
        letters += c;
    for (const char32_t a : letters)
        for (const char32_t b : letters) {
            std::string sa, sb;
            text::appendUtf8(a, sa);
            text::appendUtf8(b, sb);
            EXPECT_EQ(coded(sa) == coded(sb), text::foldCodePoint(a) == text::foldCodePoint(b))
                << sa << " / " << sb;
        }
    for (const std::string& text : texts) {
        // Malformed bytes can come back from toUcs4 as characters that re-encode differently.
        // Pieces built from them may then not be in the folded text, and the check at the skip
        // leaves them out.
        const std::u32string chars = text::toUcs4(text);
        const std::string whole = coded(text);
        // Every run of consecutive characters, from every start and of every length, is checked.
        for (size_t from = 0; from < chars.size(); ++from)
            for (size_t size = 1; from + size <= chars.size(); ++size) {
                std::string piece;
                for (size_t i = from; i < from + size; ++i)
                    text::appendUtf8(chars[i], piece);
                if (folded(text).find(folded(piece)) == std::string::npos)
                    continue; // a malformed byte re-encoded: not a piece of the folded text
                // Whenever folding finds the piece in the text, the code of the piece must be
                // found in the code of the text.
                EXPECT_NE(whole.find(coded(piece)), std::string::npos) << text << " / " << piece;
            }
        // This is the reverse direction: the code must not find another text unless folding does.
        // It is checked only against texts coded a byte a letter, since escaped bytes can meet a
        // piece by chance.
        for (const std::string& other : texts) {
            if (other.empty() || other == text ||
                coded(other).find(char(text::kFoldCodeEscape)) != std::string::npos)
                continue; // only texts the code spells a byte a letter
            EXPECT_EQ(whole.find(coded(other)) != std::string::npos,
                      folded(text).find(folded(other)) != std::string::npos)
                << text << " / " << other;
        }
    }
}

TEST(TextFold, CompareRussianIgnoresCaseAndKeepsYoBesideYe) {
    struct Case {
        QString a, b;
        int order;
    };
    // Ё first compares as Е, so "Ёжиков" < "Елкин" because ж < л, and it decides only when all
    // else ties, as in "Елкин" < "Ёлкин". Latin comes before Cyrillic, digits compare one
    // character at a time ("9" > "10"), and a prefix comes first.
    const std::vector<Case> cases{
        {u"Иван"_s, u"иван"_s, 0},
        {u"ИВАНОВ И.И."_s, u"иванов и.и."_s, 0},
        {u"ΣΟΦΙΑ"_s, u"σοφια"_s, 0},
        {u"Äpfel"_s, u"äPFEL"_s, 0},
        {u"Елкин"_s, u"Ёлкин"_s, -1},   // the only difference: Е before Ё
        {u"ЕЖ"_s, u"ёж"_s, -1},         // the same, with case differing too
        {u"Ёжиков"_s, u"Елкин"_s, -1},  // Ё sorts as Е first of all
        {u"Ёлкин"_s, u"Еремеев"_s, -1}, //
        {u"Ёлкин"_s, u"Яковлев"_s, -1}, //
        {u"ЯКОВЛЕВ"_s, u"абрамов"_s, 1},
        {u"abc"_s, u"ABD"_s, -1},
        {u"Zeta"_s, u"абв"_s, -1},
        {u"иван"_s, u"Иванов"_s, -1},
        {u"Иванов И.И."_s, u"Иванова"_s, -1},
        {u"Дом 9"_s, u"дом 10"_s, 1},
        // Past a long shared beginning, the texts parting inside a letter's bytes
        {u"Абрамович Иван"_s, u"Абрамович Илья"_s, -1},
        {u"Абрамович Иван"_s, u"АБРАМОВИЧ ИВАН"_s, 0},
        {u"Абрамович Семён"_s, u"Абрамович Семен"_s, 1},
        {u"Абрамович Семён"_s, u"Абрамович Семенов"_s, -1},
        {u"0123456789abcdefX"_s, u"0123456789abcdefy"_s, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.a + u" / " + c.b).toStdString());
        // Checking both argument orders demands that swapping the texts flips the sign.
        EXPECT_EQ(sign(text::compareRussian(c.a, c.b)), c.order);
        EXPECT_EQ(sign(text::compareRussian(c.b, c.a)), -c.order);
    }
}

// Values that are not well-formed UTF-8 get into a directory through other programs. The collation
// must still be one order: an index kept by an inconsistent one is damaged by the next update.
TEST(TextFold, CompareRussianIsOneOrderOverMalformedTexts) {
    // All stems begin with "ив" and differ in what follows. Three prefixes make 21 texts, so
    // malformed bytes meet both well-formed letters and each other.
    const std::vector<std::string> stems{
        "\xD0\xB8\xD0\xB2\xD0\xD0\xB0\xD0\xBD", // "ив", a lone lead byte, "ан"
        "\xD0\xB8\xD0\xB2\xD0\x98 .",           // "ивИ ."
        "\xD0\xB8\xD0\x92\xD0\x90",             // "иВА"
        "\xD0\xB8\xD0\xB2\xD0\xB2",             // "ивв"
        "\xD0\xB8\xD0\xB2\xB0\xB0",             // "ив", two stray continuation bytes
        "\xD0\xB8\xD0\xB2\xE0\x80"
        "a",                     // "ив", a cut three-byte sequence
        "\xD0\xB8\xD0\xB2\xD0"}; // "ив", a lead byte at the end
    std::vector<std::string> texts;
    for (const std::string& stem : stems)
        for (const char* prefix : {"", "\xD0\x81\xD0\xBB ", "\xD0\xB8"}) // "", "Ёл ", "и"
            texts.push_back(prefix + stem);
    auto compare = [](const std::string& a, const std::string& b) {
        return text::compareRussian(a, b);
    };
    // The sort uses the collation itself. Then every pair must flip sign when swapped, and no
    // earlier text may compare above a later one; a comparator that is not one order fails one of
    // these.
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end(),
              [&](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " / " + std::to_string(j));
            EXPECT_EQ(sign(compare(sorted[i], sorted[j])), -sign(compare(sorted[j], sorted[i])));
            if (i < j) {
                EXPECT_LE(compare(sorted[i], sorted[j]), 0);
            }
        }
}

struct LikeCase {
    QString pattern;
    QString value;
    bool matches;
};

// In the dialect, * is any run, ? is one character, # is one digit, and [..] is a set with ranges
// and ! for negation. %, _ and a trailing - in a set are plain characters, and "[[]" is a literal
// bracket. The whole value must match, case aside: "иван" fails on "иванов".
std::vector<LikeCase> likeCases() {
    return {
        {u"*иван*"_s, u"ИВАНОВ И.И."_s, true},
        {u"*иван*"_s, u"Иванова"_s, true},
        {u"ИВАН"_s, u"иван"_s, true},
        {u"иван"_s, u"иванов"_s, false},
        {u"иван*"_s, u"ИВАНОВА"_s, true},
        {u"*ова"_s, u"ИВАНОВА"_s, true},
        {u"*ова"_s, u"Иванов"_s, false},
        {u"Ив?нов"_s, u"ИВАНОВ"_s, true},
        {u"Ив?нов"_s, u"Ивнов"_s, false},
        {u"1#"_s, u"12"_s, true},
        {u"1#"_s, u"1а"_s, false},
        {u"[а-в]*"_s, u"Борисов"_s, true},
        {u"[А-В]*"_s, u"борисов"_s, true},
        {u"[а-в]*"_s, u"Григорьев"_s, false},
        {u"[!а-в]*"_s, u"Борисов"_s, false},
        {u"[!а-в]*"_s, u"Григорьев"_s, true},
        {u"[бвг]ор*"_s, u"ГОРОХОВ"_s, true},
        {u"[a-]"_s, u"-"_s, true},
        {u"[*]*"_s, u"*звезда"_s, true},
        {u"[*]*"_s, u"звезда"_s, false},
        {u"a[?]"_s, u"a?"_s, true},
        {u"a[?]"_s, u"ab"_s, false},
        {u"[[]x]"_s, u"[x]"_s, true},
        {u"50%"_s, u"50%"_s, true},
        {u"50%"_s, u"500"_s, false},
        {u"a_b"_s, u"axb"_s, false},
        {u"*"_s, u""_s, true},
        {u""_s, u""_s, true},
        {u""_s, u"a"_s, false},
        {u"*a*b*c"_s, u"xaybzc"_s, true},
        {u"*a*b*c"_s, u"xaybzcd"_s, false},
        {u"a*a"_s, u"a"_s, false},
        {u"*ab"_s, u"aab"_s, true},
        {u"*?б*"_s, u"аб"_s, true},
        {u"*σ*"_s, u"ΣΟΦΙΑ"_s, true},
        {u"ä*"_s, u"Äpfel"_s, true},
        // U+FEFF at the start is a character of the text, not a byte order mark.
        {u"\uFEFF*"_s, u"Иванов"_s, false},
        {u"\uFEFF*"_s, u"\uFEFFИванов"_s, true},
        {u"\uFEFF?ванов"_s, u"\uFEFFИванов"_s, true},
        {u"\uFEFF?ванов"_s, u"Иванов"_s, false},
        {u"?"_s, u"\uFEFF"_s, true},
        {u"[\uFEFF]*"_s, u"Иванов"_s, false},
    };
}

TEST(JetLike, PatternsMatchAsTheDialectDefines) {
    for (const LikeCase& c : likeCases()) {
        SCOPED_TRACE(QString(c.pattern + u" ~ " + c.value).toStdString());
        const QByteArray p = c.pattern.toUtf8();
        const QByteArray v = c.value.toUtf8();
        const JetPattern pattern(std::string_view(p.constData(), size_t(p.size())));
        EXPECT_EQ(pattern.matches(std::string_view(v.constData(), size_t(v.size()))), c.matches);
    }
    // A bracket set left open, even at the very end, is rejected by the JetPattern constructor.
    for (const char* bad : {"[абв", "abc[", "[!", "*[а-"})
        EXPECT_THROW(JetPattern{bad}, std::invalid_argument) << bad;
}

TEST(JetLike, TheConnectionsLikeIsTheDialectsLike) {
    TestDb file;
    sqlite3* db = openDirectoryFile(file.file(), false, false);
    for (const LikeCase& c : likeCases()) {
        SCOPED_TRACE(QString(c.pattern + u" ~ " + c.value).toStdString());
        // In "? LIKE ?" the value is bound first and the pattern second. The same cases must give
        // 1 or 0 as the matcher did.
        Statement s(db, u"SELECT ? LIKE ?"_s, {c.value, c.pattern});
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.integer(0), c.matches ? 1 : 0);
    }
    {
        Statement missing(db, u"SELECT NULL LIKE '*'"_s);
        ASSERT_TRUE(missing.step());
        // NULL on the left gives NULL, read as an invalid QVariant.
        EXPECT_FALSE(missing.value(0).isValid());
        Statement bad(db, u"SELECT 'abc' LIKE '[abc'"_s);
        // The bad pattern fails when the statement is stepped, and surfaces as EngineError.
        EXPECT_THROW(bad.step(), EngineError);
    }
    sqlite3_close_v2(db);
}

std::vector<TestRecord> names(const QStringList& fios) {
    std::vector<TestRecord> rows;
    // TEL numbers count up from 100 in list order, so the rows are inserted in the order of fios.
    int tel = 100;
    for (const QString& fio : fios)
        rows.push_back({QString::number(tel++), fio, {}, {}, {}, {}});
    return rows;
}

TEST(RussianCollation, OrdersAndComparesTheDirectorysTexts) {
    // Latin comes first, then Cyrillic case aside, with each Ё form set by the letters after it:
    // "ЁЛКА" < "Елкин" because а < и, and "Елкин" < "Ёлкин" only on the tie.
    const QStringList ascending{u"Smith"_s, u"абрамов"_s, u"Ёжиков"_s, u"ЁЛКА"_s,   u"Елкин"_s,
                                u"Ёлкин"_s, u"Еремеев"_s, u"ЖУКОВ"_s,  u"ЯКОВЛЕВ"_s};
    QStringList shuffled{ascending[5], ascending[8], ascending[0], ascending[3], ascending[6],
                         ascending[1], ascending[4], ascending[7], ascending[2]};
    TestDb file(names(shuffled));
    Database db;
    db.setSettings(storetest::settingsFor(file));

    Query q(db);
    q.setSql({SqlText(baseStatement()), SqlText(u"ORDER BY AB_DATA.FIO")});
    q.open();
    EXPECT_EQ(allValues(q, u"FIO"_s), ascending);
    q.close();
    q.setSql({SqlText(baseStatement()), SqlText(u"ORDER BY AB_DATA.FIO DESC")});
    q.open();
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(allValues(q, u"FIO"_s), descending);

    // Equality, IN and ranges go by the collation, so = 'ёлкин' finds only "Ёлкин". The range
    // 'ёлкин' to 'ж' leaves "Еремеев". LIKE ignores case but keeps Е and Ё apart: 'ел*' misses
    // both Ё forms, and 'ЁЛ*' finds only them.
    const std::vector<std::pair<QString, QStringList>> conditions{
        {u"(AB_DATA.FIO = 'ёлкин')"_s, {u"Ёлкин"_s}},
        {u"(AB_DATA.FIO IN ('жуков', 'АБРАМОВ'))"_s, {u"абрамов"_s, u"ЖУКОВ"_s}},
        {u"(AB_DATA.FIO > 'ёлкин') AND (AB_DATA.FIO < 'ж')"_s, {u"Еремеев"_s}},
        {u"(AB_DATA.FIO LIKE 'ел*')"_s, {u"Елкин"_s}},
        {u"(AB_DATA.FIO LIKE 'ЁЛ*')"_s, {u"ЁЛКА"_s, u"Ёлкин"_s}},
    };
    for (const auto& [condition, expected] : conditions) {
        SCOPED_TRACE(condition.toStdString());
        Query s(db);
        // The condition goes into the search statement's lines, and the rows are ordered by FIO so
        // that they can be compared as a list.
        QList<SqlText> lines = searchLines(SqlText(condition));
        lines.append(SqlText(u"ORDER BY AB_DATA.FIO"));
        s.setSql(lines);
        s.open();
        EXPECT_EQ(allValues(s, u"FIO"_s), expected);
    }
}

} // namespace

namespace {

// The index answers a prefix search by ranges of the collation, the pattern matcher by folding:
// both must read a leading U+FEFF as the character it is.
TEST(JetLike, IndexedAndUnindexedSearchesAgreeOnALeadingFeff) {
    const QString feff = QString(QChar(0xFEFF));
    // Two of the four rows begin with U+FEFF, and one of them is nothing else.
    TestDb file(names({feff + u"Иванов"_s, u"Иванов"_s, u"Петров"_s, feff}));
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    const QStringList patterns{feff + u'*', feff + u"И*"_s, feff + u"?ванов"_s, u"*"_s + feff + u'*', feff};
    for (const QString& pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        Query q(db);
        // This is the search path, which can answer a prefix through the index.
        q.setSql(storetest::searchLines(storetest::likeCondition(u"FIO"_s, pattern)));
        q.open();
        QStringList found = storetest::allValues(q, u"FIO"_s);
        QStringList matched;
        // like(pattern, FIO) is the function form of FIO LIKE pattern, and it is tested on every
        // row, so it gives the folding matcher's answer for comparison.
        Statement all(db.handle(), u"SELECT FIO FROM AB_DATA WHERE like(?, FIO)"_s, {pattern});
        while (all.step())
            matched.append(all.text(0));
        // Only the sets are compared, since the search and the scan may return rows in different
        // orders.
        EXPECT_EQ(storetest::sorted(found), storetest::sorted(matched));
        EXPECT_FALSE(found.isEmpty());
        // Each pattern begins with U+FEFF or has it between stars, so a row is found only if it
        // keeps that character.
        for (const QString& value : found)
            EXPECT_TRUE(value.startsWith(feff)) << value.toStdString();
    }
}

} // namespace
