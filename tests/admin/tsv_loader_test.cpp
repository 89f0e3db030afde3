/*
 * Tests admin::loadTsv against a fresh TestDb file. Each test writes text to a temporary file,
 * loads it through a newly opened connection, and compares the AB_DATA rows read back. Each line
 * holds six tab-separated fields in the column order TEL, FIO, ID_UL, UL, DOM, KV. The cases cover
 * line endings, empty fields stored as NULL, values stored literally, which lines stop a load and
 * what stays after one, values at their column width, a missing file, and a large load that must
 * leave the indexes as they were.
 */
#include "admin_test_util.h"

#include "admin/sample_generator.h"
#include "admin/tsv_loader.h"
#include "store/database.h"
#include "support/test_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Wraps a UTF-16 literal as a text QVariant so that expected rows compare equal to stored texts.
QVariant t(const char16_t* s) {
    return QVariant(QString::fromUtf16(s));
}

// A directory file and a text file to load into it.
class TsvLoad : public ::testing::Test {
protected:
    admin::LoadResult load(const QByteArray& contents) {
        const QString tsv = m_texts.filePath(QStringLiteral("rows.tsv"));
        QFile f(tsv);
        // Truncate drops what an earlier call left in rows.tsv, since one test may load several
        // times into the same database.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
        f.close();
        return loadFile(tsv);
    }
    admin::LoadResult loadFile(const QString& tsv) {
        // Each load opens its own connection and closes it before returning, so readRows and
        // queryValue afterwards read the file the loader left.
        sqlite3* db = store::openDirectoryFile(m_db.file(), false, false);
        const admin::LoadResult result = admin::loadTsv(db, tsv);
        sqlite3_close_v2(db);
        return result;
    }
    std::vector<StoredRow> rows() const { return readRows(m_db.file()); }

    QTemporaryDir m_texts;
    TestDb m_db;
};

TEST_F(TsvLoad, LinesEndInLfOrCrLf) {
    const std::vector<StoredRow> expected{
        {t(u"2123456"), t(u"Фёдоров Пётр Ильич"), t(u"ул."), t(u"Садовая"), t(u"12"), t(u"7")},
        {t(u"345678"), t(u"АО \"Вельградэнерго\""), t(u"пр."), t(u"Мира"), t(u"120к1"), t(u"3")},
    };
    const QByteArray a = "2123456\tФёдоров Пётр Ильич\tул.\tСадовая\t12\t7";
    const QByteArray b = "345678\tАО \"Вельградэнерго\"\tпр.\tМира\t120к1\t3";
    // Every variant must give the same two rows. LF, CR LF, a lone CR and mixes of them all end a
    // line. Trailing empty lines are ignored, a missing final newline is accepted, and a UTF-8
    // byte order mark at the start is dropped.
    const std::vector<std::pair<const char*, QByteArray>> files{
        {"LF", a + "\n" + b + "\n"},
        {"CR LF", a + "\r\n" + b + "\r\n"},
        {"mixed", a + "\r\n" + b + "\n"},
        {"no newline at the end", a + "\r\n" + b},
        {"lone CR", a + "\r" + b + "\r"},
        {"lone CR, none at the end", a + "\r" + b},
        {"empty lines at the end", a + "\n" + b + "\n\n\n"},
        {"empty CR LF lines at the end", a + "\r\n" + b + "\r\n\r\n"},
        {"empty lone CR lines at the end", a + "\r" + b + "\r\r"},
        {"byte order mark", "\xEF\xBB\xBF" + a + "\r\n" + b + "\r\n"},
    };
    for (const auto& [name, contents] : files) {
        // The table is emptied before each variant so that every run starts from no rows.
        m_db.exec(QStringLiteral("DELETE FROM AB_DATA"));
        const admin::LoadResult result = load(contents);
        EXPECT_TRUE(result.ok()) << name << ": " << result.error.toStdString();
        EXPECT_EQ(result.rows, 2) << name;
        EXPECT_EQ(rows(), expected) << name;
        // The bytes themselves: reading through QString would hide a byte order mark.
        EXPECT_EQ(
            queryValue(m_db.file(), QStringLiteral("SELECT hex(TEL) FROM AB_DATA ORDER BY rowid")).toString(),
            QString::fromLatin1(QByteArray("2123456").toHex().toUpper()))
            << name;
    }
}

