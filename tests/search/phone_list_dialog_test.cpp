/*
 * Tests TFormSpis alone, the dialog that builds a phone list from typed numbers and from the
 * checked lines of a text file. DialogFixture gives the dialog a PhoneListHost of callbacks that
 * write into the fixture: the phone field's text, a count of calls to show incremental mode, and
 * reported errors. The search state starts as the list search leaves it, with list mode on and
 * incremental off. File dialogs and message boxes go through the scripted port, and files are
 * written to a temporary folder passed to the dialog with a trailing slash.
 */
#include "support/scripted_operator.h"
#include "support/typing.h"

#include "search/search_state.h"
#include "search/ui/phone_list_dialog.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Icon = store::OperatorPort::Icon;

// The dialog with a stand-in for the main window: the phone field's text, the flags as the list
// search leaves them, and what the dialog asked of the window.
struct DialogFixture {
    // The state is set before the host receives a pointer to it. The lambdas capture this, so
    // every callback the dialog makes lands in this fixture's fields.
    DialogFixture() {
        state.incremental = false;
        state.listMode = true;
        search::PhoneListHost host;
        host.state = &state;
        host.setPhoneText = [this](const QString& text) {
            phone = text;
        };
        host.showIncrementalMode = [this] {
            ++incrementalShown;
        };
        host.reportError = [this](const QString& message) {
            errors.append(message);
        };
        // The host is moved into the dialog; the folder with its trailing '/' is what the file
        // dialog is later asked to open.
        dialog = std::make_unique<search::TFormSpis>(port, dir.path() + u'/', std::move(host));
    }

