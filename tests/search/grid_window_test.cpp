/*
 * Tests the main window's grid through a window fixture that opens a small directory of records
 * and shows the window. The tests cover the query statement that title clicks rebuild, the order
 * the engine sorts in, and recovery after an engine error. They also cover the current-record
 * status line, the bookmark, the grid's keys, and its lines, colours and column fitting. Further
 * tests cover the selection filter, the duplicate-number search and the record count. Each test
 * builds its own GridWindow, so no sort marker, filter or bookmark is left over from an earlier
 * test.
 */
#include "support/window_fixture.h"

#include "search/ui/db_grid.h"
#include "search/ui/grid_find_dialog.h"
#include "search/ui/search_panel.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Icon = store::OperatorPort::Icon;

// Six records. Rows 0 and 4 share 2231111, and rows 0, 2 and 4 start with 223, so a "223" search
// finds three. Row 5's number holds both a single and a double quote. "Ёжиков" and "ежов" check
// the Russian order, and row 3's last field is empty.
std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"Иванов И.И."_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"5563333"_qs, u"Ёжиков Пётр"_qs, u"пер."_qs, u"Садовый"_qs, u"7а"_qs, u"44"_qs},
        {u"2232222"_qs, u"ежов Анна"_qs, u"ул."_qs, u"Ленина"_qs, u"120к1"_qs, u"15"_qs},
        {u"5564444"_qs, u"Жуков"_qs, u"пр."_qs, u"Мира"_qs, u"1"_qs, QString()},
        {u"2231111"_qs, u"Иванова А.А."_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"6"_qs},
        {u"77'0\"1"_qs, u"Абрамов"_qs, u"ул."_qs, u"Мира"_qs, u"3"_qs, u"9"_qs},
    };
}

struct GridWindow : WindowFixture {
    // The duplicates test passes two records of its own; every other test takes directory().
    GridWindow(const std::vector<TestRecord>& rows = directory())
        : WindowFixture(rows) {
        w().resize(900, 500);
        w().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w()));
    }
    search::DBGrid* grid() { return w().grid(); }
    store::Query& q() { return w().qMain(); }
    QAction* item(const char16_t* name) { return w().item(QString::fromUtf16(name)); }
    // Index 0 reads the label named StatusPanel0, and any other index reads StatusPanel1, which
    // carries the current record's line.
    QString status(int i) {
        return w().statusBar()->findChild<QLabel*>(i == 0 ? u"StatusPanel0"_qs : u"StatusPanel1"_qs)->text();
    }
    // The middle of the section is taken in viewport coordinates from sectionViewportPosition, so
    // the click lands on the title even when the header is scrolled. The modifiers allow
    // Ctrl-clicks.
    void clickTitle(int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QHeaderView* header = grid()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
    }
    // Incremental search is turned off first, so setting the two fields does not search on each
    // edit. Only BitBtnFindClick runs the search, after every other field is cleared.
    void search(const QString& tel, const QString& fio = {}) {
        w().searchState().incremental = false;
        w().searchPanel()->clearFields();
        w().searchPanel()->editNomerix()->setText(tel);
        w().searchPanel()->editMaster()->setText(fio);
        w().BitBtnFindClick();
    }
    // Reads through the query by record index rather than through the view, so the list holds the
    // query's own order and rows that are not painted.
    QStringList column(int c) {
        QStringList out;
        for (qsizetype row = 0; row < q().recordCount(); ++row)
            out.append(q().textAt(row, c));
        return out;
    }
    // Clicks the centre of the record's column-1 cell, which makes it the current record. With
    // Ctrl in selection mode, it toggles the record's selection.
    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QRect cell = grid()->visualRect(grid()->model()->index(row, 1));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, mods, cell.center());
    }
};

// The first line of every statement the tests compare, read once from the store.
const QString kBase = store::baseStatement();

