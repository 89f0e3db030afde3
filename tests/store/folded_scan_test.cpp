// Searches for text inside names and streets run over the folded copy of those columns; the
// result must be exactly what the statement's conditions say, also after the table changed.

#include "store_helpers.h"

#include "store/jet_translator.h"
#include "store/statement.h"
#include "store/table.h"

#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::allValues;
using storetest::likeCondition;
using storetest::searchLines;
using storetest::sorted;

namespace {

std::vector<TestRecord> rows() {
    return {
        {u"1"_s, u"ИВАНОВ И.И."_s, u"ул."_s, u"Ленина"_s, u"12"_s, {}},
        {u"2"_s, u"Петров"_s, u"ул."_s, u"Ивановская"_s, u"1"_s, {}},
        {u"3"_s, u"иванова анна"_s, u"пр."_s, u"Мира"_s, u"12"_s, {}},
        {u"4"_s, {}, u"пр."_s, {}, u"5"_s, {}},
        {u"5"_s, u"Сидоров"_s, u"пер."_s, u"Садовый"_s, u"7"_s, {}},
    };
}

// The numbers a search of the window finds, in the table's order or sorted by subscriber.
QStringList tels(Database& db, const SqlText& conditions, bool bySubscriber = false) {
    Query q(db);
    QList<SqlText> lines = searchLines(conditions);
    if (bySubscriber)
        lines.append(SqlText(u"ORDER BY AB_DATA.FIO"_s));
    q.setSql(lines);
    q.open();
    return allValues(q, u"TEL"_s);
}

TEST(FoldedScan, ContainsSearchesUseTheCopyAndStayExact) {
    const SqlText fio = likeCondition(u"FIO"_s, u"*иван*"_s);
    const TranslatedSql t = JetTranslator::translate(SqlText::joinLines(searchLines(fio)));
    ASSERT_FALSE(t.scanSql.isEmpty());
    EXPECT_TRUE(t.scanSql.contains(u"folded_scan"_s));
    // Prefix and equality searches of one field go to the indexes instead.
    for (const SqlText& other : {likeCondition(u"FIO"_s, u"иван*"_s), likeCondition(u"TEL"_s, u"*1*"_s)})
        EXPECT_TRUE(JetTranslator::translate(SqlText::joinLines(searchLines(other))).scanSql.isEmpty())
            << other.text().toStdString();
    // Several fields are found together by the copy, also when an index serves one of them.
    const SqlText withHouse =
        fio + SqlText(u" AND (AB_DATA.DOM LIKE "_s) + SqlText::value(u"12*"_s) + SqlText(u")"_s);
    EXPECT_EQ(JetTranslator::translate(SqlText::joinLines(searchLines(withHouse))).scanParams.value(0),
              u"+"_s);

    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    struct Case {
        SqlText conditions;
        QStringList tels;
    };
    const Case cases[] = {
        {fio, {u"1"_s, u"3"_s}},
        {likeCondition(u"UL"_s, u"*ИВАН*"_s), {u"2"_s}},
        {likeCondition(u"FIO"_s, u"*ов"_s), {u"2"_s, u"5"_s}}, // ends with
        {likeCondition(u"FIO"_s, u"*и*ов*"_s), {u"1"_s, u"3"_s, u"5"_s}},
        {likeCondition(u"FIO"_s, u"*нетакого*"_s), {}},
        {fio + SqlText(u" AND (AB_DATA.UL LIKE "_s) + SqlText::value(u"*мир*"_s) + SqlText(u")"_s), {u"3"_s}},
        {withHouse, {u"1"_s, u"3"_s}},
        {likeCondition(u"FIO"_s, u"*"_s), {u"1"_s, u"2"_s, u"3"_s, u"5"_s}}, // a missing name matches nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(tels(db, c.conditions)), c.tels) << c.conditions.text().toStdString();
}

TEST(FoldedScan, AnOrderedSearchSortsWhatTheCopyFinds) {
    const QList<SqlText> lines{SqlText(baseStatement()), SqlText(u"Where "_s),
                               likeCondition(u"FIO"_s, u"*ов*"_s), SqlText(u"ORDER BY AB_DATA.FIO DESC"_s)};
    const TranslatedSql t = JetTranslator::translate(SqlText::joinLines(lines));
    ASSERT_TRUE(t.scanOrdered);
    ASSERT_FALSE(t.scanSql.isEmpty());

    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Query q(db);
    q.setSql(lines);
    q.open();
    EXPECT_EQ(allValues(q, u"FIO"_s),
              (QStringList{u"Сидоров"_s, u"Петров"_s, u"иванова анна"_s, u"ИВАНОВ И.И."_s}));
}

// The copy keeps keys in four bytes and where their high half changes: keys below zero, around
// 2^32 and at the largest value are found, in key order, alone and with other fields, and a row
// changed after the copy is still told apart from its neighbours.
TEST(FoldedScan, RowsKeyedFarApartAreFoundInKeyOrder) {
    TestDb file(rows());
    file.exec(u"UPDATE AB_DATA SET rowid = CASE TEL WHEN '2' THEN -7 WHEN '5' THEN 4294967295"
              " WHEN '1' THEN 4294967296 WHEN '3' THEN 9223372036854775807 ELSE rowid END"_s);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    const SqlText ov = likeCondition(u"FIO"_s, u"*ов*"_s);
    EXPECT_EQ(tels(db, ov), (QStringList{u"2"_s, u"5"_s, u"1"_s, u"3"_s}));
    EXPECT_EQ(
        tels(db, ov + SqlText(u" AND (AB_DATA.DOM LIKE "_s) + SqlText::value(u"1*"_s) + SqlText(u")"_s)),
        (QStringList{u"2"_s, u"1"_s, u"3"_s}));
    EXPECT_EQ(tels(db, ov, true), (QStringList{u"1"_s, u"3"_s, u"2"_s, u"5"_s}));

    Table table(db, u"AB_DATA"_s);
    table.open();
    ASSERT_TRUE(table.locate(u"1"_s));
    table.edit();
    table.setValue(u"FIO"_s, u"Смирнова"_s);
    table.post();
    EXPECT_EQ(tels(db, likeCondition(u"FIO"_s, u"*иван*"_s)), (QStringList{u"3"_s}));
    EXPECT_EQ(tels(db, ov), (QStringList{u"2"_s, u"5"_s, u"1"_s, u"3"_s}));
}

TEST(FoldedScan, FollowsChangesOfThisAndOtherConnections) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    const SqlText fio = likeCondition(u"FIO"_s, u"*иван*"_s);
    ASSERT_EQ(sorted(tels(db, fio)), (QStringList{u"1"_s, u"3"_s}));

    Table table(db, u"AB_DATA"_s);
    table.open();
    ASSERT_TRUE(table.locate(u"5"_s));
    table.edit();
    table.setValue(u"FIO"_s, u"Иванченко"_s); // now matches
    table.post();
    ASSERT_TRUE(table.locate(u"1"_s));
    table.edit();
    table.setValue(u"FIO"_s, u"Смирнов"_s); // no longer matches
    table.post();
    ASSERT_TRUE(table.locate(u"3"_s));
    table.deleteRecord();
    table.append();
    table.setValue(u"TEL"_s, u"9"_s);
    table.setValue(u"FIO"_s, u"Иванищев"_s);
    table.post();
    EXPECT_EQ(sorted(tels(db, fio)), (QStringList{u"5"_s, u"9"_s}));

    // Everything deleted, then new rows that reuse the old keys.
    db.execute(u"DELETE * FROM AB_DATA"_s);
    db.execute(SqlText(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('7', "_s) + SqlText::value(u"Ivanov"_s) +
               SqlText(u"), ('8', "_s) + SqlText::value(u"Иваненко"_s) + SqlText(u")"_s));
    EXPECT_EQ(tels(db, fio), (QStringList{u"8"_s}));

    // Another program changes the file.
    file.exec(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('6', 'ПОЛИВАНОВ')"_s);
    EXPECT_EQ(sorted(tels(db, fio)), (QStringList{u"6"_s, u"8"_s}));
}

TEST(FoldedScan, ARebuildLeavesARunningQueryWhole) {
    // Enough rows that changing all of them makes the next search build a new copy.
    std::vector<TestRecord> many;
    for (int i = 0; i < 20100; ++i)
        many.push_back(
            {QString::number(100000 + i), i < 300 ? u"Иванов %1"_s.arg(i) : u"Петров"_s, {}, {}, {}, {}});
    TestDb file(many);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Query running(db);
    running.setSql(searchLines(likeCondition(u"FIO"_s, u"*иванов*"_s)));
    running.open();
    ASSERT_FALSE(running.allFetched()); // its statement is still stepping over the copy

    db.execute(u"UPDATE AB_DATA SET KV = '1'"_s);
    db.execute(u"DELETE * FROM AB_DATA WHERE TEL >= '100010'"_s);
    EXPECT_EQ(tels(db, likeCondition(u"FIO"_s, u"*иванов*"_s)).size(), 10); // a new copy

    // The running statement goes on over the copy it started with: the rows it had reached, and
    // of the rest only those still in the table (none).
    running.last();
    EXPECT_EQ(running.recordCount(), 100);
}

// A column of more distinct values than two bytes number (every house its own) is kept in four:
// a search on it with the subscriber finds the one row, the first and the last value too.
TEST(FoldedScan, AColumnOfMoreValuesThanTwoBytesNumberIsFoundWhole) {
    std::vector<TestRecord> many;
    for (int i = 0; i < 66000; ++i)
        many.push_back({QString::number(i), i % 2 ? u"Иванов"_s : u"Петров"_s, {}, {}, u"д%1"_s.arg(i), {}});
    TestDb file(many);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    // A directory this large is copied in the background: the searches below wait for its indexes.
    bool indexed = false;
    for (int tries = 0; tries < 1200 && !indexed; ++tries) {
        Statement state(db.handle(), u"SELECT folded_state(), folded_state('index')"_s);
        indexed = state.step() && state.integer(0) >= 0 && state.integer(1) >= 0;
        if (!indexed)
            QThread::msleep(50);
    }
    ASSERT_TRUE(indexed);
    for (const int house : {1, 65535, 65537, 65999}) {
        const SqlText conditions = likeCondition(u"FIO"_s, u"*иван*"_s) + SqlText(u" AND "_s) +
                                   likeCondition(u"DOM"_s, u"д%1"_s.arg(house));
        ASSERT_EQ(JetTranslator::translate(SqlText::joinLines(searchLines(conditions))).scanParams.value(0),
                  u"+"_s);
        EXPECT_EQ(tels(db, conditions), QStringList{QString::number(house)});
    }
}

// A value of hundreds of kilobytes among short ones: it and the rows after it in its block of the
// copy are found where their texts are, in the table's order and by subscriber.
TEST(FoldedScan, AValueOfHundredsOfKilobytesLeavesItsNeighboursInPlace) {
    std::vector<TestRecord> records;
    for (int i = 0; i < 100; ++i)
        records.push_back(
            {QString::number(i), i % 10 == 3 ? u"Иванов %1"_s.arg(i) : u"Петров"_s, {}, {}, {}, {}});
    records[20].fio = QString(150000, u'ж') + u" ИВАНОВ"_s;
    records[90].fio = u"ИВАНОВ "_s + QString(150000, u'ж');
    TestDb file(records);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    const QStringList found{u"3"_s,  u"13"_s, u"20"_s, u"23"_s, u"33"_s, u"43"_s,
                            u"53"_s, u"63"_s, u"73"_s, u"83"_s, u"90"_s, u"93"_s};
    EXPECT_EQ(tels(db, likeCondition(u"FIO"_s, u"*иванов*"_s)), found);
    EXPECT_EQ(sorted(tels(db, likeCondition(u"FIO"_s, u"*иванов*"_s), true)), sorted(found));
    EXPECT_EQ(tels(db, likeCondition(u"FIO"_s, u"*жж иван*"_s)), QStringList{u"20"_s});
}

// Rows another program inserts, changes or deletes reach the folded copy through the file's change
// feed, row by row, without copying the directory again; what the feed cannot tell (no feed, a
// position pruned away, rows copied anew) makes the copy again, and searches stay exact throughout.

const SqlText kIvan = likeCondition(u"FIO"_s, u"*иван*"_s);

qint64 folded(Database& db, const QString& part) {
    Statement state(db.handle(), u"SELECT folded_state(?)"_s, {part});
    return state.step() ? state.integer(0) : -2;
}

qint64 feedTriggers(const TestDb& file) {
    sqlite3* db = openDirectoryFile(file.file(), true, false);
    qint64 n = -1;
    {
        Statement s(
            db,
            u"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND substr(name, 1, 8) = 'NX_FEED_'"_s);
        if (s.step())
            n = s.integer(0);
    }
    sqlite3_close_v2(db);
    return n;
}

// Another connection (what the sqlite3 shell or a second window would do) writes the file.
void otherProgram(const TestDb& file, const QString& sql) {
    file.exec(sql);
}

TEST(ChangeFeed, AnotherProgramsRowsAreAppliedWithoutCopyingAgain) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    ASSERT_EQ(folded(db, u"copies"_s), 1);

    otherProgram(file, u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('6', 'ПОЛИВАНОВ');"
                       "UPDATE AB_DATA SET FIO = 'Иванченко' WHERE TEL = '5';"
                       "UPDATE AB_DATA SET FIO = 'Смирнов' WHERE TEL = '1';"
                       "DELETE FROM AB_DATA WHERE TEL = '3';"_s);
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"5"_s, u"6"_s}));
    EXPECT_EQ(tels(db, kIvan, true), (QStringList{u"5"_s, u"6"_s})); // Иванченко, ПОЛИВАНОВ
    EXPECT_EQ(sorted(tels(db, likeCondition(u"FIO"_s, u"*ров*"_s))), (QStringList{u"2"_s}));
    EXPECT_EQ(folded(db, u"copies"_s), 1);
    EXPECT_EQ(folded(db, u"followed"_s), 4);

