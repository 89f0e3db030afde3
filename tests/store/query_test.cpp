// The dynaset: rows reached on demand, moves, fields, bookmarks, locate and the filter.

#include "store_helpers.h"

#include "store/engine_error.h"

#include <gtest/gtest.h>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::allValues;
using storetest::likeCondition;
using storetest::searchLines;
using storetest::sorted;

namespace {

// 250 subscribers: TEL 1000..1249 stored in reverse order, names that sort differently.
std::vector<TestRecord> numberedRows() {
    std::vector<TestRecord> rows;
    for (int n = 249; n >= 0; --n)
        rows.push_back({QString::number(1000 + n), u"Абонент %1"_s.arg(999 - n), {}, {}, {}, {}});
    return rows;
}

QList<SqlText> ordered(const QString& order) {
    return {SqlText(baseStatement()), SqlText(order)};
}

class DynasetTest : public ::testing::Test {
protected:
    void SetUp() override { db.setSettings(storetest::settingsFor(file)); }
    TestDb file{numberedRows()};
    Database db;
};

TEST_F(DynasetTest, ReachesRowsOnDemandAndMovesLikeADynaset) {
    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.TEL"_s));
    ASSERT_FALSE(db.isConnected());
    q.open();
    EXPECT_TRUE(db.isConnected()); // opening the query opened the connection
    EXPECT_EQ(q.recordCount(), 100);
    EXPECT_FALSE(q.allFetched());
    EXPECT_FALSE(q.bof());
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.text(u"TEL"_s), u"1000"_s);

    EXPECT_EQ(q.fetchMore(30), 30);
    EXPECT_EQ(q.recordCount(), 130);

    q.last();
    EXPECT_EQ(q.recordCount(), 250);
    EXPECT_TRUE(q.allFetched());
    EXPECT_FALSE(q.eof()); // on the last row, not past it
    EXPECT_FALSE(q.bof());
    EXPECT_EQ(q.text(u"tel"_s), u"1249"_s);
    q.next();
    EXPECT_TRUE(q.eof());
    q.prior();
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.text(u"Tel"_s), u"1248"_s);

    q.first();
    EXPECT_FALSE(q.bof());
    EXPECT_EQ(q.text(u"TEL"_s), u"1000"_s);
    q.prior();
    EXPECT_TRUE(q.bof());
    EXPECT_EQ(q.text(u"TEL"_s), u"1000"_s);

    // Reading every row with next() reaches past the first screen.
    q.close();
    q.open();
    QStringList tels;
    for (q.first(); !q.eof(); q.next())
        tels.append(q.text(u"TEL"_s));
    ASSERT_EQ(tels.size(), 250);
    EXPECT_EQ(tels.back(), u"1249"_s);

    EXPECT_EQ(q.fieldIndex(u"fIo"_s), 1);
    EXPECT_EQ(q.fieldIndex(u"NAME"_s), -1);
    EXPECT_THROW(q.value(u"NAME"_s), EngineError);

    Query none(db);
    none.setSql(searchLines(likeCondition(u"TEL"_s, u"9*"_s)));
    none.open();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.bof());
    EXPECT_TRUE(none.eof());
    none.last();
    EXPECT_TRUE(none.bof());
    EXPECT_TRUE(none.eof());
}

TEST_F(DynasetTest, ClosingTheConnectionClosesItsQueriesAndAFailedOpenLeavesTheQueryClosed) {
    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.FIO"_s));
    q.open();
    db.close();
    EXPECT_FALSE(q.isOpen());
    EXPECT_TRUE(q.isEmpty());
    q.open();
    EXPECT_TRUE(q.isOpen());
    EXPECT_EQ(q.text(u"FIO"_s), u"Абонент 750"_s);

    const std::vector<QList<SqlText>> failing{
        {SqlText(u"SELECT AB_DATA.NOPE FROM AB_DATA")},
        {SqlText(u"DELETE * FROM AB_DATA")}, // not a query: must not run at all
        {SqlText(baseStatement()), SqlText(u"WHERE "), SqlText(u"(AB_DATA.FIO LIKE \"[а*\")")},
    };
    for (const QList<SqlText>& lines : failing) {
        Query bad(db);
        bad.setSql(lines);
        EXPECT_THROW(bad.open(), EngineError) << bad.sqlText().toStdString();
        EXPECT_FALSE(bad.isOpen());
    }
    db.close();
    EXPECT_EQ(file.count(u"AB_DATA"_s), 250);
}