TEST(GridSort, TitleClicksRebuildTheStatementAndTheEngineSorts) {
    GridWindow s;
    // Counts each reopening of the query, to show that Ctrl-clicks reopen only later.
    QSignalSpy reopened(&s.q(), &store::Query::opened);
    // At start the phone title is marked ascending: the first plain click sorts descending.
    s.clickTitle(0);
    EXPECT_EQ(s.q().sql(), (QStringList{kBase, u"ORDER BY AB_DATA.TEL DESC"_qs}));
    // Descending by phone, the record starting with 7 beats those starting with 5 and 2.
    EXPECT_EQ(s.column(0).first(), u"77'0\"1"_qs);

    s.search(u"223"_qs);
    s.clickTitle(1);
    // The search's WHERE lines stay, and the order line is appended after them.
    const QStringList afterSearch{kBase, u"Where "_qs, u"(AB_DATA.TEL LIKE \"223*\")"_qs,
                                  u"ORDER BY AB_DATA.FIO ASC"_qs};
    EXPECT_EQ(s.q().sql(), afterSearch);
    // The order ignores case: "ежов" (е) comes before "Иванов" (И), though it starts in lower
    // case.
    EXPECT_EQ(s.column(1), (QStringList{u"ежов Анна"_qs, u"Иванов И.И."_qs, u"Иванова А.А."_qs}));
    s.clickTitle(1);
    EXPECT_EQ(s.q().sql().last(), u"ORDER BY AB_DATA.FIO DESC"_qs);

    // Ctrl-click: reported when Ctrl is released, with the order clause unchanged.
    reopened.clear();
    s.clickTitle(3, Qt::ControlModifier);
    EXPECT_EQ(reopened.count(), 0);
    // Two markers now: the subscriber and the street.
    EXPECT_EQ(s.grid()->sortMarking().entries().size(), 2);
    QTest::keyRelease(s.grid(), Qt::Key_Control);
    EXPECT_EQ(reopened.count(), 1);
    // The query reopened, yet its last line is still the subscriber order.
    EXPECT_EQ(s.q().sql().last(), u"ORDER BY AB_DATA.FIO DESC"_qs);
    // ... or when the grid loses the focus.
    s.clickTitle(3, Qt::ControlModifier); // the street now descending
    s.w().searchPanel()->editMaster()->setFocus();
    // Lets the focus-out event reach the grid before the reopenings are counted.
    QApplication::processEvents();
    EXPECT_EQ(reopened.count(), 2);
    // Removing every marker keeps the previous order.
    s.clickTitle(1, Qt::ControlModifier);
    s.clickTitle(3, Qt::ControlModifier);
    QTest::keyRelease(s.grid(), Qt::Key_Control);
    EXPECT_TRUE(s.grid()->sortMarking().entries().isEmpty());
    EXPECT_EQ(s.q().sql().last(), u"ORDER BY AB_DATA.FIO DESC"_qs);

    // A new search shows its rows without the order, the marker stays.
    s.clickTitle(1);
    s.search({}, u"ж"_qs);
    // Three lines: the base, "Where " and the subscriber condition, with no ORDER BY line.
    EXPECT_EQ(s.q().sql().size(), 3);
    EXPECT_EQ(s.grid()->sortMarking().entries().size(), 1);
}

TEST(GridSort, RussianOrderPutsYoBesideYe) {
    GridWindow s;
    s.clickTitle(1);
    // "Ёжиков" and "ежов" compare as "ежиков" and "ежов": the Ё word is among the Е words.
    EXPECT_EQ(s.column(1), (QStringList{u"Абрамов"_qs, u"Ёжиков Пётр"_qs, u"ежов Анна"_qs, u"Жуков"_qs,
                                        u"Иванов И.И."_qs, u"Иванова А.А."_qs}));
}

