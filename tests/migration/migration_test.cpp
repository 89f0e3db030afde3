/*
 * Tests migration::convert, convertInPlace, isOldFormat, fileKindOf and JetFile against old-format
 * fixtures. They check that every row and value reaches the new SQLite directory and that Jet 3
 * text is decoded in the right code page. They also check that damaged, encrypted or wrong input,
 * an existing target, a small disk and a kill at several steps leave the source unchanged and the
 * target as it was or absent. Expected rows come from CSV files beside each fixture. Results are
 * read back from SQLite as lists of "N" or "V:"-prefixed strings, so both sides compare as sorted
 * multisets. Damage is made to in-memory copies with the jet_fixture helpers before they are
 * written into a per-test temporary folder.
 */
#include "jet_fixture.h"
#include "support/small_disk.h"

#include "migration/conversion.h"
#include "migration/jet_file.h"

#include "store/database.h"
#include "store/directory_check.h"
#include "store/progress_port.h"
#include "store/statement.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <iconv.h>

using namespace jetfixture;

namespace {

// A value as compared: "N" for NULL, "V:" and the text otherwise (an empty text is "V:").
using Row = QStringList;

// Reads the expected rows of the fixtures' CSV: quoted fields are text, unquoted ones integers
// and dates, an empty unquoted field is NULL.
std::vector<Row> readCsv(const QString& path) {
    // readAll gives an empty array when the file cannot be opened, so a missing CSV yields no rows
    // rather than an error; the size assertion in the conversion test catches that for AB_DATA.
    const QString text = QString::fromUtf8(readAll(path));
    std::vector<Row> rows;
    Row row;
    QString value;
    // quoted records whether the current field had quotes at all, so that "" becomes "V:" (empty
    // text) while an empty unquoted field becomes "N".
    bool quoted = false;
    bool inQuotes = false;
    // The first line holds the column names and is never pushed.
    bool header = true;
    // Closes one field. Example: the line "",5, gives "V:", "V:5" and "N".
    auto endValue = [&] {
        row.append(quoted            ? QStringLiteral("V:") + value
                   : value.isEmpty() ? QStringLiteral("N")
                                     : QStringLiteral("V:") + value);
        value.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The quoted state is tested first, so commas and newlines inside quotes stay part of the
        // value instead of ending it.
        if (inQuotes) {
            // A doubled quote inside quotes is one literal quote: "a""b" reads as a"b, and i skips
            // the second quote.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                value.append(u'"');
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                value.append(c);
            }
        } else if (c == u'"') {
            inQuotes = true;
            quoted = true;
        } else if (c == u',') {
            endValue();
        } else if (c == u'\n') {
            // A row is pushed only when its newline is reached, after the header line has been
            // passed over.
            endValue();
            if (!header)
                rows.push_back(row);
            header = false;
            row.clear();
        } else {
            value.append(c);
        }
    }
    return rows;
}

std::vector<Row> readTable(const QString& file, const QString& sql) {
    std::vector<Row> rows;
    sqlite3* db = store::openDirectoryFile(file, true, false);
    {
        // The statement lives in its own block so that it is destroyed before sqlite3_close_v2
        // closes the connection.
        store::Statement s(db, sql);
        while (s.step()) {
            Row row;
            for (int c = 0; c < s.columnCount(); ++c)
                row.append(s.isNull(c) ? QStringLiteral("N") : QStringLiteral("V:") + s.text(c));
            rows.push_back(row);
        }
    }
    sqlite3_close_v2(db);
    return rows;
}

// Counts the "N" cells across all rows; the conversion test compares this with the nulls the
// report gives per table.
std::int64_t nullsIn(const std::vector<Row>& rows) {
    std::int64_t n = 0;
    for (const Row& row : rows)
        n += row.count(QStringLiteral("N"));
    return n;
}

// Compares two tables as multisets of rows and reports the first rows that differ.
void expectSameRows(std::vector<Row> expected, std::vector<Row> actual, const char* table) {
    // Both vectors are copies, so sorting them here is harmless, and set_difference needs sorted
    // ranges. Duplicates count: a row expected twice but present once appears once in missing.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    // The sizes are compared as well, since the differences alone name only the first row in each
    // direction.
    EXPECT_EQ(actual.size(), expected.size()) << table;
    std::vector<Row> missing;
    std::vector<Row> extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << table << ": " << missing.size() << " rows missing, first "
        << (missing.empty() ? std::string() : missing[0].join(u'|').toStdString()) << "; " << extra.size()
        << " rows not expected, first "
        << (extra.empty() ? std::string() : extra[0].join(u'|').toStdString());
}

// A SHA-256 of the whole file, used to prove that a source was only read; a file that cannot be
// read hashes as empty data.
QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

