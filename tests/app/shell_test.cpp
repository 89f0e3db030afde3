/*
 * Drives a started main window through its keys, menus, mouse gestures, help, menu pictures,
 * switches, tray mode, status bar, layout and navigator, and checks what each input changes. Most
 * tests build a fresh ShellStart, and table-driven ones build one per case, so no mode or
 * selection carries from one case to the next. ClickLog hooks the triggered signal of every named
 * menu item and counts runs by name, which lets a test tell which of two items sharing a key took
 * it. Boxes the window raises are read back from the fixture's port.
 */
#include "shell_fixture.h"

#include "app/help_window.h"
#include "app/menu_pictures.h"
#include "app/tray_mode.h"
#include "store/database.h"
#include "store/query.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

using Icon = store::OperatorPort::Icon;

// Counts the clicks of every item of the window.
struct ClickLog {
    // Makes one connection per entry of the window's item map, keyed by the item's name. Only
    // triggers that happen after construction are counted, so tests build the log after their
    // setup steps and those steps never show up in the counts.
    explicit ClickLog(const app::TFormMain& w) {
        for (auto it = w.menus().items.cbegin(); it != w.menus().items.cend(); ++it)
            QObject::connect(it.value(), &QAction::triggered, it.value(),
                             [this, name = it.key()] { ++clicks[name.toStdString()]; });
    }
    // Returns zero for a name that was never triggered and inserts nothing, unlike
    // map::operator[], so checking that an item did not run leaves the map as it was.
    int operator[](const char* name) const {
        const auto it = clicks.find(name);
        return it == clicks.end() ? 0 : it->second;
    }
    // Keyed by std::string because the case tables hold item names as char pointers.
    std::map<std::string, int> clicks;
};