    // A row changed here is in the feed too: when another program writes next, it is not applied
    // a second time.
    db.execute(u"UPDATE AB_DATA SET FIO = 'Иваницкий' WHERE TEL = '2'"_s);
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"2"_s, u"5"_s, u"6"_s}));
    otherProgram(file, u"UPDATE AB_DATA SET FIO = 'Иванов-Сидоров' WHERE TEL = '4'"_s);
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"2"_s, u"4"_s, u"5"_s, u"6"_s}));
    EXPECT_EQ(folded(db, u"followed"_s), 5);
    EXPECT_EQ(folded(db, u"copies"_s), 1);
}

TEST(ChangeFeed, AFileWithoutTheFeedIsCopiedAgainAndGetsItWhenOpenedForWriting) {
    TestDb file(rows());
    // The file as an older copy of the program made it.
    file.exec(u"DROP TRIGGER NX_FEED_INSERT; DROP TRIGGER NX_FEED_UPDATE; DROP TRIGGER NX_FEED_DELETE;"
              "DROP TRIGGER NX_FEED_PRUNE; DROP TABLE NX_FEED; DROP TABLE NX_FEED_FILE"_s);
    {
        Database db;
        Database::Settings settings = storetest::settingsFor(file);
        settings.readOnly = true;
        db.setSettings(settings);
        ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
        EXPECT_EQ(feedTriggers(file), 0); // a file opened read-only is not changed
        otherProgram(file, u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('6', 'ПОЛИВАНОВ');"
                           "DELETE FROM AB_DATA WHERE TEL = '3'"_s);
        EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"6"_s}));
        EXPECT_EQ(folded(db, u"copies"_s), 2);
        EXPECT_EQ(folded(db, u"followed"_s), 0);
    }
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    EXPECT_EQ(feedTriggers(file), 4);
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"6"_s}));
    otherProgram(file, u"UPDATE AB_DATA SET FIO = 'Иванченко' WHERE TEL = '5'"_s);
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"5"_s, u"6"_s}));
    EXPECT_EQ(folded(db, u"copies"_s), 1);
    EXPECT_EQ(folded(db, u"followed"_s), 1);
}

