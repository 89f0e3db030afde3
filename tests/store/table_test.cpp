// Tables opened directly: TEL order, locate, and writing rows cut to the column widths.

#include "store_helpers.h"

#include "store/engine_error.h"
#include "store/statement.h"
#include "store/table.h"

#include <QDateTime>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace store;
using namespace Qt::Literals::StringLiterals;

namespace {

class TableTest : public ::testing::Test {
protected:
    // Each test gets the fixture's file in the settings before anything opens; the first test
    // shows that opening a table is what connects the database.
    void SetUp() override { db.setSettings(storetest::settingsFor(file)); }

    // One value read back through a connection of its own.
    QVariant stored(const QString& sql) {
        // Reads through a handle of its own rather than through db, so a check sees what reached
        // the file and not what the Table keeps for its current row.
        sqlite3* raw = openDirectoryFile(file.file(), true, false);
        QVariant v;
        {
            Statement s(raw, sql);
            // With no row, v stays an invalid QVariant.
            if (s.step())
                v = s.value(0);
        }
        sqlite3_close_v2(raw);
        return v;
    }

    // The rows mix numeric, letter-led, starred and missing TEL values, and are given out of TEL
    // order; only TEL "123" has its other four fields filled, and the edit tests change that row.
    TestDb file{{{u"2230"_s, u"Б"_s, {}, {}, {}, {}},
                 {u"223"_s, u"А"_s, {}, {}, {}, {}},
                 {u"2231"_s, u"В"_s, {}, {}, {}, {}},
                 {{}, u"Без номера 1"_s, {}, {}, {}, {}},
                 {{}, u"Без номера 2"_s, {}, {}, {}, {}},
                 {u"А12"_s, u"Буквенный"_s, {}, {}, {}, {}},
                 {u"1*3"_s, u"Звёздочка"_s, {}, {}, {}, {}},
                 {u"123"_s, u"Сто двадцать три"_s, u"001"_s, u"Мира"_s, u"1"_s, u"2"_s}}};
    Database db;
};

TEST_F(TableTest, WalksEveryRowInNumberOrder) {
    Table t(db, u"ab_data"_s);
    t.open(); // opens the connection as well
    EXPECT_TRUE(db.isConnected());
    QStringList names;
    // The loop runs from first() until eof(), and next() moves on in TEL order.
    for (t.first(); !t.eof(); t.next())
        names.append(t.text(u"FIO"_s));
    // Rows without TEL come first, and then the TEL texts compare as texts: "1*3" before "123"
    // because '*' sorts below '2', "223" before "2230" as its prefix, and the letter-led "А12"
    // last. The fixture inserts "2230" first, so this order is not the insertion order.
    EXPECT_EQ(names, (QStringList{u"Без номера 1"_s, u"Без номера 2"_s, u"Звёздочка"_s, u"Сто двадцать три"_s,
                                  u"А"_s, u"Б"_s, u"В"_s, u"Буквенный"_s}));
}

TEST_F(TableTest, LocateFindsTheFirstNumberWithThePrefix) {
    // The table name is written in a different case than in the first test.
    Table t(db, u"AB_DATA"_s);
    t.open();
    // locate stops on the first row in TEL order whose TEL begins with the text, case aside: "223"
    // lands on "223" before "2230", "а1" on "А12", "12" on "123", and "1*" on "1*3" with the star
    // taken as itself.
    const std::vector<std::pair<QString, QString>> found{{u"223"_s, u"А"_s},
                                                         {u"2231"_s, u"В"_s},
                                                         {u"а1"_s, u"Буквенный"_s},
                                                         {u"1*"_s, u"Звёздочка"_s},
                                                         {u"12"_s, u"Сто двадцать три"_s}};
    for (const auto& [tel, fio] : found) {
        SCOPED_TRACE(tel.toStdString());
        ASSERT_TRUE(t.locate(tel));
        EXPECT_EQ(t.text(u"FIO"_s), fio);
    }
    // The LIKE wildcards ?, # and [..] are plain characters to locate, so none of these matches. A
    // failed locate leaves the cursor on the row the last successful one found, which here is
    // "123".
    for (const QString& tel : {u"1?"_s, u"1#3"_s, u"[1]"_s, u"9"_s}) {
        SCOPED_TRACE(tel.toStdString());
        EXPECT_FALSE(t.locate(tel));
        EXPECT_EQ(t.text(u"FIO"_s), u"Сто двадцать три"_s);
    }
    ASSERT_TRUE(t.locate(u"2230"_s));
    // From a located row, next() goes on in TEL order.
    t.next();
    EXPECT_EQ(t.text(u"TEL"_s), u"2231"_s);
}

TEST_F(TableTest, WritesCutTextsAndStoreEmptyTextsAsMissing) {
    Table t(db, u"AB_DATA"_s);
    t.open();
    ASSERT_TRUE(t.locate(u"123"_s));
    // setValue outside edit() or append() throws.
    EXPECT_THROW(t.setValue(u"FIO"_s, u"x"_s), EngineError); // not editing

    // A missing value reads as an empty text.
    ASSERT_TRUE(t.locate(u"223"_s));
    // KV was left empty in the fixture and reads back as an empty QString, not as an invalid
    // QVariant.
    EXPECT_EQ(t.value(u"KV"_s), QVariant(QString()));

    ASSERT_TRUE(t.locate(u"123"_s));
    t.edit();
    // FIO is cut to 50 characters: 60 are typed, and 50 remain both in the table's row and in the
    // file, where length() counts characters.
    t.setValue(u"FIO"_s, u"Ф"_s.repeated(60));
    // The field name is given in lower case. The empty text is stored as NULL, which the IS NULL
    // check reads as 1.
    t.setValue(u"kv"_s, QString());
    t.post();
    EXPECT_EQ(t.text(u"FIO"_s), u"Ф"_s.repeated(50));
    EXPECT_EQ(stored(u"SELECT length(FIO) FROM AB_DATA WHERE TEL = '123'"_s), QVariant(qint64(50)));
    EXPECT_EQ(stored(u"SELECT KV IS NULL FROM AB_DATA WHERE TEL = '123'"_s), QVariant(qint64(1)));

    t.edit();
    t.setValue(u"UL"_s, u"Ленина"_s);
    // cancel() drops the pending change, so both the table and the file keep "Мира".
    t.cancel();
    EXPECT_EQ(t.text(u"UL"_s), u"Мира"_s);
    EXPECT_EQ(stored(u"SELECT UL FROM AB_DATA WHERE TEL = '123'"_s), QVariant(u"Мира"_s));

    t.append();
    const QStringList fields{u"TEL"_s, u"FIO"_s, u"ID_UL"_s, u"UL"_s, u"DOM"_s, u"KV"_s};
    // Each typed value is one character past its column: TEL 8, FIO 50, ID_UL 5, UL 30, DOM 5, KV
    // 4. The file is then queried by the cut TEL "12345678".
    const QStringList typed{u"123456789"_s,      u"И"_s.repeated(51), u"123456"_s,
                            u"У"_s.repeated(31), u"123456"_s,         u"12345"_s};
    const QStringList kept{u"12345678"_s,       u"И"_s.repeated(50), u"12345"_s,
                           u"У"_s.repeated(30), u"12345"_s,          u"1234"_s};
    for (int i = 0; i < fields.size(); ++i)
        t.setValue(fields[i], typed[i]);
    t.post();
    for (int i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(t.text(fields[i]), kept[i]) << fields[i].toStdString();
        EXPECT_EQ(stored(u"SELECT "_s + fields[i] + u" FROM AB_DATA WHERE TEL = '12345678'"_s),
                  QVariant(kept[i]));
    }
}

TEST_F(TableTest, DeletingMovesToTheNextNumber) {
    Table t(db, u"AB_DATA"_s);
    t.open();
    // After a delete, the cursor moves to the next TEL ("2230" to "2231"). Deleting "А12", the
    // last row in TEL order, leaves eof().
    ASSERT_TRUE(t.locate(u"2230"_s));
    t.deleteRecord();
    EXPECT_EQ(t.text(u"TEL"_s), u"2231"_s);
    EXPECT_EQ(stored(u"SELECT count(*) FROM AB_DATA WHERE TEL = '2230'"_s), QVariant(qint64(0)));
    ASSERT_TRUE(t.locate(u"А12"_s));
    t.deleteRecord();
    EXPECT_TRUE(t.eof());

    // Closing the database also closes the tables opened on it.
    db.close();
    EXPECT_FALSE(t.isOpen());
}

TEST_F(TableTest, ChangeLogRowsAreNumberedByTheDatabase) {
    Table t(db, u"AB_TIZM"_s);
    t.open();
    EXPECT_TRUE(t.isEmpty());
    QList<qint64> kods;
    for (const QString& tel : {u"111"_s, u"222"_s}) {
        t.append();
        // The 999 written into KOD is not what gets stored. The database numbers each row, and the
        // checks below expect two different numbers, with the first post having the smaller one.
        t.setValue(u"KOD"_s, 999);
        t.setValue(u"DATA_IZM"_s, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        t.setValue(u"VID_IZM"_s, u"Изменение номера"_s);
        t.setValue(u"TEL"_s, tel);
        t.setValue(u"ID_UL"_s, u"12345"_s);
        t.setValue(u"FIO"_s, QString());
        t.post();
        kods.append(t.value(u"KOD"_s).toLongLong());
        // In AB_TIZM the columns are narrower: VID_IZM keeps 10 characters, so "Изменение номера"
        // becomes "Изменение " with its space, and ID_UL keeps 3. The date reads back as
        // "yyyy-MM-dd HH:mm:ss" text.
        EXPECT_EQ(t.text(u"VID_IZM"_s), u"Изменение"_s + u' ');
        EXPECT_EQ(t.text(u"ID_UL"_s), u"123"_s);
        EXPECT_EQ(t.text(u"DATA_IZM"_s), u"2026-03-04 05:06:07"_s);
        EXPECT_EQ(t.value(u"FIO"_s), QVariant(QString()));
    }
    EXPECT_NE(kods[0], 999);
    EXPECT_NE(kods[0], kods[1]);
    EXPECT_EQ(stored(u"SELECT group_concat(KOD) FROM (SELECT KOD FROM AB_TIZM ORDER BY KOD)"_s),
              QVariant(QString::number(kods[0]) + u',' + QString::number(kods[1])));
}

} // namespace
