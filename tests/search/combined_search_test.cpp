// Searches on several fields at once, and on a street alone, are found through the folded copy of
// every field: the rows must be exactly those the statement's conditions give when the engine alone
// answers it, in key order.

#include "search/query_builder.h"

#include "store/database.h"
#include "store/jet_translator.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/statement.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using search::SearchFields;

namespace {

// Enough rows for several blocks of the copy's indexes, with repeated and missing values, letter
// case, ё and values that hold a text in the middle as well as at the start.
std::vector<TestRecord> directoryRows() {
    const QString names[] = {
        u"Иванов И.И."_s,     u"иванова анна"_s, u"Петров"_s,  u"Сидоров П.А."_s, u"Ёлкин"_s,
        u"ООО \"Ромашка\""_s, u"Рыбаков П.А."_s, u"Ливанов"_s, u"Ковалёва"_s,     {}};
    const QString streets[] = {u"Ленина"_s, u"Мира"_s, u"Ивановская"_s, u"Садовый"_s, u"Львова"_s, {}};
    const QString houses[] = {u"1"_s, u"12"_s, u"5"_s, u"15а"_s, u"51"_s, u"2"_s, {}};
    const QString flats[] = {u"1"_s, u"5"_s, u"15"_s, u"51"_s, {}, u"2"_s, u"10"_s, u"55"_s};
    std::vector<TestRecord> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({QString::number(2500000 + (i * 7919) % 900000),
                        names[(i * 7) % 10],
                        {},
                        streets[(i / 3) % 6],
                        houses[(i * 5) % 7],
                        flats[(i * 3) % 8]});
    return rows;
}

struct Rows {
    QStringList values; // every column of each row, joined, in result order
    qint64 count = 0;
};

QList<store::SqlText> statementLines(const store::SqlText& conditions, const QString& order) {
    QList<store::SqlText> lines{store::SqlText(store::baseStatement()), store::SqlText(u"WHERE "_s),
                                conditions};
    if (!order.isEmpty())
        lines.append(store::SqlText(u"ORDER BY AB_DATA."_s + order));
    return lines;
}

// The search of the window through the main query (re-sorted by a title click when order names
// a column): its rows in order.
Rows searchedRows(store::Database& db, const store::SqlText& conditions, const QString& order = {}) {
    store::Query q(db);
    q.setSql(statementLines(conditions, order));
    q.open();
    q.last();
    Rows out;
    for (qsizetype row = 0; row < q.recordCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 6; ++column)
            cells.append(q.textAt(row, column));
        out.values.append(cells.join(u'|'));
    }
    out.count = q.recordCount();
    return out;
}

// The same statement answered by the engine alone (no folded copy), in key order or in the order
// given (equal values by key, as the window has it).
Rows engineRows(store::Database& db, const store::SqlText& conditions, const QString& order = {}) {
    const store::TranslatedSql t =
        store::JetTranslator::translate(store::SqlText::joinLines(statementLines(conditions, order)));
    const bool descending = order.endsWith(u" DESC"_s);
    store::Statement s(db.handle(),
                       order.isEmpty()
                           ? QString(u"SELECT * FROM ("_s + t.keyedSql + u") ORDER BY __key"_s)
                           : QString(t.keyedSql + (descending ? u", __key DESC"_s : u", __key"_s)),
                       t.params);
    Rows out;
    while (s.step()) {
        QStringList cells;
        for (int c = 1; c < s.columnCount(); ++c)
            cells.append(s.value(c).toString());
        out.values.append(cells.join(u'|'));
    }
    out.count = out.values.size();
    return out;
}

struct Case {
    SearchFields fields;
    bool strict;
};

const Case kCases[] = {
    {{{}, {}, u"ова"_s}, false},                       // a street alone: its dictionary
    {{{}, {}, u"*в?"_s}, false},                       // with wildcards typed
    {{{}, u"иван"_s, {}, u"1"_s}, false},              // subscriber and house
    {{{}, u"ов"_s, u"лен"_s}, false},                  // subscriber and street
    {{u"25"_s, {}, {}, {}, u"1"_s}, false},            // phone and apartment
    {{{}, {}, u"львова"_s, u"5"_s}, false},            // street and house
    {{{}, {}, u"ова"_s, u"1"_s, u"5"_s}, false},       // street, house and apartment
    {{u"2"_s, u"а"_s, u"а"_s, u"1"_s, u"1"_s}, false}, // every field
    {{{}, u"ёлк"_s, {}, {}, u"1"_s}, false},           // ё, and letter case
    {{{}, u"ив?н"_s, {}, u"1#"_s}, false},             // wildcards typed by the operator
    {{{}, u"жжж"_s, {}, u"1"_s}, false},               // nothing found
    {{{}, u"Иванов И.И."_s, {}, u"12"_s}, true},       // strict: whole values
    {{{}, {}, u"Ленина"_s, u"1"_s}, true},
    {{{}, {}, u"мир"_s, {}, u"5"_s}, true}, // strict: a street only starts so
    {{u"25"_s, u"Петров"_s, u"Мира"_s, u"5"_s, u"1"_s}, true},
};

