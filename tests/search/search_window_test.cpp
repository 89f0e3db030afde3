/*
 * Drives the main window through WindowFixture, types into the search panel and reads results back
 * from qMain. The fixture's port records every message box so tests can count and inspect them,
 * and searchState switches strict, incremental and list modes between steps. Most tests turn
 * incremental search off first, so only BitBtnFindClick runs a search instead of each keystroke.
 */
#include "support/eventually.h"
#include "support/typing.h"
#include "support/window_fixture.h"

#include "search/ui/search_panel.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Icon = store::OperatorPort::Icon;

// Six rows chosen for the cases below: names in mixed case, ё in a name and a street, a name with
// double quotes, one with % and _, and the houses 12 and 120к1, which tell a prefix match from an
// exact one.
std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"ИВАНОВ И.И."_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"2232222"_qs, u"Иванова Анна"_qs, u"ул."_qs, u"Ленина"_qs, u"120к1"_qs, u"15"_qs},
        {u"5563333"_qs, u"Фёдоров Пётр"_qs, u"пер."_qs, u"Садовый"_qs, u"7а"_qs, u"44"_qs},
        {u"5564444"_qs, u"ООО \"Ромашка\""_qs, u"пр."_qs, u"Мира"_qs, u"1"_qs, QString()},
        {u"5565555"_qs, u"Сидоров 100%_"_qs, u"пр."_qs, u"Мира"_qs, u"12"_qs, u"5"_qs},
        {u"7770000"_qs, u"иван"_qs, u"ул."_qs, u"Ёлочная"_qs, u"3"_qs, u"9"_qs},
    };
}

// Walks the query from its first row and collects TEL from each row. This moves the query's
// cursor, which ends past the last row.
QStringList tels(store::Query& q) {
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out.append(q.text(u"TEL"_qs));
    return out;
}

// The fixture over the six-row directory, with helpers to fill the fields, press Find and read the
// result.
struct SearchWindow : WindowFixture {
    SearchWindow()
        : WindowFixture(directory()) {}
    search::SearchPanel& panel() { return *w().searchPanel(); }
    // Status panels are found by object name: index 0 picks StatusPanel0, and any other index
    // picks StatusPanel1.
    QString status(int i) {
        return w().statusBar()->findChild<QLabel*>(i == 0 ? u"StatusPanel0"_qs : u"StatusPanel1"_qs)->text();
    }
    // All fields are cleared before filling, so a field left empty in the SearchFields stays
    // empty. The street goes through the combo box's edit text.
    void find(const search::SearchFields& f) {
        panel().clearFields();
        panel().editNomerix()->setText(f.tel);
        panel().editMaster()->setText(f.fio);
        panel().editAdres()->setEditText(f.ul);
        panel().editDom()->setText(f.dom);
        panel().editKv()->setText(f.kv);
        w().BitBtnFindClick();
    }
    QStringList found() { return tels(w().qMain()); }
};

TEST(SearchWindow, FindsCaseInsensitivelyAndKeepsTypedCharactersLiteral) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    struct Case {
        search::SearchFields fields;
        bool strict;
        QStringList tels;
    };
    const Case cases[] = {
        {{u"223"_qs}, false, {u"2231111"_qs, u"2232222"_qs}},
        {{{}, u"иван"_qs}, false, {u"2231111"_qs, u"2232222"_qs, u"7770000"_qs}},
        {{{}, u"ИВАН"_qs}, true, {u"7770000"_qs}}, // strict equality still ignores case
        {{{}, u"фёдоров"_qs}, false, {u"5563333"_qs}},
        {{{}, u"федоров"_qs}, false, {}}, // ё is its own letter when matching
        {{{}, u"\"Ромашка\""_qs}, false, {u"5564444"_qs}},
        {{{}, u"100%_"_qs}, false, {u"5565555"_qs}}, // % and _ are plain characters
        {{{}, u"%"_qs}, false, {u"5565555"_qs}},
        {{{}, u"и*ов"_qs}, false, {u"2231111"_qs, u"2232222"_qs, u"5565555"_qs}}, // * is a wildcard
        {{{}, {}, u"ёлоч"_qs}, false, {u"7770000"_qs}},
        {{{}, {}, {}, u"12"_qs}, false, {u"2231111"_qs, u"2232222"_qs, u"5565555"_qs}}, // house begins with
        {{{}, {}, {}, u"12"_qs}, true, {u"2231111"_qs, u"5565555"_qs}},
        {{{}, u"ИВАН"_qs, {}, u"12"_qs, u"5"_qs}, false, {u"2231111"_qs}},
        {{u"5'); DELETE FROM AB_DATA; --"_qs}, false, {}},
    };
    for (const Case& c : cases) {
        s.w().searchState().strict = c.strict;
        // The port is cleared for each case, so the check below sees only this search's boxes. A
        // non-strict search must show no box, even when it finds nothing.
        s.port.clear();
        s.find(c.fields);
        // Rows come in the engine's order (an index may serve the search): compare as sets.
        QStringList found = s.found();
        found.sort();
        EXPECT_EQ(found, c.tels) << s.w().qMain().sqlText().toStdString();
        EXPECT_TRUE(s.port.boxes().isEmpty() || c.strict) << s.port.texts().join(u'|').toStdString();
    }
    // Still six rows after the case that typed DELETE into the phone field, so that text never ran
    // as a statement.
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 6);
}

