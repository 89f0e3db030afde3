// The index over the folded copy must find exactly the rows a plain scan finds, in the same order:
// checked on generated names and streets for many terms, before and after the table changes.

#include "store_helpers.h"

#include "store/query.h"
#include "store/row_starts.h"
#include "store/statement.h"
#include "store/substring_index.h"

#include <gtest/gtest.h>

#include <QThread>

#include <functional>

#include <cstring>
#include <numeric>
#include <random>
#include <set>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::allValues;
using storetest::likeCondition;
using storetest::searchLines;

namespace {

// Few letters, so that short terms hit many rows and longer ones still hit some; upper case to
// exercise folding, Ё folding to ё, and a few characters outside Cyrillic.
const QString kAlphabet = u"аеиоунвктрс АИОНВЁё.-"_s;
const QStringList kForeign{u"ж"_s, u"щ"_s, u"q"_s, u"Ω"_s, u"😀"_s, u"ß"_s}; // never generated above

class Generator final {
public:
    explicit Generator(unsigned seed)
        : m_random(seed) {}

    int number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }

    QString word(int minLength, int maxLength, const QString& letters = kAlphabet) {
        const int length = minLength + number(maxLength - minLength + 1);
        QString s;
        for (int i = 0; i < length; ++i) {
            const qsizetype at = number(int(letters.size()));
            s += letters.at(at);
            if (letters.at(at).isHighSurrogate()) // keep a pair whole
                s += letters.at(at + 1);
            else if (letters.at(at).isLowSurrogate())
                s.insert(s.size() - 1, letters.at(at - 1));
        }
        return s;
    }

    // A name as the directory holds them: mostly the alphabet, now and then a foreign letter,
    // sometimes missing.
    QString value() {
        switch (number(20)) {
        case 0:
            return {};
        case 1:
            return word(1, 12) + kForeign.at(number(3)) + word(0, 4);
        default:
            return word(1, 24);
        }
    }

private:
    std::mt19937 m_random;
};

struct Row {
    QString tel;
    std::string fio, ul; // folded
};

// The rows in key order, read back from the file.
std::vector<Row> tableRows(Database& db) {
    std::vector<Row> rows;
    Statement read(db.handle(), u"SELECT TEL, FIO, UL FROM AB_DATA ORDER BY rowid"_s);
    while (read.step()) {
        Row r{read.text(0), {}, {}};
        text::foldUtf8(read.utf8(1), r.fio);
        text::foldUtf8(read.utf8(2), r.ul);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string folded(const QString& s) {
    std::string out;
    const QByteArray utf8 = s.toUtf8();
    text::foldUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), out);
    return out;
}

// What a plain scan finds: every row whose folded value holds the folded term, in key order.
QStringList scanned(const std::vector<Row>& rows, bool street, const QString& term) {
    const std::string needle = folded(term);
    QStringList tels;
    for (const Row& r : rows) {
        const std::string& value = street ? r.ul : r.fio;
        if (!value.empty() && value.find(needle) != std::string::npos)
            tels.append(r.tel);
    }
    return tels;
}

QStringList searched(Database& db, bool street, const QString& term) {
    Query q(db);
    q.setSql(searchLines(likeCondition(street ? u"UL"_s : u"FIO"_s, u"*"_s + term + u"*"_s)));
    q.open();
    return allValues(q, u"TEL"_s);
}

