// No command starts over a running one: while each long command of the window works (and lets
// window events run), the operator presses other commands at every kind of entry point, and none
// of them starts.
#include "support/window_fixture.h"

#include "search/ui/db_grid.h"
#include "search/ui/search_panel.h"
#include "store/query.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Port = store::OperatorPort;

std::vector<TestRecord> directory() {
    return {
        {u"2231111"_qs, u"Иванов Иван"_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
        {u"2232222"_qs, u"Петров Пётр"_qs, u"пр."_qs, u"Мира"_qs, u"7"_qs, QString()},
        {u"5563333"_qs, u"Фёдорова Алёна"_qs, u"пер."_qs, u"Садовый"_qs, u"120"_qs, u"44"_qs},
        {u"5564444"_qs, u"Сидоров Сидор"_qs, u"ул."_qs, u"Садовая"_qs, u"3"_qs, u"1"_qs},
    };
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What the presses of other commands left behind.
struct Attempts {
    int fired = 0;              // times the milestone was reached and the presses made
    qsizetype boxes = 0;        // boxes the pressed commands asked
    int dialogs = 0;            // modal dialogs (editor, card, ...) they opened
    int ended = 0;              // program ends
    bool strictChanged = false; // the search panel's double-click
    bool incrementalChanged = false;
    bool helpShown = false;
    bool typed = false;    // a digit typed into the quick lookup
    bool resorted = false; // a click on a column title
};

// Presses another command at every kind of entry point of the window: a menu item clicked in its
// menu, shortcuts, buttons, the tray's menu (clicked, and its item triggered as a desktop's tray
// does), double-clicks on the search panel, the phone field, the grid and the status bar. A modal
// dialog one of them opens is closed at once and counted, so a broken guard fails the test
// instead of hanging it.
void pressEverything(WindowFixture& s, Attempts& a) {
    ++a.fired;
    app::TFormMain& w = s.w();
    const qsizetype boxesBefore = s.port.boxes().size();
    const bool strict = w.searchState().strict;
    const bool incremental = w.searchState().incremental;
    const QString order = w.orderClause();
    QSignalSpy ended(&w, &app::TFormMain::programEnded);
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&a] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++a.dialogs;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    closer.start();

    auto clickInMenu = [](QMenu* menu, QAction* item) {
        menu->popup(QPoint(10, 10));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        menu->hide();
    };
    // Menu: "Помощь" clicked in the "Справка" menu.
    clickInMenu(w.menus().others, w.menus().Help);
    // Shortcuts: Ctrl+F5 (backup), F1 (help), Ctrl+H (about), Ctrl+L (import) on the grid.
    QWidget* grid = w.grid();
    QTest::keyClick(grid, Qt::Key_F5, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_F1);
    QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
    // Buttons: "Добавить" and "Выйти".
    QTest::mouseClick(s.widget<QPushButton>(u"BitBtnAddData"), Qt::LeftButton);
    QTest::mouseClick(s.widget<QPushButton>(u"BitBtnExit"), Qt::LeftButton);
    // The tray's menu: its "Выход" clicked, and triggered as a desktop's tray triggers it.
    clickInMenu(w.menus().popupTray, w.menus().TrayExit);
    w.menus().TrayExit->trigger();
    // Double-clicks: the search panel (strict matching), the phone field (search mode), the grid
    // (the editor in edit mode), the status bar (the card).
    QTest::mouseDClick(s.widget(u"Panel"), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseDClick(w.searchPanel()->editNomerix(), Qt::LeftButton);
    QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseDClick(w.statusBar(), Qt::LeftButton);
    // Typing into the quick lookup, and a click on a column title (re-sorting).
    auto* lookup = s.widget<QLineEdit>(u"EditLookup");
    QTest::keyClick(lookup, Qt::Key_5, Qt::NoModifier);
    QHeaderView* titles = w.grid()->horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));

    closer.stop();
    a.typed = a.typed || !lookup->text().isEmpty();
    a.resorted = a.resorted || w.orderClause() != order;
    a.boxes += s.port.boxes().size() - boxesBefore;
    a.ended += int(ended.count());
    a.strictChanged = a.strictChanged || w.searchState().strict != strict;
    a.incrementalChanged = a.incrementalChanged || w.searchState().incremental != incremental;
    a.helpShown = a.helpShown || (w.helpWindow() && w.helpWindow()->isVisible());
}

struct LongCommand {
    const char* name;
    // Queues the operator's answers and prepares files; returns the item to run.
    std::function<QString(WindowFixture&)> prepare;
    // The moment inside the command at which the other commands are pressed: the text a box
    // begins with, or empty for the progress bar's first move past zero.
    QString milestone;
    // What the command itself did, checked afterwards.
    std::function<void(WindowFixture&)> check;
};

QString folderFile(WindowFixture& s, const QString& name) {
    return QDir(s.db.folder()).filePath(name);
}

