// The window's buttons, keys and dialogs as an operator meets them: every button answers its click,
// keys arrive with the text a display sends, items are current when their keys are pressed.
#include "support/modal_dialog.h"
#include "support/typing.h"
#include "support/window_fixture.h"

#include "app/tray_mode.h"
#include "app/widget_operator.h"
#include "edit/ui/card_dialog.h"
#include "edit/ui/edit_dialog.h"
#include "search/ui/db_grid.h"
#include "search/ui/search_panel.h"
#include "store/database.h"
#include "store/query.h"
#include "tools/instance_guard.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QWindow>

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

// A key as the display sends it: its code, the text X11 gives it, the modifiers.
void press(QWidget* widget, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    QTest::sendKeyEvent(QTest::Press, widget, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, widget, key, text, modifiers);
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

// ---- Keys with the text a display sends ----

TEST(Keys, DeleteAndBackspaceEditThePhoneSearchFieldAndTheEditorsDigitFields) {
    Window s;
    // The phone search field: Delete removes the character after the caret, Backspace the one
    // before, Ctrl+A selects the whole text; none is refused.
    QLineEdit* phone = s.w().searchPanel()->editNomerix();
    phone->setFocus();
    typeText(phone, u"2231"_qs);
    phone->setCursorPosition(0);
    press(phone, Qt::Key_Delete, u"\x7f"_qs);
    EXPECT_EQ(phone->text(), u"231"_qs);
    phone->end(false);
    press(phone, Qt::Key_Backspace, u"\b"_qs);
    EXPECT_EQ(phone->text(), u"23"_qs);
    press(phone, Qt::Key_A, u"\x01"_qs, Qt::ControlModifier);
    EXPECT_EQ(phone->selectedText(), u"23"_qs);
    EXPECT_EQ(s.port.texts(), QStringList());

    // The editor's phone, house and apartment fields.
    ASSERT_TRUE(s.w().invoke(u"EdMode"_qs));
    QStringList texts;
    ASSERT_TRUE(driveModal<edit::TFormEdit>(
        [&] { QTest::mouseClick(s.button(u"BitBtnAddData"), Qt::LeftButton); },
        [&](edit::TFormEdit& editor) {
            for (const char16_t* name : {u"DBEditNomerix", u"DBEditDom", u"DBEditKv"}) {
                auto* field = editor.findChild<QLineEdit*>(QString::fromUtf16(name));
                if (!field) {
                    ADD_FAILURE() << "no field " << QString::fromUtf16(name).toStdString();
                    continue;
                }
                field->setFocus();
                field->setText(u"123"_qs);
                field->setCursorPosition(0);
                press(field, Qt::Key_Delete, u"\x7f"_qs);
                field->end(false);
                press(field, Qt::Key_Backspace, u"\b"_qs);
                texts.append(field->text());
            }
            editor.BitBtnNoClick();
        }));
    EXPECT_EQ(texts, (QStringList{u"2"_qs, u"2"_qs, u"2"_qs}));
    EXPECT_EQ(s.port.texts(), QStringList());
}

TEST(Keys, TypingGoesOnInTheFieldAfterDisconnectingAndConnecting) {
    Window s;
    QLineEdit* phone = s.w().searchPanel()->editNomerix();
    phone->setFocus();
    ASSERT_EQ(s.w().focusWidget(), phone);
    press(phone, Qt::Key_L, u"\x0c"_qs, Qt::ControlModifier); // "Отключить базу"
    ASSERT_FALSE(s.w().database().isConnected());
    QWidget* focused = s.w().focusWidget() ? s.w().focusWidget() : &s.w();
    press(focused, Qt::Key_K, u"\x0b"_qs, Qt::ControlModifier); // "Подключить базу"
    ASSERT_TRUE(s.w().database().isConnected());
    ASSERT_TRUE(s.w().focusWidget());
    typeText(s.w().focusWidget(), u"556"_qs);
    EXPECT_EQ(phone->text(), u"556"_qs);
    EXPECT_EQ(s.port.texts(), QStringList());
}

// ---- Items are current when their keys are pressed ----

TEST(Keys, ItemsFollowingTheSelectionAnswerTheirKeysWithoutAMenuOpened) {
    Window s;
    ASSERT_TRUE(s.w().invoke(u"EdMode"_qs));
    ASSERT_TRUE(s.w().invoke(u"Multiselect"_qs));
    search::DBGrid* grid = s.w().grid();
    grid->setFocus();
    // Rows selected with Ctrl and the mouse, as the operator selects them.
    for (const int row : {0, 2})
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          grid->visualRect(grid->model()->index(row, 1)).center());
    ASSERT_EQ(s.w().selectedRowCount(), 2);

    // Ctrl+S: "Сохранить как..." asks for its file.
    press(grid, Qt::Key_S, u"\x13"_qs, Qt::ControlModifier);
    EXPECT_EQ(s.port.fileDialogs.size(), 1);

    // Ctrl+Del: "Удалить выбранные записи" asks before it deletes.
    s.port.clear();
    s.port.answer(Port::Cancel);
    press(grid, Qt::Key_Delete, u"\x7f"_qs, Qt::ControlModifier);
    ASSERT_FALSE(s.port.texts().isEmpty());
    EXPECT_TRUE(s.port.texts().first().endsWith(u"Подтвердите удаление записи/записей!"_qs));
    EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 3);
}