// Adds whole rows to the selection without clearing earlier ones: each index is taken in column 0,
// and the Rows flag widens it to the full row. Selecting alone does not update the menu; tests
// call MainMenuChange or change the menu afterwards.
void selectRows(QTableView* grid, std::initializer_list<int> rows) {
    for (int row : rows)
        grid->selectionModel()->select(grid->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Sends each key to the named control and reads the log to see which of two items with the same
// shortcut ran. For example, Ctrl+Delete from the grid must run TelSelRecDel and not DEL_Records,
// while from the lookup field it must run DEL_Records and not TelSelRecDel.
TEST(Keys, TheFocusedControlsContextMenuComesBeforeTheMainMenu) {
    // takenBy names the item that must run exactly once, and notBy one that must not run; an empty
    // string skips that check.
    struct Case {
        const char16_t* control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* takenBy;
        const char* notBy;
    };
    const Case cases[] = {
        {u"DBGrid", Qt::Key_Delete, Qt::ControlModifier, "TelSelRecDel", "DEL_Records"},
        {u"EditLookup", Qt::Key_Delete, Qt::ControlModifier, "DEL_Records", "TelSelRecDel"},
        {u"EditNomerix", Qt::Key_N, Qt::AltModifier, "NewFind", ""},
        {u"DBGrid", Qt::Key_F3, Qt::ControlModifier, "StretchDB", ""}, // hidden, still answers
        {u"EditNomerix", Qt::Key_F4, Qt::ControlModifier, "Repair", ""},
        {u"DBGrid", Qt::Key_Return, Qt::NoModifier, "Find", ""},
        {u"EditMaster", Qt::Key_Enter, Qt::KeypadModifier, "Find", ""},
        {u"DBGrid", Qt::Key_Escape, Qt::NoModifier, "Clear", ""},
        {u"EditLookup", Qt::Key_F1, Qt::NoModifier, "Help", ""},
        {u"DBGrid", Qt::Key_F1, Qt::ShiftModifier, "", "Help"}, // nothing holds Shift+F1
    };
    // A new window for each case, so every case starts with the same modes and the same two
    // selected rows.
    for (const Case& c : cases) {
        ShellStart s;
        // Edit mode takes its grid selection mode from Multiselect when it is switched, so
        // Multiselect is set first.
        s.w().invoke(u"Multiselect"_qs);
        s.w().invoke(u"EdMode"_qs); // several rows may now be selected
        selectRows(s.widget<QTableView>(u"DBGrid"), {0, 2});
        // Selecting rows alone does not enable DEL_Records; MainMenuChange recomputes the items,
        // and the assertion makes sure the Ctrl+Delete cases test routing rather than a disabled
        // item.
        s.w().MainMenuChange();
        ASSERT_TRUE(s.item(u"DEL_Records")->isEnabled());
        // Built after the setup, so the two invokes above are not counted.
        ClickLog log(s.w());
        QWidget* control = s.widget(c.control);
        ASSERT_TRUE(control) << c.takenBy;
        QTest::keyClick(control, c.key, c.modifiers);
        const std::string what = QString::fromUtf16(c.control).toStdString() + " " + c.takenBy;
        // With an empty takenBy, as for Shift+F1, the case only checks that Help did not run.
        if (*c.takenBy) {
            EXPECT_EQ(log[c.takenBy], 1) << what;
        }
        if (*c.notBy) {
            EXPECT_EQ(log[c.notBy], 0) << what;
        }
        // A help window opened by F1 is closed before the next case.
        if (QWidget* help = s.w().helpWindow())
            help->close();
    }
}

// One Ctrl+Z must switch edit mode on and the next must switch it off, from the grid and from both
// fields, with PPMEditMode's check mark following. If the same press were handled twice, the mode
// would toggle back and the first check would fail.
TEST(Keys, EditModeTogglesOnceFromTheGridAndFromAField) {
    for (const char16_t* control : {u"DBGrid", u"EditMaster", u"EditLookup"}) {
        ShellStart s;
        QTest::keyClick(s.widget(control), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(s.w().editMode()) << QString::fromUtf16(control).toStdString();
        EXPECT_TRUE(s.item(u"PPMEditMode")->isChecked());
        QTest::keyClick(s.widget(control), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(s.w().editMode());
        EXPECT_FALSE(s.item(u"PPMEditMode")->isChecked());
    }
}

// After 223 is typed, Ctrl+Z runs the edit mode item. If the field had also received the key, it
// would have undone the typing. Left has no item, so the field gets it and moves the cursor from 3
// to 2.
TEST(Keys, TheControlNeverSeesAKeyAnItemTook) {
    ShellStart s;
    auto* lookup = s.widget<QLineEdit>(u"EditLookup");
    QTest::keyClicks(lookup, u"223"_qs);
    QTest::keyClick(lookup, Qt::Key_Z, Qt::ControlModifier); // held by "Режим редактирования"
    EXPECT_TRUE(s.w().editMode());
    EXPECT_EQ(lookup->text(), u"223"_qs);  // the field did not undo the typing
    QTest::keyClick(lookup, Qt::Key_Left); // held by nothing: the field moves its cursor
    EXPECT_EQ(lookup->cursorPosition(), 2);
}

// Runs each Ctrl shortcut of the database menu on a writable start and on a read-only start. In
// read-only mode the whole Base menu is disabled, so none of the four items run, and DisConnect
// leaves the database connected.
TEST(Keys, EveryShortcutOfTheDatabaseMenuIsDeadInReadOnlyMode) {
    struct Case {
        Qt::Key key;
        const char* item;
    };
    for (const bool cd : {false, true}) {
        for (const Case& c : {Case{Qt::Key_F3, "StretchDB"}, Case{Qt::Key_F5, "Backup"},
                              Case{Qt::Key_K, "Connect"}, Case{Qt::Key_L, "DisConnect"}}) {
            ShellStart s({}, cd);
            ClickLog log(s.w());
            QTest::keyClick(s.widget(u"DBGrid"), c.key, Qt::ControlModifier);
            // Connect is disabled while connected; the others run unless Base is disabled.
            const bool runs = !cd && std::string(c.item) != "Connect";
            // For example, Ctrl+L on a writable start runs DisConnect once, and the check below
            // then finds the database closed.
            EXPECT_EQ(log[c.item], runs ? 1 : 0) << c.item << (cd ? " (CD)" : "");
            if (std::string(c.item) == "DisConnect") {
                EXPECT_EQ(s.w().database().isConnected(), cd);
            }
        }
    }
}

// A double click on PanelMB hides the Commands and Others menus from the bar. Ctrl+R and F1 must
// still run their items while the menus are hidden, and a second double click shows the menus
// again.
TEST(Keys, ShortcutsWorkWhileTheMenuBarIsHidden) {
    ShellStart s;
    auto* panelMB = s.widget(u"PanelMB");
    QTest::mouseDClick(panelMB, Qt::LeftButton);
    EXPECT_FALSE(s.w().menus().commands->menuAction()->isVisible());
    EXPECT_FALSE(s.w().menus().others->menuAction()->isVisible());
    ClickLog log(s.w());
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F1);
    EXPECT_EQ(log["RefreshData"], 1);
    ASSERT_TRUE(s.w().helpWindow());
    EXPECT_TRUE(s.w().helpWindow()->isVisible());
    QTest::mouseDClick(panelMB, Qt::LeftButton);
    EXPECT_TRUE(s.w().menus().commands->menuAction()->isVisible());
    EXPECT_TRUE(s.w().menus().others->menuAction()->isVisible());
}

// invoke reports whether it ran the item. It refuses when the item or any submenu above it is
// disabled, even if the item itself is enabled, and then nothing is triggered.
TEST(Invoke, RunsAnItemOnlyWhenItAndItsSubmenusAreEnabled) {
    ShellStart s({}, true); // read-only: EdMode and the whole of Base are disabled
    ClickLog log(s.w());
    EXPECT_FALSE(s.w().invoke(u"EdMode"_qs));
    EXPECT_FALSE(s.w().invoke(u"Backup"_qs));     // enabled itself, under the disabled Base
    EXPECT_FALSE(s.w().invoke(u"DEL_Record"_qs)); // under the disabled DelData
    EXPECT_TRUE(s.w().invoke(u"RefreshData"_qs));
    EXPECT_EQ(log["EdMode"] + log["Backup"] + log["DEL_Record"], 0);
    EXPECT_EQ(log["RefreshData"], 1);
}

// Each pass invokes EdMode once, so the first pass switches edit mode on and the second switches
// it off. Every pass checks the four menu items, the three buttons, the item's status tip and the
// checked state of its popup twin.
TEST(EditMode, SwitchesTheEditingCommandsAndTheHint) {
    ShellStart s;
    const char16_t* items[] = {u"Import", u"AddData", u"DataChange", u"DelData"};
    const char16_t* buttons[] = {u"BitBtnDelData", u"BitBtnAddData", u"BitBtnChange"};
    for (const bool on : {true, false}) {
        s.w().invoke(u"EdMode"_qs);
        for (const char16_t* item : items)
            EXPECT_EQ(s.item(item)->isEnabled(), on) << QString::fromUtf16(item).toStdString();
        for (const char16_t* button : buttons)
            EXPECT_EQ(s.widget(button)->isEnabled(), on) << QString::fromUtf16(button).toStdString();
        EXPECT_EQ(s.item(u"EdMode")->statusTip(),
                  on ? u"Запретить редактирование."_qs : u"Разрешить редактирование."_qs);
        EXPECT_EQ(s.item(u"PPMEditMode")->isChecked(), on);
    }
}

// Starts with no rows. DelData is set from the result's record count only at the moment edit mode
// switches, so after a row is inserted and refreshed it stays disabled until edit mode is switched
// off and on again.
TEST(EditMode, DeleteFollowsTheResultAtTheMomentOfSwitching) {
    ShellStart s({}, false, {});
    s.w().invoke(u"EdMode"_qs);
    EXPECT_FALSE(s.item(u"DelData")->isEnabled()); // empty result
    s.db.exec(u"INSERT INTO AB_DATA (TEL, FIO) VALUES ('2230000', 'Новый')"_qs);
    s.w().BitBtnRefreshClick();
    ASSERT_GT(s.w().qMain().recordCount(), 0);
    EXPECT_FALSE(s.item(u"DelData")->isEnabled()); // a later result does not change it
    s.w().invoke(u"EdMode"_qs);
    s.w().invoke(u"EdMode"_qs);
    EXPECT_TRUE(s.item(u"DelData")->isEnabled());
}

// Multiselect's check is set directly, without triggering the item, to show that edit mode reads
// the check each time it switches.
TEST(EditMode, SetsTheGridsSelectionFromSelectionMode) {
    ShellStart s;
    auto* grid = s.widget<QTableView>(u"DBGrid");
    s.item(u"Multiselect")->setChecked(true);
    s.w().invoke(u"EdMode"_qs);
    EXPECT_NE(grid->selectionMode(), QAbstractItemView::SingleSelection);
    s.item(u"Multiselect")->setChecked(false);
    s.w().invoke(u"EdMode"_qs);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
}

// DEL_Records is recomputed only when the main menu changes. Setting a status tip on Find counts
// as such a change, and it picks up the one selected row.
TEST(MenuChange, DeleteSelectedFollowsTheGridsSelectionAtTheNextChange) {
    ShellStart s;
    auto* grid = s.widget<QTableView>(u"DBGrid");
    s.w().invoke(u"Multiselect"_qs);
    s.w().invoke(u"EdMode"_qs); // several rows may now be selected
    EXPECT_FALSE(s.item(u"DEL_Records")->isEnabled());
    selectRows(grid, {1});
    EXPECT_FALSE(s.item(u"DEL_Records")->isEnabled()); // not before the menu changes
    // The window is shown and the grid focused so that the grid is the active control during the
    // menu update, which also drives the grid's popup items.
    s.w().show();
    grid->setFocus();
    s.item(u"Find")->setStatusTip(u"Поиск."_qs); // any change of the main menu
    EXPECT_TRUE(s.item(u"DEL_Records")->isEnabled());
    // With the grid the active control the grid's items follow it as well.
    EXPECT_TRUE(s.item(u"ppmSelectAll")->isEnabled());
    EXPECT_TRUE(s.item(u"ppmPreview")->isEnabled());
    EXPECT_TRUE(s.item(u"ppmSaveSelection")->isEnabled());
    // Clearing the selection and calling MainMenuChange directly switches DEL_Records off again.
    grid->clearSelection();
    s.w().MainMenuChange();
    EXPECT_FALSE(s.item(u"DEL_Records")->isEnabled());
}

// Runs once with no rows and once with four. A context event at the viewport's corner must open
// popupRight, and the card and export items are enabled only when the grid has rows.
TEST(ContextMenu, RightClickOnTheGridOpensItsMenuWithTheCardOnlyForRows) {
    for (const bool empty : {true, false}) {
        ShellStart s({}, false, empty ? std::vector<TestRecord>{} : ShellStart::defaultRows());
        s.w().show();
        QWidget* viewport = s.widget<QTableView>(u"DBGrid")->viewport();
        // A mouse-reason event is sent straight to the viewport, with its global point mapped from
        // the same local point, so no real right click is needed.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(viewport, &event);
        QMenu* menu = s.w().menus().popupRight;
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(s.item(u"PPMSpeedSpr")->isEnabled(), !empty);
        EXPECT_EQ(s.item(u"Exsport")->isEnabled(), !empty);
        // Closed so the popup is not left open at the end of the pass.
        menu->close();
    }
}

// Each check item in a popup has a twin in the main menu. Triggering the popup item must check
// both, and triggering the main item afterwards must uncheck both.
TEST(ContextMenu, CheckItemsStayInStepWithTheirMainMenuTwins) {
    struct Pair {
        const char16_t* twin;
        const char16_t* main;
    };
    for (const Pair& p :
         {Pair{u"PPMEditMode", u"EdMode"}, Pair{u"ColFont", u"MainMenuColFont"},
          Pair{u"PPMultiS", u"Multiselect"}, Pair{u"PPMBitmapInMenu", u"MainMenuPPMBitmapInMenu"}}) {
        ShellStart s;
        s.item(p.twin)->trigger();
        EXPECT_TRUE(s.item(p.main)->isChecked()) << QString::fromUtf16(p.twin).toStdString();
        EXPECT_TRUE(s.item(p.twin)->isChecked());
        s.item(p.main)->trigger();
        EXPECT_FALSE(s.item(p.main)->isChecked()) << QString::fromUtf16(p.main).toStdString();
        EXPECT_FALSE(s.item(p.twin)->isChecked());
    }
}

// Each click is matched on the exact set of held modifiers together with the button. For example,
// Ctrl with the left button on the panel, the status bar or the form toggles edit mode, while
// Ctrl+Shift or Ctrl with the right button does nothing, and read-only mode blocks the edit
// gesture.
TEST(Gestures, CompareHeldKeysAndButtonsAsAWhole) {
    enum Effect { Nothing, Edit, About, Pictures };
    struct Case {
        const char16_t* target;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool cd;
        Effect effect;
    };
    const Case cases[] = {
        {u"Panel", Qt::LeftButton, Qt::ControlModifier, false, Edit},
        {u"StatusBar", Qt::LeftButton, Qt::ControlModifier, false, Edit},
        {u"FormMain", Qt::LeftButton, Qt::ControlModifier, false, Edit},
        {u"Panel", Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, false, Nothing},
        {u"Panel", Qt::RightButton, Qt::ControlModifier, false, Nothing},
        {u"Panel", Qt::LeftButton, Qt::ControlModifier, true, Nothing}, // read-only mode
        {u"StatusBar", Qt::LeftButton, Qt::AltModifier, false, About},
        {u"DBGrid", Qt::LeftButton, Qt::AltModifier, false, Nothing}, // the grid has no gestures
        {u"Panel", Qt::RightButton, Qt::ShiftModifier, false, Pictures},
        {u"Panel", Qt::LeftButton, Qt::ShiftModifier, false, Nothing},
    };
    for (const Case& c : cases) {
        ShellStart s({}, c.cd);
        ClickLog log(s.w());
        // FormMain stands for the window itself rather than a child looked up by name.
        QWidget* target = c.target == std::u16string_view(u"FormMain") ? &s.w() : s.widget(c.target);
        // A table view receives its mouse events on the viewport, so the click goes there.
        if (auto* grid = qobject_cast<QTableView*>(target))
            target = grid->viewport();
        if (c.effect == About) { // the About box is modal: it is closed once it shows
            // A zero-delay timer fires on the next pass of an event loop, which is the box's own
            // loop while it is open, so the click returns.
            QTimer::singleShot(0, &s.w(), [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
        }
        // Press and release are sent separately, with the same button and modifiers at the same
        // point.
        QTest::mousePress(target, c.button, c.modifiers, QPoint(3, 3));
        QTest::mouseRelease(target, c.button, c.modifiers, QPoint(3, 3));
        // &c - cases is the row's index in the table, so a failure names the case.
        const std::string what =
            QString::fromUtf16(c.target).toStdString() + " case " + std::to_string(&c - cases);
        // All three effects are checked in every case, so a gesture must cause its own effect and
        // none of the others.
        EXPECT_EQ(s.w().editMode(), c.effect == Edit) << what;
        EXPECT_EQ(log["About"], c.effect == About ? 1 : 0) << what;
        EXPECT_EQ(s.w().menuPicturesOn(), c.effect == Pictures) << what;
    }
}

// The search panel's help button raises exactly one information box, and its text must match
// character for character, including the CRLF line breaks and the doubled blank line.
TEST(Help, SearchHelpShowsItsTextExactly) {
    ShellStart s;
    QTest::mouseClick(s.widget(u"fsBitBtnFindHelp"), Qt::LeftButton);
    ASSERT_EQ(s.port.boxes().size(), 1);
    const ScriptedOperator::Box& box = s.port.boxes().front();
    EXPECT_EQ(box.caption, u"Справка"_qs);
    EXPECT_EQ(box.icon, Icon::Information);
    EXPECT_EQ(
        box.text,
        u"В н и м а н и е !\r\nПри задании условий поиска Вы можете использовать символ - *.\r\nНапример, Вы "
        u"задаете условия поиска по абоненту:\r\n в* - найти всех абонентов, начинающихся на \"в\";\r\n *я* "
        u"- "
        u"найти всех абонентов, имеющих букву \"я\";\r\n *ва - найти всех абонентов заканчивающихся на "
        u"\"ва\".\r\n\r\nВозможно переключение режимов поиска (строгий/нестрогий) - \r\nдвойной щелчок левой "
        u"кнопки мыши на панеле поиска.\r\nПри строгой форме поиска звездочки Вам придется вводить\r\n"
        u"самостоятельно или точно вводить данные в поля поиска.\r\nНестрогий режим - возле подписей полей "
        u"поиска добавляются - *.\r\n\r\n!!! По полю, выделенному жирным шрифтом можно производить\r\n"
        u"нестрогий инкрементный поиск (шаблон - х* или *х*)."_qs);
}

TEST(Help, ShowsTheProgramsHelpFileAndExitClosesIt) {
    ShellStart s;
    const QString file = s.db.folder() + u"/Nomerix.hlp"_qs;
    // The folder starts without a help file, so the test can see the program write one.
    ASSERT_FALSE(QFile::exists(file));
    s.item(u"Help")->trigger();
    QWidget* help = s.w().helpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), u"Абонтека. Помощь."_qs);
    ASSERT_TRUE(QFile::exists(file)); // the program writes its help file when there is none
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(written.readAll());
    // The written HTML must contain all three named anchors.
    for (const char16_t* anchor : {u"name=\"export_import\"", u"name=\"param_str\"", u"name=\"contents\""})
        EXPECT_TRUE(html.contains(QString::fromUtf16(anchor))) << QString::fromUtf16(anchor).toStdString();
    const QString shown = help->findChild<QTextBrowser*>()->toPlainText();
    EXPECT_TRUE(shown.contains(u"Параметры командной строки"_qs));

    // ExitApp must emit programEnded once. Deferred deletions are flushed before the last check,
    // which accepts a help window that is either gone or hidden.
    QSignalSpy ended(&s.w(), &app::TFormMain::programEnded);
    s.item(u"ExitApp")->trigger();
    EXPECT_EQ(ended.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(s.w().helpWindow() && s.w().helpWindow()->isVisible());
}

// A help file the test writes under a lower-case name is shown instead of the program's own text.
// The final check allows Nomerix.hlp to exist only if it is the same single file, so no second
// help file is written beside it.
TEST(Help, AHelpFileOfTheProgramFolderIsShownWhateverTheCaseOfItsName) {
    ShellStart s;
    QFile own(s.db.folder() + u"/nomerix.hlp"_qs);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<html><body><p>Своя справка</p><a name=\"param_str\"></a><p>Ключи</p></body></html>");
    own.close();
    // The anchor passed in exists in the test's file.
    s.w().showHelp(u"param_str"_qs);
    const QString shown = s.w().helpWindow()->findChild<QTextBrowser*>()->toPlainText();
    EXPECT_TRUE(shown.contains(u"Своя справка"_qs));
    EXPECT_FALSE(QFile::exists(s.db.folder() + u"/Nomerix.hlp"_qs) &&
                 QDir(s.db.folder()).entryList({u"*.hlp"_qs}).size() > 1);
}

// At start no menu item has a picture except TrayExit. Names beginning with A, apart from About
// and AddData, are skipped.
TEST(MenuPictures, NoneAtStartButTheTrayMenusExit) {
    ShellStart s;
    for (auto it = s.w().menus().items.cbegin(); it != s.w().menus().items.cend(); ++it) {
        const bool isAction =
            it.key().startsWith(u'A') && it.key() != u"About"_qs && it.key() != u"AddData"_qs;
        if (isAction) // the action list always has its pictures
            continue;
        EXPECT_EQ(!it.value()->icon().isNull(), it.key() == u"TrayExit"_qs) << it.key().toStdString();
    }
    EXPECT_FALSE(s.item(u"PPMBitmapInMenu")->isChecked());
    EXPECT_FALSE(s.item(u"MainMenuPPMBitmapInMenu")->isChecked());
}

// Ctrl+P toggles pictures on from the grid and off again from the lookup field. While pictures are
// on, command and submenu items get pictures, but check items and the Commands menu's own entry
// never do. When they are off, TrayExit keeps its picture.
TEST(MenuPictures, TheToggleGivesAndTakesPicturesButNeverToCheckItems) {
    ShellStart s;
    const char16_t* checkItems[] = {u"EdMode",          u"MainMenuPPMBitmapInMenu",
                                    u"MainMenuColFont", u"Tray",
                                    u"Multiselect",     u"NHorL",
                                    u"NVerL",           u"NCalkBar",
                                    u"PPMEditMode",     u"PPMBitmapInMenu",
                                    u"ColFont",         u"PPMultiS"};
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(s.w().menuPicturesOn());
    EXPECT_TRUE(s.item(u"PPMBitmapInMenu")->isChecked());
    EXPECT_TRUE(s.item(u"MainMenuPPMBitmapInMenu")->isChecked());
    for (const char16_t* name : {u"Find", u"DelData", u"Base", u"Vgmap", u"TelSelRecDel", u"NumbOfRec",
                                 u"SpisAdressFill", u"ExitApp"})
        EXPECT_FALSE(s.item(name)->icon().isNull()) << QString::fromUtf16(name).toStdString();
    // pictureOf gives the image-list index for an item name; this line pins the index for
    // ppmSelectAll.
    EXPECT_EQ(app::MenuPictures::pictureOf(u"ppmSelectAll"_qs), 75);
    for (const char16_t* name : checkItems)
        EXPECT_TRUE(s.item(name)->icon().isNull()) << QString::fromUtf16(name).toStdString();
    EXPECT_TRUE(s.w().menus().commands->menuAction()->icon().isNull());
    QTest::keyClick(s.widget(u"EditLookup"), Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(s.w().menuPicturesOn());
    EXPECT_TRUE(s.item(u"Find")->icon().isNull());
    EXPECT_FALSE(s.item(u"TrayExit")->icon().isNull());
}

// Every index below kImageListSize and every strip cell must load a non-null image, and the two
// sizes are pinned.
TEST(MenuPictures, TheImageListAndThePictureStripAreFull) {
    ShellStart s;
    for (int i = 0; i < app::Pictures::kImageListSize; ++i)
        EXPECT_FALSE(app::Pictures::image(i).isNull()) << i;
    EXPECT_GE(app::Pictures::kImageListSize, 79);
    for (int i = 0; i < app::Pictures::kStripCells; ++i)
        EXPECT_FALSE(app::Pictures::cell(i).isNull()) << i;
    EXPECT_EQ(app::Pictures::kStripCells, 27);
    // One past the last index gives a null image rather than failing.
    EXPECT_TRUE(app::Pictures::image(app::Pictures::kImageListSize).isNull());
    for (const char16_t* button :
         {u"fsBitBtnFindHelp", u"fsBitBtnFilter", u"fsBitBtnFilterDel", u"fsBitBtnClear"})
        EXPECT_FALSE(s.widget<QPushButton>(button)->icon().isNull())
            << QString::fromUtf16(button).toStdString();
    // A null icon's cacheKey is zero, so a nonzero key means AExit has a picture.
    EXPECT_EQ(s.item(u"AExit")->icon().cacheKey() != 0, true);
}

// Start-up switches act as toggles. bm given twice ends off, and the capital BM and Tr leave
// everything off. In read-only mode tr and bm still take effect.
TEST(Switches, ToggleSwitchesRunTheirCommands) {
    struct Case {
        QStringList args;
        bool cd;
        bool pictures, colour, select, tray;
    };
    const Case cases[] = {
        {{u"bm"_qs}, false, true, false, false, false},
        {{u"bm"_qs, u"bm"_qs}, false, false, false, false, false},
        {{u"fn"_qs, u"ms"_qs}, false, false, true, true, false},
        {{u"BM"_qs, u"Tr"_qs}, false, false, false, false, false},
        {{u"tr"_qs, u"bm"_qs}, true, true, false, false, true}, // not disabled in read-only mode
    };
    // A fresh window for each argument list, checking both the window's own state and the check
    // marks of the matching items.
    for (const Case& c : cases) {
        ShellStart s(c.args, c.cd);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(s.w().menuPicturesOn(), c.pictures) << what;
        EXPECT_EQ(s.item(u"MainMenuPPMBitmapInMenu")->isChecked(), c.pictures) << what;
        EXPECT_EQ(s.item(u"MainMenuColFont")->isChecked(), c.colour) << what;
        EXPECT_EQ(s.item(u"ColFont")->isChecked(), c.colour) << what;
        EXPECT_EQ(s.item(u"PPMultiS")->isChecked(), c.select) << what;
        EXPECT_EQ(s.w().trayMode(), c.tray) << what;
        EXPECT_EQ(s.w().trayIconShown(), c.tray) << what;
    }
}

// Ctrl+F2 from the grid enters tray mode and shows the icon, and the item's text and status tip
// change to name the way back. The same key leaves tray mode and restores both texts.
TEST(Tray, TheItemNamesTheWayBackAndTheIconFollowsTheMode) {
    ShellStart s;
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(s.w().trayMode());
    EXPECT_TRUE(s.w().trayIconShown());
    EXPECT_EQ(s.item(u"Tray")->text(), u"Удалить из Tray"_qs);
    EXPECT_EQ(s.item(u"Tray")->statusTip(), u"Tray."_qs);
    QTest::keyClick(s.widget(u"DBGrid"), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(s.w().trayMode());
    EXPECT_FALSE(s.w().trayIconShown());
    EXPECT_EQ(s.item(u"Tray")->text(), u"Поместить в Tray"_qs);
    EXPECT_EQ(s.item(u"Tray")->statusTip(), u"No Tray."_qs);
}

// TrayMode is given a callback that says whether a tray exists. In tray mode, minimizing hides the
// window only when there is a tray, and a click on the icon brings it back shown and not
// minimized.
TEST(Tray, AMinimizedWindowLeavesTheTaskBarOnlyWhenATrayCanBringItBack) {
    for (const bool trayAvailable : {true, false}) {
        QWidget window;
        QMenu menu;
        app::TrayMode tray(&window, QIcon(), &menu, [trayAvailable] { return trayAvailable; });
        window.show();
        tray.setOn(true);
        window.showMinimized();
        // The test calls minimized() itself after each showMinimized.
        tray.minimized();
        EXPECT_EQ(window.isHidden(), trayAvailable) << trayAvailable;
        tray.iconClicked();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
        // Out of tray mode a minimized window always stays on the task bar.
        tray.setOn(false);
        window.showMinimized();
        tray.minimized();
        EXPECT_FALSE(window.isHidden());
    }
}

// An Enter event on a control puts that control's hint into StatusPanel0, and Leave empties the
// panel. Each pair is sent to the control itself, with no real mouse movement.
TEST(StatusBar, TheFirstPanelShowsTheHintOfTheControlUnderTheMouse) {
    ShellStart s;
    auto* hint = s.widget<QLabel>(u"StatusPanel0");
    for (const auto& [control, text] :
         {std::pair{u"BitBtnFind", u"Выполнить поиск."}, std::pair{u"fsBitBtnFilterDel", u"Удалить фильтр."},
          std::pair{u"DBGrid", u"Телефоны г.Вельграда"}}) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(s.widget(control), &enter);
        EXPECT_EQ(hint->text(), QString::fromUtf16(text));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(s.widget(control), &leave);
        EXPECT_TRUE(hint->text().isEmpty());
    }
}

// Pins the window's minimum and initial sizes, the heights of the panels and the status bar, and
// the navigator's tooltip. It also checks that the seven buttons run strictly left to right in the
// listed order and that each has an icon.
TEST(Window, SizesAndTheButtonsOfThePanels) {
    ShellStart s;
    EXPECT_EQ(s.w().minimumSize(), QSize(668, 440));
    EXPECT_EQ(s.w().size(), QSize(668, 490));
    EXPECT_EQ(s.widget(u"Panel")->height(), 75);
    EXPECT_EQ(s.widget(u"PanelMB")->height(), 32);
    EXPECT_EQ(s.w().statusBar()->height(), 22);
    EXPECT_TRUE(s.widget(u"DBNavigator"));
    EXPECT_EQ(s.widget(u"DBNavigator")->toolTip(), u"Переход по записям."_qs);
    const char16_t* order[] = {u"BitBtnFind",    u"BitBtnClear",   u"BitBtnRefresh", u"BitBtnChange",
                               u"BitBtnAddData", u"BitBtnDelData", u"BitBtnExit"};
    // Shown so the layout gives the buttons their positions.
    s.w().show();
    // Starting at -1 lets the first button, at any x from 0 up, pass; each later button must lie
    // strictly to the right of the one before it.
    int x = -1;
    for (const char16_t* name : order) {
        auto* button = s.widget<QPushButton>(name);
        ASSERT_TRUE(button);
        const int at = button->mapTo(&s.w(), QPoint()).x();
        EXPECT_GT(at, x) << QString::fromUtf16(name).toStdString();
        x = at;
        EXPECT_FALSE(button->icon().isNull());
    }
}

// The steps build on each other across four rows: Last goes to 3, Prior to 2, First to 0, Prior at
// row 0 stays at 0, and Next goes to 1.
TEST(Navigator, MovesTheGridsCurrentRow) {
    ShellStart s;
    auto* grid = s.widget<QTableView>(u"DBGrid");
    struct Step {
        const char16_t* button;
        int row;
    };
    for (const Step& step : {Step{u"nbLast", 3}, Step{u"nbPrior", 2}, Step{u"nbFirst", 0},
                             Step{u"nbPrior", 0}, Step{u"nbNext", 1}}) {
        QTest::mouseClick(s.widget(step.button), Qt::LeftButton);
        EXPECT_EQ(grid->currentIndex().row(), step.row) << QString::fromUtf16(step.button).toStdString();
    }
}

} // namespace