class MigrationTest : public ::testing::Test {
protected:
    // Copies a fixture into the temporary folder, under its own name or under as when that is
    // given, and returns the copy's path.
    QString copyFixture(const char* name, const QString& as = QString()) {
        const QString target = m_dir.filePath(as.isEmpty() ? QString::fromLatin1(name) : as);
        writeAll(target, readAll(fixture(name)));
        return target;
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

// --- Every row and value of both formats ----------------------------------------------------------

class ConversionOfFixture : public MigrationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConversionOfFixture, KeepsEveryRowAndValueOfEveryTable) {
    const QString source = copyFixture(GetParam());
    const QByteArray before = digest(source);
    const QString target = path("nomerix.mdb");

    const migration::Result result = migration::convert(source, target);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(digest(source), before) << "the source is only read";
    // After a successful conversion the folder holds only the source and the target, so no
    // temporary or journal file is left.
    EXPECT_EQ(filesIn(m_dir.path()),
              QStringList({QFileInfo(source).fileName(), QStringLiteral("nomerix.mdb")}));

    const QString csv = fixture(GetParam());
    const auto abData = readCsv(csv + QStringLiteral(".AB_DATA.csv"));
    const auto abTizm = readCsv(csv + QStringLiteral(".AB_TIZM.csv"));
    const auto dbver = readCsv(csv + QStringLiteral(".DBVER.csv"));
    // Guards against an empty or short CSV, which would otherwise let the row comparisons pass on
    // nothing.
    ASSERT_EQ(abData.size(), 2000u);
    // The column lists put each SELECT in the CSV's column order, since rows are compared cell by
    // cell.
    expectSameRows(abData,
                   readTable(target, QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA")),
                   "AB_DATA");
    expectSameRows(
        abTizm,
        readTable(target, QStringLiteral("SELECT KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV "
                                         "FROM AB_TIZM")),
        "AB_TIZM");
    expectSameRows(dbver, readTable(target, QStringLiteral("SELECT IND_VER, VER FROM DBVER")), "DBVER");

    // What the report says is what the tables hold.
    ASSERT_EQ(result.tables.size(), 3);
    // The report's tables are expected in the order AB_DATA, AB_TIZM, DBVER, each with as many
    // rows read and written as its CSV holds.
    const std::vector<Row>* expected[] = {&abData, &abTizm, &dbver};
    const char* names[] = {"AB_DATA", "AB_TIZM", "DBVER"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(result.tables[i].name, QString::fromLatin1(names[i]));
        EXPECT_EQ(result.tables[i].rowsRead, std::int64_t(expected[i]->size()));
        EXPECT_EQ(result.tables[i].rowsWritten, std::int64_t(expected[i]->size()));
        EXPECT_EQ(result.tables[i].nulls, nullsIn(*expected[i])) << names[i];
    }
    // AB_DATA must hold some NULLs, so the null count is checked on a nonzero value and not only
    // on zero.
    EXPECT_GT(result.tables[0].nulls, 0);
    EXPECT_EQ(result.version, QStringLiteral("15.09.2006"));

    // The new file is a directory as the store writes it: its tables, its indexes, integers kept
    // as integers, and the Russian collation on the text columns.
    sqlite3* db = store::openDirectoryFile(target, true, false);
    // The store's own check of the directory's tables must accept the file without throwing.
    EXPECT_NO_THROW(store::checkDirectoryTables(db, target));
    {
        // All three indexes must exist by name: a count of 3 means none is missing.
        store::Statement indexes(db,
                                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                                "name IN ('NOMERIX', 'TELFIO', 'AB_DATA_FIO')"));
        ASSERT_TRUE(indexes.step());
        EXPECT_EQ(indexes.integer(0), 3);
        // No KOD value may be stored as text or real: the count of non-integer types must be 0.
        store::Statement types(db,
                               QStringLiteral("SELECT count(*) FROM AB_TIZM WHERE typeof(KOD) <> 'integer'"));
        ASSERT_TRUE(types.step());
        EXPECT_EQ(types.integer(0), 0);
        // Exactly one AB_DATA row must equal this lower-case literal under the comparison the
        // store sets on FIO.
        store::Statement folded(db, QStringLiteral("SELECT count(*) FROM AB_DATA WHERE FIO = 'ёлкина-щукина "
                                                   "ёлкина-щукина ёлкина-щукина ёлкина-щ'"));
        ASSERT_TRUE(folded.step());
        EXPECT_EQ(folded.integer(0), 1);
    }
    sqlite3_close_v2(db);
}

// The same test body runs on the Jet 4 fixture and on the ACE fixture.
INSTANTIATE_TEST_SUITE_P(Formats, ConversionOfFixture,
                         ::testing::Values("directory-jet4.mdb", "directory-ace12-v2007.accdb"));

// The kind of file is read from its content, not its extension: text and a missing path are not
// old format, and the converted file, although named .mdb, is not either.
TEST_F(MigrationTest, TheFormatIsToldByTheHeader) {
    const QString text = path("notes.txt");
    writeAll(text, "просто текст, не база данных\n");
    EXPECT_TRUE(migration::isOldFormat(fixture("directory-jet4.mdb")));
    EXPECT_TRUE(migration::isOldFormat(fixture("directory-ace12-v2007.accdb")));
    EXPECT_TRUE(migration::isOldFormat(fixture("codepage-1251-jet3.mdb")));
    EXPECT_FALSE(migration::isOldFormat(text));
    EXPECT_FALSE(migration::isOldFormat(path("missing.mdb")));
    ASSERT_TRUE(migration::convert(fixture("directory-jet4.mdb"), path("nomerix.mdb")).ok);
    EXPECT_FALSE(migration::isOldFormat(path("nomerix.mdb")));
    EXPECT_EQ(migration::fileKindOf(fixture("directory-ace12-v2007.accdb")), migration::FileKind::Ace);
}

// --- Jet 3 code pages ---------------------------------------------------------------------------

// The text of one byte in Windows-1251 through the C library's iconv, a decoder of its own.
QString cp1251(unsigned char byte) {
    // iconv is used as a decoder independent of the reader under test, so the expected text does
    // not come from the code being checked.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    char in[1] = {char(byte)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // iconv returns size_t(-1) for a byte with no mapping; the function then returns an empty
    // QString, which the test reads as "no character".
    const size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    // The text written is sizeof out minus the room left, i.e. the UTF-8 bytes of the one
    // character.
    return rc == size_t(-1) ? QString() : QString::fromUtf8(out, qsizetype(sizeof out - outLeft));
}

// Table14 holds rows named rowN whose data is "a", the byte N and "a". "row192" gives 192, and its
// data is expected as "a", cp1251(192) and "a".
TEST_F(MigrationTest, Jet3TextIsReadInTheHeadersCodePageEveryDefinedByteRight) {
    const migration::JetFile file(fixture("codepage-1251-jet3.mdb"));
    EXPECT_EQ(file.kind(), migration::FileKind::Jet3);
    EXPECT_EQ(file.headerCodePage(), 1251);
    EXPECT_EQ(file.codePage(), 1251);
    auto table = file.table(QStringLiteral("Table14"));
    const int name = table->column(QStringLiteral("name"));
    const int data = table->column(QStringLiteral("data"));
    int right = 0;
    int refused = 0;
    while (table->next()) {
        const QString rowName = table->text(name);
        ASSERT_TRUE(rowName.startsWith(QStringLiteral("row")));
        const int byte = rowName.mid(3).toInt();
        // toInt gives 0 for text that is not a number, so such rows are skipped together with byte
        // 0 and anything above 255.
        if (byte <= 0 || byte > 255)
            continue;
        if (byte == 0x1a) {
            // The file holds no byte 0x1A: its row reads "aa" (mdb-export shows the same).
            EXPECT_EQ(table->text(data), QStringLiteral("aa"));
            continue;
        }
        const QString expected = cp1251(static_cast<unsigned char>(byte));
        if (expected.isEmpty()) {
            // 0x98 has no character in Windows-1251: refused by name, never a silent "?".
            try {
                (void)table->text(data);
                ADD_FAILURE() << "byte " << byte << " decoded";
            } catch (const migration::MigrationError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("таблица Table14, запись ")));
                EXPECT_TRUE(
                    e.message().contains(QStringLiteral("столбец data: байт без символа в кодовой странице "
                                                        "1251")))
                    << e.message().toStdString();
                ++refused;
            }
            continue;
        }
        EXPECT_EQ(table->text(data), QStringLiteral("a") + expected + QStringLiteral("a")) << "byte " << byte;
        ++right;
    }
    // Bytes 1 to 255 are 255 rows; less 0x1A and the one byte without a character, that leaves 253
    // decoded and 1 refused.
    EXPECT_EQ(right, 253);
    EXPECT_EQ(refused, 1);
}

