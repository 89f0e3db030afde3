// The statements the program sends, translated and run against a real directory file, and the
// dialect's literals, wildcards and refusals.

#include "store_helpers.h"

#include "store/engine_error.h"
#include "store/jet_translator.h"
#include "store/statement.h"

#include <gtest/gtest.h>

using namespace store;
using namespace Qt::Literals::StringLiterals;
using storetest::allValues;
using storetest::likeCondition;
using storetest::searchLines;
using storetest::sorted;

namespace {

// Ten rows chosen for the cases below. Number 2231001 appears twice for the duplicate-number
// query, and the short numbers 223 and 556 sort before their longer relatives as text. Names
// differ only in letter case, one row has empty street fields, and one street is written in small
// letters.
std::vector<TestRecord> directoryRows() {
    return {
        {u"2231001"_s, u"ИВАНОВ И.И."_s, u"001"_s, u"Ленина"_s, u"12"_s, u"1"_s},
        {u"2231002"_s, u"Иванова А.П."_s, u"001"_s, u"Ленина"_s, u"12а"_s, u"2"_s},
        {u"2232000"_s, u"Петров П.П."_s, u"002"_s, u"Мира"_s, u"5"_s, u"10"_s},
        {u"2232001"_s, u"Иванченко"_s, u"002"_s, u"Мира"_s, u"5"_s, u"11"_s},
        {u"5560001"_s, u"иван"_s, u"003"_s, u"Садовая"_s, u"120"_s, u"3"_s},
        {u"5560002"_s, u"Сидоров"_s, {}, {}, u"7"_s, {}},
        {u"2231001"_s, u"Дубль Д.Д."_s, u"002"_s, u"мира"_s, u"1"_s, {}},
        {u"223"_s, u"Коротков"_s, u"004"_s, u"Ёлочная"_s, u"3"_s, {}},
        {u"556"_s, u"Ёлкин"_s, u"004"_s, u"Ёлочная"_s, u"4"_s, {}},
        {u"3330000"_s, u"иванов"_s, u"005"_s, u"Лесная"_s, u"2"_s, u"2"_s},
    };
}

// One statement as the program sends it, the column read back from every row, and the values
// expected in it.
struct StatementCase {
    const char* name;
    QList<SqlText> lines;
    QString field;
    QStringList expected;
    bool ordered; // false: compare as sets
};

// Wraps literal lines that carry no operator value, so nothing is bound.
QList<SqlText> plain(std::initializer_list<const char16_t*> lines) {
    QList<SqlText> out;
    for (const char16_t* l : lines)
        out.append(SqlText(l));
    return out;
}

// Expectations traced through directoryRows: the three-condition search keeps 2231001 and 2231002,
// whose houses 12 and 12а start with 12, and drops Петров (house 5). A pattern without wildcards
// must equal the whole value, ignoring case, so "Иванов" finds only "иванов" and not "ИВАНОВ
// И.И.". Ordering by TEL compares text, which puts 223 before 2231001 and 3330000 before 556. The
// descending name order compares case-folded text.
std::vector<StatementCase> statementCases() {
    // Joins the single-field conditions into the one condition that searchLines wraps.
    const SqlText and_ = SqlText(u" AND ");
    return {
        {"base",
         {SqlText(baseStatement())},
         u"FIO"_s,
         {u"ИВАНОВ И.И."_s, u"Иванова А.П."_s, u"Петров П.П."_s, u"Иванченко"_s, u"иван"_s, u"Сидоров"_s,
          u"Дубль Д.Д."_s, u"Коротков"_s, u"Ёлкин"_s, u"иванов"_s},
         false},
        {"search by number prefix, name part and house prefix",
         searchLines(likeCondition(u"TEL"_s, u"223*"_s) + and_ + likeCondition(u"FIO"_s, u"*Иван*"_s) + and_ +
                     likeCondition(u"DOM"_s, u"12*"_s)),
         u"FIO"_s,
         {u"ИВАНОВ И.И."_s, u"Иванова А.П."_s},
         false},
        {"strict search is whole-value and ignores case",
         searchLines(likeCondition(u"FIO"_s, u"Иванов"_s)),
         u"FIO"_s,
         {u"иванов"_s},
         false},
        {"strict search in capitals finds a name written in small letters",
         searchLines(likeCondition(u"FIO"_s, u"ИВАН"_s)),
         u"FIO"_s,
         {u"иван"_s},
         false},
        {"number list in single quotes",
         searchLines(SqlText(u"(AB_DATA.TEL IN ('223','556'))")),
         u"FIO"_s,
         {u"Коротков"_s, u"Ёлкин"_s},
         false},
        {"number list in double quotes",
         searchLines(SqlText(u"(AB_DATA.TEL IN (\"223\",\"556\"))")),
         u"FIO"_s,
         {u"Коротков"_s, u"Ёлкин"_s},
         false},
        {"re-sort of a search by name descending",
         {SqlText(baseStatement()), SqlText(u"Where "), likeCondition(u"FIO"_s, u"*иван*"_s),
          SqlText(u"ORDER BY AB_DATA.FIO DESC")},
         u"FIO"_s,
         {u"Иванченко"_s, u"Иванова А.П."_s, u"ИВАНОВ И.И."_s, u"иванов"_s, u"иван"_s},
         true},
        {"re-sort of everything by number",
         {SqlText(baseStatement()), SqlText(u"ORDER BY AB_DATA.TEL ASC")},
         u"TEL"_s,
         {u"223"_s, u"2231001"_s, u"2231001"_s, u"2231002"_s, u"2232000"_s, u"2232001"_s, u"3330000"_s,
          u"556"_s, u"5560001"_s, u"5560002"_s},
         true},
        {"version read",
         plain({u"SELECT DBVER.IND_VER, DBVER.VER FROM DBVER", u"ORDER BY DBVER.IND_VER"}),
         u"VER"_s,
         {u"01.01.2025"_s, u"01.12.2026"_s},
         true},
        {"street list: each street once, case ignored, missing streets left out",
         plain({u"SELECT DISTINCTROW First(AB_DATA.UL) AS [UL_Naim List], Count(AB_DATA.UL) AS Repeat",
                u"FROM AB_DATA", u"GROUP BY AB_DATA.UL", u"HAVING (((Count(AB_DATA.UL))>=1))"}),
         u"ul_naim list"_s,
         {u"ленина"_s, u"мира"_s, u"садовая"_s, u"ёлочная"_s, u"лесная"_s},
         false},
        {"duplicate numbers",
         plain({u"SELECT DISTINCTROW AB_DATA.TEL,", u" AB_DATA.FIO, AB_DATA.ID_UL,",
                u" AB_DATA.UL, AB_DATA.DOM, AB_DATA.KV", u"FROM AB_DATA",
                u"WHERE (((AB_DATA.TEL) In (SELECT [TEL] FROM [AB_DATA]",
                u" As Tmp GROUP BY [TEL] HAVING Count(*)>1 )))", u"ORDER BY AB_DATA.TEL"}),
         u"FIO"_s,
         {u"ИВАНОВ И.И."_s, u"Дубль Д.Д."_s},
         false},
        {"a prefix search over a computed column ignores case as well",
         plain({u"SELECT FIO FROM (SELECT First(AB_DATA.FIO) AS FIO FROM AB_DATA GROUP BY AB_DATA.FIO)",
                u"WHERE FIO LIKE \"иван*\""}),
         u"FIO"_s,
         {u"ИВАНОВ И.И."_s, u"Иванова А.П."_s, u"Иванченко"_s, u"иван"_s, u"иванов"_s},
         false},
        {"row count", plain({u"SELECT COUNT (*) AS NUMB_R FROM AB_DATA"}), u"NUMB_R"_s, {u"10"_s}, true},
        {"change log", plain({u"SELECT * FROM AB_TIZM"}), u"VID_IZM"_s, {u"Удаление"_s}, true},
        {"literals with doubled quotes joined by &",
         plain({u"SELECT \"a\"\"b\" & 'it''s' & [VER] AS X FROM DBVER WHERE IND_VER = 1"}),
         u"X"_s,
         {u"a\"bit's01.01.2025"_s},
         true},
        {"a double minus is subtraction of a negative, not a comment",
         plain({u"SELECT 5--3 AS X FROM DBVER WHERE IND_VER = 1"}),
         u"X"_s,
         {u"8"_s},
         true},
    };
}

// Each test gets a fresh directory file with the rows above, two version rows and one change-log
// row, and a Database pointed at that file.
class StatementsTest : public ::testing::Test {
protected:
    // The change-log row is added before settings are applied. It is the single row the "change
    // log" case reads and the single row the delete test expects to remove.
    void SetUp() override {
        m_file.exec(
            u"INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL) VALUES ('2026-01-01', 'Удаление', '111')"_s);
        db.setSettings(storetest::settingsFor(m_file));
    }
    // Version rows are listed with index 2 first, so the "version read" case passes only if ORDER
    // BY IND_VER puts 01.01.2025 before 01.12.2026. Members are built in declaration order, so the
    // file exists before db.
    TestDb m_file{directoryRows(), {{2, u"01.12.2026"_s}, {1, u"01.01.2025"_s}}};
    // SetUp never opens it. The first test opens only Query objects, and the others call db.open
    // themselves.
    Database db;
};

TEST_F(StatementsTest, ProgramStatementsTranslateAndReturnTheirRows) {
    for (const StatementCase& c : statementCases()) {
        // All cases share one test, so the trace names the failing case.
        SCOPED_TRACE(c.name);
        Query q(db);
        q.setSql(c.lines);
        try {
            // An error is reported together with the translated text, and the loop moves on so
            // that one bad case hides none of the others.
            q.open();
        } catch (const EngineError& e) {
            ADD_FAILURE() << e.message().toStdString() << "\n" << q.sqlText().toStdString();
            continue;
        }
        // The column is named here in lower case while the alias is mixed case, so field lookup is
        // expected to ignore case.
        QStringList values = allValues(q, c.field);
        // The expected street values are already in small letters.
        if (c.field == u"ul_naim list") // the first of a group may be any of its letter cases
            for (QString& v : values)
                v = text::fold(v);
        // Unordered cases sort both sides, so only contents count, duplicates included.
        if (c.ordered)
            EXPECT_EQ(values, c.expected);
        else
            EXPECT_EQ(sorted(values), sorted(c.expected));
    }
}

TEST_F(StatementsTest, DeleteAllFromChangeLogReportsRowsAffected) {
    db.open();
    // FailOnError makes a failure raise instead of returning a count. The 1 is the change-log row
    // from SetUp.
    EXPECT_EQ(db.execute(SqlText(u"DELETE * FROM AB_TIZM"), Database::FailOnError), 1);
    EXPECT_EQ(m_file.count(u"AB_TIZM"_s), 0);
    // A statement that changes nothing reports nothing, whatever ran before it.
    EXPECT_EQ(db.execute(SqlText(u"SELECT COUNT (*) AS NUMB_R FROM AB_DATA")), 0);
    db.close();
    // On a closed database the default mode returns -1 rather than raising.
    EXPECT_EQ(db.execute(SqlText(u"DELETE * FROM AB_TIZM")), -1);
}

TEST_F(StatementsTest, PrefixAndExactSearchesAreServedByAnIndex) {
    db.open();
    const std::vector<std::pair<QString, QString>> cases{
        {u"FIO"_s, u"Иван*"_s}, {u"TEL"_s, u"223*"_s}, {u"DOM"_s, u"12*"_s}, {u"FIO"_s, u"Иванов"_s}};
    for (const auto& [column, pattern] : cases) {
        SCOPED_TRACE(QString(column + u" " + pattern).toStdString());
        const TranslatedSql t =
            JetTranslator::translate(SqlText::joinLines(searchLines(likeCondition(column, pattern))));
        // Both translations are checked with the same bound params.
        for (const QString& sql : {t.sql, t.keyedSql}) {
            // SQLite's EXPLAIN QUERY PLAN gives one row per step, and column 3 holds its detail
            // text.
            Statement plan(db.handle(), u"EXPLAIN QUERY PLAN "_s + sql, t.params);
            QStringList details;
            while (plan.step())
                details.append(plan.text(3));
            const QString all = details.join(u'\n');
            EXPECT_TRUE(all.contains(u"USING INDEX") || all.contains(u"USING COVERING INDEX"))
                << all.toStdString();
            // A SCAN line, even one that names an index, means rows are walked in full; only
            // SEARCH steps pass.
            EXPECT_FALSE(all.contains(u"SCAN")) << all.toStdString();
        }
    }
}

// The operator's values are matched as they are typed: quotes, SQL's own wildcards and SQL text
// inside them are plain characters, while the dialect's wildcards act as wildcards.
TEST(OperatorValues, AreMatchedLiterallyExceptTheDialectWildcards) {
    // Stored as a name, it must match only itself. The final count of 11 rows checks that no
    // statement removed data.
    const QString injection = u"'); DROP TABLE AB_DATA; --"_s;
    TestDb file({{u"1"_s, u"Иванов"_s, {}, {}, {}, {}},
                 {u"2"_s, u"Ивонов"_s, {}, {}, {}, {}},
                 {u"3"_s, u"Борисов"_s, {}, {}, {}, {}},
                 {u"4"_s, u"Григорьев"_s, {}, {}, {}, {}},
                 {u"5"_s, u"50% \"скидка\""_s, {}, {}, {}, {}},
                 {u"6"_s, u"a_b"_s, {}, {}, {}, {}},
                 {u"7"_s, u"axb"_s, {}, {}, {}, {}},
                 {u"8"_s, u"Дом 12"_s, {}, {}, {}, {}},
                 {u"9"_s, u"Дом 1а"_s, {}, {}, {}, {}},
                 {u"10"_s, u"O'Brien"_s, {}, {}, {}, {}},
                 {u"11"_s, injection, {}, {}, {}, {}}});
    Database db;
    db.setSettings(storetest::settingsFor(file));
    // The dialect uses ? for one character, * for any run, # for one digit, and [..] or [!..] for
    // sets. Here % and _ are plain characters. "Дом 1#" takes "Дом 12" but not "Дом 1а". "a_b"
    // misses "axb" because _ is literal. "A_*" finds "a_b" with case ignored. "[!и-я]*в" drops
    // Иванов, whose first letter is in the set.
    const std::vector<std::pair<QString, QStringList>> cases{
        {u"Ив?нов"_s, {u"Иванов"_s, u"Ивонов"_s}},
        {u"[а-в]*"_s, {u"Борисов"_s}},
        {u"[!и-я]*в"_s, {u"Борисов"_s, u"Григорьев"_s}},
        {u"Дом 1#"_s, {u"Дом 12"_s}},
        {u"*%*"_s, {u"50% \"скидка\""_s}},
        {u"*\"скидка\""_s, {u"50% \"скидка\""_s}},
        {u"a_b"_s, {u"a_b"_s}},
        {u"A_*"_s, {u"a_b"_s}},
        {u"o'b*"_s, {u"O'Brien"_s}},
        {injection, {injection}},
        {u"*" + injection, {injection}},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern.toStdString());
        Query q(db);
        q.setSql(searchLines(likeCondition(u"FIO"_s, pattern)));
        q.open();
        EXPECT_EQ(sorted(allValues(q, u"FIO"_s)), sorted(expected));
    }
    // In a list and in a changing statement alike.
    Query list(db);
    // No TEL equals the injection text, so of the two listed numbers only TEL 2 matches, which
    // gives Ивонов.
    list.setSql(searchLines(SqlText(u"(AB_DATA.TEL IN (") + SqlText::value(injection, u'\'') +
                            SqlText(u", ") + SqlText::value(u"2"_s, u'\'') + SqlText(u"))")));
    list.open();
    EXPECT_EQ(allValues(list, u"FIO"_s), QStringList{u"Ивонов"_s});
    // No name equals the text "a%", so nothing is deleted and 0 is reported.
    EXPECT_EQ(db.execute(SqlText(u"DELETE * FROM AB_DATA WHERE FIO = ") + SqlText::value(u"a%"_s)), 0);
    db.close();
    // The file is counted directly after close, so all 11 rows must have survived every statement.
    EXPECT_EQ(file.count(u"AB_DATA"_s), 11);
}

