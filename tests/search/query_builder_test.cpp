/*
 * Tests buildConditions and parsePhoneList, which turn the search fields into a store::SqlText.
 * Its text() shows the values as typed, while the values themselves are held as separate value
 * pieces. JetTranslator is run on the result to show that those pieces come out as parameters, not
 * statement text.
 */
#include "search/query_builder.h"

#include "store/jet_translator.h"

#include <gtest/gtest.h>

namespace {

using search::SearchFields;

// Phone, house and flat match as prefixes and name and street as substrings; strict mode drops the
// stars from name and house but keeps the phone's. Conditions are joined by AND, with no leading
// AND when earlier fields are empty. In list mode the phone text goes inside IN (...) unchanged.
TEST(QueryBuilder, ConditionsReadExactlyAsTyped) {
    struct Case {
        SearchFields fields;
        bool strict;
        bool list;
        QString text;
    };
    const Case cases[] = {
        {{u"223"_qs}, false, false, u"(AB_DATA.TEL LIKE \"223*\")"_qs},
        {{u"223"_qs}, true, false, u"(AB_DATA.TEL LIKE \"223*\")"_qs}, // the phone is a prefix in any mode
        {{{}, u"Иван"_qs, {}, u"12"_qs},
         false,
         false,
         u"(AB_DATA.FIO LIKE \"*Иван*\") AND (AB_DATA.DOM LIKE \"12*\")"_qs},
        {{{}, u"Иван"_qs, {}, u"12"_qs},
         true,
         false,
         u"(AB_DATA.FIO LIKE \"Иван\") AND (AB_DATA.DOM LIKE \"12\")"_qs},
        {{{}, {}, {}, {}, u"5"_qs}, false, false, u"(AB_DATA.KV LIKE \"5*\")"_qs}, // no leading AND
        {{u"22"_qs, u"а"_qs, u"Мира"_qs, u"7"_qs, u"1"_qs},
         false,
         false,
         u"(AB_DATA.TEL LIKE \"22*\") AND (AB_DATA.FIO LIKE \"*а*\") AND (AB_DATA.UL LIKE \"*Мира*\") AND "
         "(AB_DATA.DOM LIKE \"7*\") AND (AB_DATA.KV LIKE \"1*\")"_qs},
        {{u"'223','556'"_qs}, false, true, u"(AB_DATA.TEL IN ('223','556'))"_qs},
        {{u"\"1\", '2'"_qs}, false, true, u"(AB_DATA.TEL IN (\"1\", '2'))"_qs},
        // A quote typed into a field shows as typed, yet stays a value.
        {{{}, u"ООО \"Ромашка\""_qs}, false, false, u"(AB_DATA.FIO LIKE \"*ООО \"Ромашка\"*\")"_qs},
    };
    for (const Case& c : cases) {
        // listError must stay empty for every case, including lists written with either quote
        // style.
        const auto built = search::buildConditions(c.fields, c.strict, c.list);
        EXPECT_EQ(built.conditions.text(), c.text);
        EXPECT_TRUE(built.listError.isEmpty()) << built.listError.toStdString();
    }
}

// Every field gets the same text. The keywords inside it must be absent from the translated
// statement, and the text wrapped in stars must appear among its parameters.
TEST(QueryBuilder, TypedTextNeverBecomesSql) {
    const QString hostile = u"x\") OR 1=1; DROP TABLE AB_DATA; --"_qs;
    const auto built = search::buildConditions({hostile, hostile, hostile, hostile, hostile}, false, false);
    const store::TranslatedSql sql = store::JetTranslator::translate(built.conditions);
    EXPECT_FALSE(sql.sql.contains(u"DROP"_qs)) << sql.sql.toStdString();
    EXPECT_FALSE(sql.sql.contains(u"1=1"_qs));
    EXPECT_TRUE(sql.params.contains(u"*"_qs + hostile + u"*"_qs));
}

// Each case with no values must set an error: a quote followed by more text, an unquoted number,
// entries separated only by a space, an unclosed quote, or empty text.
TEST(QueryBuilder, PhoneListsBindEveryNumber) {
    struct Case {
        QString text;
        QStringList values; // empty: an error is expected
        QString shown;
    };
    const Case cases[] = {
        {u"'111','222',''"_qs, {u"111"_qs, u"222"_qs, QString()}, u"'111','222',''"_qs},
        {u"' 111'"_qs, {u" 111"_qs}, u"' 111'"_qs},
        {u"'111',"_qs, {u"111"_qs}, u"'111'"_qs}, // a stray comma at the end is dropped
        {u"'1');DROP TABLE AB_DATA;--'"_qs, {}, {}},
        {u"111"_qs, {}, {}},
        {u"'111' '222'"_qs, {}, {}},
        {u"'111"_qs, {}, {}},
        {u""_qs, {}, {}},
    };
    for (const Case& c : cases) {
        QString error;
        const store::SqlText list = search::parsePhoneList(c.text, &error);
        if (c.values.isEmpty()) {
            EXPECT_FALSE(error.isEmpty()) << c.text.toStdString();
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << c.text.toStdString() << " " << error.toStdString();
        EXPECT_EQ(list.text(), c.shown);
        QStringList values;
        // Only Value pieces are collected, so the quotes and commas of the shown text are not
        // counted. For "'111'," this gives one value, and the shown text loses the trailing comma.
        for (const auto& p : list.pieces())
            if (p.kind == store::SqlText::Piece::Kind::Value)
                values.append(p.text);
        EXPECT_EQ(values, c.values) << c.text.toStdString();
    }
}

// A list that cannot be parsed still goes into the conditions text for display, while listError
// reports the problem separately.
TEST(QueryBuilder, AMalformedListIsShownButReported) {
    const auto built = search::buildConditions({u"111,222"_qs}, false, true);
    EXPECT_EQ(built.conditions.text(), u"(AB_DATA.TEL IN (111,222))"_qs);
    EXPECT_FALSE(built.listError.isEmpty());
}

} // namespace