// Each case writes header into the fixture's header, passes option to JetFile (0 for none), and
// expects the code page used and the text of byte 0xC0 in row192. The rows show 1252 and 0 in the
// header both falling back to 1251, and an option overriding the header.
TEST_F(MigrationTest, Jet3CodePageComesFromTheHeaderUnless1252AndTheOptionOverridesIt) {
    struct Case {
        int header;
        int option;
        int used;
        QString byteC0;
    };
    const Case cases[] = {
        {1251, 0, 1251, QStringLiteral("А")},    {1252, 0, 1251, QStringLiteral("А")},
        {0, 0, 1251, QStringLiteral("А")},       {1250, 0, 1250, QStringLiteral("Ŕ")},
        {1251, 1252, 1252, QStringLiteral("À")},
    };
    for (const Case& c : cases) {
        QByteArray bytes = readAll(fixture("codepage-1251-jet3.mdb"));
        // editHeader unmasks the header, the code page is put at 0x3c as a little-endian 16-bit
        // value, and the header is masked again, so the reader finds it as if the file had been
        // written that way.
        editHeader(bytes, [&](unsigned char* h) { put16(h + 0x3c, c.header); });
        // The same copy path serves every case; writeAll truncates it each time.
        const QString copy = path("cp.mdb");
        writeAll(copy, bytes);
        const migration::JetFile file(copy, c.option);
        EXPECT_EQ(file.codePage(), c.used) << c.header << " " << c.option;
        auto table = file.table(QStringLiteral("Table14"));
        bool seen = false;
        while (table->next())
            if (table->text(0) == u"row192") {
                EXPECT_EQ(table->text(1), QStringLiteral("a") + c.byteC0 + QStringLiteral("a"))
                    << c.header << " " << c.option;
                seen = true;
            }
        EXPECT_TRUE(seen);
    }
    // A code page that is not supported is refused when the file is opened, before any table is
    // read.
    EXPECT_THROW(migration::JetFile(fixture("codepage-1251-jet3.mdb"), 12345), migration::MigrationError);
}