// text() shows each value between its chosen quote without escaping, as in '1'1', for display. The
// translation binds the same values as params instead.
TEST(SqlTextDisplay, ShowsValuesBetweenTheirQuotesAndBindsThem) {
    const SqlText condition = SqlText(u"(AB_DATA.FIO LIKE ") + SqlText::value(u"*Иван*"_s) +
                              SqlText(u") AND (Tel = ") + SqlText::value(u"1'1"_s, u'\'') + SqlText(u")");
    EXPECT_EQ(condition.text(), u"(AB_DATA.FIO LIKE \"*Иван*\") AND (Tel = '1'1')"_s);
    const TranslatedSql t = JetTranslator::translateExpression(condition);
    EXPECT_EQ(t.params.size(), 2);
    EXPECT_TRUE(t.params.contains(u"*Иван*"_s));
    EXPECT_TRUE(t.params.contains(u"1'1"_s));
    EXPECT_FALSE(t.sql.contains(u"Иван"));
    EXPECT_FALSE(t.sql.contains(u"1'1"));
}

// Each input must raise EngineError whose message contains the given stem, with case ignored. The
// inputs are unclosed quotes and brackets, a #date# literal, TOP, TRANSFORM, PIVOT, PARAMETERS,
// the ? and $ placeholder characters, an unclosed set inside a pattern, and a blank statement.
TEST(Translator, RefusesWhatItCannotTranslateWithAReadableMessage) {
    const std::vector<std::pair<QString, QString>> cases{
        {u"SELECT * FROM AB_DATA WHERE FIO = \"Иван"_s, u"кавычк"_s},
        {u"SELECT * FROM AB_DATA WHERE FIO = 'Иван"_s, u"кавычк"_s},
        {u"SELECT [TEL FROM AB_DATA"_s, u"скобк"_s},
        {u"SELECT * FROM AB_TIZM WHERE DATA_IZM > #01/01/2026#"_s, u"дат"_s},
        {u"SELECT TOP 10 * FROM AB_DATA"_s, u"TOP"_s},
        {u"TRANSFORM Count(TEL) SELECT UL FROM AB_DATA GROUP BY UL PIVOT DOM"_s, u"TRANSFORM"_s},
        {u"SELECT UL FROM AB_DATA GROUP BY UL PIVOT DOM"_s, u"PIVOT"_s},
        {u"PARAMETERS x Text; SELECT * FROM AB_DATA"_s, u"PARAMETERS"_s},
        {u"SELECT * FROM AB_DATA WHERE TEL = ?"_s, u"символ"_s},
        {u"SELECT * FROM AB_DATA WHERE TEL = $1"_s, u"символ"_s},
        {u"SELECT * FROM AB_DATA WHERE FIO LIKE \"[абв*\""_s, u"скобк"_s},
        {u"   "_s, u"Пуст"_s},
    };
    for (const auto& [sql, word] : cases) {
        SCOPED_TRACE(sql.toStdString());
        try {
            JetTranslator::translate(SqlText(sql));
            // Reached only when translate returned normally.
            ADD_FAILURE() << "translated";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.message().contains(word, Qt::CaseInsensitive)) << e.message().toStdString();
        }
    }
}

} // namespace