TEST(CombinedSearch, EveryCombinationFindsWhatTheEngineFinds) {
    TestDb file(directoryRows());
    store::Database db;
    store::Database::Settings settings;
    settings.fileName = file.file();
    db.setSettings(settings);
    db.open();

    const auto check = [&db](const char* when) {
        for (const Case& c : kCases) {
            const search::BuiltConditions built = search::buildConditions(c.fields, c.strict, false);
            const QString shown = built.conditions.text();
            // The copy answers it: conditions on several fields are found together.
            const store::TranslatedSql t = store::JetTranslator::translate(store::SqlText::joinLines(
                {store::SqlText(store::baseStatement()), store::SqlText(u"WHERE "_s), built.conditions}));
            EXPECT_EQ(t.scanParams.value(0), u"+"_s) << shown.toStdString();
            const Rows expected = engineRows(db, built.conditions);
            const Rows found = searchedRows(db, built.conditions);
            EXPECT_EQ(found.values, expected.values) << when << ": " << shown.toStdString();
            // Re-sorted by a title click: the rows the copy finds are counted, then all of them
            // read again and sorted.
            for (const QString& order : {u"UL"_s, u"TEL DESC"_s, u"DOM"_s})
                EXPECT_EQ(searchedRows(db, built.conditions, order).values,
                          engineRows(db, built.conditions, order).values)
                    << when << ": " << shown.toStdString() << " ORDER BY " << order.toStdString();
        }
    };
    check("copy made");
    // Nothing is found by the copy alone when the engine finds nothing either; and something is.
    EXPECT_GT(engineRows(db, search::buildConditions(kCases[0].fields, false, false).conditions).count, 0);

    // Rows changed by another program and by this connection are found with their values now.
    file.exec(u"UPDATE AB_DATA SET FIO = 'Иванченко', DOM = '17' WHERE rowid % 9 = 2"_s);
    file.exec(
        u"INSERT INTO AB_DATA (TEL, FIO, UL, DOM, KV) VALUES ('2511111', 'Ливанова', 'Львова', '5', '15')"_s);
    file.exec(u"DELETE FROM AB_DATA WHERE rowid % 11 = 3"_s);
    check("after changes by another program");
    store::Statement(db.handle(), u"UPDATE AB_DATA SET UL = 'Мирная', KV = '5' WHERE rowid % 13 = 4"_s)
        .step();
    check("after changes here");
}

TEST(CombinedSearch, ALargeResultIsSortedThroughTheOrdersIndex) {
    // More rows than the copy sorts itself: the engine walks the order's index instead.
    TestDb file(directoryRows());
    file.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
        " INSERT INTO AB_DATA (TEL, FIO, UL, DOM, KV) SELECT 3000000 + (i * 7919) % 900000,"
        " CASE i % 3 WHEN 0 THEN 'Иванов' WHEN 1 THEN 'Петрова' ELSE NULL END,"
        " CASE i % 5 WHEN 0 THEN 'Ленина' WHEN 1 THEN 'Мира' ELSE 'Садовая' END, i % 40, i % 9 FROM n"_s);
    store::Database db;
    store::Database::Settings settings;
    settings.fileName = file.file();
    db.setSettings(settings);
    db.open();
    const SearchFields fields{{}, u"ов"_s, u"а"_s};
    const search::BuiltConditions built = search::buildConditions(fields, false, false);
    ASSERT_GE(engineRows(db, built.conditions).count, 20000);
    const auto check = [&] {
        for (const QString& order : {u"UL"_s, u"TEL DESC"_s, u"KV"_s, u"FIO DESC"_s, u"ID_UL"_s})
            EXPECT_EQ(searchedRows(db, built.conditions, order).values,
                      engineRows(db, built.conditions, order).values)
                << "ORDER BY " << order.toStdString();
    };
    check();
    // A file without an index of the order's column sorts as the engine chooses.
    file.exec(u"DROP INDEX AB_DATA_UL"_s);
    check();
}

TEST(CombinedSearch, ASingleFieldStaysWithItsIndexOrTheCopyAsBefore) {
    for (const SearchFields& fields :
         {SearchFields{u"25"_s}, SearchFields{{}, {}, {}, u"1"_s}, SearchFields{{}, {}, {}, {}, u"5"_s}}) {
        const search::BuiltConditions built = search::buildConditions(fields, false, false);
        const store::TranslatedSql t = store::JetTranslator::translate(store::SqlText::joinLines(
            {store::SqlText(store::baseStatement()), store::SqlText(u"WHERE "_s), built.conditions}));
        EXPECT_TRUE(t.scanSql.isEmpty()) << built.conditions.text().toStdString();
    }
    const search::BuiltConditions fio = search::buildConditions({{}, u"иван"_s}, false, false);
    const store::TranslatedSql t = store::JetTranslator::translate(store::SqlText::joinLines(
        {store::SqlText(store::baseStatement()), store::SqlText(u"WHERE "_s), fio.conditions}));
    EXPECT_EQ(t.scanParams.mid(0, 2), (QStringList{u"FIO"_s, u"иван"_s}));
    // A list of numbers is served by the phone index, with or without other fields.
    const search::BuiltConditions list =
        search::buildConditions({u"'2500000', '2507919'"_s, u"ов"_s, {}, u"1"_s}, false, true);
    EXPECT_TRUE(store::JetTranslator::translate(
                    store::SqlText::joinLines({store::SqlText(store::baseStatement()),
                                               store::SqlText(u"WHERE "_s), list.conditions}))
                    .scanSql.isEmpty());
}

} // namespace