// The Jet 3 fixture has no AB_DATA table, so the conversion must fail and write nothing beside the
// source.
TEST_F(MigrationTest, AJet3FileWithoutTheDirectoryIsRefused) {
    const QString source = copyFixture("codepage-1251-jet3.mdb");
    const migration::Result result = migration::convert(source, path("nomerix.mdb"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("нет таблицы AB_DATA"))) << result.error.toStdString();
    EXPECT_EQ(filesIn(m_dir.path()), QStringList{QStringLiteral("codepage-1251-jet3.mdb")});
}

// --- Bad input ------------------------------------------------------------------------------------

struct BadInput {
    // Used as the test's name through the name generator of INSTANTIATE_TEST_SUITE_P, so it must
    // be a valid and unique identifier.
    const char* name;
    const char* fixture;
    // Applied to the fixture's bytes in memory before they are written as source.mdb.
    std::function<void(QByteArray&)> damage;
    const char* message; // a part of the error
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputTest : public MigrationTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, IsRefusedWithAClearMessageAndNothingWritten) {
    const BadInput& c = GetParam();
    QByteArray bytes = readAll(fixture(c.fixture));
    c.damage(bytes);
    const QString source = path("source.mdb");
    writeAll(source, bytes);
    const QByteArray before = digest(source);

    const migration::Result result = migration::convert(source, path("nomerix.mdb"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.message))) << result.error.toStdString();
    // An empty table list shows that the failure came before any table was reported.
    EXPECT_TRUE(result.tables.isEmpty());
    EXPECT_EQ(filesIn(m_dir.path()), QStringList{QStringLiteral("source.mdb")}) << "nothing written";
    EXPECT_EQ(digest(source), before) << "the source is only read";
}

void truncateToHalf(QByteArray& b) {
    // Cuts the file to half its size rounded down to a whole 4096-byte page: 1,000,000 bytes gives
    // 500,000 / 4096 = 122 pages, i.e. 499,712 bytes.
    b.truncate((b.size() / 2 / 4096) * 4096);
}

// Random bytes over every data page of AB_DATA but their page header.
void scrambleDataPages(QByteArray& b) {
    // The definition page that holds the index name TELFIO is AB_DATA's; its page number, offset /
    // 4096, is the owner that AB_DATA's data pages hold at bytes 4 to 7.
    const qsizetype tdef = definitionPage(b, "TELFIO");
    const std::uint32_t owner = std::uint32_t(tdef / 4096);
    std::uint32_t seed = 12345;
    int pages = 0;
    for (qsizetype at = 4096; at + 4096 <= b.size(); at += 4096) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
        // Only pages of type 0x01 whose little-endian 32-bit owner at bytes 4 to 7 equals
        // AB_DATA's definition page are changed.
        if (p[0] != 0x01 || (p[4] | (p[5] << 8) | (p[6] << 16) | (std::uint32_t(p[7]) << 24)) != owner)
            continue;
        ++pages;
        // Bytes 0 to 11 are kept, so the page still reads as a data page of AB_DATA while its
        // contents are noise.
        for (qsizetype i = 12; i < 4096; ++i) {
            // A linear congruential generator with a fixed seed, so every run damages the pages
            // with the same bytes.
            seed = seed * 1103515245u + 12345u;
            b[at + i] = char(seed >> 16);
        }
    }
    // More than 10 pages changed shows that the search found AB_DATA's real data pages.
    EXPECT_GT(pages, 10);
}

// One data page of AB_DATA names another table as its owner: libmdb passes over such a page, so
// its rows would be lost without a word; the count of the table's definition tells.
void dataPageOfAnotherTable(QByteArray& b) {
    const std::uint32_t owner = std::uint32_t(definitionPage(b, "TELFIO") / 4096);
    for (qsizetype at = 4096; at + 4096 <= b.size(); at += 4096) {
        auto* p = reinterpret_cast<unsigned char*>(b.data() + at);
        if (p[0] == 0x01 && (p[4] | (p[5] << 8) | (p[6] << 16) | (std::uint32_t(p[7]) << 24)) == owner) {
            // Only the first data page of AB_DATA is changed; the owner becomes a page number 1000
            // higher.
            put32(p + 4, owner + 1000);
            return;
        }
    }
    ADD_FAILURE() << "no data page of AB_DATA";
}