TEST(GridSort, AnEngineErrorIsReportedAndLeavesTheGridEmptyUntilRefresh) {
    GridWindow s;
    // Renaming the table under the open window makes the next reopening fail inside the engine.
    s.db.exec(u"ALTER TABLE AB_DATA RENAME TO AB_GONE"_qs);
    s.clickTitle(1);
    // The port records message boxes instead of showing them, so exactly one error is expected
    // here.
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Error);
    EXPECT_FALSE(s.q().isOpen());
    EXPECT_EQ(s.grid()->model()->rowCount(), 0);
    s.db.exec(u"ALTER TABLE AB_GONE RENAME TO AB_DATA"_qs);
    s.w().BitBtnRefreshClick();
    EXPECT_EQ(s.grid()->model()->rowCount(), 6);
    s.clickTitle(1); // usable again
    EXPECT_EQ(s.port.boxes().size(), 1);
    // The failed click still left the subscriber ascending, so this second click gives DESC.
    EXPECT_EQ(s.q().sql().last(), u"ORDER BY AB_DATA.FIO DESC"_qs);
}

TEST(GridRecord, RecordLineFollowsTheCurrentRecord) {
    GridWindow s;
    // Records come in the directory's order here, so nbNext moves to the second entry of
    // directory().
    EXPECT_EQ(s.status(1), u"Тел.: 2231111 - Абонент: Иванов И.И."_qs);
    QTest::mouseClick(s.w().findChild<QWidget*>(u"nbNext"_qs), Qt::LeftButton);
    EXPECT_EQ(s.status(1), u"Тел.: 5563333 - Абонент: Ёжиков Пётр"_qs);
    s.clickRow(3);
    // A click in the grid moves the query's cursor to the same record.
    EXPECT_EQ(s.q().recNo(), 3);
    EXPECT_EQ(s.status(1), u"Тел.: 5564444 - Абонент: Жуков"_qs);
    // The navigator's buttons say what they do.
    EXPECT_EQ(s.w().findChild<QWidget*>(u"nbLast"_qs)->toolTip(), u"Последняя запись"_qs);
    s.search(u"999"_qs);
    EXPECT_EQ(s.status(1), u"Такого телефона в справочнике нет!"_qs);
    // Repainting from an empty result gives the line with blank phone and name.
    s.w().DSDataChange();
    EXPECT_EQ(s.status(1), u"Тел.:  - Абонент: "_qs);
}

TEST(GridRecord, BookmarkSavesGoesBackAndIsDroppedBySearch) {
    GridWindow s;
    // Saving is possible at once, but going back needs a saved bookmark.
    EXPECT_TRUE(s.item(u"GetBookmark")->isEnabled());
    EXPECT_FALSE(s.item(u"GotoBookmark")->isEnabled());
    EXPECT_EQ(s.item(u"GotoBookmark")->statusTip(), u"Перейти к закладке."_qs);
    s.clickRow(4);
    s.w().invoke(u"GetBookmark"_qs);
    EXPECT_TRUE(s.item(u"GotoBookmark")->isEnabled());
    EXPECT_TRUE(s.item(u"ClearBoormark")->isEnabled());
    s.clickRow(1);
    s.w().invoke(u"GotoBookmark"_qs);
    EXPECT_EQ(s.q().recNo(), 4);
    EXPECT_EQ(s.grid()->currentIndex().row(), 4);
    // A re-sort keeps it: the same record is found in its new place.
    s.clickTitle(1);
    s.w().invoke(u"GotoBookmark"_qs);
    EXPECT_EQ(s.q().text(u"FIO"_qs), u"Иванова А.А."_qs);
    s.search(u"556"_qs);
    EXPECT_FALSE(s.item(u"GotoBookmark")->isEnabled());
    // The disabled action cannot run, and invoke reports false.
    EXPECT_FALSE(s.w().invoke(u"GotoBookmark"_qs));
}

TEST(GridKeys, CtrlCCopiesTheNumberAndDeleteActsOnlyInEditMode) {
    GridWindow s;
    s.clickRow(2);
    // The current cell is in the street column, yet Ctrl+C copies the record's phone number.
    s.grid()->setCurrentIndex(s.grid()->model()->index(2, 3)); // the street column
    QApplication::clipboard()->clear();
    QTest::keyClick(s.grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"2232222"_qs);

    QSignalSpy deletes(s.item(u"ADelete"), &QAction::triggered);
    // Delete in the grid reaches ADelete only after EdMode has been invoked.
    QTest::keyClick(s.grid(), Qt::Key_Delete);
    EXPECT_EQ(deletes.count(), 0);
    s.w().invoke(u"EdMode"_qs);
    QTest::keyClick(s.grid(), Qt::Key_Delete);
    EXPECT_EQ(deletes.count(), 1);
}