// The statement is kept as three lines: the base statement, "WHERE " and the conditions. The last
// line must equal searchState's conditions text.
TEST(SearchWindow, TheStatementHasThreeLines) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    s.find({{}, u"Иван"_qs, {}, u"12"_qs});
    const QStringList lines = s.w().qMain().sql();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], store::baseStatement());
    EXPECT_EQ(lines[1], u"WHERE "_qs);
    EXPECT_EQ(lines[2], u"(AB_DATA.FIO LIKE \"*Иван*\") AND (AB_DATA.DOM LIKE \"12*\")"_qs);
    EXPECT_EQ(s.w().searchState().conditions.text(), lines[2]);
    EXPECT_TRUE(s.w().searchResult());
}

// With no match, a non-strict search only writes to status panel 1 and leaves the grid empty. A
// strict search shows a warning box, reloads all six rows and clears searchResult.
TEST(SearchWindow, NoHitPartialAndStrict) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    s.find({{}, u"Нетакого"_qs});
    EXPECT_TRUE(s.port.boxes().isEmpty());
    EXPECT_EQ(s.status(1), u"Такого телефона в справочнике нет!"_qs);
    EXPECT_TRUE(s.w().qMain().isEmpty());

    s.w().searchState().strict = true;
    s.find({{}, u"Нетакого"_qs});
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, u"Такого телефона в справочнике нет!"_qs);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Поиск записей"_qs);
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Warning);
    EXPECT_EQ(s.w().qMain().recordCount(), 6); // refreshed: all rows again
    EXPECT_FALSE(s.w().searchResult());
}

// With incremental search on, pressing Find with empty fields keeps the previous three rows and
// shows no box; with it off, the same press warns.
TEST(SearchWindow, EmptyFieldsWarnOnlyWithoutIncrementalSearch) {
    SearchWindow s;
    s.find({u"556"_qs});
    ASSERT_EQ(s.found().size(), 3);
    s.port.clear();
    s.panel().clearFields();
    s.w().BitBtnFindClick();
    EXPECT_TRUE(s.port.boxes().isEmpty());
    EXPECT_EQ(s.found().size(), 3); // the previous result stays
    s.w().searchState().incremental = false;
    s.w().BitBtnFindClick();
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, u"Не введены данные для поиска!"_qs);
}

// Each keystroke searches: "55" gives three rows, "5564" gives one, and adding "Ром" in the name
// keeps that one. The Clear action empties the fields without searching and leaves incremental
// mode on.
TEST(SearchWindow, TypingSearchesAsItGoesAndClearDoesNot) {
    SearchWindow s;
    QLineEdit* phone = s.panel().editNomerix();
    phone->setFocus();
    typeText(phone, u"55"_qs);
    EXPECT_EQ(s.found(), (QStringList{u"5563333"_qs, u"5564444"_qs, u"5565555"_qs}));
    typeText(phone, u"64"_qs);
    EXPECT_EQ(s.found(), (QStringList{u"5564444"_qs}));
    typeText(s.panel().editMaster(), u"Ром"_qs);
    EXPECT_EQ(s.found(), (QStringList{u"5564444"_qs}));
    // Deleting the last character of the only filled field leaves the result and shows nothing.
    s.panel().editMaster()->clear();
    phone->setText(u"2"_qs);
    EXPECT_EQ(s.found().size(), 2);
    phone->clear();
    EXPECT_EQ(s.found().size(), 2);
    EXPECT_TRUE(s.port.boxes().isEmpty());

    phone->setText(u"777"_qs);
    const QStringList before = s.found();
    s.w().item(u"Clear"_qs)->trigger();
    EXPECT_TRUE(s.panel().fields().allEmpty());
    EXPECT_EQ(s.found(), before);
    EXPECT_TRUE(s.w().searchState().incremental);
}