void withoutAbData(QByteArray& b) {
    // Both names are seven characters, and replaceName overwrites in place, so the file keeps its
    // size and every offset.
    EXPECT_GT(replaceName(b, "AB_DATA", "AB_DATX"), 0);
}

void renameColumn(QByteArray& b, const char* from, const char* to) {
    const qsizetype page = definitionPage(b, "TELFIO");
    ASSERT_GT(page, 0);
    const ColumnEntry entry = column(b, page, from);
    ASSERT_GT(entry.name, 0);
    // Only the name's bytes are overwritten, not the 2-byte length before them, so to must have as
    // many characters as from, as KV and KX do.
    b.replace(entry.name, entry.nameBytes, utf16(to));
}

// A hand-made file: the columns TEL and FIO exchange their names, so "TEL" holds names of up to
// 50 characters.
void swapTelAndFio(QByteArray& b) {
    const qsizetype page = definitionPage(b, "TELFIO");
    const ColumnEntry tel = column(b, page, "TEL");
    const ColumnEntry fio = column(b, page, "FIO");
    ASSERT_GT(tel.name, 0);
    ASSERT_GT(fio.name, 0);
    // TEL and FIO both take 6 bytes in UTF-16. The column entries stay where they were, so the
    // column now called TEL is the one that held names, and the first row's 50-character value
    // exceeds the width the error gives for TEL.
    b.replace(tel.name, 6, utf16("FIO"));
    b.replace(fio.name, 6, utf16("TEL"));
}

void fioAsMemo(QByteArray& b) {
    const ColumnEntry fio = column(b, definitionPage(b, "TELFIO"), "FIO");
    ASSERT_GT(fio.descriptor, 0);
    // The type code is the first byte of the 25-byte entry; 0x0a must be there before it is
    // changed to 0x0c, which is the code 12 the expected message names.
    ASSERT_EQ(b[fio.descriptor], 0x0a);
    b[fio.descriptor] = 0x0c;
}

void dateAsDouble(QByteArray& b) {
    // The column name DATA_IZM itself is the marker, so the page found is AB_TIZM's definition.
    const ColumnEntry date = column(b, definitionPage(b, "DATA_IZM"), "DATA_IZM");
    ASSERT_GT(date.descriptor, 0);
    // The type byte 0x08 must be there before it is changed to 0x07.
    ASSERT_EQ(b[date.descriptor], 0x08);
    b[date.descriptor] = 0x07;
}

// Office encryption of an ACE file: the header names an encoding key and the encryption's
// description (agile, version 4.4), and every page after the first is enciphered with a key
// that is not in the file.
void officeEncrypted(QByteArray& b) {
    // The key is written inside the masked part of the header, so editHeader masks it like the
    // rest.
    editHeader(b, [](unsigned char* h) { put32(h + 0x3e, 0x5a17c0deu); });
    auto* p = reinterpret_cast<unsigned char*>(b.data());
    // These offsets lie beyond the masked range, which ends at 0x18 + 128 = 0x98, so they are
    // written in the clear.
    put16(p + 0x299, 4);
    put16(p + 0x29b, 4);
    put16(p + 0x29d, 4);
    static const unsigned char secret[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    // The 16-byte key is written nowhere in the file, so the pages after the first cannot be read
    // back.
    rc4(secret, 16, p + 4096, b.size() - 4096);
}

// The lambda at the end names each instance after BadInput::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"TruncatedMidPage", "directory-jet4.mdb", [](QByteArray& b) { b.chop(1000); },
                 "файл обрезан"},
        BadInput{"TruncatedAtAPage", "directory-jet4.mdb", truncateToHalf, "повреждён"},
        BadInput{"RandomBytesInPages", "directory-jet4.mdb", scrambleDataPages, "повреждён"},
        BadInput{"ADataPageLost", "directory-jet4.mdb", dataPageOfAnotherTable,
                 "повреждён: в таблице AB_DATA прочитано"},
        // One byte of the catalog's definition points its page map at a row of no length:
        // libmdb's own catalog reader then reads through a null pointer (mdb-tables crashes).
        BadInput{"CatalogPageMapDamaged", "directory-jet4.mdb",
                 [](QByteArray& b) { b[2 * 4096 + 55] = char(0xea); }, "не читается список таблиц"},
        BadInput{"NoAbData", "directory-jet4.mdb", withoutAbData, "нет таблицы AB_DATA"},
        BadInput{"ColumnMissing", "directory-jet4.mdb", [](QByteArray& b) { renameColumn(b, "KV", "KX"); },
                 "В таблице AB_DATA файла"},
        BadInput{"ColumnOfWrongType", "directory-jet4.mdb", fioAsMemo,
                 "имеет тип «поле MEMO» (код 12), а должен быть «текст»"},
        BadInput{"DateOfWrongType", "directory-jet4.mdb", dateAsDouble, "Столбец DATA_IZM таблицы AB_TIZM"},
        BadInput{"ValueLongerThanTheColumn", "directory-jet4.mdb", swapTelAndFio,
                 "таблица AB_DATA, запись 1, столбец TEL: значение «Общество с ограниченной ответственностью "
                 "«Вельград» "
                 "длиной 50 знаков не помещается в столбец шириной 8"},
        BadInput{"OfficeEncryption", "directory-ace12-v2007.accdb", officeEncrypted, "зашифрован паролем"},
        BadInput{"NeitherJetNorSqlite", "directory-jet4.mdb",
                 [](QByteArray& b) { b = "TEL\tFIO\n223\tИванов\n"; }, "не является базой данных Access"}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