TEST(GridKeys, TypingFindsInTheCurrentColumnAndTheFindDialogFindsInside) {
    GridWindow s;
    s.grid()->setFocus();
    s.grid()->setCurrentIndex(s.grid()->model()->index(0, 1));
    // The event carries only text with key code 0. Rows 1 and 2 contain "ж" but do not start with
    // it, so the find stops at "Жуков" in row 3. That shows a case-insensitive match on the start
    // of the text.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, u"ж"_qs);
    QApplication::sendEvent(s.grid(), &press);
    EXPECT_EQ(s.q().text(u"FIO"_qs), u"Жуков"_qs);

    QTest::keyClick(s.grid(), Qt::Key_F, Qt::ControlModifier);
    search::GridFindDialog* find = s.grid()->findDialog();
    ASSERT_TRUE(find);
    find->textField()->setText(u"ленин"_qs);
    // Column 3 is the street. Rows 0, 2 and 4 hold "Ленина", and the search starts after the
    // current record 0, so it finds 2, then 4, then nothing.
    find->columnField()->setCurrentIndex(3);
    s.q().first();
    EXPECT_TRUE(find->findNext());
    EXPECT_EQ(s.q().recNo(), 2);
    EXPECT_EQ(s.grid()->currentIndex().row(), 2);
    EXPECT_TRUE(find->findNext());
    EXPECT_EQ(s.q().recNo(), 4);
    EXPECT_FALSE(find->findNext());
    EXPECT_EQ(find->statusLabel()->text(), u"Не найдено."_qs);
    find->close();
}

