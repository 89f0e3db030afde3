/*
 * Tests the list search of the main window: the operator answers a question with Ok to read the
 * numbers from a text file, or with Cancel to build them by hand in the TFormSpis dialog. Answers
 * and file paths are queued on the scripted port before FindOnSpis is triggered. A loaded list
 * goes into the phone field as quoted, comma-joined numbers and into the hidden ChckLBoxSpis list,
 * and switches the search state to list mode without searching. The search runs only on
 * BitBtnFindClick, which turns the field into an IN condition joined with the other fields.
 */
#include "support/modal_dialog.h"
#include "support/typing.h"
#include "support/window_fixture.h"

#include "search/ui/phone_list_dialog.h"
#include "search/ui/search_panel.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Icon = store::OperatorPort::Icon;
using Button = store::OperatorPort::Button;

// Compared exactly, with its \r\n line breaks.
const QString kQuestion =
    u"Открыть текстовый файл со списком или отредактировать список?\r\n\"Ok\" - Открыть "
    u"файл,\r\n\"Отмена\" - Редактировать список."_qs;

// Five records with different numbers; one subscriber name holds double quotes.
std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"Иванов И.И."_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"2232222"_qs, u"Иванова Анна"_qs, u"ул."_qs, u"Ленина"_qs, u"120к1"_qs, u"15"_qs},
        {u"5563333"_qs, u"Фёдоров Пётр"_qs, u"пер."_qs, u"Садовый"_qs, u"7а"_qs, u"44"_qs},
        {u"5564444"_qs, u"ООО \"Ромашка\""_qs, u"пр."_qs, u"Мира"_qs, u"1"_qs, QString()},
        {u"7770000"_qs, u"Сидоров"_qs, u"ул."_qs, u"Ёлочная"_qs, u"3"_qs, u"9"_qs},
    };
}

struct ListWindow : WindowFixture {
    ListWindow()
        : WindowFixture(directory()) {}
    QLineEdit* phone() { return w().searchPanel()->editNomerix(); }
    QListWidget* store() { return w().findChild<QListWidget*>(u"ChckLBoxSpis"_qs); }
    // Both captions are bold only while the incremental search is shown; list mode leaves them
    // plain.
    bool boldCaptions() {
        return w().searchPanel()->phoneLabel()->font().bold() &&
               w().searchPanel()->subscriberLabel()->font().bold();
    }
    // Writes raw bytes into the fixture's database folder, so each test chooses its own line
    // endings, and returns the path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = db.folder() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The list search from a file, chosen through the phone field's context menu.
    void fromFile(const std::optional<QString>& path) {
        // Ok answers the question. A null path then stands for a cancelled file dialog.
        port.answer(Button::Ok);
        port.answerFile(path);
        w().item(u"FindOnSpis"_qs)->trigger();
    }
    // The list search by hand: the dialog runs modally, so it is driven once its loop is running.
    void byHand(const std::function<void(search::TFormSpis&)>& drive) {
        port.answer(Button::Cancel);
        // driveModal triggers the command and runs drive while the dialog's modal loop is running;
        // its result tells whether drive ran.
        EXPECT_TRUE(driveModal<search::TFormSpis>([&] { w().item(u"FindOnSpis"_qs)->trigger(); }, drive));
    }
    QStringList found() {
        QStringList out;
        store::Query& q = w().qMain();
        // Walks the whole result with first/next, which leaves the cursor past the end.
        for (q.first(); !q.eof(); q.next())
            out.append(q.text(u"TEL"_qs));
        return out;
    }
};