TEST(LargeDirectory, FirstScreenByNameDescendingIsInRussianOrder) {
    TestDb file;
    // Names start with every Cyrillic letter in both cases, Ё and ё among them.
    file.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
              "INSERT INTO AB_DATA (TEL, FIO) SELECT printf('%07d', i), "
              "CASE WHEN i % 97 = 0 THEN char(CASE WHEN i % 2 = 0 THEN 1025 ELSE 1105 END) "
              "ELSE char((CASE WHEN (i / 33) % 2 = 0 THEN 1040 ELSE 1072 END) + i % 32) END "
              "|| 'ванов ' || printf('%06d', (i * 7919) % 50000) FROM n"_s);
    Database db;
    db.setSettings(storetest::settingsFor(file));

    Query all(db);
    all.setSql({SqlText(baseStatement())});
    all.open();
    QStringList expected = allValues(all, u"FIO"_s);
    ASSERT_EQ(expected.size(), 50000);
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return text::compareRussian(a, b) > 0; });
    expected = expected.mid(0, 100);

    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.FIO DESC"_s));
    q.open();
    ASSERT_EQ(q.recordCount(), 100);
    QStringList screen;
    for (qsizetype row = 0; row < 100; ++row)
        screen.append(q.textAt(row, 1));
    EXPECT_EQ(screen, expected);
}

TEST_F(DynasetTest, BookmarksReturnToTheSameRow) {
    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.TEL"_s));
    q.open();
    ASSERT_TRUE(q.moveTo(180));
    const Query::Bookmark mark = q.bookmark();
    q.first();
    ASSERT_TRUE(q.gotoBookmark(mark));
    EXPECT_EQ(q.text(u"TEL"_s), u"1180"_s);

    // The same row, reached again in another order and past the first screen.
    q.close();
    q.setSql(ordered(u"ORDER BY AB_DATA.FIO DESC"_s));
    q.open();
    ASSERT_TRUE(q.gotoBookmark(mark));
    EXPECT_EQ(q.text(u"TEL"_s), u"1180"_s);

    // A grouped result keeps its values: a bookmark is its row.
    file.exec(u"UPDATE AB_DATA SET UL = 'Улица ' || (CAST(TEL AS INTEGER) % 7)"_s);
    Query streets(db);
    streets.setSql(
        {SqlText(u"SELECT DISTINCTROW First(AB_DATA.UL) AS [UL_Naim List], Count(AB_DATA.UL) AS Repeat"),
         SqlText(u"FROM AB_DATA"), SqlText(u"GROUP BY AB_DATA.UL"),
         SqlText(u"HAVING (((Count(AB_DATA.UL))>=1))")});
    streets.open();
    ASSERT_TRUE(streets.moveTo(4));
    const QString street = streets.text(u"UL_Naim List"_s);
    const Query::Bookmark streetMark = streets.bookmark();
    streets.first();
    ASSERT_TRUE(streets.gotoBookmark(streetMark));
    EXPECT_EQ(streets.text(u"UL_Naim List"_s), street);
}

