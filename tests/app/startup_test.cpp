/*
 * Builds the main window from StartupOptions and checks startup, its failures, the command-line
 * switches, purging the change table, connecting and refreshing, exit, and the copy from read-only
 * media. Start owns a scripted operator port and either its own three-row test directory or one
 * the test supplies. Its options point at that folder, and two lambdas fix whether the media
 * counts as read-only and whether the instance can be acquired. create only constructs the window,
 * so a test can queue answers or attach spies before show, and show skips showing a window that
 * terminated during construction.
 */
#include "support/scripted_operator.h"
#include "support/test_db.h"

#include "app/cd_copy.h"
#include "app/main_window.h"
#include "app/switches.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/query.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Icon = store::OperatorPort::Icon;

// The record counts of 3 checked below come from these three rows.
const std::vector<TestRecord> kRows{
    {u"2231111"_qs, u"Иванов Иван Иванович"_qs, u"ул."_qs, u"Ленина"_qs, u"12"_qs, u"5"_qs},
    {u"2232222"_qs, u"ООО \"Ромашка\""_qs, u"пр."_qs, u"Мира"_qs, u"7а"_qs, QString()},
    {u"5563333"_qs, u"Фёдорова Алёна"_qs, u"пер."_qs, u"Садовый"_qs, u"120к1"_qs, u"44"_qs},
};

struct Start {
    // running set to true makes acquireInstance fail. A given directory stays owned by the test,
    // and only one built here is owned by m_own.
    explicit Start(const QStringList& args = {}, bool cd = false, bool running = false,
                   TestDb* given = nullptr) {
        TestDb* file = given;
        if (!file) {
            // The version rows are stored in the order 3, 7, 5, so the greatest is neither the
            // first nor the last stored.
            m_own = std::make_unique<TestDb>(
                kRows, std::vector<std::pair<int, QString>>{
                           {3, u"03.03.2026"_qs}, {7, u"07.07.2026"_qs}, {5, u"05.05.2026"_qs}});
            file = m_own.get();
        }
        options.programFolder = file->folder();
        options.programFile = file->folder() + u"/nomerix"_qs;
        options.arguments = args;
        // Captured by value, so the answer is fixed for the window's lifetime, whatever path it is
        // asked about.
        options.isReadOnlyMedia = [cd](const QString&) {
            return cd;
        };
        options.acquireInstance = [running] {
            return !running;
        };
        options.port = &port;
        db = file;
    }
    // Constructs the window only. Startup failures are already visible through terminated() before
    // any show.
    app::TFormMain& create() {
        window = std::make_unique<app::TFormMain>(options);
        return *window;
    }
    // Shows only a window that did not terminate while it was being built.
    app::TFormMain& show() {
        create();
        if (!window->terminated())
            window->show();
        return *window;
    }

    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<TestDb> m_own;
    TestDb* db = nullptr;
    // Declared last, so it is destroyed before the port and the directory it uses.
    std::unique_ptr<app::TFormMain> window;
};

bool checked(app::TFormMain& w, const char16_t* item) {
    return w.item(QString::fromUtf16(item))->isChecked();
}

// A plain writable start raises no boxes and connects. The grid shows three rows with the expected
// header and cell, Connect is disabled and DisConnect enabled, the bookmark items are disabled,
// and the progress bar is hidden at 200 pixels wide.
TEST(Startup, OpensTheDirectoryWithTheNewestVersionInTheTitle) {
    Start s;
    app::TFormMain& w = s.show();
    ASSERT_FALSE(w.terminated());
    EXPECT_TRUE(s.port.boxes().isEmpty()) << s.port.texts().join(u'|').toStdString();
    // The greatest IND_VER wins whatever order the rows were stored in.
    EXPECT_EQ(w.windowTitle(), u"Абонтека г.Вельграда (база данных от 07.07.2026)"_qs);
    EXPECT_EQ(w.engineVersion(), u"35"_qs);
    EXPECT_TRUE(w.database().isConnected());
    EXPECT_FALSE(w.database().settings().readOnly);
    EXPECT_EQ(w.qMain().recordCount(), 3);
    EXPECT_FALSE(w.item(u"Connect"_qs)->isEnabled());
    EXPECT_TRUE(w.item(u"DisConnect"_qs)->isEnabled());
    EXPECT_FALSE(w.item(u"GotoBookmark"_qs)->isEnabled());
    EXPECT_FALSE(w.item(u"ClearBoormark"_qs)->isEnabled());
    auto* grid = w.findChild<QTableView*>(u"DBGrid"_qs);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), u"Абонент"_qs);
    EXPECT_EQ(grid->model()->index(2, 1).data().toString(), u"Фёдорова Алёна"_qs);
    QProgressBar* bar = w.progressBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->width(), 200);
}