// The parameterized case checks only the table part of the message; this test checks that the
// missing column's own name, KV, is given too.
TEST_F(MigrationTest, AColumnMissingIsNamed) {
    QByteArray bytes = readAll(fixture("directory-jet4.mdb"));
    renameColumn(bytes, "KV", "KX");
    writeAll(path("source.mdb"), bytes);
    const migration::Result result = migration::convert(path("source.mdb"), path("nomerix.mdb"));
    EXPECT_TRUE(result.error.contains(QStringLiteral("нет столбца KV"))) << result.error.toStdString();
}

// A file this program wrote is itself refused as a source, and the second target is never created.
TEST_F(MigrationTest, ASqliteDirectoryIsNotConvertedAgain) {
    ASSERT_TRUE(migration::convert(fixture("directory-jet4.mdb"), path("first.mdb")).ok);
    const migration::Result again = migration::convert(path("first.mdb"), path("second.mdb"));
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.error.contains(QStringLiteral("уже в формате этой программы")))
        << again.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("second.mdb")));
}

// The page encoding of Jet files and a database password do not keep libmdb out.
TEST_F(MigrationTest, AnEncodedJetFileAndOneWithAPasswordConvert) {
    // The encoded copy gets a page key in its header and has every page after the first
    // RC4-encoded with key ^ page, as encodePages does.
    QByteArray encoded = readAll(fixture("directory-jet4.mdb"));
    editHeader(encoded, [](unsigned char* h) { put32(h + 0x3e, 0x2bad5eedu); });
    encodePages(encoded, 0x2bad5eedu);
    writeAll(path("encoded.mdb"), encoded);

    QByteArray password = readAll(fixture("directory-jet4.mdb"));
    editHeader(password, [](unsigned char* h) {
        // The password's characters, masked with the creation date's whole days.
        double created = 0;
        // The creation date is a double at 0x72 of the unmasked header; converting it to int64
        // drops the fraction, and its low 32 bits are the mask.
        std::memcpy(&created, h + 0x72, 8);
        const std::uint32_t mask = std::uint32_t(std::int64_t(created));
        const QString secret = QStringLiteral("пароль");
        for (int i = 0; i < secret.size(); ++i) {
            const char16_t unit = secret[i].unicode();
            // Each UTF-16 byte is XORed with the mask byte at its index mod 4: character 0 uses
            // mask bytes 0 and 1, character 1 bytes 2 and 3, character 2 bytes 0 and 1 again.
            h[0x42 + 2 * i] =
                static_cast<unsigned char>(unit) ^ static_cast<unsigned char>(mask >> (8 * ((2 * i) % 4)));
            h[0x43 + 2 * i] = static_cast<unsigned char>(unit >> 8) ^
                              static_cast<unsigned char>(mask >> (8 * ((2 * i + 1) % 4)));
        }
    });
    writeAll(path("password.mdb"), password);

    // Both copies convert into the same target, so it is removed first; an existing target would
    // otherwise be refused without replace.
    for (const char* source : {"encoded.mdb", "password.mdb"}) {
        const QString target = path("nomerix.mdb");
        QFile::remove(target);
        const migration::Result result = migration::convert(path(source), target);
        ASSERT_TRUE(result.ok) << source << ": " << result.error.toStdString();
        expectSameRows(readCsv(fixture("directory-jet4.mdb.AB_DATA.csv")),
                       readTable(target, QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA")),
                       source);
    }
}

TEST_F(MigrationTest, TheSourceIsNeverItsOwnTarget) {
    const QString source = copyFixture("directory-jet4.mdb");
    const QByteArray before = digest(source);
    // A hard link gives the source a second name for the same file.
    ASSERT_EQ(
        ::link(QFile::encodeName(source).constData(), QFile::encodeName(path("other-name.mdb")).constData()),
        0);
    // The same file reached by its own path, by the hard link and by a path through "/./" must
    // each be refused, with and without replace.
    for (const QString& target : QStringList{source, path("other-name.mdb"),
                                             m_dir.path() + QStringLiteral("/./directory-jet4.mdb")}) {
        for (bool replace : {false, true}) {
            const migration::Result result = migration::convert(source, target, {0, replace});
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.error.contains(QStringLiteral("один и тот же файл")))
                << result.error.toStdString();
        }
    }
    EXPECT_EQ(digest(source), before);
    // The folder still holds only the source and its link, so no refused run wrote a target.
    EXPECT_EQ(filesIn(m_dir.path()),
              QStringList({QStringLiteral("directory-jet4.mdb"), QStringLiteral("other-name.mdb")}));
}