// In the table's own order a row added last is the last row: going to it counts the rows before it
// instead of reaching them. The rows between stand readable from either end, every row comes once
// and in order when the result is read on, and a search in the result still finds them.
TEST_F(DynasetTest, ARowAddedLastIsReachedWithoutReachingTheRowsBeforeIt) {
    // 250 rows stored as 1249 down to 1000, 3000 more as 5001 up to 8000, then the new one.
    file.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
              " INSERT INTO AB_DATA (TEL) SELECT 5000 + i FROM n"_s);
    file.exec(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('9999', 'Новый')"_s);
    const auto expected = [](int row) {
        return row < 250 ? QString::number(1249 - row) : row < 3250 ? QString::number(4751 + row) : u"9999"_s;
    };
    Query q(db);
    q.setSql({SqlText(baseStatement())});
    q.open();
    const qint64 added = file.count(u"AB_DATA"_s);
    ASSERT_EQ(added, 3251);
    ASSERT_TRUE(q.gotoBookmark(added)); // its row key: the last row stored
    EXPECT_EQ(q.recNo(), 3250);
    EXPECT_EQ(q.recordCount(), 3251);
    EXPECT_FALSE(q.allFetched()); // the rows before it were counted, not all reached
    EXPECT_EQ(q.text(u"TEL"_s), u"9999"_s);
    for (const int row : {3249, 3200, 3000, 1700, 120, 99, 100, 0})
        EXPECT_EQ(q.textAt(row, 0), expected(row)) << row;
    for (int row = 0; row < 3251; ++row)
        ASSERT_EQ(q.textAt(row, 0), expected(row)) << row;
    q.next();
    EXPECT_TRUE(q.eof());
    q.last();
    EXPECT_EQ(q.recordCount(), 3251);
    EXPECT_EQ(q.recNo(), 3250);

    // Placed again, then a search of the result: the rows between are reached on its way.
    q.close();
    q.open();
    ASSERT_TRUE(q.gotoBookmark(added));
    ASSERT_TRUE(q.locate(u"TEL"_s, u"8000"_s));
    EXPECT_EQ(q.recNo(), 3249);
    q.last();
    EXPECT_EQ(q.recordCount(), 3251);
    for (int row = 0; row < 3251; ++row)
        ASSERT_EQ(q.textAt(row, 0), expected(row)) << row;

    // A row near the rows reached is reached, not counted.
    q.close();
    q.open();
    ASSERT_TRUE(q.gotoBookmark(300));
    EXPECT_EQ(q.recNo(), 299);
    EXPECT_EQ(q.recordCount(), 100 + 2048);
}