TEST(ChangeFeed, APositionPrunedAwayMakesTheCopyAgain) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    // Changes older than a day, then enough new ones that the feed is pruned past them.
    otherProgram(file, u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('6', 'ПОЛИВАНОВ');"
                       "DELETE FROM AB_DATA WHERE TEL = '1';"
                       "UPDATE NX_FEED SET AT = AT - 2 * 86400;"_s);
    otherProgram(file, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8200)"
                       " INSERT INTO AB_DATA (TEL, FIO) SELECT 'x' || i, 'Петров' FROM n"_s);
    {
        sqlite3* other = openDirectoryFile(file.file(), true, false);
        {
            Statement pruned(other, u"SELECT PRUNED, (SELECT min(SEQ) FROM NX_FEED) FROM NX_FEED_FILE"_s);
            EXPECT_TRUE(pruned.step());
            EXPECT_EQ(pruned.integer(0), 2);
            EXPECT_EQ(pruned.integer(1), 3);
        }
        sqlite3_close_v2(other);
    }
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"3"_s, u"6"_s}));
    EXPECT_EQ(folded(db, u"copies"_s), 2);
    EXPECT_EQ(folded(db, u"followed"_s), 0);
}

TEST(ChangeFeed, RowsCopiedAnewByALoadMakeTheCopyAgain) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    // A large load drops the indexes and the feed's triggers, writes the rows and makes both again
    // in one transaction: the rows it wrote are in no feed, and the feed says so by its identity.
    {
        sqlite3* other = openDirectoryFile(file.file(), false, false);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        dropIndexes(other);
        ASSERT_EQ(sqlite3_exec(other, "INSERT INTO AB_DATA (TEL, FIO) VALUES ('6', 'ПОЛИВАНОВ')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        createIndexes(other);
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(other);
    }
    EXPECT_EQ(feedTriggers(file), 4);
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s, u"6"_s}));
    EXPECT_EQ(folded(db, u"copies"_s), 2);
}