TEST_F(MigrationTest, AnExistingTargetIsReplacedOnlyWhenAskedAndOnlyByAFinishedFile) {
    const QString target = path("nomerix.mdb");
    writeAll(target, "an earlier directory");
    const migration::Result refused = migration::convert(fixture("directory-jet4.mdb"), target);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("уже существует"))) << refused.error.toStdString();
    EXPECT_EQ(readAll(target), QByteArray("an earlier directory"));

    // A failed conversion leaves the target as it was.
    const migration::Result failed = migration::convert(fixture("codepage-1251-jet3.mdb"), target, {0, true});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(readAll(target), QByteArray("an earlier directory"));

    // A journal beside the target means another program has it open or was interrupted.
    writeAll(target + QStringLiteral("-wal"), "log");
    const migration::Result busy = migration::convert(fixture("directory-jet4.mdb"), target, {0, true});
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.error.contains(QStringLiteral("лежит его журнал"))) << busy.error.toStdString();
    QFile::remove(target + QStringLiteral("-wal"));

    const migration::Result replaced = migration::convert(fixture("directory-jet4.mdb"), target, {0, true});
    ASSERT_TRUE(replaced.ok) << replaced.error.toStdString();
    // After replacing, the folder holds only the new file: the earlier one and any temporary file
    // are gone.
    EXPECT_EQ(filesIn(m_dir.path()), QStringList{QStringLiteral("nomerix.mdb")});
    EXPECT_EQ(readTable(target, QStringLiteral("SELECT count(*) FROM AB_DATA")),
              std::vector<Row>{{QStringLiteral("V:2000")}});
}

TEST_F(MigrationTest, NoRoomForTheNewDirectoryLeavesNothingBehind) {
    // The converted directory needs about 700 KB; 256 KB is not enough.
    SmallDisk disk(256 * 1024);
    // SmallDisk mounts a small tmpfs; where mounting is not allowed the test is skipped instead of
    // failing.
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const QString source = copyFixture("directory-jet4.mdb");
    const QByteArray before = digest(source);
    const migration::Result result = migration::convert(source, disk.path() + QStringLiteral("/nomerix.mdb"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("Недостаточно места на диске")))
        << result.error.toStdString();
    // Nothing may remain on the small disk, not even a partly written file.
    EXPECT_EQ(filesIn(disk.path()), QStringList());
    EXPECT_EQ(digest(source), before);
}

// --- A kill during the conversion ---------------------------------------------------------------

// Kills the process when the conversion reaches a step: rows copied, or the new file being checked.
class KillAt final : public store::ProgressPort {
public:
    // rows 0 turns off the row trigger and an empty status turns off the status trigger.
    KillAt(std::int64_t rows, const QString& status)
        : m_rows(rows)
        , m_status(status) {}
    void begin(qint64) override {}
    // SIGKILL cannot be caught, so the converter runs none of its cleanup: with rows 1000 the
    // process dies at the first advance that reports 1000 or more.
    void advance(qint64 done) override {
        if (m_rows > 0 && done >= m_rows)
            std::raise(SIGKILL);
    }
    void end() override {}
    // Only an exact match of the status text kills the process.
    void setStatus(const QString& text) override {
        if (!m_status.isEmpty() && text == m_status)
            std::raise(SIGKILL);
    }

private:
    std::int64_t m_rows;
    QString m_status;
};

TEST_F(MigrationTest, AKillLeavesTheTargetAsItWasOrAbsent) {
    // The child is forked without a new program, so it converts into the same folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString source = copyFixture("directory-jet4.mdb");
    struct Case {
        std::int64_t rows;
        QString status;
    };
    // Three kill points: after 1000 rows are copied, when the new file's indexes are being built,
    // and when it is being checked.
    const Case kills[] = {{1000, QString()},
                          {0, QStringLiteral("Строю индексы нового справочника...")},
                          {0, QStringLiteral("Проверяю новый справочник...")}};
    for (const Case& kill : kills) {
        for (bool replace : {false, true}) {
            const QString target = path("nomerix.mdb");
            QFile::remove(target);
            if (replace)
                writeAll(target, "an earlier directory");
            // std::exit(0) is reached only if no kill happened, which fails the KilledBySignal
            // check.
            EXPECT_EXIT(
                {
                    KillAt port(kill.rows, kill.status);
                    migration::convert(source, target, {0, replace}, &port);
                    std::exit(0);
                },
                ::testing::KilledBySignal(SIGKILL), "");
            // Killed with replace on, the earlier file is untouched; killed without it, no target
            // exists.
            if (replace)
                EXPECT_EQ(readAll(target), QByteArray("an earlier directory"));
            else
                EXPECT_FALSE(QFileInfo::exists(target));
            // What a kill leaves is a hidden temporary file, which blocks nothing.
            for (const QString& name : filesIn(m_dir.path()))
                EXPECT_TRUE(name == u"directory-jet4.mdb" || name == u"nomerix.mdb" ||
                            name.startsWith(QStringLiteral(".nomerix.mdb.")))
                    << name.toStdString();
        }
    }
    // After all the kills, a normal conversion with replace still succeeds, with the hidden
    // leftovers in the folder.
    const migration::Result after = migration::convert(source, path("nomerix.mdb"), {0, true});
    EXPECT_TRUE(after.ok) << after.error.toStdString();
}