// The count of the whole result is counted without its order: the same for every order, filter and
// condition as the rows the result gives.
TEST_F(DynasetTest, TheCountOfAResultIsItsRowsInAnyOrder) {
    const struct {
        const char* name;
        QList<SqlText> sql;
        bool filtered;
    } cases[] = {
        {"the table's order", {SqlText(baseStatement())}, false},
        {"by number", ordered(u"ORDER BY AB_DATA.TEL"_s), false},
        {"by name, descending, filtered", ordered(u"ORDER BY AB_DATA.FIO DESC"_s), true},
        {"a condition and an order",
         {SqlText(baseStatement()), SqlText(u"WHERE AB_DATA.TEL < '1100'"_s),
          SqlText(u"ORDER BY AB_DATA.FIO"_s)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Query q(db);
        q.setSql(c.sql);
        q.setFilter(SqlText(u"TEL >= '1050'"_s));
        q.setFiltered(c.filtered);
        q.open();
        const qint64 counted = q.countAll();
        q.last();
        EXPECT_EQ(counted, q.recordCount());
        EXPECT_GT(counted, 0);
    }
}

TEST(Locate, FindsTheFirstMatchInResultOrderOrStaysPut) {
    TestDb file({{u"1"_s, u"Иванов"_s, {}, {}, {}, {}},
                 {u"2"_s, u"Иванченко"_s, {}, {}, {}, {}},
                 {u"3"_s, u"Ивашов"_s, {}, {}, {}, {}},
                 {u"4"_s, u"Петров"_s, {}, {}, {}, {}},
                 {u"5"_s, u"иванова"_s, {}, {}, {}, {}}});
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Query q(db);

    const std::vector<std::tuple<QString, QString, QString>> cases{
        {u"ORDER BY AB_DATA.FIO"_s, u"иван"_s, u"Иванов"_s},
        {u"ORDER BY AB_DATA.FIO DESC"_s, u"иван"_s, u"Иванченко"_s},
        {u"ORDER BY AB_DATA.FIO DESC"_s, u"ИВАНОВ"_s, u"иванова"_s},
        {u"ORDER BY AB_DATA.TEL DESC"_s, u"Иванов"_s, u"иванова"_s},
    };
    for (const auto& [order, prefix, found] : cases) {
        SCOPED_TRACE(QString(order + u" / " + prefix).toStdString());
        q.close();
        q.setSql(ordered(order));
        q.open();
        ASSERT_TRUE(q.locate(u"fio"_s, prefix));
        EXPECT_EQ(q.text(u"FIO"_s), found);
        EXPECT_FALSE(q.locate(u"FIO"_s, u"Сидор"_s));
        EXPECT_EQ(q.text(u"FIO"_s), found);
    }
}

TEST(Locate, AnEmptyPrefixSkipsMissingValues) {
    TestDb file({{u"1"_s, {}, {}, {}, {}, {}}, {u"2"_s, u"Петров"_s, {}, {}, {}, {}}});
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Query q(db);
    q.setSql({store::baseStatement(), u"ORDER BY AB_DATA.TEL"_s});
    q.open();
    q.last();
    ASSERT_TRUE(q.locate(u"FIO"_s, QString()));
    EXPECT_EQ(q.text(u"TEL"_s), u"2"_s);
}

TEST_F(DynasetTest, LocateReachesPastTheFirstScreen) {
    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.TEL"_s));
    q.open();
    ASSERT_TRUE(q.locate(u"TEL"_s, u"1231"_s));
    EXPECT_EQ(q.recNo(), 231);
    EXPECT_EQ(q.text(u"FIO"_s), u"Абонент 768"_s);
    // The rows passed on the way are reached once: the result goes on after them, whole.
    q.last();
    EXPECT_EQ(q.recordCount(), 250);
    EXPECT_EQ(q.text(u"TEL"_s), u"1249"_s);
    q.moveTo(230);
    EXPECT_EQ(q.text(u"TEL"_s), u"1230"_s);
}

TEST_F(DynasetTest, FilterSurvivesReopeningAndNarrowsALaterSearch) {
    const SqlText filter = SqlText(u"(Tel = ") + SqlText::value(u"1011"_s, u'\'') + SqlText(u") OR (Tel = ") +
                           SqlText::value(u"1022"_s, u'\'') + SqlText(u") OR (Tel = ") +
                           SqlText::value(u"1200"_s, u'\'') + SqlText(u")");
    EXPECT_EQ(filter.text(), u"(Tel = '1011') OR (Tel = '1022') OR (Tel = '1200')"_s);
    Query q(db);
    q.setSql(ordered(u"ORDER BY AB_DATA.TEL DESC"_s));
    q.open();
    q.setFilter(filter);
    EXPECT_EQ(q.recordCount(), 100); // set but not on
    q.setFiltered(true);
    EXPECT_EQ(allValues(q, u"TEL"_s), (QStringList{u"1200"_s, u"1022"_s, u"1011"_s}));

    q.close();
    q.open();
    EXPECT_EQ(allValues(q, u"TEL"_s), (QStringList{u"1200"_s, u"1022"_s, u"1011"_s}));
    ASSERT_TRUE(q.locate(u"TEL"_s, u"10"_s));
    EXPECT_EQ(q.text(u"TEL"_s), u"1022"_s);

    // A new search while filtering: only its rows that the filter keeps.
    q.close();
    q.setSql(searchLines(likeCondition(u"TEL"_s, u"10*"_s)));
    q.open();
    EXPECT_EQ(sorted(allValues(q, u"TEL"_s)), (QStringList{u"1011"_s, u"1022"_s}));

    q.setFiltered(false);
    EXPECT_TRUE(q.isOpen());
    EXPECT_EQ(allValues(q, u"TEL"_s).size(), 100);
}

} // namespace