TEST(ListSearch, FileListFillsThePhoneFieldAndTheSearchFindsTheListedNumbers) {
    ListWindow s;
    // The final \r\n ends the last line rather than starting a new one, so this gives four
    // entries: three numbers and one empty line.
    const QString path = s.file(u"list.txt"_qs, "5563333\r\n2231111\r\n9999999\r\n\r\n");
    s.fromFile(path);

    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, kQuestion);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Поиск по списку"_qs);
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Question);
    EXPECT_EQ(s.port.boxes()[0].buttons, store::OperatorPort::Buttons(Button::Ok) | Button::Cancel);
    EXPECT_EQ(s.port.boxes()[0].defaultButton, Button::Cancel);
    ASSERT_EQ(s.port.fileDialogs.size(), 1);
    const store::OperatorPort::FileDialog& d = s.port.fileDialogs[0];
    EXPECT_EQ(d.title, u"Открыть текстовый файл..."_qs);
    EXPECT_EQ(d.folder, s.w().programFolder());
    EXPECT_EQ(d.filters, (QStringList{u"Текстовые документы (*.txt)"_qs, u"Все файлы (*.*)"_qs}));
    EXPECT_EQ(d.defaultSuffix, u"txt"_qs);

    // Each line goes between single quotes, joined by commas; the empty line becomes ''.
    EXPECT_EQ(s.phone()->text(), u"'5563333','2231111','9999999',''"_qs);
    ASSERT_TRUE(s.store());
    EXPECT_TRUE(s.store()->isHidden());
    EXPECT_EQ(s.store()->count(), 4);
    EXPECT_TRUE(s.w().searchState().listMode);
    EXPECT_FALSE(s.w().searchState().incremental);
    EXPECT_FALSE(s.boldCaptions());
    // Filling the field ran no search.
    EXPECT_FALSE(s.w().searchResult());
    // All five records still show, because filling the field did not reopen the query.
    EXPECT_EQ(s.w().qMain().recordCount(), 5);

    s.w().BitBtnFindClick();
    // Still only the question box, so the search raised no error. On failure, the message lists
    // every box text.
    EXPECT_EQ(s.port.boxes().size(), 1) << s.port.texts().join(u'|').toStdString();
    EXPECT_TRUE(s.w().searchResult());
    QStringList tels = s.found();
    tels.sort();
    EXPECT_EQ(tels, (QStringList{u"2231111"_qs, u"5563333"_qs}));
    // The IN list is the field's text unchanged, including the '' entry.
    EXPECT_EQ(s.w().searchState().conditions.text(),
              u"(AB_DATA.TEL IN ('5563333','2231111','9999999',''))"_qs);

    // A later search keeps reading the field as a list, other fields joined as usual.
    s.w().searchPanel()->editMaster()->setText(u"Фёд"_qs);
    s.w().BitBtnFindClick();
    // The subscriber "Фёд" narrows the two listed numbers that exist to one.
    EXPECT_EQ(s.found(), QStringList{u"5563333"_qs});
}

TEST(ListSearch, SecondFileReplacesTheFirstAndAnEmptyFileEmptiesTheField) {
    ListWindow s;
    s.fromFile(s.file(u"a.txt"_qs, "2231111\n2232222\n"));
    s.fromFile(s.file(u"b.txt"_qs, " 7770000"));
    // The leading space is kept inside the quotes, and the second file's single line replaces the
    // first file's two.
    EXPECT_EQ(s.phone()->text(), u"' 7770000'"_qs);
    EXPECT_EQ(s.store()->count(), 1);
    // An empty file leaves list mode on but empties both the field and the list.
    s.fromFile(s.file(u"c.txt"_qs, QByteArray()));
    EXPECT_TRUE(s.phone()->text().isEmpty());
    EXPECT_EQ(s.store()->count(), 0);
    EXPECT_TRUE(s.w().searchState().listMode);
    EXPECT_FALSE(s.w().searchState().incremental);
}

TEST(ListSearch, CancelledFileDialogSwitchesBackToIncrementalSearch) {
    ListWindow s;
    // With incremental search on, setting the field already searches.
    s.phone()->setText(u"223"_qs); // searches: incremental search is on
    ASSERT_TRUE(s.w().searchResult());
    s.fromFile(std::nullopt);
    EXPECT_TRUE(s.w().searchState().incremental);
    EXPECT_FALSE(s.w().searchState().listMode);
    EXPECT_TRUE(s.boldCaptions());
    // The cancelled dialog leaves the typed text as it was.
    EXPECT_EQ(s.phone()->text(), u"223"_qs);
}

TEST(ListSearch, UnreadableFileIsReportedAndTheListModeStays) {
    ListWindow s;
    s.fromFile(s.db.folder() + u"/missing.txt"_qs);
    // The first box is the question; the second is the read error.
    ASSERT_EQ(s.port.boxes().size(), 2);
    EXPECT_TRUE(s.port.boxes()[1].text.startsWith(u"Не удается открыть файл"_qs));
    EXPECT_EQ(s.port.boxes()[1].icon, Icon::Error);
    EXPECT_TRUE(s.w().searchState().listMode);
    EXPECT_FALSE(s.w().searchState().incremental);
    EXPECT_TRUE(s.phone()->text().isEmpty());
}