TEST_F(MigrationTest, AKillDuringAConversionInPlaceLeavesTheOriginalInPlace) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString file = copyFixture("directory-jet4.mdb", QStringLiteral("nomerix.mdb"));
    const QByteArray original = digest(file);
    EXPECT_EXIT(
        {
            KillAt port(0, QStringLiteral("Проверяю новый справочник..."));
            migration::convertInPlace(file, {}, &port);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(digest(file), original);
    // The kill comes before the original is given its second name, so no nomerix.jet.mdb exists.
    EXPECT_FALSE(QFileInfo::exists(path("nomerix.jet.mdb")));

    // Interrupted after the original got its second name: the next conversion keeps that name
    // instead of making another.
    ASSERT_EQ(
        ::link(QFile::encodeName(file).constData(), QFile::encodeName(path("nomerix.jet.mdb")).constData()),
        0);
    // With nomerix.jet.mdb already a link to the original, the conversion reports that name as
    // kept rather than a numbered new one.
    const migration::Result again = migration::convertInPlace(file);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.keptOriginal, path("nomerix.jet.mdb"));
    EXPECT_EQ(digest(path("nomerix.jet.mdb")), original);
    for (const QString& name : filesIn(m_dir.path()))
        EXPECT_TRUE(name == u"nomerix.mdb" || name == u"nomerix.jet.mdb" ||
                    name.startsWith(QStringLiteral(".nomerix.mdb.")))
            << name.toStdString();
}

// --- In place, as the window converts -------------------------------------------------------------

TEST_F(MigrationTest, InPlaceTheOriginalIsKeptUnderANameOfItsOwn) {
    // The kept name is formed from the file's name and its format: nomerix.mdb from Jet 4 gives
    // nomerix.jet.mdb.
    const QString file = copyFixture("directory-jet4.mdb", QStringLiteral("nomerix.mdb"));
    const QByteArray original = digest(file);
    EXPECT_EQ(migration::keptOriginalName(file), path("nomerix.jet.mdb"));
    const migration::Result first = migration::convertInPlace(file);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.keptOriginal, path("nomerix.jet.mdb"));
    EXPECT_EQ(digest(path("nomerix.jet.mdb")), original);
    EXPECT_FALSE(migration::isOldFormat(file));
    EXPECT_EQ(readTable(file, QStringLiteral("SELECT count(*) FROM AB_DATA")),
              std::vector<Row>{{QStringLiteral("V:2000")}});

    // A second old file never overwrites the first one kept.
    writeAll(file, readAll(fixture("directory-ace12-v2007.accdb")));
    // With nomerix.ace.mdb already taken, the ACE file's kept name becomes nomerix.ace.2.mdb, and
    // the earlier file keeps its bytes.
    writeAll(path("nomerix.ace.mdb"), "kept before");
    const migration::Result second = migration::convertInPlace(file);
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.keptOriginal, path("nomerix.ace.2.mdb"));
    EXPECT_EQ(readAll(path("nomerix.ace.mdb")), QByteArray("kept before"));
    EXPECT_EQ(digest(path("nomerix.ace.2.mdb")), digest(fixture("directory-ace12-v2007.accdb")));
    // The Jet 4 original kept by the first conversion is still unchanged after the second.
    EXPECT_EQ(digest(path("nomerix.jet.mdb")), original);
}

TEST_F(MigrationTest, InPlaceAFailureLeavesTheFileAsItWas) {
    // The Jet 3 fixture has no AB_DATA, so converting it in place must fail, leave the file's
    // bytes as they were, and create no kept copy.
    const QString file = copyFixture("codepage-1251-jet3.mdb", QStringLiteral("nomerix.mdb"));
    const QByteArray before = digest(file);
    const migration::Result result = migration::convertInPlace(file);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QStringLiteral("нет таблицы AB_DATA")));
    EXPECT_EQ(digest(file), before);
    EXPECT_EQ(filesIn(m_dir.path()), QStringList{QStringLiteral("nomerix.mdb")});
}

} // namespace