// ---- A text field's own menu names no key that does something else ----

TEST(FieldMenus, LeaveOutTheEntriesWhoseKeysRunItemsOfTheWindow) {
    Window s;
    QLineEdit* subscriber = s.w().searchPanel()->editMaster();
    subscriber->setFocus();
    typeText(subscriber, u"Петров"_qs);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), subscriber->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(subscriber, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QStringList entries;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            entries.append(a->text().section(u'\t', 1));
    menu->close();
    // Ctrl+Z switches edit mode here: no "Отменить действие Ctrl+Z"; copying stays.
    EXPECT_FALSE(entries.contains(u"Ctrl+Z"_qs)) << entries.join(u' ').toStdString();
    EXPECT_TRUE(entries.contains(u"Ctrl+C"_qs)) << entries.join(u' ').toStdString();
    // And the key does what the menu no longer promises.
    const bool editMode = s.item(u"EdMode")->isChecked();
    press(subscriber, Qt::Key_Z, u"\x1a"_qs, Qt::ControlModifier);
    EXPECT_NE(s.item(u"EdMode")->isChecked(), editMode);
}

// ---- Help asked from a dialog can be used while the dialog is open ----

TEST(Help, AskedFromTheLauncherDialogIsAWindowOfThatDialog) {
    Window s;
    bool usable = false;
    ASSERT_TRUE(driveModal<QDialog>([&] { s.w().invoke(u"MakeLnk"_qs); },
                                    [&](QDialog& dialog) {
                                        QTest::mouseClick(dialog.findChild<QPushButton*>(u"ParHelp"_qs),
                                                          Qt::LeftButton);
                                        QWidget* help = s.w().helpWindow();
                                        // Qt blocks every window but the modal dialog's own ones.
                                        usable =
                                            help && help->isVisible() && help->windowHandle() &&
                                            help->windowHandle()->transientParent() == dialog.windowHandle();
                                        dialog.reject();
                                    }));
    EXPECT_TRUE(usable);
    // Asked from the window, help is the window's again.
    s.w().invoke(u"Help"_qs);
    ASSERT_TRUE(s.w().helpWindow());
    EXPECT_TRUE(s.w().helpWindow()->isVisible());
    EXPECT_EQ(s.w().helpWindow()->parentWidget(), &s.w());
}

// ---- No caption is cut ----

// The captions of the dialog's labels and buttons that do not fit their places.
QStringList cutCaptions(const QWidget& dialog) {
    QStringList cut;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->pixmap().isNull() &&
            l->fontMetrics().horizontalAdvance(l->text()) > l->width())
            cut.append(l->text());
    for (const QPushButton* b : dialog.findChildren<QPushButton*>()) {
        const int picture = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        if (!b->text().isEmpty() && b->fontMetrics().horizontalAdvance(b->text()) + picture + 8 > b->width())
            cut.append(b->text());
    }
    return cut;
}

TEST(Captions, TheLauncherDialogCutsNone) {
    Window s;
    QStringList launcher;
    ASSERT_TRUE(driveModal<QDialog>([&] { s.w().invoke(u"MakeLnk"_qs); },
                                    [&](QDialog& dialog) {
                                        launcher = cutCaptions(dialog);
                                        dialog.reject();
                                    }));
    EXPECT_EQ(launcher, QStringList());
}

// ---- Record values are shown as typed ----

// Whether the label shows its text as typed: QLabel reads the text as markup when its format says
// so or, left automatic, when the text looks like markup; a one-line label then also takes less
// room than a label of plain text ("<b>x</b>" shown as a bold "x").
bool showsAsTyped(const QLabel* label, const QString& typed) {
    if (!label || label->text() != typed)
        return false;
    const Qt::TextFormat format = label->textFormat();
    if (format == Qt::RichText || format == Qt::MarkdownText ||
        (format == Qt::AutoText && Qt::mightBeRichText(typed)))
        return false;
    if (label->wordWrap())
        return true;
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setText(typed);
    return label->sizeHint() == plain.sizeHint();
}

