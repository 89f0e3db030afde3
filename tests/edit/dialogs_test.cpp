// The record editor and the subscriber card, driven offscreen through their widgets.
#include "edit_fixture.h"

#include "edit/ui/card_dialog.h"
#include "edit/ui/edit_dialog.h"
#include "store/operator_port.h"
#include "support/typing.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace edittest;
using namespace Qt::Literals::StringLiterals;

namespace {

// The second row has no street prefix and no apartment; the third has neither house nor apartment.
// The editor tests open these rows by index 0 to 2.
const std::vector<TestRecord> kRows{
    {u"223"_qs, u"Иванов"_qs, u"ул."_qs, u"Садовая"_qs, u"1"_qs, u"1"_qs},
    {u"556"_qs, u"Петров"_qs, {}, u"Лесной"_qs, u"2к1"_qs, {}},
    {u"557"_qs, u"Сидоров"_qs, u"пер"_qs, u"Лесной"_qs, {}, {}},
};

struct EditorFixture : RoomFixture {
    EditorFixture()
        : RoomFixture(kRows) {}
    // The dialog is shown and made the active window so that focus changes and key events reach
    // its widgets offscreen.
    std::unique_ptr<edit::TFormEdit> open(const edit::EditSession& session, bool coloured = false) {
        search::ColouredFont font;
        font.on = coloured;
        auto dialog =
            std::make_unique<edit::TFormEdit>(*room, session, *qMain, font, edit::TFormEdit::Pictures{});
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }
    // It uses EXPECT rather than ASSERT because googletest's ASSERT macros return void and cannot
    // be used in a helper that returns a value.
    std::unique_ptr<edit::TFormEdit> openChange(qsizetype row) {
        EXPECT_TRUE(qMain->moveTo(row));
        std::optional<edit::EditSession> session = room->beginChange();
        EXPECT_TRUE(session);
        return open(*session);
    }
};

template <typename T = QLineEdit> T* field(QWidget* dialog, const char16_t* name) {
    // Returns null when no child of type T carries that object name; callers use this to fall back
    // to a combo box.
    return dialog->findChild<T*>(QString::fromUtf16(name));
}

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    // Sending the event straight to the widget delivers the control character as the event's text,
    // as a real key press would, so the field's filter sees it.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(RecordEditor, FieldFiltersAcceptTheirCharactersAndNameTheRest) {
    const QString phone = u"Вводите только цифры!"_qs;
    const QString house = u"Вводите только цифры,\r\nлитеры русского алфавита\r\nи символ - \"/\"!"_qs;
    const QString flat = u"Вводите только цифры,\r\nлитеры русского алфавита!"_qs;
    const struct {
        const char16_t* field;
        const char16_t* typed;
        // The house field accepts digits, "/" and lowercase Russian letters from а to я. "Б", "ё",
        // Latin letters and "-" are refused. The apartment field refuses uppercase, and the name
        // and street fields take anything.
        QString message; // empty: accepted
    } cases[] = {
        {u"DBEditNomerix", u"7", {}},    {u"DBEditNomerix", u"a", phone}, {u"DBEditNomerix", u"/", phone},
        {u"DBEditNomerix", u"ж", phone}, {u"DBEditNomerix", u" ", phone}, {u"DBEditDom", u"7", {}},
        {u"DBEditDom", u"/", {}},        {u"DBEditDom", u"а", {}},        {u"DBEditDom", u"я", {}},
        {u"DBEditDom", u"Б", house},     {u"DBEditDom", u"ё", house},     {u"DBEditDom", u"k", house},
        {u"DBEditDom", u"-", house},     {u"DBEditKv", u"/", {}},         {u"DBEditKv", u"щ", {}},
        {u"DBEditKv", u"Я", flat},       {u"DBEditKv", u"q", flat},       {u"DBEditMaster", u"Q", {}},
        {u"DBEditMaster", u"!", {}},     {u"DBEditUL", u"Ж", {}},
    };
    EditorFixture f;
    auto dialog = f.open(f.room->beginAdd());
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.field).toStdString() + " " +
                     QString::fromUtf16(c.typed).toStdString());
        // The port is cleared so that each case counts only its own warning.
        f.port.clear();
        QLineEdit* line = field(dialog.get(), c.field);
        if (!line)
            line = field<QComboBox>(dialog.get(), c.field)->lineEdit();
        // The field is emptied first, so a refused character shows as empty text.
        line->clear();
        typeText(line, QString::fromUtf16(c.typed));
        if (c.message.isEmpty()) {
            EXPECT_EQ(line->text(), QString::fromUtf16(c.typed));
            EXPECT_TRUE(f.port.boxes().isEmpty());
        } else {
            EXPECT_EQ(line->text(), QString());
            ASSERT_EQ(f.port.boxes().size(), 1);
            EXPECT_EQ(f.port.boxes()[0].text, c.message);
            EXPECT_EQ(f.port.boxes()[0].caption, u"Ошибка ввода"_qs);
            EXPECT_EQ(f.port.boxes()[0].icon, store::OperatorPort::Icon::Warning);
        }
    }
    // Control keys: Ctrl+C and Esc are refused, Backspace passes, Ctrl+V pastes anything.
    QLineEdit* nomerix = field(dialog.get(), u"DBEditNomerix");
    nomerix->setText(u"12"_qs);
    f.port.clear();
    press(nomerix, Qt::Key_C, Qt::ControlModifier, u"\x03"_qs);
    press(nomerix, Qt::Key_Escape, Qt::NoModifier, u"\x1b"_qs);
    // Ctrl+C and Esc each bring up the phone warning, and Esc does not close the dialog.
    EXPECT_EQ(f.port.texts(), (QStringList{phone, phone}));
    EXPECT_TRUE(dialog->isVisible());
    // Backspace removes one character: "12" becomes "1".
    press(nomerix, Qt::Key_Backspace, Qt::NoModifier, u"\x08"_qs);
    EXPECT_EQ(nomerix->text(), u"1"_qs);
    QApplication::clipboard()->setText(u"ab/c"_qs);
    press(nomerix, Qt::Key_V, Qt::ControlModifier, u"\x16"_qs);
    EXPECT_EQ(nomerix->text(), u"1ab/c"_qs);
    // The paste adds no warning, so the count stays at the two boxes from Ctrl+C and Esc, even
    // though letters and "/" would be refused if typed.
    EXPECT_EQ(f.port.boxes().size(), 2);
}