TEST(ListSearch, DialogListIsAppliedToThePhoneFieldAndSearched) {
    ListWindow s;
    s.byHand([](search::TFormSpis& d) {
        auto* number = d.findChild<QLineEdit*>(u"EditSNomerix"_qs);
        for (const QString& tel : {u"7770000"_qs, u"2232222"_qs}) {
            typeText(number, tel);
            QTest::mouseClick(d.findChild<QPushButton*>(u"BitBtnAdd"_qs), Qt::LeftButton);
        }
        QTest::mouseClick(d.findChild<QPushButton*>(u"SpisOk"_qs), Qt::LeftButton);
    });
    // Numbers added by hand go between double quotes, unlike the single quotes of file lines.
    EXPECT_EQ(s.phone()->text(), u"\"7770000\",\"2232222\""_qs);
    EXPECT_TRUE(s.w().searchState().listMode);
    EXPECT_FALSE(s.w().searchResult());
    s.w().BitBtnFindClick();
    QStringList tels = s.found();
    tels.sort();
    EXPECT_EQ(tels, (QStringList{u"2232222"_qs, u"7770000"_qs}));
    // The dialog is gone once the command ends.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<search::TFormSpis*>(top));
}

TEST(ListSearch, DialogCancelEmptiesThePhoneFieldAndSearchesTheOtherFields) {
    ListWindow s;
    s.w().searchPanel()->editMaster()->setText(u"Иван"_qs); // incremental: searched
    s.byHand([](search::TFormSpis& d) {
        QTest::mouseClick(d.findChild<QPushButton*>(u"SpisCancel"_qs), Qt::LeftButton);
    });
    EXPECT_TRUE(s.w().searchState().incremental);
    EXPECT_FALSE(s.w().searchState().listMode);
    EXPECT_TRUE(s.boldCaptions());
    // Emptying the field with incremental search on searches again, by the subscriber alone.
    EXPECT_TRUE(s.phone()->text().isEmpty());

    // "Заполнить список" puts the file's list into the phone field at once; cancelling then empties
    // the field, which searches the subscriber alone.
    const QString path = s.file(u"a.txt"_qs, "5563333\n");
    s.byHand([&](search::TFormSpis& d) {
        // Queued inside the dialog, because NFill asks for its file only there.
        s.port.answerFile(path);
        d.findChild<QAction*>(u"NFill"_qs)->trigger();
        EXPECT_EQ(s.phone()->text(), u"'5563333'"_qs);
        QTest::mouseClick(d.findChild<QPushButton*>(u"SpisCancel"_qs), Qt::LeftButton);
    });
    EXPECT_TRUE(s.phone()->text().isEmpty());
    QStringList tels = s.found();
    tels.sort();
    // "Иван" alone matches both Ивановы, since the phone field was emptied.
    EXPECT_EQ(tels, (QStringList{u"2231111"_qs, u"2232222"_qs}));
    // No box starts with the search's error text "Неудается".
    EXPECT_TRUE(s.port.texts().filter(u"Неудается"_qs).isEmpty());
}

TEST(ListSearch, TenThousandNumbersSearchFine) {
    ListWindow s;
    QByteArray bytes;
    for (int i = 0; i < 10000; ++i)
        bytes += QByteArray::number(1000000 + i * 7) + "\r\n";
    bytes += "5564444\r\n7770000";
    s.fromFile(s.file(u"big.txt"_qs, bytes));
    EXPECT_EQ(s.store()->count(), 10002);
    // Every entry has 7 digits, two quotes and a comma, 10 characters in all; the last entry has
    // no comma, giving 10002 * 10 - 1.
    EXPECT_EQ(s.phone()->text().size(), 10002 * 10 - 1);
    EXPECT_TRUE(s.phone()->text().endsWith(u",'5564444','7770000'"_qs));
    s.w().BitBtnFindClick();
    EXPECT_EQ(s.port.boxes().size(), 1) << s.port.texts().join(u'|').toStdString();
    EXPECT_TRUE(s.w().searchResult());
    QStringList tels = s.found();
    tels.sort();
    EXPECT_EQ(tels, (QStringList{u"5564444"_qs, u"7770000"_qs}));
}

TEST(ListSearch, NumberWithoutQuotesInListModeIsAnErrorAndAllRowsShow) {
    ListWindow s;
    s.fromFile(s.file(u"a.txt"_qs, "2231111"));
    s.w().BitBtnFindClick();
    ASSERT_TRUE(s.w().searchResult());
    s.port.clear();
    // Typing one plain number after a list search still searches a list.
    s.phone()->setText(u"'2231111',5563333"_qs);
    s.w().BitBtnFindClick();
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text,
              u"Неудается открыть запрос!\r\nНомер 2 списка должен быть в кавычках: «5563333»."_qs);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Поиск записей"_qs);
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Error);
    EXPECT_FALSE(s.w().searchResult());
    // The failed search leaves all five records showing.
    EXPECT_EQ(s.found().size(), 5);
}

} // namespace