// Three separate starts that each end the program: another instance already running, a missing
// directory file, and an engine registry with no versions. Each gives its own boxes in order, and
// where the check is made the database is left unconnected.
TEST(Startup, FailuresThatEndTheProgram) {
    {
        Start s({}, false, /*running=*/true);
        EXPECT_TRUE(s.create().terminated());
        ASSERT_EQ(s.port.boxes().size(), 1);
        EXPECT_EQ(s.port.boxes()[0].text, u"Программа уже запущена !"_qs);
        EXPECT_EQ(s.port.boxes()[0].caption, u"Абонтека"_qs);
        EXPECT_FALSE(s.window->database().isConnected());
    }
    {
        Start s;
        QFile::remove(s.db->file());
        EXPECT_TRUE(s.create().terminated());
        ASSERT_EQ(s.port.boxes().size(), 1);
        EXPECT_EQ(s.port.boxes()[0].text, u"Не найдена таблица с данными!"_qs);
        EXPECT_EQ(s.port.boxes()[0].caption, u"Подключение к базе"_qs);
        EXPECT_EQ(s.port.boxes()[0].icon, Icon::Error);
    }
    {
        Start s;
        // With an empty registry no engine version is found, which gives three boxes: the
        // connection error and two about the engine's files.
        s.options.registry = store::EngineRegistry::of({});
        EXPECT_TRUE(s.create().terminated());
        ASSERT_EQ(s.port.boxes().size(), 3);
        EXPECT_EQ(s.port.boxes()[0].caption, u"Подключение к базе"_qs);
        EXPECT_FALSE(s.port.boxes()[0].text.isEmpty());
        EXPECT_EQ(s.port.boxes()[1].caption, u"Файлы DAO"_qs);
        EXPECT_TRUE(
            s.port.boxes()[1].text.startsWith(u"Версия DAO.DBEngine автоматически не определена!\r\n"_qs));
        EXPECT_TRUE(s.port.boxes()[2].text.endsWith(
            u"\"C:\\PROGRAM FILES\\Common Files\\Microsoft Shared\\DAO\"."_qs));
        EXPECT_FALSE(s.window->database().isConnected());
    }
}

// The version is taken from the registry entry's name, 36 here, and passed on to the database
// settings.
TEST(Startup, EngineVersionFollowsTheRegistry) {
    Start s;
    s.options.registry = store::EngineRegistry::of({u"DAO.DBEngine.36"_qs});
    app::TFormMain& w = s.show();
    EXPECT_EQ(w.engineVersion(), u"36"_qs);
    EXPECT_EQ(w.database().settings().engineVersion, u"36"_qs);
    EXPECT_TRUE(w.database().isConnected());
}

// The database file is made owner-read-only before start; startup must still connect and give the
// file back its owner write permission.
TEST(Startup, AHiddenReadOnlyDatabaseFileIsFoundAndMadeWritable) {
    TestDb db(kRows);
    const QString hidden =
        db.folder() + u"/.nomerix.mdb"_qs; // stays beside, proves nothing else is looked at
    QFile::copy(db.file(), hidden);
    QFile::setPermissions(db.file(), QFile::ReadOwner);
    Start s({}, false, false, &db);
    app::TFormMain& w = s.show();
    EXPECT_TRUE(w.database().isConnected());
    EXPECT_TRUE(QFile::permissions(db.file()) & QFile::WriteOwner);
}