TEST_F(TsvLoad, EmptyFieldsAreStoredAsNull) {
    // The second row has no number either, so an empty TEL is stored as NULL too. The count below
    // checks that no column holds an empty text.
    const admin::LoadResult result = load("200001\t\t\t\t\t\r\n"
                                          "\tИванова А.П.\t\tЛесная\t\t\n"
                                          "200003\tОрлов\tпер.\t\t5а\t\n");
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QVariant null;
    const std::vector<StoredRow> expected{
        {t(u"200001"), null, null, null, null, null},
        {null, t(u"Иванова А.П."), null, t(u"Лесная"), null, null},
        {t(u"200003"), t(u"Орлов"), t(u"пер."), null, t(u"5а"), null},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(queryValue(m_db.file(), QStringLiteral("SELECT count(*) FROM AB_DATA WHERE TEL = '' OR FIO = ''"
                                                     " OR ID_UL = '' OR UL = '' OR DOM = '' OR KV = ''"))
                  .toLongLong(),
              0);
}

TEST_F(TsvLoad, ValuesAreStoredLiterally) {
    // Quotes, SQL and the dialect's wildcards are text like any other.
    const std::vector<QString> values{
        QStringLiteral("ООО \"Ромашка\""),
        QStringLiteral("О'Брайен Д."),
        QStringLiteral("'); DROP TABLE AB_DATA; --"),
        QStringLiteral("\" OR \"\"=\""),
        QStringLiteral("100% [а-я]*?# _"),
        QStringLiteral("a\\nb ?1 :x @y $z"),
        QStringLiteral("  пробелы по краям  "),
    };
    // Each value goes into FIO and, cut to 30 letters, into UL, with numbers counting up from
    // 300000. The spaces at the edges of the last value must be kept.
    QByteArray contents;
    std::vector<StoredRow> expected;
    for (size_t i = 0; i < values.size(); ++i) {
        const QString tel = QString::number(300000 + i);
        contents += (tel + u'\t' + values[i] + QStringLiteral("\tул.\t") + values[i].left(30) +
                     QStringLiteral("\t1\t2\n"))
                        .toUtf8();
        expected.push_back({tel, values[i], t(u"ул."), values[i].left(30), t(u"1"), t(u"2")});
    }
    const admin::LoadResult result = load(contents);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(rows(), expected);
}

struct BadLineCase {
    const char* name;
    QByteArray contents;
    std::int64_t line; // the line that stops the load
};

TEST_F(TsvLoad, ABadLineStopsTheLoadAndTheRowsBeforeItStay) {
    const QByteArray good = "400000\tСёмин\tул.\tЗелёная\t1\t1";
    // The database starts each case with one row, and a bad line n leaves n - 1 loaded rows. An
    // empty line is bad only when a row follows it; trailing empty lines are accepted in the test
    // above.
    const std::vector<BadLineCase> cases{
        {"five fields", good + "\n" + good + "\n400000\tа\tб\tв\tг\n" + good + "\n", 3},
        {"seven fields", good + "\n400000\tа\tб\tв\tг\tд\tе\n", 2},
        {"tab at the end", good + "\r\n" + good + "\t\r\n", 2},
        {"empty line", good + "\n\n" + good + "\n", 2},
        {"empty lines before a row", good + "\r\n\r\n\r\n" + good + "\r\n", 2},
        {"six empty fields", good + "\n\t\t\t\t\t\n" + good + "\n", 2},
        {"NUL", good + "\n400000\tИва" + QByteArray(1, '\0') + "нов\t\t\t\t\n", 2},
        {"CR inside a value", good + "\r\n" + good + "\r\n400000\tИва\rнов\t\t\t\t\r\n", 3},
        {"LF inside a value of a lone-CR file", good + "\r400000\tИва\nнов\t\t\t\t\r", 2},
        {"ESC", good + "\n400000\t\x1b[31mИванов\t\t\t\t\n", 2},
        {"DEL", good + "\n400000\t\t\t\t\x7f\t\n", 2},
        {"C1 control", good + "\n400000\tИва\xC2\x85нов\t\t\t\t\n", 2},
        {"first line", "no tabs at all\n" + good + "\n", 1},
        {"not UTF-8", good + "\r\n" + good + "\r\n" + good + "\r\n400000\t\xC0\xAF\t\t\t\t\r\n", 4},
        {"cut UTF-8 letter", good + "\n400000\t\xD0\t\t\t\t\n", 2},
        {"number longer than its column", good + "\n123456789\t\t\t\t\t\n", 2},
        {"name longer than its column", good + "\n1\t" + QByteArray(51, 'x') + "\t\t\t\t\n", 2},
    };
    for (const BadLineCase& c : cases) {
        // One known row comes first, so the check below can tell it apart from the rows loaded
        // before the bad line.
        m_db.exec(QStringLiteral("DELETE FROM AB_DATA; INSERT INTO AB_DATA (TEL) VALUES ('100000')"));
        const admin::LoadResult result = load(c.contents);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.failedLine, c.line) << c.name;
        EXPECT_EQ(result.rows, c.line - 1) << c.name;
        EXPECT_TRUE(result.error.contains(QString::number(c.line)))
            << c.name << ": " << result.error.toStdString();
        // The row that was there, then exactly the rows above the bad line.
        const std::vector<StoredRow> stored = rows();
        ASSERT_EQ(stored.size(), size_t(c.line)) << c.name;
        EXPECT_EQ(stored[0][0], t(u"100000")) << c.name;
        for (size_t i = 1; i < stored.size(); ++i)
            EXPECT_EQ(stored[i][1], t(u"Сёмин")) << c.name;
    }
}