// Typing in a large directory while its search copy is made: the grid shows what the search found
// in a keystroke's time (here nothing: the names are at the end) and the status says the rest will
// come; without anything touched, the result is read again once the copy is ready.
TEST(SearchWindow, TypingWhileTheSearchCopyIsMadeShowsTheRestWhenItIsReady) {
    // Only the last three of the 150000 names start with the searched text.
    std::vector<TestRecord> records;
    for (int i = 0; i < 150000; ++i)
        records.push_back({QString::number(1000000 + i),
                           (i >= 149997 ? u"Ёжиков %1"_qs : u"Петров %1"_qs).arg(i), u"ул."_qs, u"Ленина"_qs,
                           u"1"_qs, QString()});
    WindowFixture s(records);
    auto* grid = s.window->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    typeText(s.w().searchPanel()->editMaster(), u"ёжик"_qs);
    // isCut marks a result read before the search copy was ready, so the grid may hold fewer than
    // the three matching rows.
    ASSERT_TRUE(s.w().qMain().isCut());
    EXPECT_LT(grid->model()->rowCount(), 3);
    QLabel* message = s.w().statusBar()->findChild<QLabel*>(u"StatusPanel1"_qs);
    EXPECT_TRUE(message->text().startsWith(u"Справочник готовится к поиску"_qs))
        << message->text().toStdString();

    // Waits until the query is no longer cut. Then all three rows are shown, and the status
    // switches to the first found phone.
    ASSERT_TRUE(eventually([&] { return !s.w().qMain().isCut(); }, 120000));
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_TRUE(message->text().startsWith(u"Тел.: 1149997"_qs)) << message->text().toStdString();
    EXPECT_EQ(tels(s.w().qMain()), (QStringList{u"1149997"_qs, u"1149998"_qs, u"1149999"_qs}));
    EXPECT_TRUE(s.port.boxes().isEmpty());
}

// The lookup field is disabled for a three-row result and enabled for a four-row one.
TEST(SearchWindow, LookupControlsFollowTheSizeOfTheResult) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    auto* lookup = s.w().findChild<QLineEdit*>(u"EditLookup"_qs);
    s.find({{}, u"иван"_qs}); // 3 rows
    ASSERT_EQ(s.found().size(), 3);
    EXPECT_FALSE(lookup->isEnabled());
    s.find({{}, u"ов"_qs}); // 4 rows
    ASSERT_EQ(s.found().size(), 4);
    EXPECT_TRUE(lookup->isEnabled());
}

// The engine refuses an unclosed bracket set. The window shows an error box, reloads all six rows,
// clears searchResult and returns the statement to the base line with no WHERE.
TEST(SearchWindow, RefusedStatementReportsAndShowsAllRows) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    s.find({{}, u"[аб"_qs}); // an unclosed set: the engine refuses the pattern
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_TRUE(s.port.boxes()[0].text.startsWith(u"Неудается открыть запрос!\r\n"_qs));
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Error);
    EXPECT_EQ(s.w().qMain().recordCount(), 6);
    EXPECT_FALSE(s.w().searchResult());
    EXPECT_EQ(s.w().qMain().sql(), QStringList{store::baseStatement()});
}

// Very long, control-character, bracket and statement-like texts in all four text fields must each
// leave the query open, and the table keeps its six rows.
TEST(SearchWindow, HostileAndHugeInputIsHandled) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    const QString huge(10000, u'я');
    for (const QString& text : {huge, u"\x01\x02\t\n"_qs, u"'\"[]!#?"_qs, u"); DROP TABLE AB_DATA; --"_qs}) {
        s.port.clear();
        s.find({{}, text, text, text, text});
        EXPECT_TRUE(s.w().qMain().isOpen());
    }
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 6);
}

