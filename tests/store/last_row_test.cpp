// Going to the last row of a sorted result: every row once, in the statement's order, with the
// window's events running on the way.

#include "store_helpers.h"

#include <gtest/gtest.h>

#include <set>

using namespace store;
using namespace Qt::Literals::StringLiterals;

namespace {

// 3,000 subscribers: the first 150 numbers are single, the rest come in threes whose names run
// against the order they were stored in, so rows equal in TEL can be ordered by more than one
// index of the file.
std::vector<TestRecord> tiedRows() {
    std::vector<TestRecord> rows;
    for (int n = 0; n < 150; ++n)
        rows.push_back({QString::number(100000 + n), u"Одиночка %1"_s.arg(n), {}, {}, {}, {}});
    for (int n = 150; n < 3000; ++n)
        rows.push_back(
            {QString::number(100000 + 150 + (n - 150) / 3), u"Абонент %1"_s.arg(9999 - n), {}, {}, {}, {}});
    return rows;
}

// The rows as (TEL, FIO), walked one screen at a time by next() from the first row.
QList<QPair<QString, QString>> walkedByNext(Query& q) {
    QList<QPair<QString, QString>> out;
    for (q.first(); !q.eof(); q.next())
        out.append({q.text(u"TEL"_s), q.text(u"FIO"_s)});
    return out;
}

QList<QPair<QString, QString>> rowsReached(const Query& q) {
    QList<QPair<QString, QString>> out;
    for (qsizetype row = 0; row < q.recordCount(); ++row)
        out.append({q.textAt(row, 0), q.textAt(row, 1)});
    return out;
}

TEST(LastRow, ASortedResultReachesEveryRowOnceInTheStatementsOrder) {
    TestDb file(tiedRows());
    Database db;
    db.setSettings(storetest::settingsFor(file));
    for (const QString& order :
         {u"ORDER BY AB_DATA.TEL ASC"_s, u"ORDER BY AB_DATA.TEL DESC"_s, u"ORDER BY AB_DATA.FIO DESC"_s}) {
        const QList<SqlText> statement{SqlText(baseStatement()), SqlText(order)};
        Query stepped(db);
        stepped.setSql(statement);
        stepped.open();
        const auto expected = walkedByNext(stepped);
        ASSERT_EQ(expected.size(), 3000);

        Query q(db);
        q.setSql(statement);
        q.open();
        int yields = 0;
        q.last([&] { ++yields; });
        EXPECT_EQ(q.recNo(), 2999) << order.toStdString();
        const auto reached = rowsReached(q);
        EXPECT_EQ(reached, expected) << order.toStdString();
        EXPECT_EQ(std::set(reached.begin(), reached.end()).size(), size_t(3000)) << order.toStdString();
    }
}

TEST(LastRow, AQueryClosedWhileTheEventsRunStopsTheWalk) {
    std::vector<TestRecord> rows;
    for (int n = 0; n < 200000; ++n)
        rows.push_back({QString::number(1000000 + n), u"Абонент %1"_s.arg(n % 977), {}, {}, {}, {}});
    TestDb file(rows);
    Database db;
    db.setSettings(storetest::settingsFor(file));
    Query q(db);
    q.setSql({SqlText(baseStatement()), SqlText(u"ORDER BY AB_DATA.FIO"_s)});
    q.open();
    int yields = 0;
    // Each yield takes long enough that the next step yields again; the first one closes the query.
    q.last([&] {
        ++yields;
        q.close();
    });
    EXPECT_EQ(yields, 1);
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.recordCount(), 0);
}

} // namespace
