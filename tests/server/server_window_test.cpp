// The main window with its directory on the server (--server): the editor's save goes to the server
// and shows at once, the maintenance items say whose work the server's copies are, a lost server
// is told in the status bar.
#include "server_fixture.h"

#include "app/main_window.h"
#include "edit/ui/edit_dialog.h"
#include "server/throwaway_cluster.h"
#include "store/database.h"
#include "store/query.h"
#include "support/scripted_operator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

class ServerWindowTest : public ServerTest {
public:
    void SetUp() override {
        ServerTest::SetUp();
        sql("INSERT INTO ab_data (tel, fio, ul, dom, kv) VALUES ('2230001', 'Иванов И.И.', 'Ленина', '1', "
            "'2'),"
            " ('2230002', 'Петров П.П.', 'Мира', '3', NULL); INSERT INTO dbver VALUES (1, '13.12.2026')");
        // The replica is made by the window's start-up (main.cpp); here by the tool.
        ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
        options.programFolder = path(QString()) + u'/';
        options.programFile = options.programFolder + QStringLiteral("nomerix");
        options.isReadOnlyMedia = [](const QString&) {
            return false;
        };
        options.acquireInstance = [] {
            return true;
        };
        options.port = &port;
        options.server = uri();
        window = std::make_unique<app::TFormMain>(options);
        window->show();
    }
    void TearDown() override {
        window.reset();
        m_shown.clear();
    }
    // An import file in Windows-1251 with the given lines.
    QString importFile(const QStringList& lines) const {
        const QString name = path(QStringLiteral("in.txt"));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QStringEncoder encode("windows-1251");
        file.write(encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return name;
    }
    // Runs the import in edit mode: no backup, no help, the file, its first line a record, the file kept.
    // A failed import does not offer to delete the file.
    void runImport(const QString& file, bool succeeds = true) {
        if (!window->item(QStringLiteral("EdMode"))->isChecked()) {
            ASSERT_TRUE(window->invoke(window->item(QStringLiteral("EdMode"))));
        }
        port.answer(store::OperatorPort::Cancel);
        port.answer(store::OperatorPort::Cancel);
        port.answerFile(file);
        port.answer(store::OperatorPort::Ok);
        if (succeeds)
            port.answer(store::OperatorPort::Cancel);
        ASSERT_TRUE(window->invoke(window->item(QStringLiteral("Import"))));
    }
    // Counts the times the progress bar is shown, from now on.
    int* watchProgressBar() {
        auto* bar = window->findChild<QProgressBar*>();
        EXPECT_TRUE(bar);
        m_shown.push_back(std::make_unique<ShowCounter>());
        bar->installEventFilter(m_shown.back().get());
        return &m_shown.back()->shown;
    }
    struct ShowCounter final : QObject {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            shown += event->type() == QEvent::Show ? 1 : 0;
            return false;
        }
    };
    std::vector<std::unique_ptr<ShowCounter>> m_shown;
    QLabel* status() const { return window->findChild<QLabel*>(QStringLiteral("StatusServer")); }
    // Changes the current record's subscriber in the editor and presses Сохранить; a save that failed
    // leaves the editor open, and it is closed so the test can tell. Whether the command ran.
    bool changeSubscriberInEditor(const QString& name) {
        QTimer::singleShot(0, [name] {
            auto* dialog = qobject_cast<edit::TFormEdit*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->findChild<QLineEdit*>(QStringLiteral("DBEditMaster"))->setText(name);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("BitBtnYes")), Qt::LeftButton);
            if (dialog->isVisible())
                dialog->reject();
        });
        return window->invoke(window->item(QStringLiteral("DataChange")));
    }

    ScriptedOperator port;
    app::StartupOptions options;
    std::unique_ptr<app::TFormMain> window;
};