TEST_F(TsvLoad, ValuesFillingTheirColumnsExactlyAreAccepted) {
    const QByteArray fio = QString(50, u'ё').toUtf8(); // 50 letters, 100 bytes
    // Widths are counted in letters, not bytes: the 50 letters of FIO take 100 bytes of UTF-8 and
    // are still accepted.
    const admin::LoadResult result =
        load("12345678\t" + fio + "\tпер.\t" + QString(30, u'Ж').toUtf8() + "\t120к1\t1234\n");
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0][1], QVariant(QString(50, u'ё')));
}

TEST_F(TsvLoad, AMissingFileLoadsNothing) {
    // A file that can't be read fails before any line, so failedLine is 0 and the table stays
    // empty.
    const admin::LoadResult result = loadFile(m_texts.filePath(QStringLiteral("absent.tsv")));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failedLine, 0);
    EXPECT_EQ(result.rows, 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(TsvLoad, ALargeLoadKeepsTheIndexesWhole) {
    // Enough rows for the loader to build the indexes again, and a bad line at the end.
    admin::SampleGenerator generator(12'000, 5);
    QByteArray contents;
    std::vector<StoredRow> expected;
    while (!generator.atEnd()) {
        const admin::SampleRecord r = generator.next();
        // Fields are in the table's column order. Empty fields become NULL in the expected rows,
        // the way the loader stores them.
        const QStringList fields{r.tel, r.fio, r.idUl, r.ul, r.dom, r.kv};
        contents += fields.join(u'\t').toUtf8() + "\r\n";
        StoredRow row;
        for (int c = 0; c < 6; ++c)
            row[size_t(c)] = fields[c].isEmpty() ? QVariant() : QVariant(fields[c]);
        expected.push_back(row);
    }
    contents += "bad\r\n";
    // Names and full SQL of every index, so the check passes only if the indexes end exactly as
    // they were before the load.
    const QString indexes =
        QStringLiteral("SELECT group_concat(name || ':' || sql, ' ') FROM (SELECT name, sql"
                       " FROM sqlite_master WHERE type = 'index' ORDER BY name)");
    const QVariant indexesBefore = queryValue(m_db.file(), indexes);

    const admin::LoadResult result = load(contents);
    EXPECT_EQ(result.failedLine, 12'001);
    EXPECT_EQ(result.rows, 12'000);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(queryValue(m_db.file(), indexes), indexesBefore);
    EXPECT_EQ(queryValue(m_db.file(), QStringLiteral("PRAGMA integrity_check")).toString(), u"ok");
    // A lookup through the number's index finds the loaded rows.
    const QVariant tel = expected[6000][0];
    EXPECT_EQ(
        queryValue(m_db.file(), QStringLiteral("SELECT count(*) FROM AB_DATA WHERE TEL = ?"),
                   {tel.toString()})
            .toLongLong(),
        std::count_if(expected.begin(), expected.end(), [&](const StoredRow& r) { return r[0] == tel; }));
}

} // namespace

namespace {

TEST_F(TsvLoad, AControlCharacterIsNamedWithItsField) {
    const admin::LoadResult result = load("400000\tСёмин\tул.\tЗелёная\t1\t1\n400001\tСё\x1bмин\t\t\t\t\n");
    // The message gives the line, the control character by its name, and the field by its column
    // name; the good first line is kept.
    EXPECT_EQ(result.error, u"строка 2: управляющий знак ESC в поле FIO");
    EXPECT_EQ(result.rows, 1);
}

} // namespace