TEST(RecordValues, AreShownAsTypedInTheStatusBarTheCardAndBoxes) {
    const QString name = u"<b>Жирный</b> <i>курсив</i>"_qs;
    const QString street = u"<u>Лесная</u>"_qs;
    WindowFixture s({{u"2231111"_qs, name, u"ул."_qs, street, u"<s>1</s>"_qs, u"2"_qs}});
    ASSERT_TRUE(s.w().qMain().moveTo(0));
    auto* status = s.widget<QLabel>(u"StatusPanel1");
    EXPECT_TRUE(showsAsTyped(status, u"Тел.: 2231111 - Абонент: "_qs + name));

    // The card: every value as typed, and the number beside its caption, not over it.
    bool shown = false;
    ASSERT_TRUE(driveModal<edit::TFormCard>(
        [&] { QTest::mouseDClick(s.w().statusBar(), Qt::LeftButton); },
        [&](edit::TFormCard& card) {
            shown = true;
            EXPECT_TRUE(showsAsTyped(card.value(u"LAbonent"), name));
            EXPECT_TRUE(showsAsTyped(card.value(u"LUlitsa"), u"ул. "_qs + street));
            EXPECT_TRUE(showsAsTyped(card.value(u"LDom"), u"<s>1</s>"_qs));
            const QLabel* caption = card.findChild<QLabel*>(u"HeaderCaption"_qs);
            ASSERT_TRUE(caption);
            const QRect captionText(caption->pos(), caption->sizeHint());
            EXPECT_FALSE(captionText.intersects(card.value(u"LTel")->geometry()));
            card.reject();
        }));
    EXPECT_TRUE(shown);

    // A box quoting a value (the first line of an import file, say).
    app::WidgetOperator port(&s.w());
    ASSERT_TRUE(
        driveModal<QMessageBox>([&] { port.inform(u"Первая строка файла: "_qs + name, u"Импорт"_qs); },
                                [&](QMessageBox& box) {
                                    EXPECT_TRUE(showsAsTyped(box.findChild<QLabel*>(u"qt_msgbox_label"_qs),
                                                             u"Первая строка файла: "_qs + name));
                                    box.accept();
                                }));
}

// ---- Tray mode with a dialog open ----

TEST(Tray, AWindowMinimizedUnderADialogStaysReachable) {
    QWidget window;
    QMenu menu;
    app::TrayMode tray(&window, QIcon(), &menu, [] { return true; }); // a desktop with a tray
    window.show();
    tray.setOn(true);
    bool hidden = true;
    bool dialogBack = false;
    QDialog dialog(&window);
    ASSERT_TRUE(driveModal<QDialog>([&] { dialog.exec(); },
                                    [&](QDialog& open) {
                                        window.showMinimized();
                                        tray.minimized();
                                        hidden = window.isHidden();
                                        tray.iconClicked();
                                        dialogBack = open.isVisible() && !window.isMinimized();
                                        open.reject();
                                    }));
    EXPECT_FALSE(hidden) << "minimized under a dialog, the window keeps its task-bar button";
    EXPECT_TRUE(dialogBack) << "the tray brings the dialog back with the window";
    // Without a dialog the window goes to the tray as before.
    window.showMinimized();
    tray.minimized();
    EXPECT_TRUE(window.isHidden());
}

// ---- A second start calls the running copy to the front ----

TEST(SecondStart, CallsTheRunningInstance) {
    QTemporaryDir folder;
    const QString lock = folder.filePath(u"nomerix.lock"_qs);
    tools::InstanceGuard running(lock);
    ASSERT_TRUE(running.acquire());
    int calls = 0;
    ASSERT_TRUE(running.listen([&calls] { ++calls; }));

    // The second start is another process: its call is answered by the first one's event loop.
    bool answered = false;
    QThread* second = QThread::create([&] {
        tools::InstanceGuard again(lock);
        if (!again.acquire())
            answered = again.callRunning();
    });
    second->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 10000));
    second->wait();
    delete second;
    EXPECT_TRUE(answered);
    EXPECT_EQ(calls, 1);

    // The window answers a call as a click on its tray icon: back and to the front.
    WindowFixture s({{u"2231111"_qs, u"Иванов"_qs, {}, {}, {}, {}}});
    s.w().showMinimized();
    s.w().tray().iconClicked();
    EXPECT_FALSE(s.w().isMinimized());
    EXPECT_TRUE(s.w().isVisible());
}

} // namespace