TEST(CommandGate, NoCommandStartsWhileALongCommandRuns) {
    const LongCommand commands[] = {
        {"import",
         [](WindowFixture& s) {
             const QString in = folderFile(s, u"in.txt"_qs);
             QByteArray lines;
             QStringEncoder encode("windows-1251");
             for (int i = 0; i < 300; ++i)
                 lines += encode(
                     QStringLiteral("77%1\tНовый %1\tул.\tЛесная\t1\t2\r\n").arg(i, 5, 10, QChar(u'0')));
             writeFile(in, lines);
             s.port.answer(Port::Cancel); // no backup
             s.port.answer(Port::Cancel); // no help
             s.port.answerFile(in);
             s.port.answer(Port::Ok);     // the first line is a record
             s.port.answer(Port::Cancel); // keep the file
             return u"Import"_qs;
         },
         QString(),
         [](WindowFixture& s) {
             EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 304);
             EXPECT_TRUE(s.port.texts().contains(u"Добавлено записей в количестве: 300 шт."_qs));
         }},
        {"export",
         [](WindowFixture& s) {
             s.w().searchPanel()->editNomerix()->setText(u"22"_qs);
             s.w().BitBtnFindClick();
             s.port.answerFile(folderFile(s, u"out.txt"_qs));
             s.port.answer(Port::Cancel);
             return u"txt1"_qs;
         },
         QString(),
         [](WindowFixture& s) {
             QFile f(folderFile(s, u"out.txt"_qs));
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             EXPECT_EQ(f.readAll().count("\r\n"), 3);
         }},
        {"save-as",
         [](WindowFixture& s) {
             s.w().grid()->setFocus();
             s.w().MainMenuChange();
             s.w().invoke(u"ppmSelectAll"_qs);
             s.w().MainMenuChange();
             s.port.answerFile(folderFile(s, u"all"_qs), 2);
             return u"ppmSaveSelection"_qs;
         },
         QString(),
         [](WindowFixture& s) {
             EXPECT_TRUE(QFile::exists(folderFile(s, u"all.htm"_qs)));
         }},
        {"clipboard copy",
         [](WindowFixture& s) {
             s.port.answer(Port::Ok);
             return u"PopClp"_qs;
         },
         QString(),
         [](WindowFixture& s) {
             EXPECT_TRUE(s.port.texts().contains(u"Выбранные записи скопированы!"_qs));
         }},
        {"change-table export",
         [](WindowFixture& s) {
             for (int i = 0; i < 3; ++i)
                 s.db.exec(
                     u"INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL) VALUES ('2026-12-13 10:05:07', 'EDIT', '223')"_qs);
             s.port.answerFile(folderFile(s, u"Nomerix_tbl_izm.txt"_qs));
             s.port.answer(Port::Cancel);
             return u"NTIzm_ToTxt"_qs;
         },
         QString(),
         [](WindowFixture& s) {
             EXPECT_TRUE(QFile::exists(folderFile(s, u"Nomerix_tbl_izm.txt"_qs)));
         }},
        {"backup", [](WindowFixture&) { return u"Backup"_qs; }, u"Копия: "_qs,
         [](WindowFixture& s) {
             EXPECT_TRUE(QFile::exists(folderFile(s, u"nomerix.bak"_qs)));
         }},
        {"restore",
         [](WindowFixture& s) {
             s.w().BackupClick();
             return u"Repairfromcopy"_qs;
         },
         u"База данных восстановлена"_qs,
         [](WindowFixture& s) {
             EXPECT_TRUE(s.w().qMain().isOpen());
         }},
        {"compaction", [](WindowFixture&) { return u"StretchDB"_qs; }, u"Упаковка завершена!"_qs,
         [](WindowFixture& s) {
             EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 4);
         }},
        {"repair", [](WindowFixture&) { return u"Repair"_qs; }, QString(),
         [](WindowFixture& s) {
             EXPECT_TRUE(s.port.texts().contains(u"База восстановлена!"_qs));
         }},
        {"selected deletions",
         [](WindowFixture& s) {
             s.w().invoke(u"Multiselect"_qs);
             search::DBGrid* grid = s.w().grid();
             for (const int row : {3, 0})
                 grid->selectionModel()->select(grid->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
             s.w().MainMenuChange();
             s.port.answer(Port::Ok);
             return u"DEL_Records"_qs;
         },
         u"Будет удалено записей"_qs,
         [](WindowFixture& s) {
             EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 2);
         }},
        {"whole deletion",
         [](WindowFixture& s) {
             s.port.answer(Port::Ok);
             return u"DEL_All"_qs;
         },
         u"Удалено записей: "_qs,
         [](WindowFixture& s) {
             EXPECT_EQ(s.db.count(u"AB_DATA"_qs), 0);
         }},
    };
    for (const LongCommand& c : commands) {
        SCOPED_TRACE(c.name);
        WindowFixture s(directory());
        ASSERT_TRUE(s.w().invoke(u"EdMode"_qs));
        const QString item = c.prepare(s);
        s.port.clear();
        Attempts a;
        bool inside = false;
        auto milestone = [&] {
            if (inside || a.fired)
                return;
            inside = true;
            pressEverything(s, a);
            inside = false;
        };
        auto* bar = s.w().progressBar();
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (c.milestone.isEmpty() && value > 0)
                milestone();
        });
        s.port.onMessage = [&](const QString& text) {
            if (!c.milestone.isEmpty() && text.startsWith(c.milestone))
                milestone();
        };
        ASSERT_TRUE(s.w().invoke(item));
        s.port.onMessage = {};

        EXPECT_EQ(a.fired, 1) << "the milestone inside the command was reached";
        EXPECT_EQ(a.boxes, 0) << "a pressed command asked: " << s.port.texts().join(u" | "_qs).toStdString();
        EXPECT_EQ(a.dialogs, 0);
        EXPECT_EQ(a.ended, 0);
        EXPECT_FALSE(a.strictChanged);
        EXPECT_FALSE(a.incrementalChanged);
        EXPECT_FALSE(a.helpShown);
        EXPECT_FALSE(a.typed);
        EXPECT_FALSE(a.resorted);
        c.check(s);

        // The guard lets go when the command ends: the next command runs.
        QTest::keyClick(s.w().grid(), Qt::Key_F1);
        EXPECT_TRUE(s.w().helpWindow() && s.w().helpWindow()->isVisible());
        s.w().helpWindow()->close();
    }
}

} // namespace
