// The editing commands reached through the main window's real menu items.
#include "edit_fixture.h"

#include "edit/ui/card_dialog.h"
#include "edit/ui/edit_dialog.h"
#include "search/ui/db_grid.h"
#include "store/operator_port.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace edittest;
using namespace Qt::Literals::StringLiterals;

namespace {

// Rows 0 and 1 share the number 223, so a command that picked a number's first match would hit row
// 0 instead of row 1; the tests address rows by these indexes.
const std::vector<TestRecord> kRows{
    {u"223"_qs, u"Первый"_qs, u"ул."_qs, u"Садовая"_qs, u"1"_qs, u"1"_qs},
    {u"223"_qs, u"Второй"_qs, u"ул."_qs, u"Садовая"_qs, u"2"_qs, u"2"_qs},
    {u"556"_qs, u"Третий"_qs, u"пер"_qs, u"Лесной"_qs, u"3"_qs, {}},
    {u"557"_qs, u"Четвёртый"_qs, u"пер"_qs, u"Лесной"_qs, u"4"_qs, {}},
};

// Runs `act` on the modal dialog of type T once it is shown.
template <typename T> void whenShown(const std::function<void(T*)>& act) {
    // A zero-delay timer fires only once the event loop runs, which happens inside the modal
    // dialog's own loop, so whenShown must be called before the action that opens the dialog.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A failed assertion here returns only from this callback, so act is skipped for a missing
        // or wrong dialog.
        ASSERT_TRUE(dialog);
        act(dialog);
    });
}

struct EditWindow : WindowFixture {
    EditWindow()
        : WindowFixture(kRows) {
        // Each test starts with the EdMode item invoked once, before any editing command is tried.
        window->invoke(item(u"EdMode"));
    }
};

} // namespace

TEST(EditWindow, TheEditorChangesTheRowItWasOpenedOn) {
    EditWindow f;
    ASSERT_TRUE(f.w().qMain().moveTo(1));
    whenShown<edit::TFormEdit>([](edit::TFormEdit* dialog) {
        EXPECT_EQ(dialog->fields().fio, u"Второй"_qs);
        dialog->findChild<QLineEdit*>(u"DBEditMaster"_qs)->setText(u"Второй изменён"_qs);
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"BitBtnYes"_qs), Qt::LeftButton);
    });
    ASSERT_TRUE(f.w().invoke(f.item(u"DataChange")));
    // Row 0 shares the number 223 but stays as it was, so the editor wrote the record it was
    // opened on. The two journal rows are the old record and the edited one.
    EXPECT_EQ(directory(f.db)[0], u"223|Первый|ул.|Садовая|1|1"_qs);
    EXPECT_EQ(directory(f.db)[1], u"223|Второй изменён|ул.|Садовая|2|2"_qs);
    EXPECT_EQ(journal(f.db).size(), 2);
    EXPECT_EQ(f.w().qMain().text(u"FIO"_qs), u"Второй изменён"_qs);
    EXPECT_TRUE(QFile::exists(QDir(f.db.folder()).filePath(u"logfile.txt"_qs)));
}

TEST(EditWindow, DeletingTheCurrentRecordShowsTheWholeDirectoryAfterwards) {
    EditWindow f;
    ASSERT_TRUE(f.w().qMain().moveTo(1));
    f.port.answer(store::OperatorPort::Ok);
    ASSERT_TRUE(f.w().invoke(f.item(u"DEL_Record")));
    EXPECT_EQ(f.port.boxes().last().text, u"Подтвердите удаление текущей записи!"_qs);
    EXPECT_EQ(directory(f.db).size(), 3);
    EXPECT_FALSE(directory(f.db).join(u' ').contains(u"Второй"_qs));
    // A single deletion ends on the full listing, so 3 of the 4 rows are shown without a search.
    EXPECT_FALSE(f.w().searchResult());
    EXPECT_EQ(f.w().qMain().recordCount(), 3);
}

TEST(EditWindow, SelectedRowsAreDeletedFromTheMainMenuAndAllFromDeleteAll) {
    EditWindow f;
    f.w().invoke(f.item(u"Multiselect"));
    search::DBGrid* grid = f.w().grid();
    // Rows 3 and 0 are selected out of order; the survivors, in stored order, are rows 1 and 2.
    for (const int row : {3, 0})
        grid->selectionModel()->select(grid->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.w().MainMenuChange();
    f.port.answer(store::OperatorPort::Ok);
    ASSERT_TRUE(f.w().invoke(f.item(u"DEL_Records")));
    EXPECT_EQ(f.port.texts().last(), u"Будет удалено записей в количестве- 2 шт."_qs);
    QStringList names;
    for (const QString& row : directory(f.db))
        names.append(row.section(u'|', 1, 1));
    EXPECT_EQ(names, (QStringList{u"Второй"_qs, u"Третий"_qs}));
    EXPECT_EQ(f.w().qMain().recordCount(), 2);

    f.port.answer(store::OperatorPort::Ok);
    ASSERT_TRUE(f.w().invoke(f.item(u"DEL_All")));
    // Only the 2 rows left after the selected deletion are counted.
    EXPECT_EQ(f.port.texts().last(), u"Удалено записей: 2 шт."_qs);
    EXPECT_EQ(f.db.count(u"AB_DATA"_qs), 0);
    // With the directory empty, DelData is disabled while the main query stays open on zero rows.
    EXPECT_FALSE(f.item(u"DelData")->isEnabled());
    EXPECT_TRUE(f.w().qMain().isOpen());
    EXPECT_EQ(f.w().qMain().recordCount(), 0);
}

TEST(EditWindow, TheChangeTableIsSavedAndTheCardShowsTheCurrentRecord) {
    EditWindow f;
    // A single journal row, so the export reports 1 record.
    f.db.exec(
        u"INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL) VALUES ('2026-12-13 10:05:07', 'EDIT', '223')"_qs);
    const QString path = QDir(f.db.folder()).filePath(u"Nomerix_tbl_izm.txt"_qs);
    // The scripted operator answers the file dialog with this path.
    f.port.answerFile(path);
    ASSERT_TRUE(f.w().invoke(f.item(u"NTIzm_ToTxt")));
    EXPECT_TRUE(bytesOf(path).startsWith("Kod\tDATA_IZM\t"));
    EXPECT_EQ(f.port.texts().last(),
              u"Экспортировано записей:  1 шт.\r\nПросмотреть результаты экспорта?"_qs);

    ASSERT_TRUE(f.w().qMain().moveTo(2));
    QString shown;
    whenShown<edit::TFormCard>([&shown](edit::TFormCard* card) {
        shown = card->value(u"LTel")->text() + u' ' + card->value(u"LUlitsa")->text();
        QTest::keyClick(card, Qt::Key_Escape);
    });
    // A double click on the status bar opens the card for the current row 2; Escape in the
    // callback closes it, so the click returns.
    QTest::mouseDClick(f.w().statusBar(), Qt::LeftButton);
    EXPECT_EQ(shown, u"556 пер Лесной"_qs);
}