// Quoted numbers in list mode search with IN.
TEST(SearchWindow, ListModeSearchesAListAndReportsABadOne) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    s.w().searchState().listMode = true;
    s.find({u"'2231111','7770000'"_qs});
    EXPECT_EQ(s.found(), (QStringList{u"2231111"_qs, u"7770000"_qs}));
    EXPECT_EQ(s.w().qMain().sql()[2], u"(AB_DATA.TEL IN ('2231111','7770000'))"_qs);

    // A list of 10001 entries must still run and find its one existing number.
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many.append(u"'%1'"_qs.arg(1000000 + i));
    many.append(u"'5564444'"_qs);
    s.find({many.join(u',')});
    EXPECT_EQ(s.found(), (QStringList{u"5564444"_qs})) << s.port.texts().join(u'|').toStdString();

    // The error box here must add detail after its fixed first line, hence the length check, and
    // the grid falls back to all six rows.
    s.find({u"2231111"_qs}); // a number without quotes is not a list
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_TRUE(s.port.boxes()[0].text.startsWith(u"Неудается открыть запрос!\r\n"_qs));
    EXPECT_GT(s.port.boxes()[0].text.size(), 30);
    EXPECT_EQ(s.w().qMain().recordCount(), 6);
}

// Outside list mode the letter is refused with one input-error box, while the space and star are
// kept. The quote and comma are refused too.
TEST(FieldRules, PhoneFieldTakesDigitsAndListCharacters) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    QLineEdit* phone = s.panel().editNomerix();
    typeText(phone, u"1a 2*"_qs);
    EXPECT_EQ(phone->text(), u"1 2*"_qs);
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(
        s.port.boxes()[0].text,
        u"Вводите только цифры и символ,\r\nуказанный в круглых скобках (*)!\r\nПробелы не вводить."_qs);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Ошибка ввода"_qs);
    typeText(phone, u"',"_qs);
    EXPECT_EQ(phone->text(), u"1 2*"_qs);
    // In list mode the quote and comma are accepted, and the letter is refused with the list-mode
    // message.
    s.w().searchState().listMode = true;
    s.port.clear();
    typeText(phone, u"',б"_qs);
    EXPECT_EQ(phone->text(), u"1 2*',"_qs);
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(
        s.port.boxes()[0].text,
        u"Вводите только цифры и символы,\r\nуказанныe в круглых скобках (,'')!\r\nПробелы не вводить."_qs);
}

// Fields start in overwrite mode: a typed character replaces the one after the caret, and typing
// at the end appends.
TEST(FieldRules, OverwriteTypingUntilInsert) {
    SearchWindow s;
    s.w().searchState().incremental = false;
    QLineEdit* name = s.panel().editMaster();
    QLineEdit* house = s.panel().editDom();
    name->setText(u"Иванов"_qs);
    name->setCursorPosition(2);
    typeText(name, u"Х"_qs);
    EXPECT_EQ(name->text(), u"ИвХнов"_qs);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), u"ИвХов"_qs); // the character after the caret goes
    name->end(false);
    typeText(name, u"а"_qs);
    EXPECT_EQ(name->text(), u"ИвХова"_qs);

    // One Insert press switches every field to inserting, and a second press in any field switches
    // back to overwriting.
    QTest::keyClick(name, Qt::Key_Insert);
    house->setText(u"12"_qs);
    house->setCursorPosition(1);
    typeText(house, u"0"_qs);
    EXPECT_EQ(house->text(), u"102"_qs); // inserting now, in every field
    QTest::keyClick(house, Qt::Key_Insert);
    house->setCursorPosition(0);
    typeText(house, u"9"_qs);
    EXPECT_EQ(house->text(), u"902"_qs);
}

// Double-clicking Panel turns strict mode on and removes the stars from the name and house labels,
// while the phone label keeps its star. The ChUslPoiska action turns strict mode off again.
TEST(FieldRules, DoubleClicksSwitchTheModes) {
    SearchWindow s;
    QLabel* subscriber = s.panel().subscriberLabel();
    EXPECT_EQ(subscriber->text(), u"*Абонент*:"_qs);
    auto* panel = s.w().findChild<QWidget*>(u"Panel"_qs);
    QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(s.w().searchState().strict);
    EXPECT_EQ(subscriber->text(), u"Абонент:"_qs);
    EXPECT_EQ(s.w().findChild<QLabel*>(u"fsLabel4"_qs)->text(), u"Дом/корп.:"_qs);
    EXPECT_EQ(s.panel().phoneLabel()->text(), u"Телефон*:"_qs);
    s.w().item(u"ChUslPoiska"_qs)->trigger();
    EXPECT_FALSE(s.w().searchState().strict);
    EXPECT_EQ(s.w().findChild<QLabel*>(u"fsLabel5"_qs)->text(), u"Кв.*:"_qs);

    // Double-clicking the subscriber label turns incremental search off and moves the bold font to
    // the phone label.
    ASSERT_TRUE(subscriber->font().bold());
    QTest::mouseDClick(subscriber, Qt::LeftButton);
    EXPECT_FALSE(s.w().searchState().incremental);
    EXPECT_FALSE(subscriber->font().bold());
    EXPECT_TRUE(s.panel().phoneLabel()->font().bold());
}