// Terms of every kind: pieces of values (1 to 9 characters), pieces that run across the end of one
// row into the next, random letters, and letters no row holds.
std::vector<QString> terms(Generator& g, const std::vector<Row>& rows, bool street, int count) {
    std::vector<QString> out{u"а"_s, u"А"_s, u"ё"_s, u" "_s, u"."_s, u"ж"_s, u"😀"_s, u"аж"_s, u"q"_s};
    while (int(out.size()) < count) {
        const size_t at = size_t(g.number(int(rows.size())));
        const QString value = text::fromUtf8(street ? rows[at].ul : rows[at].fio);
        const QString next =
            text::fromUtf8(street ? rows[(at + 1) % rows.size()].ul : rows[(at + 1) % rows.size()].fio);
        switch (g.number(5)) {
        case 0:
        case 1:
            if (!value.isEmpty()) {
                const int from = g.number(int(value.size()));
                QString piece = value.mid(from, 1 + g.number(9));
                if (piece.back().isHighSurrogate())
                    piece.chop(1);
                if (!piece.isEmpty() && !piece.front().isLowSurrogate())
                    out.push_back(piece.toUpper());
            }
            break;
        case 2:
            if (!value.isEmpty() && !next.isEmpty())
                out.push_back(value.right(1 + g.number(3)) + next.left(1 + g.number(3)));
            break;
        case 3:
            out.push_back(g.word(1, 6));
            break;
        default:
            out.push_back(g.word(0, 3) + kForeign.at(g.number(int(kForeign.size()))) + g.word(0, 2));
        }
    }
    return out;
}

// The engine's own answer to a search sorted by subscriber: no folded copy takes part.
QStringList engineSorted(Database& db, const QString& term, bool descending) {
    Statement read(db.handle(),
                   descending ? u"SELECT TEL FROM AB_DATA WHERE FIO LIKE ? ORDER BY FIO DESC, rowid DESC"_s
                              : u"SELECT TEL FROM AB_DATA WHERE FIO LIKE ? ORDER BY FIO, rowid"_s,
                   {u"*"_s + term + u"*"_s});
    QStringList tels;
    while (read.step())
        tels.append(read.text(0));
    return tels;
}

QStringList searchedSorted(Database& db, const QString& term, bool descending) {
    Query q(db);
    QList<SqlText> lines = searchLines(likeCondition(u"FIO"_s, u"*"_s + term + u"*"_s));
    lines.append(SqlText(descending ? u"ORDER BY AB_DATA.FIO DESC"_s : u"ORDER BY AB_DATA.FIO"_s));
    q.setSql(lines);
    q.open();
    return allValues(q, u"TEL"_s);
}

void expectSameAsScan(Database& db, Generator& g, int count, const char* stage) {
    const std::vector<Row> rows = tableRows(db);
    for (const bool street : {false, true})
        for (const QString& term : terms(g, rows, street, count))
            ASSERT_EQ(searched(db, street, term), scanned(rows, street, term))
                << stage << (street ? " UL" : " FIO") << " «" << term.toStdString() << "»";
    // Sorted by subscriber both ways: the same rows in the engine's order, ties by key.
    for (const QString& term : terms(g, rows, false, count / 3))
        for (const bool descending : {false, true})
            ASSERT_EQ(searchedSorted(db, term, descending), engineSorted(db, term, descending))
                << stage << " sorted" << (descending ? " down" : " up") << " «" << term.toStdString() << "»";
}

