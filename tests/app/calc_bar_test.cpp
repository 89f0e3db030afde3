/*
 * Tests app::CalcBar, a pad of buttons that types into a line edit it reaches through a getter and
 * reports its clear button through a second callback. The Pad fixture wires both callbacks to its
 * own field and counter. Other tests build the bar over a parent, or take the one inside the
 * started shell window. They cover the typing limit, the pad's place, hints and layout, one
 * textChanged per press, dragging, the double-click signal, and the shell's menu item, shortcut
 * and clear button acting on the real search fields.
 */
#include "shell_fixture.h"

#include "app/calc_bar.h"
#include "store/query.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so field and clears exist before bar's constructor may
// call the lambdas that reach them through this.
struct Pad {
    Pad()
        : bar([this] { return &field; }, [this] { ++clears; }) {}
    // Clicks the button with the given object name, times times in a row, each as a real left
    // press and release.
    void press(const char16_t* button, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(bar.findChild<QPushButton*>(QString::fromUtf16(button)), Qt::LeftButton);
    }
    QLineEdit field;
    int clears = 0;
    app::CalcBar bar;
};

// Sends one mouse event straight to w. The event's own button is NoButton for moves and LeftButton
// otherwise, while buttons is what is held; the global point is mapped from at.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A fresh Pad per button starts each run on an empty field; seven presses leave six characters, so
// the seventh is dropped.
TEST(CalcBar, EachButtonAddsItsCharacterUpToSix) {
    const std::pair<const char16_t*, QChar> buttons[] = {
        {u"btnPad0", u'0'}, {u"btnPad1", u'1'}, {u"btnPad2", u'2'},  {u"btnPad3", u'3'},
        {u"btnPad4", u'4'}, {u"btnPad5", u'5'}, {u"btnPad6", u'6'},  {u"btnPad7", u'7'},
        {u"btnPad8", u'8'}, {u"btnPad9", u'9'}, {u"btnPadAst", u'*'}};
    for (const auto& [name, c] : buttons) {
        Pad pad;
        pad.press(name, 7);
        EXPECT_EQ(pad.field.text(), QString(6, c)) << QString::fromUtf16(name).toStdString();
    }
}

// All thirteen buttons must lie inside the pad and no two may overlap; the pair loop skips
// comparing a button with itself.
TEST(CalcBar, ButtonsHintsAndPlace) {
    Pad pad;
    EXPECT_EQ(pad.bar.geometry(), QRect(545, 48, 105, 140));
    EXPECT_TRUE(pad.bar.isHidden());
    EXPECT_EQ(pad.bar.toolTip(), u"Ctrl+LeftMouseBtn - двигать..."_qs);
    const std::pair<const char16_t*, const char16_t*> hints[] = {{u"btnPad7", u"#7"},
                                                                 {u"btnPad0", u"#0"},
                                                                 {u"btnPadC", u"Очистить поле ввода."},
                                                                 {u"btnPadX", u"Удалить посл. символ."},
                                                                 {u"btnPadAst", u"Сивол \"*\"."}};
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(pad.bar.findChild<QPushButton*>(QString::fromUtf16(name))->toolTip(),
                  QString::fromUtf16(hint));
    const QList<QPushButton*> buttons = pad.bar.findChildren<QPushButton*>();
    EXPECT_EQ(buttons.size(), 13);
    for (QPushButton* b : buttons) {
        EXPECT_TRUE(pad.bar.rect().contains(b->geometry())) << b->objectName().toStdString();
        for (QPushButton* other : buttons)
            EXPECT_TRUE(b == other || !b->geometry().intersects(other->geometry()))
                << b->objectName().toStdString() << " " << other->objectName().toStdString();
    }
}

