// The window's buttons, keys and dialogs as an operator meets them: every button answers its click,
// keys arrive with the text a display sends, items are current when their keys are pressed.
#include "support/modal_dialog.h"
#include "support/typing.h"
#include "support/window_fixture.h"

#include "edit/ui/edit_dialog.h"
#include "search/ui/db_grid.h"
#include "search/ui/search_panel.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Port = store::OperatorPort;

std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"Иванов Иван"_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"2232222"_qs, u"Петров Пётр"_qs, u"пр."_qs, u"Мира"_qs, u"7"_qs, QString()},
        {u"5563333"_qs, u"Фёдорова Алёна"_qs, u"пер."_qs, u"Садовый"_qs, u"120"_qs, u"44"_qs},
    };
}

struct Window : WindowFixture {
    Window()
        : WindowFixture(directory()) {}
    QPushButton* button(const char16_t* name) { return widget<QPushButton>(name); }
};

// ---- The buttons "Изменить", "Добавить" and "Удалить" ----

TEST(Buttons, ChangeAddAndDeleteAnswerTheirClicksInEditMode) {
    Window s;
    ASSERT_TRUE(s.w().invoke(u"EdMode"_qs));
    ASSERT_TRUE(s.w().qMain().moveTo(1));

    // "Изменить": the editor opens on the current record.
    store::Record shown;
    bool change = false;
    ASSERT_TRUE(
        driveModal<edit::TFormEdit>([&] { QTest::mouseClick(s.button(u"BitBtnChange"), Qt::LeftButton); },
                                    [&](edit::TFormEdit& editor) {
                                        shown = editor.fields();
                                        change = editor.session().kind == edit::EditSession::Kind::Change;
                                        editor.BitBtnNoClick();
                                    }));
    EXPECT_TRUE(change);
    EXPECT_EQ(shown.values().value(1), u"Петров Пётр"_qs);

    // "Добавить": the editor opens empty for a new record, and its save adds it.
    bool add = false;
    ASSERT_TRUE(
        driveModal<edit::TFormEdit>([&] { QTest::mouseClick(s.button(u"BitBtnAddData"), Qt::LeftButton); },
                                    [&](edit::TFormEdit& editor) {
                                        add = editor.session().kind == edit::EditSession::Kind::Add;
                                        store::Record r = editor.fields();
                                        r.tel = u"7770000"_qs;
                                        r.fio = u"Новиков Нил"_qs;
                                        editor.setFields(r);
                                        editor.BitBtnYesClick();
                                    }));
    EXPECT_TRUE(add);
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 4);

    // "Удалить": the current record goes after the question.
    ASSERT_TRUE(s.w().qMain().moveTo(0));
    const QString first = s.w().qMain().text(u"FIO"_qs);
    s.port.clear();
    s.port.answer(Port::Ok);
    QTest::mouseClick(s.button(u"BitBtnDelData"), Qt::LeftButton);
    ASSERT_FALSE(s.port.texts().isEmpty());
    EXPECT_EQ(s.port.texts().first(), u"Подтвердите удаление текущей записи!"_qs);
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 3);
    EXPECT_NE(s.w().qMain().text(u"FIO"_qs), first);
}

} // namespace