TEST(RecordEditor, EnterCyclesTheFieldsAndNeitherEnterNorEscCloses) {
    EditorFixture f;
    auto dialog = f.open(f.room->beginAdd());
    EXPECT_EQ(dialog->windowTitle(), u"Новый абонент"_qs);
    QLineEdit* nomerix = field(dialog.get(), u"DBEditNomerix");
    nomerix->setFocus();
    QStringList visited;
    // Six Returns from the phone field visit every field once and come back to it, so Enter wraps
    // around.
    for (int i = 0; i < 6; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_Return);
        QWidget* now = QApplication::focusWidget();
        // A combo's inner line edit has no object name, so its parent's name is recorded instead.
        visited.append(now->objectName().isEmpty() ? now->parentWidget()->objectName() : now->objectName());
    }
    EXPECT_EQ(visited, (QStringList{u"DBEditMaster"_qs, u"DBEditULID"_qs, u"DBEditUL"_qs, u"DBEditDom"_qs,
                                    u"DBEditKv"_qs, u"DBEditNomerix"_qs}));
    // Esc in a field, Esc on the dialog and Return on the dialog must all leave it open.
    QTest::keyClick(field(dialog.get(), u"DBEditMaster"), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    for (const char16_t* name : {u"BitBtnYes", u"BitBtnNo"}) {
        auto* button = field<QPushButton>(dialog.get(), name);
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
        // As neither button is default nor takes focus, Return can never press one.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_TRUE(f.port.boxes().isEmpty());
}

TEST(RecordEditor, SaveStoresTheRecordAndAFailureKeepsTheDialogOpen) {
    EditorFixture f;
    auto dialog = f.openChange(1);
    EXPECT_EQ(dialog->windowTitle(), u"Редактирование справочника"_qs);
    EXPECT_EQ(field(dialog.get(), u"DBEditMaster")->text(), u"Петров"_qs);
    EXPECT_EQ(field(dialog.get(), u"DBEditDom")->text(), u"2к1"_qs);
    field(dialog.get(), u"DBEditMaster")->setText(u"Петрова"_qs);

    // The trigger makes every update fail. The box shows the database's own message after a fixed
    // prefix.
    f.db.exec(u"CREATE TRIGGER refuse BEFORE UPDATE ON AB_DATA BEGIN SELECT RAISE(ABORT, 'отказ'); END;"_qs);
    QTest::mouseClick(field<QPushButton>(dialog.get(), u"BitBtnYes"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(f.port.texts(), QStringList{u"Изменение отвергнуто базой данных: отказ"_qs});
    // Journal rows come only with a successful save: none here, two after the save below.
    EXPECT_TRUE(journal(f.db).isEmpty());

    f.db.exec(u"DROP TRIGGER refuse"_qs);
    QTest::mouseClick(field<QPushButton>(dialog.get(), u"BitBtnYes"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The fields left empty are still stored as NULL, shown as ∅.
    EXPECT_EQ(directory(f.db)[1], u"556|Петрова|∅|Лесной|2к1|∅"_qs);
    EXPECT_EQ(journal(f.db).size(), 2);
    // The main view shows the saved value without being reloaded by the test.
    EXPECT_EQ(f.qMain->text(u"FIO"_qs), u"Петрова"_qs);
}

TEST(RecordEditor, CancelAndTheTitleBarCloseDropTheChange) {
    EditorFixture f;
    // Both the Cancel button and the title-bar close are tried on row 0. Each must reject, leaving
    // the row, the journal and the log untouched.
    for (const bool titleBar : {false, true}) {
        auto dialog = f.openChange(0);
        field(dialog.get(), u"DBEditMaster")->setText(u"Другой"_qs);
        if (titleBar)
            dialog->close();
        else
            QTest::mouseClick(field<QPushButton>(dialog.get(), u"BitBtnNo"), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    EXPECT_EQ(directory(f.db)[0], u"223|Иванов|ул.|Садовая|1|1"_qs);
    EXPECT_TRUE(journal(f.db).isEmpty());
    EXPECT_FALSE(QFile::exists(f.logFile()));
}

TEST(RecordEditor, ACopiedRecordOutlivesTheDialogAndPastesIntoANewOne) {
    EditorFixture f;
    {
        auto dialog = f.openChange(2);
        // After this call, copy is enabled and paste disabled while nothing has been copied.
        dialog->PopupMenuCPPopup();
        EXPECT_TRUE(dialog->findChild<QAction*>(u"CopyR"_qs)->isEnabled());
        EXPECT_FALSE(dialog->findChild<QAction*>(u"PasteR"_qs)->isEnabled());
        dialog->findChild<QAction*>(u"CopyR"_qs)->trigger();
        // The first dialog is closed and destroyed at the end of the block, yet its copy remains
        // available to the next one.
        dialog->close();
    }
    auto dialog = f.open(f.room->beginAdd());
    dialog->PopupMenuCPPopup();
    QAction* paste = dialog->findChild<QAction*>(u"PasteR"_qs);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    EXPECT_EQ(field(dialog.get(), u"DBEditMaster")->text(), u"Сидоров"_qs);
    EXPECT_EQ(field<QComboBox>(dialog.get(), u"DBEditULID")->currentText(), u"пер"_qs);
    // fields() returns the whole pasted record, with the missing values empty.
    EXPECT_EQ(dialog->fields(), (store::Record{u"557"_qs, u"Сидоров"_qs, u"пер"_qs, u"Лесной"_qs, {}, {}}));
    // Nothing is stored until the save.
    EXPECT_EQ(directory(f.db).size(), 3);
}

TEST(RecordEditor, ColouredFontStreetListAndFocusColour) {
    EditorFixture f;
    auto dialog = f.open(f.room->beginAdd(), /*coloured=*/true);
    EXPECT_EQ(field(dialog.get(), u"DBEditNomerix")->palette().color(QPalette::Text), QColor(128, 0, 0));
    EXPECT_EQ(field(dialog.get(), u"DBEditMaster")->palette().color(QPalette::Text), QColor(0, 0, 98));
    EXPECT_EQ(field(dialog.get(), u"DBEditKv")->palette().color(QPalette::Text), QColor(0, 64, 64));

    QLineEdit* dom = field(dialog.get(), u"DBEditDom");
    // The focused field gets a tinted base, which returns to white once focus leaves it.
    dom->setFocus();
    EXPECT_EQ(dom->palette().color(QPalette::Base), QColor(247, 243, 235));
    field(dialog.get(), u"DBEditKv")->setFocus();
    EXPECT_EQ(dom->palette().color(QPalette::Base), QColor(Qt::white));

    auto* street = field<QComboBox>(dialog.get(), u"DBEditUL");
    street->setEditText(u"набранное"_qs);
    // A double-click replaces the typed text with the directory's streets, without duplicates and
    // sorted. The three rows give two entries, and the first one becomes current.
    QTest::mouseDClick(street->lineEdit(), Qt::LeftButton);
    QStringList items;
    for (int i = 0; i < street->count(); ++i)
        items.append(street->itemText(i));
    EXPECT_EQ(items, (QStringList{u"Лесной"_qs, u"Садовая"_qs}));
    EXPECT_EQ(street->currentText(), u"Лесной"_qs);
    EXPECT_EQ(field<QComboBox>(dialog.get(), u"DBEditULID")->count(), 10);
}

TEST(SubscriberCard, ShowsTheRecordInItsColoursAndClosesOnEscOnly) {
    const store::Record record{u"556"_qs, u"Петров"_qs, {}, u"Лесной"_qs, u"2к1"_qs, {}};
    for (const bool coloured : {false, true}) {
        search::ColouredFont font;
        font.on = coloured;
        // TFormCard is constructed with the record and the font and is shown without the room
        // fixture.
        edit::TFormCard card(record, font);
        card.show();
        EXPECT_EQ(card.windowTitle(), u"Справка-карточка"_qs);
        EXPECT_EQ(card.value(u"LTel")->text(), u"556"_qs);
        EXPECT_EQ(card.value(u"LAbonent")->text(), u"Петров"_qs);
        // The street label starts with a space; for an empty record it is a single space.
        EXPECT_EQ(card.value(u"LUlitsa")->text(), u" Лесной"_qs);
        EXPECT_EQ(card.value(u"LDom")->text(), u"2к1"_qs);
        EXPECT_EQ(card.value(u"LKv")->text(), QString());
        EXPECT_EQ(card.value(u"LTel")->palette().color(QPalette::WindowText),
                  coloured ? QColor(128, 0, 0) : QColor(Qt::black));
        EXPECT_EQ(card.value(u"LAbonent")->palette().color(QPalette::WindowText),
                  coloured ? QColor(0, 0, 98) : QColor(Qt::black));
        EXPECT_EQ(card.value(u"LKv")->palette().color(QPalette::WindowText),
                  coloured ? QColor(0, 64, 64) : QColor(Qt::black));
        // The caption labels stay black even with the coloured font.
        EXPECT_EQ(card.value(u"PodpAbonent")->palette().color(QPalette::WindowText), QColor(Qt::black));
        QTest::keyClick(&card, Qt::Key_Return);
        QTest::keyClick(&card, Qt::Key_A);
        // Return and a letter leave the card open; only Esc closes it.
        EXPECT_TRUE(card.isVisible());
        QTest::keyClick(&card, Qt::Key_Escape);
        EXPECT_FALSE(card.isVisible());
    }
    edit::TFormCard empty({}, {});
    EXPECT_EQ(empty.value(u"LUlitsa")->text(), u" "_qs);
}

// Two editors open on one record: the later save finds the record changed by the earlier one,
// writes nothing, says so and shows the record as it is stored now; saved again, it keeps both.
TEST(RecordEditor, ASaveOverARecordChangedMeanwhileIsRefusedAndShowsTheStoredRecord) {
    EditorFixture f;
    auto a = f.openChange(0);
    // Each editor gets its own session from a separate beginChange on row 0.
    auto b = f.openChange(0);
    field(b.get(), u"DBEditMaster")->setText(u"Иванова"_qs);
    QTest::mouseClick(field<QPushButton>(b.get(), u"BitBtnYes"), Qt::LeftButton);
    EXPECT_FALSE(b->isVisible());
    field(a.get(), u"DBEditKv")->setText(u"12"_qs);
    QTest::mouseClick(field<QPushButton>(a.get(), u"BitBtnYes"), Qt::LeftButton);
    // The second save is refused, and its editor stays open.
    EXPECT_TRUE(a->isVisible());
    ASSERT_EQ(f.port.boxes().size(), 1);
    EXPECT_EQ(f.port.boxes()[0].text,
              u"Записи нет в справочнике: возможно, её удалила или изменила другая программа."_qs);
    EXPECT_EQ(f.port.boxes()[0].icon, store::OperatorPort::Icon::Error);
    EXPECT_EQ(directory(f.db)[0], u"223|Иванова|ул.|Садовая|1|1"_qs);
    EXPECT_EQ(journal(f.db).size(), 2); // the first save's OLDREC and EDIT alone
    // The editor now shows the stored record; the apartment typed again is saved over it.
    EXPECT_EQ(field(a.get(), u"DBEditMaster")->text(), u"Иванова"_qs);
    // The typed apartment "12" was replaced by the stored "1", so it is typed again. The next save
    // then goes over the stored record and keeps the other editor's name.
    EXPECT_EQ(field(a.get(), u"DBEditKv")->text(), u"1"_qs);
    field(a.get(), u"DBEditKv")->setText(u"12"_qs);
    QTest::mouseClick(field<QPushButton>(a.get(), u"BitBtnYes"), Qt::LeftButton);
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(directory(f.db)[0], u"223|Иванова|ул.|Садовая|1|12"_qs);
}