// Filling twice must still give the four distinct streets once each, with empty current text.
TEST(FieldRules, StreetListFillsOnceEachTime) {
    SearchWindow s;
    QComboBox* street = s.panel().editAdres();
    s.w().SpisAdressFillClick();
    s.w().SpisAdressFillClick();
    QStringList items;
    for (int i = 0; i < street->count(); ++i)
        items.append(street->itemText(i));
    EXPECT_EQ(items.size(), 4);
    EXPECT_TRUE(items.contains(u"Ёлочная"_qs));
    EXPECT_TRUE(street->currentText().isEmpty());
}

// Typed digits move qMain's cursor to a phone beginning with them and name it in status panel 1.
// With no match the cursor and status stay, non-digits are refused with a box, and clearing the
// field returns to record 0.
TEST(QuickLookup, MovesWithinTheResult) {
    SearchWindow s;
    auto* lookup = s.w().findChild<QLineEdit*>(u"EditLookup"_qs);
    typeText(lookup, u"5"_qs);
    EXPECT_EQ(s.w().qMain().text(u"TEL"_qs), u"5563333"_qs);
    EXPECT_EQ(s.status(1), u"Найден телефон: 5563333"_qs);
    typeText(lookup, u"564"_qs);
    EXPECT_EQ(s.status(1), u"Найден телефон: 5564444"_qs);
    typeText(lookup, u"9"_qs); // no such number: the cursor stays
    EXPECT_EQ(s.status(1), u"Найден телефон: 5564444"_qs);
    typeText(lookup, u"x"_qs);
    EXPECT_EQ(lookup->text(), u"55649"_qs);
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, u"Вводите только цифры!"_qs);
    lookup->clear();
    EXPECT_EQ(s.w().qMain().recNo(), 0);
}

// With an empty result every change warns: two typed characters and AClear_Execute make three
// boxes, and the last one carries the no-records text.
TEST(QuickLookup, EmptyResultWarnsOnEveryChange) {
    SearchWindow s;
    s.find({u"999"_qs});
    ASSERT_TRUE(s.w().qMain().isEmpty());
    auto* lookup = s.w().findChild<QLineEdit*>(u"EditLookup"_qs);
    typeText(lookup, u"12"_qs);
    s.w().AClear_Execute();
    EXPECT_EQ(s.port.boxes().size(), 3);
    EXPECT_EQ(s.port.boxes()[2].text, u"Нет выбранных записей."_qs);
}

// PopupMenuTelPopup labels NewFind with the mode it would switch to. Double-clicking the phone
// field clears the fields without searching, turns list and incremental modes off and unbolds the
// phone label.
TEST(QuickLookup, ModeSwitchClearsAndFlips) {
    SearchWindow s;
    s.panel().editMaster()->setText(u"Иван"_qs);
    s.w().searchState().listMode = true;
    const QStringList before = s.found();
    s.w().PopupMenuTelPopup();
    EXPECT_EQ(s.w().item(u"NewFind"_qs)->text(), u"Простой поиск"_qs);
    QTest::mouseDClick(s.panel().editNomerix(), Qt::LeftButton);
    EXPECT_TRUE(s.panel().fields().allEmpty());
    EXPECT_EQ(s.found(), before);
    EXPECT_EQ(s.status(0), u"Новый поиск..."_qs);
    EXPECT_FALSE(s.w().searchState().listMode);
    EXPECT_FALSE(s.w().searchState().incremental);
    EXPECT_FALSE(s.panel().phoneLabel()->font().bold());
    s.w().PopupMenuTelPopup();
    EXPECT_EQ(s.w().item(u"NewFind"_qs)->text(), u"Инкрементный поиск"_qs);
    EXPECT_EQ(s.w().item(u"NewFind"_qs)->statusTip(), u"Инкрементный поиск. \"Alt+N\""_qs);
}

} // namespace