// A text file sits where the directory should be. Startup reports once, under the program's
// caption and with its own message rather than the engine's text, and keeps the window open
// without data. A later Connect reports again, and the file's bytes must be unchanged at the end.
TEST(Startup, NotADatabaseOpensTheWindowWithoutDataAndLeavesTheFileAlone) {
    TestDb db;
    {
        QFile f(db.file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("This is a text file, not a directory.\n");
    }
    // Read before start so the end can compare the whole content.
    const QByteArray before = [&] {
        QFile f(db.file());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Start s({}, false, false, &db);
    app::TFormMain& w = s.show();
    EXPECT_FALSE(w.terminated());
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Абонтека"_qs);
    EXPECT_TRUE(s.port.boxes()[0].text.contains(u"Файл не является базой данных."_qs))
        << s.port.boxes()[0].text.toStdString();
    EXPECT_FALSE(s.port.boxes()[0].text.contains(u"not a database"_qs))
        << "the engine's text stays out of boxes";
    EXPECT_EQ(w.windowTitle(), u"Абонтека г.Вельграда"_qs);
    EXPECT_TRUE(w.item(u"Connect"_qs)->isEnabled());
    ASSERT_TRUE(w.progressBar()); // long operations always have their bar

    // Cleared so the next size check counts only the box from the Connect attempt.
    s.port.clear();
    w.ConnectClick();
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_TRUE(s.port.boxes()[0].text.startsWith(u"Ошибка при подключении к источнику данных!\r\n"_qs));
    EXPECT_EQ(s.port.boxes()[0].caption, u"Подключение к базе"_qs);
    QFile f(db.file());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

// Read-only media gives one warning box and read-only, exclusive settings with logging off.
// Editing and Base are disabled, yet the three rows still load, and a delete statement must throw
// the engine's error.
TEST(Startup, ReadOnlyMediaOpensExclusiveAndReadOnly) {
    Start s({}, /*cd=*/true);
    app::TFormMain& w = s.show();
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_EQ(s.port.boxes()[0].text, u"С CDROM программа будет работать только в режиме чтения!"_qs);
    EXPECT_EQ(s.port.boxes()[0].caption, u"Запуск программы"_qs);
    EXPECT_EQ(s.port.boxes()[0].icon, Icon::Warning);
    EXPECT_TRUE(w.readOnlyMode());
    EXPECT_TRUE(w.loggingOff());
    EXPECT_TRUE(w.database().settings().readOnly);
    EXPECT_TRUE(w.database().settings().exclusive);
    EXPECT_FALSE(w.item(u"EdMode"_qs)->isEnabled());
    EXPECT_FALSE(w.item(u"PPMEditMode"_qs)->isEnabled());
    EXPECT_FALSE(w.item(u"Base"_qs)->isEnabled());
    EXPECT_EQ(w.qMain().recordCount(), 3);
    EXPECT_THROW(w.database().execute(u"DELETE * FROM AB_DATA"_qs), store::EngineError);
    // A disabled submenu stops its items from being invoked.
    EXPECT_FALSE(w.invoke(u"DisConnect"_qs));
    EXPECT_TRUE(w.database().isConnected());
}

TEST(Startup, SwitchesActInOrder) {
    struct Case {
        QStringList args;
        bool cd;
        bool edit;
        bool tray;
        bool loggingOff;
    };
    const Case cases[] = {
        {{u"nl"_qs, u"ed"_qs}, false, true, false, false}, // the last parameter decides logging
        {{u"ed"_qs, u"nl"_qs}, false, true, false, true},
        {{}, true, false, false, true},                     // CD start without parameters: logging off
        {{u"ed"_qs}, true, false, false, false},            // ed is dead in read-only mode, still clears nl
        {{u"tr"_qs, u"tr"_qs}, false, false, false, false}, // a toggle given twice ends off
        {{u"tr"_qs}, false, false, true, false},
        {{u"TR"_qs}, true, false, false, false}, // capitals do nothing but clear the flag
        {{u"ed"_qs, u"fn"_qs, u"ms"_qs, u"bm"_qs}, false, true, false, false},
    };
    // Switches are applied in the order given, so a later one can override or clear an earlier
    // effect. Each row lists the expected edit, tray and logging state.
    for (const Case& c : cases) {
        Start s(c.args, c.cd);
        app::TFormMain& w = s.show();
        const std::string what = c.args.join(u' ').toStdString() + (c.cd ? " (CD)" : "");
        EXPECT_EQ(checked(w, u"EdMode"), c.edit) << what;
        EXPECT_EQ(checked(w, u"PPMEditMode"), c.edit) << what;
        EXPECT_EQ(checked(w, u"Tray"), c.tray) << what;
        EXPECT_EQ(w.loggingOff(), c.loggingOff) << what;
        // Only the last case contains fn; its ms and bm switches account for the Multiselect and
        // picture checks.
        if (c.args.contains(u"fn"_qs)) {
            EXPECT_TRUE(checked(w, u"ColFont"));
            EXPECT_TRUE(checked(w, u"Multiselect"));
            EXPECT_TRUE(checked(w, u"PPMBitmapInMenu"));
        }
    }
}

// del_admin asks, with Cancel as the default button, whether to purge the change table. Ok deletes
// both seeded rows and reports a count of 2, Cancel leaves them, and the program ends either way.
TEST(Startup, DelAdminClearsTheChangeTableOnlyOnOk) {
    for (const bool ok : {false, true}) {
        Start s({u"del_admin"_qs});
        s.db->exec(u"INSERT INTO AB_TIZM (VID_IZM, TEL) VALUES ('EDIT', '1'), ('INSERT', '2')"_qs);
        // Queued before create so the question at startup receives this answer.
        s.port.answer(ok ? store::OperatorPort::Ok : store::OperatorPort::Cancel);
        app::TFormMain& w = s.create();
        // The spy is attached between create and show because the question, the purge and the end
        // all happen during show.
        QSignalSpy ended(&w, &app::TFormMain::programEnded);
        w.show();
        EXPECT_EQ(ended.count(), 1);
        ASSERT_GE(s.port.boxes().size(), 1);
        EXPECT_EQ(s.port.boxes()[0].text, u"Удалить записи из таблицы\r\nизменений?"_qs);
        EXPECT_EQ(s.port.boxes()[0].defaultButton, store::OperatorPort::Cancel);
        if (ok) {
            ASSERT_EQ(s.port.boxes().size(), 2);
            EXPECT_EQ(s.port.boxes()[1].text, u"Удалено записей: 2 шт."_qs);
            EXPECT_EQ(s.port.boxes()[1].caption, u"Удаление записей"_qs);
        } else {
            EXPECT_EQ(s.port.boxes().size(), 1);
        }
        // Closed before the test counts rows in the file through its own handle.
        w.database().close();
        EXPECT_EQ(s.db->count(u"AB_TIZM"_qs), ok ? 0 : 2);
    }
}

// In read-only mode the question is still asked, but the purge is refused with an error box as the
// third box. The row stays, and the program still ends.
TEST(Startup, DelAdminOnAReadOnlyDatabaseReportsAndEnds) {
    Start s({u"del_admin"_qs}, /*cd=*/true);
    s.db->exec(u"INSERT INTO AB_TIZM (VID_IZM, TEL) VALUES ('EDIT', '1')"_qs);
    s.port.answer(store::OperatorPort::Ok);
    app::TFormMain& w = s.create();
    QSignalSpy ended(&w, &app::TFormMain::programEnded);
    w.show();
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(s.port.boxes().size(), 3)
        << s.port.texts().join(u"|"_qs).toStdString(); // the CD warning, the question, the refusal
    EXPECT_EQ(s.port.boxes()[2].icon, Icon::Error);
    w.database().close();
    EXPECT_EQ(s.db->count(u"AB_TIZM"_qs), 1);
}

// Disconnecting closes the query, disables the panel and the group, and hides the lookup field.
// Refresh reconnects without touching the connect items. Connect restores everything and reopens
// the query with a plain select of the six columns.
TEST(Connection, DisconnectConnectAndRefresh) {
    Start s;
    app::TFormMain& w = s.show();
    auto* panel = w.findChild<QWidget*>(u"Panel"_qs);
    auto* group = w.findChild<QGroupBox*>(u"GroupBox1"_qs);
    auto* lookup = w.findChild<QLineEdit*>(u"EditLookup"_qs);
    ASSERT_TRUE(panel && group && lookup);

    EXPECT_TRUE(w.invoke(u"DisConnect"_qs));
    EXPECT_FALSE(w.database().isConnected());
    EXPECT_FALSE(w.qMain().isOpen());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(group->isEnabled());
    EXPECT_TRUE(lookup->isHidden());
    EXPECT_TRUE(w.item(u"Connect"_qs)->isEnabled());
    EXPECT_FALSE(w.item(u"DisConnect"_qs)->isEnabled());

    // Refresh on a closed connection opens it again, leaving the connect items as they are.
    w.BitBtnRefreshClick();
    EXPECT_TRUE(w.database().isConnected());
    EXPECT_EQ(w.qMain().recordCount(), 3);
    EXPECT_TRUE(w.item(u"Connect"_qs)->isEnabled());
    w.DisConnectClick();

    EXPECT_TRUE(w.invoke(u"Connect"_qs));
    EXPECT_TRUE(w.database().isConnected());
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_FALSE(lookup->isHidden());
    EXPECT_EQ(
        w.qMain().sqlText(),
        u"SELECT AB_DATA.TEL, AB_DATA.FIO, AB_DATA.ID_UL, AB_DATA.UL, AB_DATA.DOM, AB_DATA.KV FROM AB_DATA "_qs);
    EXPECT_EQ(w.qMain().recordCount(), 3);
    EXPECT_FALSE(w.item(u"Connect"_qs)->isEnabled());
    EXPECT_TRUE(s.port.boxes().isEmpty());
}

// Dropping the table under an open window makes refresh fail. One box shows the refresh error
// followed by the directory message, and the query is left closed.
TEST(Connection, RefreshFailureReportsAndLeavesTheQueryClosed) {
    Start s;
    app::TFormMain& w = s.show();
    w.database().execute(u"DROP TABLE AB_DATA"_qs);
    w.BitBtnRefreshClick();
    ASSERT_EQ(s.port.boxes().size(), 1);
    EXPECT_TRUE(s.port.boxes()[0].text.startsWith(u"Ошибка при обновлении!\r\n"_qs));
    EXPECT_TRUE(s.port.boxes()[0].text.contains(u"В файле нет таблиц справочника."_qs))
        << s.port.boxes()[0].text.toStdString();
    EXPECT_EQ(s.port.boxes()[0].caption, u"Обновление данных"_qs);
    EXPECT_FALSE(w.qMain().isOpen());
}

// A bare widget that has only the help window's title must still be closed by ExitApp, which also
// emits programEnded once.
TEST(Exit, ClosesTheHelpWindowAndEndsTheProgram) {
    Start s;
    app::TFormMain& w = s.show();
    QWidget help;
    help.setWindowTitle(u"Абонтека. Помощь."_qs);
    help.show();
    QSignalSpy ended(&w, &app::TFormMain::programEnded);
    w.item(u"ExitApp"_qs)->trigger();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(help.isVisible());
}

// The source files are made owner-read-only, and the copies must come out writable. The log file
// is copied only when it exists, and only then does a second box name the target folder.
TEST(CdCopy, CopiesTheProgramFilesAndTellsOnlyWhenThereIsALog) {
    for (const bool withLog : {false, true}) {
        QTemporaryDir source;
        QTemporaryDir target;
        // The trailing slash matters, because file names are appended to it directly.
        const QString from = source.path() + u'/';
        for (const QString& name : {u"nomerix.mdb"_qs, u"nomerix"_qs, u"Nomerix.hlp"_qs}) {
            QFile f(from + name);
            f.open(QIODevice::WriteOnly);
            f.write(name.toUtf8());
            f.setPermissions(QFile::ReadOwner);
        }
        if (withLog) {
            QFile f(from + u"logfile.txt"_qs);
            f.open(QIODevice::WriteOnly);
            f.write("log");
        }
        const QString folder = target.path() + u"/copy"_qs;
        ScriptedOperator port;
        port.answer(store::OperatorPort::Ok);
        port.answerFolder(folder);
        app::CdCopy(port, from, u"nomerix"_qs).run();
        EXPECT_EQ(
            port.boxes()[0].text,
            u"Скопировать  программу на жесткий диск?\r\n\"Ok\" - Скопировать,\r\n\"Отмена\" - Отменить операцию копирования."_qs);
        for (const QString& name : {u"nomerix.mdb"_qs, u"nomerix"_qs, u"Nomerix.hlp"_qs}) {
            EXPECT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();
            EXPECT_TRUE(QFile::permissions(folder + u'/' + name) & QFile::WriteOwner);
        }
        EXPECT_EQ(QFile::exists(folder + u"/logfile.txt"_qs), withLog);
        if (withLog) {
            ASSERT_EQ(port.boxes().size(), 2);
            EXPECT_EQ(port.boxes()[1].text, u"Файлы скопированы в папку: "_qs + folder + u'.');
        } else {
            EXPECT_EQ(port.boxes().size(), 1);
        }
    }
}

// Ok is answered but no folder is chosen, so the second box reports that nothing was copied.
TEST(CdCopy, NoFolderChosenCopiesNothing) {
    QTemporaryDir source;
    ScriptedOperator port;
    port.answer(store::OperatorPort::Ok);
    port.answerFolder(std::nullopt);
    app::CdCopy(port, source.path() + u'/', u"nomerix"_qs).run();
    ASSERT_EQ(port.boxes().size(), 2);
    EXPECT_EQ(port.boxes()[1].text, u"Папка не выбрана. Операция копирования не произведена!"_qs);
    EXPECT_EQ(port.boxes()[1].caption, u"Копирование файлов"_qs);
}

} // namespace