TEST(GridView, LinesColoursAndFitting) {
    GridWindow s;
    // Horizontal lines are now hidden, and the item's status tip offers to show them again. Two
    // invocations of NVerL return the vertical lines to where they started.
    s.w().invoke(u"NHorL"_qs);
    EXPECT_FALSE(s.grid()->horizontalLines());
    EXPECT_EQ(s.item(u"NHorL")->statusTip(), u"Гор. линии показать."_qs);
    s.w().invoke(u"NVerL"_qs);
    s.w().invoke(u"NVerL"_qs);
    EXPECT_TRUE(s.grid()->verticalLines());
    EXPECT_EQ(s.item(u"NVerL")->statusTip(), u"Верт. линии скрыть."_qs);

    auto* master = s.w().searchPanel()->editMaster();
    // Ctrl+O toggles the coloured font. The search panel's subscriber field takes column 1's
    // colour, and the two menu items stay checked together.
    QTest::keyClick(s.grid(), Qt::Key_O, Qt::ControlModifier); // the grid's menu item
    EXPECT_EQ(s.grid()->columnColour(0), QColor(128, 0, 0));
    EXPECT_EQ(s.grid()->columnColour(1), QColor(0, 0, 98));
    EXPECT_EQ(s.grid()->columnColour(5), QColor(0, 64, 64));
    EXPECT_EQ(master->palette().color(QPalette::Text), QColor(0, 0, 98));
    EXPECT_TRUE(s.w().colouredFont().on);
    EXPECT_TRUE(s.item(u"ColFont")->isChecked());
    EXPECT_TRUE(s.item(u"MainMenuColFont")->isChecked());
    s.w().invoke(u"MainMenuColFont"_qs);
    EXPECT_EQ(s.grid()->columnColour(1), QColor(Qt::black));
    EXPECT_EQ(master->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_FALSE(s.item(u"ColFont")->isChecked());
    EXPECT_FALSE(s.item(u"MainMenuColFont")->isChecked());

    // After a resize the columns fill the room the arithmetic gives, within one pixel a column.
    s.w().resize(1000, 500);
    QApplication::processEvents();
    QHeaderView* header = s.grid()->horizontalHeader();
    int total = 0;
    for (int c = 0; c < header->count(); ++c)
        total += header->sectionSize(c) + 1;
    const int room = s.grid()->geometryForFit().room();
    EXPECT_LE(total, room);
    EXPECT_GT(total, room - header->count());
    // A double-click on a title's right border fits that column to its contents.
    header->resizeSection(1, 20);
    // The signal is emitted directly, as the header does on a double-click of the border.
    emit header->sectionHandleDoubleClicked(1);
    EXPECT_GT(header->sectionSize(1), 20);
}

struct SelectionWindow : GridWindow {
    // The filter buttons are found by their object names.
    QPushButton* filter() { return w().findChild<QPushButton*>(u"fsBitBtnFilter"_qs); }
    QPushButton* filterDel() { return w().findChild<QPushButton*>(u"fsBitBtnFilterDel"_qs); }
};

TEST(SelectionFilter, SelectedNumbersNarrowTheResultThroughEveryReopening) {
    SelectionWindow s;
    EXPECT_FALSE(s.filter()->isEnabled());
    // Invoking the item turns selection mode on, which enables the filter button and changes the
    // item's own caption and tip.
    s.w().invoke(u"Multiselect"_qs);
    EXPECT_EQ(s.item(u"Multiselect")->text(), u"Запретить выделение"_qs);
    EXPECT_EQ(s.item(u"Multiselect")->statusTip(), u"Запретить выделение."_qs);
    EXPECT_TRUE(s.item(u"PPMultiS")->isChecked());
    EXPECT_TRUE(s.filter()->isEnabled());

    // Filtering with nothing selected gives a warning and leaves the query as it was.
    QTest::mouseClick(s.filter(), Qt::LeftButton);
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, u"Выберите запись или записи!"_qs);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Фильтрация записей"_qs);

    // Ctrl+clicks add rows: a number with quotes, and a number another record shares.
    s.clickRow(5, Qt::ControlModifier);
    s.clickRow(0, Qt::ControlModifier);
    s.clickRow(3, Qt::ControlModifier);
    s.clickRow(3, Qt::ControlModifier); // removed again
    // The records come in the order of the clicks, and the second Ctrl-click on row 3 takes it out
    // again.
    EXPECT_EQ(s.grid()->selectedRecords(), (QList<qsizetype>{5, 0}));
    QTest::mouseClick(s.filter(), Qt::LeftButton);
    // One "(Tel = '…')" per selected record, joined by OR, with the number placed between single
    // quotes as it is. 2231111 matches rows 0 and 4, so three rows show.
    EXPECT_EQ(s.q().filter().text(), u"(Tel = '77'0\"1') OR (Tel = '2231111')"_qs);
    EXPECT_EQ(s.column(0), (QStringList{u"2231111"_qs, u"2231111"_qs, u"77'0\"1"_qs}));
    EXPECT_TRUE(s.filterDel()->isEnabled());
    EXPECT_TRUE(s.filter()->isEnabled());

    // A re-sort and a new search keep the filter.
    s.clickTitle(1);
    EXPECT_EQ(s.column(1), (QStringList{u"Абрамов"_qs, u"Иванов И.И."_qs, u"Иванова А.А."_qs}));
    s.search({}, u"иванова"_qs);
    // Only "Иванова А.А." is both filtered in and matches the lower-case "иванова".
    EXPECT_EQ(s.column(0), QStringList{u"2231111"_qs});

    // A filter of one record leaves the filter button disabled.
    s.clickRow(0, Qt::ControlModifier);
    QTest::mouseClick(s.filter(), Qt::LeftButton);
    // After a filter of one record, the filter button stays disabled.
    EXPECT_FALSE(s.filter()->isEnabled());

    // Leaving selection mode removes the filter.
    s.w().invoke(u"Multiselect"_qs);
    EXPECT_FALSE(s.q().isFiltered());
    EXPECT_FALSE(s.filter()->isEnabled());
    EXPECT_FALSE(s.filterDel()->isEnabled());
    EXPECT_EQ(s.item(u"Multiselect")->text(), u"Разрешить выделение"_qs);
    // The search's single row stays; only the filter is dropped.
    EXPECT_EQ(s.column(0).size(), 1); // the search for "иванова", unfiltered
}