// textChanged is spied only after the first press, so the backspace on the empty field is checked
// by its text alone. The clear button leaves the field to the callback, which is counted once.
TEST(CalcBar, BackspaceAndEveryPressChangeTheFieldOnce) {
    Pad pad;
    pad.press(u"btnPadX");
    EXPECT_TRUE(pad.field.text().isEmpty());
    QSignalSpy changes(&pad.field, &QLineEdit::textChanged);
    pad.press(u"btnPad2");
    pad.press(u"btnPad3");
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toString(), u"2"_qs);
    EXPECT_EQ(changes[1][0].toString(), u"23"_qs);
    pad.press(u"btnPadX");
    EXPECT_EQ(pad.field.text(), u"2"_qs);
    pad.press(u"btnPadC");
    EXPECT_EQ(pad.clears, 1);
}

TEST(CalcBar, MovesWithTheMouseAndHidesOnDoubleClick) {
    QWidget parent;
    parent.resize(800, 600);
    QLineEdit field;
    app::CalcBar bar([&field] { return &field; }, [] {}, &parent);
    bar.show();
    // From 545,48, grabbing at 10,10 and moving to 30,25 shifts the pad by 20,15 to 565,63. The
    // release at -590,-100 is a further -600,-110, giving -35,-47.
    mouse(&bar, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouse(&bar, QEvent::MouseMove, {30, 25}, Qt::LeftButton);
    EXPECT_EQ(bar.pos(), QPoint(565, 63));
    // Positions are the pad's own: the pointer back on the grabbed point moves nothing.
    mouse(&bar, QEvent::MouseMove, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(bar.pos(), QPoint(565, 63));
    mouse(&bar, QEvent::MouseButtonRelease, {-590, -100}, Qt::NoButton);
    EXPECT_EQ(bar.pos(), QPoint(-35, -47)); // not kept inside any bounds
    mouse(&bar, QEvent::MouseMove, {50, 50}, Qt::NoButton);
    EXPECT_EQ(bar.pos(), QPoint(-35, -47)); // released: no longer moving
    QSignalSpy hide(&bar, &app::CalcBar::CalcBarDblClick);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(hide.size(), 1);
}

// Shift+F11 on the grid toggles the pad, the item's check and its status tip together. After the
// item shows the pad, a double-click hides it and unchecks the item.
TEST(CalcBar, TheMenuItemAndADoubleClickShowAndHideThePadInTheWindow) {
    ShellStart s;
    app::CalcBar* bar = s.w().calcBar();
    QAction* item = s.item(u"NCalkBar");
    EXPECT_EQ(bar->parentWidget(), s.widget(u"GroupBox1"));
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(item->statusTip(), u"Цифровая панель скрыть."_qs);
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(item->statusTip(), u"Цифровая панель показать."_qs);
    s.w().invoke(u"NCalkBar"_qs);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(item->statusTip(), u"Цифровая панель показать."_qs);
}

// In the shell the pad types into the phone field. Its clear button empties both the phone and
// master fields, after which the main query holds four records.
TEST(CalcBar, TypesIntoThePhoneFieldAndClearShowsAllRows) {
    ShellStart s;
    auto* phone = s.widget<QLineEdit>(u"EditNomerix");
    ASSERT_TRUE(phone);
    app::CalcBar* bar = s.w().calcBar();
    for (const char16_t* b : {u"btnPad5", u"btnPad5", u"btnPad6"})
        QTest::mouseClick(bar->findChild<QPushButton*>(QString::fromUtf16(b)), Qt::LeftButton);
    EXPECT_EQ(phone->text(), u"556"_qs);
    s.widget<QLineEdit>(u"EditMaster")->setText(u"Фёд"_qs);
    QTest::mouseClick(bar->findChild<QPushButton*>(u"btnPadC"_qs), Qt::LeftButton);
    EXPECT_TRUE(phone->text().isEmpty());
    EXPECT_TRUE(s.widget<QLineEdit>(u"EditMaster")->text().isEmpty());
    EXPECT_EQ(s.w().qMain().recordCount(), 4);
}

} // namespace
