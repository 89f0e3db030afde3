/*
 * Tests grid logic that needs no window: how sort markers step on clicks, which ORDER BY a re-sort
 * uses, how the search conditions are reused, how column widths are fitted, the selection filter
 * and the duplicates statement. Each test runs a table of cases through one function and compares
 * the result exactly.
 */
#include "search/resort.h"
#include "search/result_commands.h"
#include "search/sort_marking.h"
#include "search/ui/grid_options.h"

#include "store/jet_translator.h"

#include <gtest/gtest.h>

namespace {

using search::SortMarking;
using Marker = SortMarking::Marker;

// A plain click on the marked column switches it between ascending and descending. A plain click
// elsewhere leaves that column alone marked ascending. A ctrl-click adds a column at the end as
// ascending, or steps a marked one through ascending, descending and unmarked, keeping the others
// in place.
TEST(SortMarking, PlainAndCtrlClicksStepTheMarkers) {
    struct Click {
        const char16_t* field;
        bool ctrl;
    };
    struct Case {
        std::vector<Click> clicks;
        QList<SortMarking::Entry> entries;
    };
    const QString tel = u"TEL"_qs, fio = u"FIO"_qs, ul = u"UL"_qs;
    const Case cases[] = {
        {{{u"TEL", false}}, {{tel, Marker::Descending}}},                 // starts ascending
        {{{u"TEL", false}, {u"TEL", false}}, {{tel, Marker::Ascending}}}, // descending steps to ascending
        {{{u"FIO", false}}, {{fio, Marker::Ascending}}},                  // the only marked one
        {{{u"FIO", true}}, {{tel, Marker::Ascending}, {fio, Marker::Ascending}}},
        {{{u"FIO", true}, {u"UL", true}, {u"FIO", true}},
         {{tel, Marker::Ascending}, {fio, Marker::Descending}, {ul, Marker::Ascending}}},
        {{{u"TEL", true}, {u"TEL", true}}, {}}, // ascending, descending, unmarked
        {{{u"FIO", true}, {u"UL", false}}, {{ul, Marker::Ascending}}},
    };
    for (const Case& c : cases) {
        // Each case starts afresh from TEL marked ascending.
        SortMarking m({{tel, Marker::Ascending}});
        for (const Click& click : c.clicks)
            click.ctrl ? m.ctrlClick(QString::fromUtf16(click.field))
                       : m.click(QString::fromUtf16(click.field));
        EXPECT_EQ(m.entries(), c.entries);
    }
}

// markingText joins each field and direction with no separator, for example "TEL ASCKV DESC". A
// new clause is built only when exactly one column is marked. Several columns or none give back
// the previous clause.
TEST(Resort, OrderClauseOnlyForOneColumn) {
    struct Case {
        QList<SortMarking::Entry> entries;
        QString marking;
        QString clause;
    };
    const QString previous = u"ORDER BY AB_DATA.UL DESC"_qs;
    const Case cases[] = {
        {{{u"FIO"_qs, Marker::Ascending}}, u"FIO ASC"_qs, u"ORDER BY AB_DATA.FIO ASC"_qs},
        {{{u"ID_UL"_qs, Marker::Descending}}, u"ID_UL DESC"_qs, u"ORDER BY AB_DATA.ID_UL DESC"_qs},
        {{{u"TEL"_qs, Marker::Ascending}, {u"KV"_qs, Marker::Descending}}, u"TEL ASCKV DESC"_qs, previous},
        {{}, QString(), previous},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search::Resort::markingText(c.entries), c.marking);
        EXPECT_EQ(search::Resort::orderClauseFor(c.marking, previous), c.clause);
    }
}

TEST(Resort, StatementReusesTheSearchConditionsWithTheirValuesBound) {
    search::Resort resort(u"BASE "_qs);
    search::SearchState state;
    state.conditions = store::SqlText(u"(AB_DATA.FIO LIKE"_qs) + store::SqlText::value(u"*O\"Hara*"_qs) +
                       store::SqlText(u")"_qs);
    // Without a search result only the base line and an empty line are produced, and the
    // conditions are left out.
    EXPECT_EQ(store::displayLines(resort.statement(state)), (QStringList{u"BASE "_qs, QString()}));
    state.searchResult = true;
    const QList<store::SqlText> lines = resort.statement(state);
    EXPECT_EQ(store::displayLines(lines),
              (QStringList{u"BASE "_qs, u"Where "_qs, u"(AB_DATA.FIO LIKE\"*O\"Hara*\")"_qs, QString()}));
    // The shown text quotes the value, but the line still holds it as a bound value.
    EXPECT_EQ(lines[2], state.conditions); // the value is still a value, not text
}