TEST_F(ServerWindowTest, TheEditorsSaveGoesToTheServerAndShowsAtOnce) {
    ASSERT_TRUE(window->invoke(window->item(QStringLiteral("EdMode"))));
    ASSERT_TRUE(window->qMain().moveTo(1));
    ASSERT_TRUE(changeSubscriberInEditor(QStringLiteral("Петрова П.П.")));
    EXPECT_TRUE(port.boxes().isEmpty()) << port.texts().join(u'\n').toStdString();
    EXPECT_EQ(serverRows("SELECT fio, ver FROM ab_data WHERE id = 2"),
              QStringList{QStringLiteral("Петрова П.П.\t2")});
    EXPECT_EQ(serverRows("SELECT vid_izm FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("OLDREC"), QStringLiteral("EDIT")}));
    EXPECT_EQ(window->qMain().text(QStringLiteral("FIO")), QStringLiteral("Петрова П.П."));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

TEST_F(ServerWindowTest, BackupAndRestoreAreTheServerAdministrators) {
    for (const char16_t* name : {u"Backup", u"Repairfromcopy"}) {
        port.clear();
        window->invoke(window->item(QString::fromUtf16(name)));
        ASSERT_EQ(port.boxes().size(), 1) << QString::fromUtf16(name).toStdString();
        EXPECT_TRUE(port.boxes().first().text.contains(QStringLiteral("pg_dump")));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nomerix.bak"))));
}

TEST_F(ServerWindowTest, ALostServerIsToldInTheStatusBarAndAnotherStationsChangeArrives) {
    EXPECT_TRUE(status()->text().isEmpty()) << status()->text().toStdString();
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2239999', 'Новиков')");
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 10'000));
    ASSERT_TRUE(cluster().stop());
    ASSERT_TRUE(eventually(
        [&] { return status()->text().startsWith(QStringLiteral("Нет связи с сервером с ")); }, 10'000));
    ASSERT_TRUE(cluster().start());
    ASSERT_TRUE(eventually([&] { return status()->text().isEmpty(); }, 20'000));
}

// The import sends its records to the server in one COPY, values as data (quotes, backslashes and
// tabs-free text arrive as typed); the window shows them, and another workstation's new replica
// holds them too.
TEST_F(ServerWindowTest, AnImportLandsOnTheServerAndInAnotherReplica) {
    const QString file =
        importFile({QStringLiteral("2231111\tО'Брайен'); DROP TABLE ab_data; --\t\tПушкина\t5\t"),
                    QStringLiteral("2232222\tОбратная \\ косая\t \tГорная\t\t7"),
                    QStringLiteral("2233333\tТретий\t\t\t\t")});
    runImport(file);
    EXPECT_TRUE(port.texts().contains(QStringLiteral("Добавлено записей в количестве: 3 шт.")))
        << port.texts().join(u'\n').toStdString();
    EXPECT_EQ(
        serverRows("SELECT tel, fio, id_ul, ul, dom, kv FROM ab_data WHERE id > 2 ORDER BY id"),
        (QStringList{QStringLiteral("2231111\tО'Брайен'); DROP TABLE ab_data; --\t\\N\tПушкина\t5\t\\N"),
                     QStringLiteral("2232222\tОбратная \\ косая\t\\N\tГорная\t\\N\t7"),
                     QStringLiteral("2233333\tТретий\t\\N\t\\N\t\\N\t\\N")}));
    // As in a single file, the import leaves no journal rows; the command is one request.
    EXPECT_EQ(serverRows("SELECT count(*) FROM ab_tizm"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(serverRows("SELECT count(*) FROM nomerix_request"), QStringList{QStringLiteral("1")});
    // The window's replica caught up before the result was shown again.
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
    window->qMain().last();
    EXPECT_EQ(window->qMain().recordCount(), 5);

    const QString second = path(QStringLiteral("second/nomerix.mdb"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("second"))));
    ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), second}).exitCode, 0);
    EXPECT_EQ(fileDirectory(second), serverDirectory());
}

// The server's connection is cut while the import's COPY runs (when the progress bar first moves):
// nothing of the import is on the server, the operator reads that no record was added, and the
// replica still equals the server.
TEST_F(ServerWindowTest, AnImportCutMidwayLeavesNothingOnTheServer) {
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines.append(QStringLiteral("%1\tАбонент %1\t\tУлица\t%2\t").arg(3000000 + i).arg(i % 90));
    const QString file = importFile(lines);
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    const auto killer = connect();
    int cut = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        if (value <= 0 || cut > 0)
            return;
        cut = int(killer
                      ->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                             " WHERE query LIKE 'COPY ab_data%' AND state = 'active'")
                      .rows());
    });
    const QStringList before = serverDirectory();
    runImport(file, false);
    ASSERT_EQ(cut, 1) << "the COPY was not running when the bar moved";
    ASSERT_FALSE(port.boxes().isEmpty());
    EXPECT_TRUE(port.boxes().last().text.startsWith(QStringLiteral("Ошибка базы данных при импорте: ")));
    EXPECT_TRUE(port.boxes().last().text.endsWith(QStringLiteral("Записи из файла не добавлены.")))
        << port.boxes().last().text.toStdString();
    EXPECT_EQ(serverDirectory(), before);
    EXPECT_EQ(serverRows("SELECT count(*) FROM nomerix_request"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(fileDirectory(replica()), before);

    // The next import finds the server again.
    port.clear();
    runImport(importFile({QStringLiteral("2234444\tПосле обрыва\t\t\t\t")}));
    EXPECT_EQ(serverRows("SELECT fio FROM ab_data WHERE tel = '2234444'"),
              QStringList{QStringLiteral("После обрыва")});
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

// The server pruned the feed past the window's replica (its workstation was silent too long): the
// next catch-up finds it out and the window makes its replica again, with the progress bar.
TEST_F(ServerWindowTest, AReplicaLeftBehindByThePrunedFeedIsMadeAgain) {
    int* bar = watchProgressBar();
    sql("UPDATE nomerix_server SET prune_grace = '0';"
        "UPDATE nomerix_workstation SET seen_at = now() - interval '8 days';"
        "INSERT INTO ab_data (tel, fio) VALUES ('2235555', 'Пятый'), ('2236666', 'Шестой')");
    // Another workstation at the head of the feed prunes everything below it.
    sql("SELECT nomerix_report_position('другая станция', (SELECT max(seq) FROM ab_feed))");
    ASSERT_GT(serverRows("SELECT pruned_upto FROM nomerix_server").value(0).toLongLong(), 0);
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 20'000));
    EXPECT_GE(*bar, 1) << "made again without the progress bar";
    EXPECT_TRUE(port.boxes().isEmpty()) << port.texts().join(u'\n').toStdString();
    window->qMain().last();
    EXPECT_EQ(window->qMain().recordCount(), 4);
    // The workstation is heard from again, at the new replica's position.
    EXPECT_EQ(serverRows("SELECT count(*) FROM nomerix_workstation WHERE seen_at > now() - interval '1 hour'"
                         " AND workstation LIKE 'nomerix %'"),
              QStringList{QStringLiteral("1")});
}

// The server is restored from a copy older than the replica: the feed the replica followed is gone
// (the same positions now name other changes), so the window makes its replica again.
TEST_F(ServerWindowTest, AReplicaOfARestoredServerIsMadeAgain) {
    const QString dump = path(QStringLiteral("directory.dump"));
    const QString bin = server::ThrowawayCluster::binFolder();
    ASSERT_EQ(
        QProcess::execute(bin + QStringLiteral("/pg_dump"),
                          {QStringLiteral("-Fc"), QStringLiteral("-f"), dump, QStringLiteral("-d"), uri()}),
        0);
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2237777', 'До восстановления')");
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 10'000));
    int* bar = watchProgressBar();
    ASSERT_EQ(QProcess::execute(bin + QStringLiteral("/pg_restore"),
                                {QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                                 QStringLiteral("-d"), uri(), dump}),
              0);
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2238888', 'После восстановления')");
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 20'000));
    EXPECT_GE(*bar, 1);
    EXPECT_FALSE(fileDirectory(replica()).join(u'\n').contains(QStringLiteral("До восстановления")));
    window->qMain().last();
    EXPECT_EQ(window->qMain().recordCount(), 3);
}

// Repair in server mode makes the replica again from the server: rows lost from the file come back.
TEST_F(ServerWindowTest, RepairMakesTheReplicaAgain) {
    {
        sqlite3* db = store::openDirectoryFile(replica(), false, false);
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM AB_DATA WHERE rowid = 1", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close_v2(db);
    }
    ASSERT_NE(fileDirectory(replica()), serverDirectory());
    int* bar = watchProgressBar();
    port.answer(store::OperatorPort::Ok);
    ASSERT_TRUE(window->invoke(window->item(QStringLiteral("Repair"))));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
    EXPECT_GE(*bar, 1);
    EXPECT_EQ(port.texts().last(), QStringLiteral("Копия справочника сделана заново с сервера."));
    window->qMain().last();
    EXPECT_EQ(window->qMain().recordCount(), 2);
}

// The replica's file is damaged under the window (garbage over its pages): the catch-up's failure
// makes it again from the server.
TEST_F(ServerWindowTest, ADamagedReplicaIsMadeAgain) {
    int* bar = watchProgressBar();
    {
        QFile file(replica());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        ASSERT_GT(size, 8192);
        // Every page but the first (the schema stays readable).
        for (qint64 at = 4096; at < size; at += 4096) {
            file.seek(at);
            file.write(QByteArray(4096, '\xA5'));
        }
    }
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2239999', 'После порчи')");
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 20'000));
    EXPECT_GE(*bar, 1);
}

// The reply to a save's COMMIT is lost after the server committed it: the writer's server process
// is ended while it waits, committed, for a standby that never answers (the milestone: it waits on
// SyncRep). The window asks the server by the request id, finds the save there, and reports
// success; the save is done exactly once.
TEST_F(ServerWindowTest, ASaveWhoseCommitReplyIsLostIsSettledAsDone) {
    // Only the window's role waits for the standby; everyone else commits as before.
    createOperator(QStringLiteral("operator_lost"));
    server::PgConnection admin(cluster().connectionString(), QStringLiteral("test"));
    admin.execScript("ALTER ROLE operator_lost SET synchronous_commit = on");
    window.reset();
    options.server = uri(QStringLiteral("operator_lost"));
    window = std::make_unique<app::TFormMain>(options);
    window->show();
    admin.execScript("ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
    admin.execScript("SELECT pg_reload_conf()");
    ASSERT_TRUE(eventually(
        [&] {
            return server::PgConnection(uri(), QStringLiteral("probe"))
                       .exec("SHOW synchronous_standby_names")
                       .text(0, 0) == QStringLiteral("nobody");
        },
        10'000));

    std::atomic<int> ended{0};
    std::thread cutter([&] {
        server::PgConnection watcher(uri(), QStringLiteral("cutter"));
        const QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired()) {
            const server::PgResult waiting =
                watcher.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                             " WHERE usename = 'operator_lost' AND wait_event = 'SyncRep'");
            if (waiting.rows() > 0) {
                ended = waiting.rows();
                break;
            }
            QThread::msleep(5);
        }
        watcher.execScript("ALTER SYSTEM RESET synchronous_standby_names");
        watcher.execScript("SELECT pg_reload_conf()");
    });

    ASSERT_TRUE(window->invoke(window->item(QStringLiteral("EdMode"))));
    ASSERT_TRUE(window->qMain().moveTo(1));
    const bool invoked = changeSubscriberInEditor(QStringLiteral("Петрова П.П."));
    cutter.join();
    ASSERT_TRUE(invoked);
    ASSERT_EQ(ended.load(), 1) << "the save's commit never waited: the reply was not lost";
    EXPECT_TRUE(port.boxes().isEmpty()) << port.texts().join(u'\n').toStdString();
    EXPECT_EQ(serverRows("SELECT fio, ver FROM ab_data WHERE id = 2"),
              QStringList{QStringLiteral("Петрова П.П.\t2")});
    EXPECT_EQ(serverRows("SELECT vid_izm FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("OLDREC"), QStringLiteral("EDIT")}));
    EXPECT_EQ(serverRows("SELECT count(*) FROM nomerix_request"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(window->qMain().text(QStringLiteral("FIO")), QStringLiteral("Петрова П.П."));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

// Another workstation's changes appear in the open result without a new search (a row gone, a row
// added, a row changed), and the cursor stays on its record.
TEST_F(ServerWindowTest, AnotherWorkstationsChangesAppearInTheOpenResult) {
    store::Query& result = window->qMain();
    result.last();
    ASSERT_EQ(result.recordCount(), 2);
    ASSERT_TRUE(result.gotoBookmark(2));
    sql("DELETE FROM ab_data WHERE id = 1; INSERT INTO ab_data (tel, fio) VALUES ('2230000', 'Абрамов');"
        "UPDATE ab_data SET fio = 'Петрова П.П.' WHERE id = 2");
    const auto names = [&result] {
        QStringList all;
        result.last();
        for (qsizetype row = 0; row < result.recordCount(); ++row)
            all.append(result.textAt(row, 1));
        return all;
    };
    ASSERT_TRUE(eventually([&] { return fileDirectory(replica()) == serverDirectory(); }, 10'000));
    ASSERT_TRUE(eventually([&] { return !names().contains(QStringLiteral("Иванов И.И.")); }, 10'000));
    const QStringList shown = names();
    EXPECT_EQ(shown.size(), 2) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Абрамов"))) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Петрова П.П."))) << shown.join(u',').toStdString();
}

// A replica damaged while the program was closed (garbage over the whole file): the window makes it
// again from the server before it starts on it, and no error is shown.
TEST_F(ServerWindowTest, AReplicaFoundDamagedAtStartIsMadeAgain) {
    window.reset();
    {
        QFile file(replica());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(int(file.size()), '\x5A'));
    }
    for (const char* side : {"-wal", "-shm"})
        QFile::remove(replica() + QLatin1StringView(side));
    window = std::make_unique<app::TFormMain>(options);
    window->show();
    EXPECT_TRUE(port.boxes().isEmpty()) << port.texts().join(u'\n').toStdString();
    EXPECT_TRUE(window->database().isConnected());
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
    window->qMain().last();
    EXPECT_EQ(window->qMain().recordCount(), 2);
}

} // namespace