    template <typename T> T* child(const QString& name) {
        // A missing child is reported by name, and nullptr is returned.
        T* w = dialog->findChild<T*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    QLineEdit* number() { return child<QLineEdit>(u"EditSNomerix"_qs); }
    QLineEdit* line() { return child<QLineEdit>(u"EditSNomerixFinal"_qs); }
    QListWidget* lines() { return child<QListWidget>(u"CheckListBoxFsp"_qs); }
    void click(const QString& button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    void fill(const QString& path) {
        // The path is queued first, because NFill asks the port for its file when triggered.
        port.answerFile(path);
        child<QAction>(u"NFill"_qs)->trigger();
    }
    QStringList listed() {
        QStringList out;
        for (int i = 0; i < lines()->count(); ++i)
            out.append(lines()->item(i)->text());
        return out;
    }
    // Sets the check state directly, without a click.
    void check(int row) { lines()->item(row)->setCheckState(Qt::Checked); }

    QTemporaryDir dir;
    ScriptedOperator port;
    search::SearchState state;
    // Starts as "untouched", so tests can tell whether the dialog ever set the phone field.
    QString phone = u"untouched"_qs;
    int incrementalShown = 0;
    QStringList errors;
    std::unique_ptr<search::TFormSpis> dialog;
};

TEST(PhoneListDialog, ControlsCarryTheirCaptionsAndHints) {
    DialogFixture f;
    search::TFormSpis& d = *f.dialog;
    EXPECT_EQ(d.windowTitle(), u"Создание списка телефонов..."_qs);
    EXPECT_EQ(d.size(), QSize(318, 171));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(d.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(f.child<QLabel>(u"fsLabel2"_qs)->text(), u"Телефон:"_qs);
    EXPECT_EQ(f.child<QLabel>(u"fsLabel3"_qs)->text(), u"\""_qs);
    EXPECT_EQ(f.child<QLabel>(u"fsLabel1"_qs)->text(), u"\","_qs);
    for (QLineEdit* e : {f.number(), f.line()}) {
        EXPECT_EQ(e->toolTip(), u"Введите номер телефона..."_qs);
        EXPECT_TRUE(e->font().bold());
    }
    EXPECT_EQ(f.lines()->toolTip(), u"Заполните из txt файла..."_qs);
    auto* nFill = f.child<QAction>(u"NFill"_qs);
    EXPECT_EQ(nFill->text(), u"Заполнить список"_qs);
    EXPECT_EQ(nFill->statusTip(), u"Данные из txt файла."_qs);
    EXPECT_EQ(f.child<QMenu>(u"PopupMenuFsp"_qs)->actions(), QList<QAction*>{nFill});

    struct Button {
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
    };
    for (const Button& b : {Button{u"BitBtnAdd", u"Добавить", u"Добавить в строку."},
                            Button{u"BitBtnAddCl", u"Очистить", u"Очистить строку."},
                            Button{u"Clear", u"С", u"Очистить поле ввода."},
                            Button{u"SpisOk", u"Применить", u"Сформировать список."},
                            Button{u"SpisCancel", u"Отмена", u"Отмена."}}) {
        QPushButton* p = f.child<QPushButton>(QString::fromUtf16(b.name));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->text(), QString::fromUtf16(b.caption));
        EXPECT_EQ(p->toolTip(), QString::fromUtf16(b.hint));
        // No button is default or autoDefault, so Enter in a field clicks nothing (see
        // EnterAndEscNeitherApplyNorClose).
        EXPECT_FALSE(p->isDefault() || p->autoDefault()) << p->objectName().toStdString();
    }
    // The pad reads like a calculator's: 7 8 9 on top, then 4 5 6, 1 2 3, and 0 with С last.
    auto pad = [&](int digit) {
        return f.child<QPushButton>(u"btnPad"_qs + QString::number(digit));
    };
    for (int digit = 0; digit <= 9; ++digit) {
        EXPECT_EQ(pad(digit)->text(), QString::number(digit));
        EXPECT_EQ(pad(digit)->toolTip(), u"#"_qs + QString::number(digit));
    }
    // 7, 4 and 1 start their rows; the next two digits sit on the same row, to the right and in
    // order.
    for (int row : {7, 4, 1}) {
        EXPECT_EQ(pad(row)->y(), pad(row + 1)->y());
        EXPECT_EQ(pad(row)->y(), pad(row + 2)->y());
        EXPECT_LT(pad(row)->x(), pad(row + 1)->x());
        EXPECT_LT(pad(row + 1)->x(), pad(row + 2)->x());
    }
    EXPECT_LT(pad(7)->y(), pad(4)->y());
    EXPECT_LT(pad(4)->y(), pad(1)->y());
    EXPECT_LT(pad(1)->y(), pad(0)->y());
    EXPECT_EQ(f.child<QPushButton>(u"Clear"_qs)->y(), pad(0)->y());
    EXPECT_LT(pad(0)->x(), f.child<QPushButton>(u"Clear"_qs)->x());
}

TEST(PhoneListDialog, TypedNumberAndCheckedLinesMakeTheListThatApplyHandsOver) {
    DialogFixture f;
    const QString path = f.file(u"list.txt"_qs, "111\r\n222\r\n333\r\n");
    // Loading leaves every line unchecked but writes all of them into the phone field at once.
    f.fill(path);
    ASSERT_EQ(f.port.fileDialogs.size(), 1);
    EXPECT_EQ(f.port.fileDialogs[0].title, u"Открыть текстовый файл..."_qs);
    EXPECT_EQ(f.port.fileDialogs[0].folder, f.dir.path() + u'/');
    EXPECT_EQ(f.listed(), (QStringList{u"111"_qs, u"222"_qs, u"333"_qs}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.lines()->item(i)->checkState(), Qt::Unchecked);
    // Loading the file puts all its lines into the phone field at once.
    EXPECT_EQ(f.phone, u"'111','222','333'"_qs);

    f.check(0);
    f.check(2);
    typeText(f.number(), u"555"_qs);
    f.click(u"BitBtnAdd"_qs);
    EXPECT_EQ(f.line()->text(), u"\"555\",'111','333',"_qs);
    EXPECT_TRUE(f.number()->text().isEmpty());
    EXPECT_EQ(f.lines()->count(), 0);

    f.click(u"SpisOk"_qs);
    // Apply hands over the line without its last comma.
    EXPECT_EQ(f.phone, u"\"555\",'111','333'"_qs);
    EXPECT_EQ(f.dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(f.port.boxes().isEmpty()) << f.port.texts().join(u'|').toStdString();
    // Applying leaves the list search on.
    EXPECT_TRUE(f.state.listMode);
    // Applying does not touch the search state.
    EXPECT_FALSE(f.state.incremental);
}

TEST(PhoneListDialog, PadTypesDigitsAndTheListLineIsBuiltAndEmptied) {
    DialogFixture f;
    for (int digit : {2, 2, 3})
        f.click(u"btnPad"_qs + QString::number(digit));
    EXPECT_EQ(f.number()->text(), u"223"_qs);
    f.click(u"Clear"_qs);
    EXPECT_TRUE(f.number()->text().isEmpty());
    for (int digit : {5, 5, 6, 0, 1, 7, 8, 9, 4})
        f.click(u"btnPad"_qs + QString::number(digit));
    EXPECT_EQ(f.number()->text(), u"556017894"_qs);
    f.click(u"BitBtnAdd"_qs);
    // The operator may type into the list line as well.
    typeText(f.line(), u"'7',"_qs);
    // The space is kept inside the quotes; text typed into the list line stays between the two
    // added numbers.
    typeText(f.number(), u"12 3"_qs);
    f.click(u"BitBtnAdd"_qs);
    EXPECT_EQ(f.line()->text(), u"\"556017894\",'7',\"12 3\","_qs);
    f.click(u"BitBtnAddCl"_qs);
    EXPECT_TRUE(f.line()->text().isEmpty());
    EXPECT_TRUE(f.port.boxes().isEmpty());
    // Building and emptying the line never reaches the phone field.
    EXPECT_EQ(f.phone, u"untouched"_qs);
}

TEST(PhoneListDialog, WarningsLeaveEveryFieldAsItWas) {
    struct Case {
        const char* name;
        std::function<void(DialogFixture&)> setUp;
        const char16_t* button;
        const char16_t* warning;
        QString line;
        QStringList listed;
    };
    // Each case sets things up, clicks a button, and expects exactly one warning with no field
    // changed.
    const Case cases[] = {
        {"NothingTypedNoLines",
         [](DialogFixture&) {},
         u"BitBtnAdd",
         u"Нечего добавлять, введите номер!",
         QString(),
         {}},
        {"LinesNoneChecked",
         [](DialogFixture& f) {
             // Loading the file also writes the phone field, which is why that field is read only
             // after setUp.
             f.fill(f.file(u"a.txt"_qs, "111\n222"));
             typeText(f.line(), u"'9',"_qs);
         },
         u"BitBtnAdd",
         u"Вы не выбрали телефоны в списке!",
         u"'9',"_qs,
         {u"111"_qs, u"222"_qs}},
        {"ApplyWithEmptyLine",
         [](DialogFixture&) {},
         u"SpisOk",
         u"Список не сформирован, сформируйте!",
         QString(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f;
        f.dialog->show();
        c.setUp(f);
        const QString phone = f.phone;
        f.click(QString::fromUtf16(c.button));
        ASSERT_EQ(f.port.boxes().size(), 1);
        EXPECT_EQ(f.port.boxes()[0].text, QString::fromUtf16(c.warning));
        EXPECT_EQ(f.port.boxes()[0].caption, u"Создание списка"_qs);
        EXPECT_EQ(f.port.boxes()[0].icon, Icon::Warning);
        EXPECT_EQ(f.line()->text(), c.line);
        EXPECT_EQ(f.listed(), c.listed);
        EXPECT_EQ(f.phone, phone);
        // A warning never closes the dialog.
        EXPECT_TRUE(f.dialog->isVisible());
    }
}

TEST(PhoneListDialog, TypedNumberIsAddedEvenWhenNoLineIsChecked) {
    DialogFixture f;
    f.fill(f.file(u"a.txt"_qs, "111\n222"));
    typeText(f.number(), u"5"_qs);
    f.click(u"BitBtnAdd"_qs);
    // The warning about unchecked lines still comes, but the typed number is added anyway.
    EXPECT_EQ(f.port.texts(), QStringList{u"Вы не выбрали телефоны в списке!"_qs});
    EXPECT_EQ(f.line()->text(), u"\"5\","_qs);
    EXPECT_EQ(f.listed(), (QStringList{u"111"_qs, u"222"_qs}));
}

TEST(PhoneListDialog, CancelEndsTheListSearchAndEmptiesThePhoneField) {
    DialogFixture f;
    f.phone = u"'111'"_qs;
    f.dialog->show();
    f.click(u"SpisCancel"_qs);
    // Cancel switches the state to incremental search and asks the host once to show that mode.
    EXPECT_TRUE(f.state.incremental);
    EXPECT_FALSE(f.state.listMode);
    EXPECT_EQ(f.incrementalShown, 1);
    EXPECT_TRUE(f.phone.isEmpty());
    EXPECT_FALSE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
}

TEST(PhoneListDialog, FillReplacesTheLinesAndKeepsThemOnFailure) {
    DialogFixture f;
    f.fill(f.file(u"a.txt"_qs, "111\n222\n"));
    f.check(1);
    // The leading bytes do not appear in the first line. "\r\n\r\n" gives "333" and one empty
    // line, which replace the old lines and drop the old check.
    f.fill(f.file(u"b.txt"_qs, "\xEF\xBB\xBF"
                               "333\r\n\r\n"));
    EXPECT_EQ(f.listed(), (QStringList{u"333"_qs, QString()}));
    EXPECT_EQ(f.lines()->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.phone, u"'333',''"_qs);

    // A cancelled file dialog changes nothing; a file that cannot be read reaches the error box.
    f.port.answerFile(std::nullopt);
    // A cancelled file dialog keeps the lines and the phone field. The missing file's error goes
    // to the host's reportError, not to a box.
    f.child<QAction>(u"NFill"_qs)->trigger();
    f.fill(f.dir.filePath(u"missing.txt"_qs));
    EXPECT_EQ(f.listed(), (QStringList{u"333"_qs, QString()}));
    EXPECT_EQ(f.phone, u"'333',''"_qs);
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors[0].startsWith(u"Не удается открыть файл"_qs)) << f.errors[0].toStdString();
    // Four file dialogs: the two loads, the cancelled one and the missing file.
    EXPECT_EQ(f.port.fileDialogs.size(), 4);
}

TEST(PhoneListDialog, EnterAndEscNeitherApplyNorClose) {
    DialogFixture f;
    f.dialog->show();
    typeText(f.line(), u"'1',"_qs);
    // Neither Return in the line, keypad Enter in the number, nor Esc on the dialog or the line
    // applies or closes.
    QTest::keyClick(f.line(), Qt::Key_Return);
    QTest::keyClick(f.number(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
    QTest::keyClick(f.line(), Qt::Key_Escape);
    EXPECT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.phone, u"untouched"_qs);
    EXPECT_TRUE(f.port.boxes().isEmpty());
}

TEST(PhoneListDialog, KeypadDigitOnTheDialogPressesItsPadButton) {
    DialogFixture f;
    f.dialog->show();
    auto* pad5 = f.child<QPushButton>(u"btnPad5"_qs);
    // A keypad digit pressed on the dialog pushes down its pad button and moves the focus to it,
    // without typing.
    QTest::keyPress(f.dialog.get(), Qt::Key_5, Qt::KeypadModifier);
    EXPECT_TRUE(pad5->isDown());
    EXPECT_EQ(f.dialog->focusWidget(), pad5);
    EXPECT_TRUE(f.number()->text().isEmpty());
    // The button has the focus now: the release reaches the dialog through it.
    QTest::keyRelease(pad5, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_FALSE(pad5->isDown());
    // Neither the press nor the release has typed into the number field.
    EXPECT_TRUE(f.number()->text().isEmpty());

    // A digit of the main keyboard is not the pad's; a keypad digit typed into a field is text.
    QTest::keyPress(f.dialog.get(), Qt::Key_7);
    EXPECT_FALSE(f.child<QPushButton>(u"btnPad7"_qs)->isDown());
    // In a focused field, a keypad digit is plain text and leaves the pad button up.
    QTest::keyClick(f.number(), Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(f.number()->text(), u"7"_qs);
    EXPECT_FALSE(f.child<QPushButton>(u"btnPad7"_qs)->isDown());
}

} // namespace