// The starts of rows are kept as distances within blocks of 64 rows: blocks of short rows, a value
// of hundreds of kilobytes at the start, middle and end of a block, and empty rows must give back
// every start, and the row holding any byte, as a plain list does.
TEST(SubstringIndex, RowStartsGiveBackEveryStartAndTheRowOfAnyByte) {
    std::mt19937 random(5);
    const auto length = [&random](int row) -> uint32_t {
        if (row == 70 || row == 127 || row == 128 || row == 300)
            return 300000 + row; // more than two bytes can tell
        return std::uniform_int_distribution<uint32_t>(0, 40)(random);
    };
    std::vector<uint32_t> plain;
    RowStarts starts;
    uint32_t at = 0;
    for (int row = 0; row < 500; ++row) {
        plain.push_back(at);
        starts.push_back(at);
        at += length(row) + 1;
    }
    plain.push_back(at);
    starts.push_back(at);
    ASSERT_EQ(starts.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(starts[i], plain[i]) << i;
    for (uint32_t offset = 0; offset < at; offset += 997)
        for (const size_t from : {size_t(0), size_t(64), size_t(200)}) {
            const size_t expected = std::max(
                from, size_t(std::upper_bound(plain.begin(), plain.end(), offset) - plain.begin()) - 1);
            EXPECT_EQ(starts.rowAt(offset, from), expected) << offset << " from " << from;
        }
}

TEST(SubstringIndex, FindsWhatAScanFindsBeforeAndAfterChanges) {
    Generator g(20261213);
    std::vector<TestRecord> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back({QString::number(100000 + i), g.value(), {}, g.value(), {}, {}});
    // Long values: a term is looked for by its first characters and checked whole.
    const QString longValue = QString(u"Ромашка-"_s).repeated(50);
    records.push_back({u"400000"_s, longValue + u"А"_s, {}, {}, {}, {}});
    records.push_back({u"400001"_s, longValue + u"Б"_s, {}, {}, {}, {}});
    // Equal subscribers and ones that differ in letter case only: their order is the key's.
    for (int i = 0; i < 40; ++i)
        records.push_back(
            {QString::number(300000 + i), i % 2 ? u"Ёлкин А."_s : u"ЁЛКИН а."_s, {}, {}, {}, {}});
    TestDb file(records);
    // A value that is not well-formed UTF-8 ("ив", a lone lead byte, "ан").
    file.exec(
        u"INSERT INTO AB_DATA (TEL, FIO, UL) VALUES ('99', CAST(X'D0B8D0B2D0D0B0D0BD' AS TEXT), 'ив')"_s);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    expectSameAsScan(db, g, 300, "fresh copy");
    EXPECT_EQ(searched(db, false, longValue.mid(3) + u"б"_s), QStringList{u"400001"_s});
    EXPECT_EQ(searched(db, false, longValue.mid(5)).size(), 2);

    // The counts the query uses to choose its plan.
    {
        const std::vector<Row> rows = tableRows(db);
        for (const QString& term : {u"а"_s, u"ив"_s, u"ано"_s, u"ано "_s, u"ж"_s, u"но а"_s}) {
            Statement count(db.handle(), u"SELECT folded_count('FIO', ?, 1000000)"_s, {term});
            ASSERT_TRUE(count.step());
            EXPECT_GE(count.integer(0), scanned(rows, false, term).size()) << term.toStdString();
            EXPECT_LE(count.integer(0), scanned(rows, false, term).size() + 1)
                << term.toStdString(); // the odd row
        }
    }

    // Inserts, updates and deletes through this connection.
    for (int i = 0; i < 200; ++i) {
        const QString key = QString::number(1 + g.number(3000));
        switch (g.number(3)) {
        case 0:
            Statement(db.handle(), u"INSERT INTO AB_DATA (TEL, FIO, UL) VALUES (?, ?, ?)"_s,
                      {QString::number(200000 + i), g.value(), g.value()})
                .step();
            break;
        case 1:
            Statement(db.handle(), u"UPDATE AB_DATA SET FIO = ?, UL = ? WHERE rowid = ?"_s,
                      {g.value(), g.value(), key})
                .step();
            break;
        default:
            Statement(db.handle(), u"DELETE FROM AB_DATA WHERE rowid = ?"_s, {key}).step();
        }
    }
    expectSameAsScan(db, g, 150, "after changes here");

    // Another program changes the file: the copy and its index are made again.
    file.exec(u"UPDATE AB_DATA SET FIO = 'Ёлкина ' || FIO WHERE rowid % 7 = 0"_s);
    file.exec(u"DELETE FROM AB_DATA WHERE rowid % 11 = 0"_s);
    expectSameAsScan(db, g, 150, "after changes elsewhere");
}

// True once the copy (part "") or its indexes (part "index") are ready: a large directory is
// copied and indexed in the background.
bool waitForIndex(Database& db, const QString& part = u"index"_s) {
    for (int i = 0; i < 600; ++i) {
        Statement ready(db.handle(), u"SELECT folded_state(?)"_s, {part});
        if (ready.step() && ready.integer(0) >= 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(SubstringIndex, ALargeDirectoryIsSearchedByTheEngineUntilItsCopyIsReady) {
    Generator g(7);
    std::vector<TestRecord> records;
    for (int i = 0; i < 60000; ++i)
        records.push_back({QString::number(100000 + i), g.value(), {}, g.value(), {}, {}});
    TestDb file(records);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    // The first call starts the copy in the background and answers at once that it is not there.
    {
        Statement state(db.handle(), u"SELECT folded_state()"_s);
        ASSERT_TRUE(state.step());
        EXPECT_EQ(state.integer(0), -1);
    }
    // Rows changed here while it is made are offered once it is taken.
    Statement(db.handle(), u"UPDATE AB_DATA SET FIO = 'Ёжиков ' || FIO WHERE rowid % 97 = 0"_s).step();
    Statement(db.handle(), u"INSERT INTO AB_DATA (TEL, FIO, UL) VALUES ('777', 'Ёжикова', 'Ёжиковая')"_s)
        .step();
    Statement(db.handle(), u"DELETE FROM AB_DATA WHERE rowid % 101 = 0"_s).step();
    // The first searches may run before the copy is ready; all must find what a scan finds.
    expectSameAsScan(db, g, 15, "while copying");
    ASSERT_TRUE(waitForIndex(db, u""_s));
    expectSameAsScan(db, g, 15, "copied, maybe still indexing");
    ASSERT_TRUE(waitForIndex(db));
    const QStringList changedHere = searched(db, false, u"ёжик"_s);
    EXPECT_GT(changedHere.size(), 500);
    EXPECT_EQ(changedHere, scanned(tableRows(db), false, u"ёжик"_s));
    EXPECT_EQ(searchedSorted(db, u"ёжик"_s, true), engineSorted(db, u"ёжик"_s, true));
    expectSameAsScan(db, g, 15, "indexed");

    // Another program changes the file: a new copy, indexed anew, with the same results.
    file.exec(u"UPDATE AB_DATA SET FIO = UL, UL = FIO WHERE rowid % 3 = 0"_s);
    expectSameAsScan(db, g, 15, "after changes elsewhere");
    ASSERT_TRUE(waitForIndex(db));
    expectSameAsScan(db, g, 15, "indexed again");
}

// The index itself against memmem over the rows, on corpora made to reach each way a list is
// kept: lists longer than a chunk and cut at chunk ends, runs of rows in an order, keys turned into
// bits or into every block, rows past 2^24, characters outside the copy's one-byte code. The rows
// are made in UTF-8 and kept in that code, as the copy keeps them.
struct IndexCase {
    const char* name;
    std::function<std::vector<std::string>()> rows;
    bool ordered = false; // indexed in the rows' sorted order
};

std::vector<std::string> randomRows(unsigned seed, size_t count, const std::vector<std::string>& letters,
                                    size_t maxChars) {
    std::mt19937 random(seed);
    std::vector<std::string> rows(count);
    for (std::string& row : rows) {
        const size_t chars = random() % (maxChars + 1);
        for (size_t i = 0; i < chars; ++i)
            row += letters[random() % letters.size()];
    }
    return rows;
}

const std::vector<std::string> kFewLetters{"а", "б", "в", "о", " "};
const std::vector<std::string> kLetters{"а", "б", "в", "г", "д", "е", "ж", "и", "к", "л",
                                        "м", "н", "о", "п", "р", "с", "т", "у", "ф", "х",
                                        "ц", "ч", "ш", "ы", "ю", "я", " ", ".", "-", "q"};

std::vector<IndexCase> indexCases() {
    return {
        {"few letters: long lists of rows and blocks",
         [] {
             return randomRows(1, 20000, kFewLetters, 12);
         }},
        {"many letters: short lists",
         [] {
             return randomRows(2, 20000, kLetters, 20);
         }},
        {"sorted: runs of rows", [] { return randomRows(3, 20000, kLetters, 12); }, true},
        {"sorted, few letters", [] { return randomRows(4, 20000, kFewLetters, 8); }, true},
        {"a key in 127, 128, 129, 256 and 1000 rows in a row and spread",
         [] {
             std::vector<std::string> rows = randomRows(5, 30000, kLetters, 6);
             const std::pair<const char*, size_t> planted[] = {
                 {"ёжики", 127}, {"щукин", 128}, {"шмелёв", 129}, {"ястреб", 256}, {"ёлочка", 1000}};
             size_t at = 0;
             for (const auto& [word, count] : planted) {
                 for (size_t i = 0; i < count; ++i) {
                     rows[at + i] += word;                                             // in a row
                     rows[(at + i * 23 + 7) % rows.size()] += std::string(" ") + word; // and spread
                 }
                 at += count;
             }
             return rows;
         }},
        {"keys in most blocks",
         [] {
             std::vector<std::string> rows = randomRows(6, 20000, kLetters, 10);
             for (size_t i = 0; i < rows.size(); i += 3)
                 rows[i] += "иванов";
             for (size_t i = 0; i < rows.size(); i += 90)
                 rows[i] += "петров";
             return rows;
         }},
        {"rows past 2^24",
         [] {
             std::vector<std::string> rows((size_t(1) << 24) + 5000);
             std::mt19937 random(7);
             for (size_t i = 0; i < 3000; ++i)
                 rows[i * 3] = "сидоров" + kLetters[random() % kLetters.size()];
             for (size_t i = rows.size() - 4000; i < rows.size(); i += 1 + random() % 3)
                 rows[i] =
                     "сидоров" + kLetters[random() % kLetters.size()] + kLetters[random() % kLetters.size()];
             rows[size_t(1) << 23] = "сидорова";
             return rows;
         }},
        {"characters outside the code",
         [] {
             return randomRows(8, 20000, {"а", "б", "Ω", "😀", "ж", " "}, 10);
         }},
    };
}

std::string coded(const std::string& utf8) {
    std::string out;
    text::foldToCode(utf8, out);
    return out;
}

// The places the candidates name, walked up or down, in ascending order.
std::vector<size_t> walked(const SubstringIndex::Candidates& c, size_t rows, bool down) {
    std::vector<size_t> named;
    const auto take = [&](uint32_t block, uint64_t mask) {
        for (size_t bit = 0; bit < 64; ++bit)
            if ((mask >> bit) & 1 && block * size_t(64) + bit < rows)
                named.push_back(block * size_t(64) + bit);
    };
    uint64_t mask = 0;
    if (down) {
        for (uint32_t from = SubstringIndex::kNoBlock - 1;;) {
            const uint32_t block = c.previous(from, mask);
            if (block == SubstringIndex::kNoBlock)
                break;
            EXPECT_LE(block, from);
            take(block, mask);
            if (block == 0)
                break;
            from = block - 1;
        }
        std::sort(named.begin(), named.end());
    } else {
        for (uint32_t from = 0;;) {
            const uint32_t block = c.next(from, mask);
            if (block == SubstringIndex::kNoBlock)
                break;
            EXPECT_GE(block, from);
            take(block, mask);
            from = block + 1;
        }
    }
    return named;
}

TEST(SubstringIndex, NamesEveryRowHoldingATextOnEveryWayOfKeepingItsKeys) {
    for (const IndexCase& test : indexCases()) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> rows = test.rows();
        std::string text;
        RowStarts starts;
        for (std::string& row : rows) {
            row = coded(row);
            starts.push_back(uint32_t(text.size()));
            text += row;
            text.push_back('\0');
        }
        starts.push_back(uint32_t(text.size()));
        std::vector<uint32_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        if (test.ordered)
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return rows[a] < rows[b]; });
        SubstringIndex index;
        const std::atomic<bool> cancel{false};
        ASSERT_TRUE(index.build(text, starts, cancel, test.ordered ? &order : nullptr));

        // Pieces of rows of 1 to 9 bytes, and a few texts no row or only some rows hold.
        std::mt19937 random(11);
        std::set<std::string> needles;
        for (const char* needle :
             {"ж", "зз", "аб", "абвгдеж", "иванов", "петров", "сидоров", "сидорова", "ёжики", "щукин",
              "шмелёв", "ёлочка", "ивановпетров", "Ω", "😀", "а😀", "😀б", "ΩΩΩ"})
            needles.insert(coded(needle));
        std::vector<size_t> nonEmpty;
        for (size_t r = 0; r < rows.size() && nonEmpty.size() < 100000; ++r)
            if (!rows[r].empty())
                nonEmpty.push_back(r);
        while (needles.size() < 150) {
            const std::string& row = rows[nonEmpty[random() % nonEmpty.size()]];
            const size_t from = random() % row.size();
            needles.insert(row.substr(from, 1 + random() % 9));
        }

        // Empty rows hold no text: only the others are looked at.
        std::vector<size_t> filled;
        for (size_t place = 0; place < rows.size(); ++place)
            if (!rows[order[place]].empty())
                filled.push_back(place);
        const size_t blocks = (rows.size() + 63) / 64;
        for (const std::string& needle : needles) {
            SCOPED_TRACE(needle);
            std::vector<size_t> holding;
            for (const size_t place : filled) {
                const std::string& row = rows[order[place]];
                if (memmem(row.data(), row.size(), needle.data(), needle.size()))
                    holding.push_back(place);
            }
            const SubstringIndex::Candidates c = index.candidates(needle);
            const std::vector<size_t> up = walked(c, rows.size(), false);
            ASSERT_EQ(up, walked(index.candidates(needle), rows.size(), true))
                << "up and down name the same rows";
            ASSERT_TRUE(std::includes(up.begin(), up.end(), holding.begin(), holding.end()));
            if (needle.size() > SubstringIndex::kMaxKeyChars) {
                EXPECT_TRUE(c.exactRows() == -1 || c.exactRows() == int64_t(holding.size()));
                continue;
            }
            EXPECT_EQ(c.exactRows(), int64_t(holding.size()));
            // A key names its blocks exactly (or every block), and in each either every row or
            // exactly the rows holding it.
            std::vector<size_t> namedBlocks, holdingBlocks;
            for (const size_t place : holding)
                if (holdingBlocks.empty() || holdingBlocks.back() != place / 64)
                    holdingBlocks.push_back(place / 64);
            for (size_t i = 0; i < up.size();) {
                const size_t block = up[i] / 64;
                size_t named = 0;
                for (; i < up.size() && up[i] / 64 == block; ++i)
                    ++named;
                const auto held = size_t(std::count_if(holding.begin(), holding.end(),
                                                       [&](size_t place) { return place / 64 == block; }));
                const size_t rowsIn = std::min<size_t>(64, rows.size() - block * 64);
                ASSERT_TRUE(named == rowsIn || named == held) << "block " << block;
                namedBlocks.push_back(block);
            }
            if (namedBlocks.size() != blocks)
                ASSERT_EQ(namedBlocks, holdingBlocks);
            else
                EXPECT_GT(holdingBlocks.size() * 2, blocks) << "every block only for a key in most of them";
        }
    }
}

// Typing while the copy of a large directory is made: the engine's statement is stopped when the
// first rows' time runs out, keeping the rows reached; asked for more, the query takes it up again
// and reaches the whole result; with the copy ready the same search is not cut.
TEST(SubstringIndex, ASearchWhileTheCopyIsMadeIsCutShortAndTakenUpWhole) {
    std::vector<TestRecord> records;
    for (int i = 0; i < 100000; ++i)
        records.push_back({QString::number(100000 + i),
                           (i % 20000 == 19999 ? u"Ёжиков %1"_s : u"Петров %1"_s).arg(i),
                           {},
                           {},
                           {},
                           {}});
    TestDb file(records);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    const QStringList all{u"119999"_s, u"139999"_s, u"159999"_s, u"179999"_s, u"199999"_s};
    Query q(db);
    q.setSql(searchLines(likeCondition(u"FIO"_s, u"*ёжик*"_s)));
    q.limitFirstRows(1);
    q.open(); // the first search starts the copy: the engine reads the rows, for a millisecond
    EXPECT_TRUE(q.isCut());
    EXPECT_FALSE(q.allFetched());
    EXPECT_LT(q.recordCount(), all.size());
    EXPECT_EQ(allValues(q, u"TEL"_s), all); // reached whole when asked for
    EXPECT_FALSE(q.isCut());

    ASSERT_TRUE(waitForIndex(db));
    q.close();
    q.limitFirstRows(1);
    q.open();
    EXPECT_FALSE(q.isCut());
    EXPECT_TRUE(q.allFetched());
    EXPECT_EQ(allValues(q, u"TEL"_s), all);
}

} // namespace