// The room minus the total width is shared equally. Growing drops the remainder: 5 over 6 columns
// adds nothing. Shrinking takes one more pixel from each column when there is a remainder: -7
// gives -2 each, -13 gives -3 each. With lines, one pixel per column is added to the total.
TEST(GridFit, SpreadsTheDifferenceOverTheColumns) {
    struct Case {
        QList<int> widths;
        int room;
        bool lines;
        QList<int> fitted;
    };
    const QList<int> six{70, 222, 40, 196, 50, 40}; // 618, 624 with lines
    const Case cases[] = {
        {six, 624, true, six},                         // equal: nothing changes
        {six, 629, true, six},                         // 5 more pixels over 6 columns: none
        {six, 630, true, {71, 223, 41, 197, 51, 41}},  // 6 more: one each
        {six, 623, true, {69, 221, 39, 195, 49, 39}},  // 1 less: one less each
        {six, 617, true, {68, 220, 38, 194, 48, 38}},  // 7 less: 1 and 1 for the remainder
        {six, 611, true, {67, 219, 37, 193, 47, 37}},  // 13 less: 2 and 1 for the remainder
        {six, 630, false, {72, 224, 42, 198, 52, 42}}, // without lines the total is 618
        {{}, 100, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search::fitColumnWidths(c.widths, c.room, c.lines), c.fitted) << c.room;
    // With all four flags on, 16 pixels are taken besides the 17. With indicator and threeD off,
    // only 2 are.
    search::GridGeometry g{700, 17, true, true, true, true};
    EXPECT_EQ(g.room(), 700 - 17 - 11 - 1 - 4);
    g.indicator = false;
    g.threeD = false;
    EXPECT_EQ(g.room(), 700 - 17 - 2);
}

TEST(SelectionFilter, TermsKeepOrderAndDuplicatesAndBindTheNumbers) {
    const store::SqlText f = search::filterExpression({u"111"_qs, u"222"_qs, u"111"_qs});
    EXPECT_EQ(f.text(), u"(Tel = '111') OR (Tel = '222') OR (Tel = '111')"_qs);
    // The text keeps quote characters as they are, but translation binds the value, so it never
    // appears in the SQL.
    const store::SqlText quoted = search::filterExpression({u"1'2\"3"_qs});
    EXPECT_EQ(quoted.text(), u"(Tel = '1'2\"3')"_qs); // shown unchanged
    const store::TranslatedSql one = store::JetTranslator::translateExpression(quoted);
    EXPECT_EQ(one.params, QStringList{u"1'2\"3"_qs});
    EXPECT_FALSE(one.sql.contains(u"1'2"_qs));
    // Many terms over one column become one membership test with every value bound.
    QStringList many;
    for (int i = 0; i < 1500; ++i)
        many.append(QString::number(1000000 + i));
    const store::TranslatedSql list =
        store::JetTranslator::translateExpression(search::filterExpression(many));
    EXPECT_EQ(list.params, many);
    EXPECT_TRUE(list.sql.contains(u" IN ("_qs)) << list.sql.left(80).toStdString();
}

TEST(Duplicates, StatementReadsAsSevenLines) {
    EXPECT_EQ(store::displayLines(search::duplicatesStatement()),
              (QStringList{u"SELECT DISTINCTROW AB_DATA.TEL,"_qs, u" AB_DATA.FIO, AB_DATA.ID_UL,"_qs,
                           u" AB_DATA.UL, AB_DATA.DOM, AB_DATA.KV"_qs, u"FROM AB_DATA"_qs,
                           u"WHERE (((AB_DATA.TEL) In (SELECT [TEL] FROM [AB_DATA]"_qs,
                           u" As Tmp GROUP BY [TEL] HAVING Count(*)>1 )))"_qs, u"ORDER BY AB_DATA.TEL"_qs}));
}

} // namespace
