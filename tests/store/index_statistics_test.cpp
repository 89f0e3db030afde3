// The planner's statistics gathered after a bulk load: the engine's own figures, found cheaper.

#include "store_helpers.h"

#include "store/database.h"
#include "store/index_statistics.h"
#include "store/statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::sorted;

namespace {

using Figures = std::map<QString, QString>; // index (a table's own line: the table) -> stat

Figures figures(sqlite3* db, const QString& table = u"AB_DATA"_s) {
    Figures out;
    Statement s(db, u"SELECT coalesce(idx, tbl), stat FROM sqlite_stat1 WHERE tbl = ?1"_s, {table});
    while (s.step())
        out[s.text(0)] = s.text(1);
    return out;
}

void run(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

Connection connect(const TestDb& db) {
    return Connection(openDirectoryFile(db.file(), false, false), &sqlite3_close_v2);
}

// 20,000 rows: streets, houses, flats and street kinds of few values (some written in other cases,
// which the collation takes as the same value, and е beside ё, which it does not), numbers that
// repeat now and then, names nearly all different, missing values in every column.
std::vector<TestRecord> directoryRows() {
    const QStringList streets{u"Ленина"_s,  u"ЛЕНИНА"_s,  u"Алёшина"_s,
                              u"Алешина"_s, u"Садовая"_s, u"садовая"_s};
    std::vector<TestRecord> rows;
    for (int n = 0; n < 20'000; ++n) {
        const QString street = n % 50 < 6 ? streets[n % 6] : u"Улица %1"_s.arg(n % 50);
        rows.push_back(
            {n % 9 == 0 ? QString() : QString::number(5'000'000 + n - n % 7),
             n % 13 == 0 ? QString() : u"Абонент %1 %2"_s.arg(n % 6'000).arg(n % 2 ? u"А"_s : u"а"_s),
             u"тип%1"_s.arg(n % 5), n % 101 == 0 ? QString() : street,
             n % 17 == 0 ? QString() : QString::number(n % 60),
             n % 3 == 0 ? QString() : QString::number(n % 70)});
    }
    return rows;
}

} // namespace

// The figures are ANALYZE's to the digit, with or without rows, and the ones a file held before
// (here made up) are replaced.
TEST(IndexStatistics, AreTheFiguresTheEngineGathersItself) {
    for (const std::vector<TestRecord>& rows : {directoryRows(), std::vector<TestRecord>{}}) {
        SCOPED_TRACE(rows.size());
        TestDb file(rows);
        const Connection db = connect(file);
        run(db.get(), "DELETE FROM sqlite_stat1;"
                      "INSERT INTO sqlite_stat1 VALUES ('AB_DATA', 'AB_DATA_UL', '7 7'), ('AB_DATA', "
                      "'NOMERIX', '7 1')");
        // The journal, a table without indexes, has only its number of rows.
        run(db.get(), "INSERT INTO AB_TIZM (VID_IZM) VALUES ('Добавление'), ('Удаление'), ('Изменение')");
        const StatisticsPlan plan = gatherStatistics(db.get(), u"AB_DATA"_s);
        gatherStatistics(db.get(), u"AB_TIZM"_s);
        const Figures gathered = figures(db.get());
        const Figures journal = figures(db.get(), u"AB_TIZM"_s);
        run(db.get(), "DELETE FROM sqlite_stat1 WHERE tbl = 'AB_TIZM'; ANALYZE AB_DATA; ANALYZE AB_TIZM");
        EXPECT_EQ(gathered, figures(db.get()));
        EXPECT_EQ(journal, figures(db.get(), u"AB_TIZM"_s));
        EXPECT_EQ(journal.size(), 1u);
        if (rows.empty()) {
            EXPECT_TRUE(gathered.empty());
            continue;
        }
        EXPECT_EQ(gathered.size(), 7u);
        // Each way was taken where it pays: the street, house, flat and street kind by seeking, the
        // number alone from the number with the name, the name and the pair read whole.
        EXPECT_EQ(sorted(plan.counted),
                  (QStringList{u"AB_DATA_DOM"_s, u"AB_DATA_ID_UL"_s, u"AB_DATA_KV"_s, u"AB_DATA_UL"_s}));
        EXPECT_EQ(plan.derived, QStringList{u"NOMERIX"_s});
        EXPECT_EQ(sorted(plan.analysed), (QStringList{u"AB_DATA_FIO"_s, u"TELFIO"_s}));
    }
}

// The planner of the same connection uses the new figures at once: with the made-up ones a street
// seemed to name a single row and was chosen over the flat.
TEST(IndexStatistics, AreUsedByTheConnectionAtOnce) {
    TestDb file(directoryRows());
    {
        const Connection db = connect(file);
        run(db.get(), "DELETE FROM sqlite_stat1;"
                      "INSERT INTO sqlite_stat1 VALUES ('AB_DATA', 'AB_DATA_UL', '20000 1'),"
                      " ('AB_DATA', 'AB_DATA_KV', '20000 10000')");
    }
    const Connection db = connect(file);
    auto plan = [&] {
        Statement s(db.get(), u"EXPLAIN QUERY PLAN SELECT * FROM AB_DATA WHERE UL = 'Ленина' AND KV = '5'"_s);
        QString detail;
        while (s.step())
            detail += s.text(3);
        return detail;
    };
    ASSERT_TRUE(plan().contains(u"AB_DATA_UL"_s)) << plan().toStdString();
    gatherStatistics(db.get(), u"AB_DATA"_s);
    EXPECT_TRUE(plan().contains(u"AB_DATA_KV"_s)) << plan().toStdString();
}