TEST(ChangeFeed, TheWindowsOwnCountsLeaveOutTheFeedsRows) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    db.open();
    EXPECT_EQ(db.execute(u"UPDATE AB_DATA SET KV = '1' WHERE DOM = '12'"_s), 2);
    EXPECT_EQ(db.execute(u"DELETE * FROM AB_DATA WHERE TEL = '4'"_s), 1);
    EXPECT_EQ(db.execute(u"SELECT * FROM AB_DATA"_s), 0);
}

} // namespace

// Deleting every record empties the table whole: the feed holds no row per deleted record but a new
// identity, so another program's copy is made again from the empty table, this connection's copy
// goes too, and the feed goes on recording what follows.
TEST(ChangeFeed, DeletingEveryRecordRenewsTheFeedInsteadOfNamingEachRow) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Database other;
    other.setSettings(storetest::settingsFor(file));
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    ASSERT_EQ(sorted(tels(other, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    const qint64 otherCopies = folded(other, u"copies"_s);

    EXPECT_EQ(db.deleteAllRecords(), 5);
    EXPECT_EQ(file.count(u"AB_DATA"_s), 0);
    EXPECT_EQ(file.count(u"NX_FEED"_s), 0);
    EXPECT_EQ(feedTriggers(file), 4);
    EXPECT_EQ(tels(db, kIvan), QStringList{});
    EXPECT_EQ(folded(db, u"copies"_s), 2);
    EXPECT_EQ(tels(other, kIvan), QStringList{});
    EXPECT_EQ(folded(other, u"copies"_s), otherCopies + 1);

    // Rows written afterwards are followed through the feed again, without another copy.
    otherProgram(file, u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('7', 'Иванцов'), ('8', 'Смирнов')"_s);
    EXPECT_EQ(tels(db, kIvan), QStringList{u"7"_s});
    EXPECT_EQ(folded(db, u"copies"_s), 2);
    EXPECT_EQ(file.count(u"NX_FEED"_s), 2);
}

// A changed row is offered to a search only while its subscriber as it is now may hold the text;
// what is known of it is forgotten when it changes again, here or in another program.
TEST(ChangeFeed, ARowChangedTwiceIsFoundByItsLatestSubscriber) {
    TestDb file(rows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    ASSERT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    const std::pair<bool, QString> writers[] = {{false, u"5"_s}, {true, u"2"_s}};
    for (const auto& [elsewhere, tel] : writers) {
        const auto write = [&](const QString& fio) {
            const QString sql = u"UPDATE AB_DATA SET FIO = '%1' WHERE TEL = '%2'"_s.arg(fio, tel);
            if (elsewhere)
                otherProgram(file, sql);
            else
                db.execute(sql);
        };
        write(u"Смирнов"_s);
        EXPECT_FALSE(tels(db, kIvan).contains(tel)) << elsewhere;
        EXPECT_FALSE(tels(db, kIvan, true).contains(tel)) << elsewhere;
        write(u"Иванченко"_s);
        EXPECT_TRUE(tels(db, kIvan).contains(tel)) << elsewhere;
        EXPECT_TRUE(tels(db, kIvan, true).contains(tel)) << elsewhere;
        write(u"Кузнецов"_s);
        EXPECT_FALSE(tels(db, kIvan).contains(tel)) << elsewhere;
        EXPECT_FALSE(tels(db, kIvan, true).contains(tel)) << elsewhere;
    }
    EXPECT_EQ(sorted(tels(db, kIvan)), (QStringList{u"1"_s, u"3"_s}));
    EXPECT_EQ(folded(db, u"copies"_s), 1);
}