TEST(SelectionFilter, RemovingTheFilterShowsTheWholeResult) {
    SelectionWindow s;
    s.w().invoke(u"Multiselect"_qs);
    s.clickRow(1, Qt::ControlModifier);
    QTest::mouseClick(s.filter(), Qt::LeftButton);
    EXPECT_EQ(s.q().recordCount(), 1);
    QTest::mouseClick(s.filterDel(), Qt::LeftButton);
    // All six records are back. The filter button stays enabled because selection mode is still
    // on.
    EXPECT_EQ(s.q().recordCount(), 6);
    EXPECT_FALSE(s.filterDel()->isEnabled());
    EXPECT_TRUE(s.filter()->isEnabled());
}

TEST(Duplicates, ListsSharedNumbersOrKeepsTheWholeDirectory) {
    GridWindow s;
    s.search(u"556"_qs);
    s.w().invoke(u"FindPovtor"_qs);
    // The duplicate search ignores the "556" search and replaces the statement with one of seven
    // lines.
    EXPECT_EQ(s.q().sql().size(), 7);
    EXPECT_EQ(s.column(1), (QStringList{u"Иванов И.И."_qs, u"Иванова А.А."_qs}));
    EXPECT_TRUE(s.w().searchResult()); // the search state is left as it was
    s.clickTitle(1);                   // a re-sort shows the last search again
    // A resort reopens the "556" search: "Ёжиков" and then "Жуков", by subscriber.
    EXPECT_EQ(s.column(0), (QStringList{u"5563333"_qs, u"5564444"_qs}));

    // A second window with two different numbers, alive beside the first.
    GridWindow unique({{u"1"_qs, u"А"_qs, {}, {}, {}, {}}, {u"2"_qs, u"Б"_qs, {}, {}, {}, {}}});
    unique.w().invoke(u"FindPovtor"_qs);
    ASSERT_EQ(unique.port.boxes().size(), 1);
    EXPECT_EQ(unique.port.boxes()[0].text,
              u"Нет записей с одинаковыми номерами телефона.\r\nПоказываю все записи."_qs);
    EXPECT_EQ(unique.port.boxes()[0].caption, u"Поиск записей"_qs);
    // With no shared numbers, the statement falls back to the base line alone.
    EXPECT_EQ(unique.q().sql(), QStringList{kBase});
    EXPECT_EQ(unique.q().recordCount(), 2);
}

TEST(RecordCount, CountsTheResultAndLeavesTheCursorWithoutABookmark) {
    struct Case {
        QString tel;
        int row;
        QString count;
    };
    // Each case gives a search (empty means none), the row to click (-1 means no click, for an
    // empty result) and the expected count text.
    for (const Case& c : {Case{{}, 3, u"6"_qs}, Case{u"223"_qs, 1, u"3"_qs}, Case{u"999"_qs, -1, u"0"_qs}}) {
        GridWindow s;
        if (!c.tel.isEmpty())
            s.search(c.tel);
        // Only the count's box is kept, so a box from the search cannot be mistaken for it.
        s.port.clear();
        if (c.row >= 0)
            s.clickRow(c.row);
        s.w().invoke(u"GetBookmark"_qs);
        s.w().invoke(u"NumbOfRec"_qs);
        ASSERT_EQ(s.port.boxes().size(), 1);
        EXPECT_EQ(s.port.boxes()[0].text, u"Текущее количество выбранных записей, шт.: "_qs + c.count);
        EXPECT_EQ(s.port.boxes()[0].caption, u"Количесто записей"_qs);
        EXPECT_EQ(s.port.boxes()[0].icon, Icon::Information);
        // Counting leaves the cursor on the clicked row; -1 with an empty result.
        EXPECT_EQ(s.q().recNo(), c.row);
        if (c.row >= 0) {
            EXPECT_EQ(s.grid()->currentIndex().row(), c.row);
        }
        // The bookmark saved just before the count is gone afterwards.
        EXPECT_FALSE(s.item(u"GotoBookmark")->isEnabled());
        EXPECT_FALSE(s.w().savedBookmark());
    }
}

} // namespace
