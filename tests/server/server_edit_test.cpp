// The editing room with its directory on the server: the room's commands reach the server, and the
// replica the window searches shows them when the command returns.
#include "server_fixture.h"

#include "edit/change_log.h"
#include "edit/clock.h"
#include "edit/edit_commands.h"
#include "server/replica_follower.h"
#include "server/server_directory.h"
#include "server/server_writer.h"
#include "store/database.h"
#include "store/expected_row.h"
#include "store/progress_port.h"
#include "store/query.h"
#include "store/schema.h"
#include "support/scripted_operator.h"

#include <QDir>

namespace {

// A progress port whose every call does nothing, so the editing commands can report progress with
// no window.
struct NoProgress final : store::ProgressPort {
    void begin(qint64) override {}
    void advance(qint64) override {}
    void end() override {}
    void setStatus(const QString&) override {}
};

// Each test starts from three server rows, copied into a fresh replica; the tests reach them by
// bookmarks 1 to 3 and check them on the server by ids 1 to 3.
class ServerEditTest : public ServerTest {
public:
    // The order matters: the rows go in before the sync, so the replica holds them; the connection
    // and main query open that replica; the follower is started before the directory is built from
    // writer, follower and connection; and the room gets the directory as its remote, so its
    // commands go to the server.
    void SetUp() override {
        ServerTest::SetUp();
        sql("INSERT INTO ab_data (tel, fio, ul, dom, kv) VALUES ('2230001', 'Иванов И.И.', 'Ленина', '1', "
            "'2'),"
            " ('2230002', 'Петров П.П.', 'Мира', '3', NULL), ('2230003', 'Сидоров', NULL, NULL, NULL)");
        // The sync must succeed before the connection opens replica(), because the file it opens
        // is the one the tool wrote.
        ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
        connection.setSettings({.fileName = replica()});
        connection.open();
        qMain = std::make_unique<store::Query>(connection);
        qMain->setSql({store::SqlText(store::baseStatement())});
        qMain->open();
        // path(QString()) is the temporary folder itself.
        log = std::make_unique<edit::ChangeLog>(path(QString()), false, clock);
        writer = std::make_unique<server::ServerWriter>(uri(), QStringLiteral("ws-edit"), clock);
        follower =
            std::make_unique<server::ReplicaFollower>(uri(), QStringLiteral("ws-edit follower"), connection);
        follower->start();
        directory = std::make_unique<server::ServerDirectory>(*writer, *follower, connection);
        room = std::make_unique<edit::EditCommands>(connection, *qMain, port, *log, progress);
        room->setRemote(directory.get());
    }
    // Reads the replica in the same text form as serverDirectory, so the two lists compare line
    // for line.
    QStringList replicaDirectory() const {
        QStringList rows = fileDirectory(replica());
        return rows;
    }

    // A fixed moment, so every time the log and the writer take from the clock is the same on
    // every run.
    edit::FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(11, 0, 0))};
    ScriptedOperator port;
    NoProgress progress;
    store::Database connection;
    // The owned objects are declared after everything they hold by reference, so the room is
    // destroyed first and the connection, port, progress and clock outlive all that is built on
    // them.
    std::unique_ptr<store::Query> qMain;
    std::unique_ptr<edit::ChangeLog> log;
    std::unique_ptr<server::ServerWriter> writer;
    std::unique_ptr<server::ReplicaFollower> follower;
    std::unique_ptr<server::ServerDirectory> directory;
    std::unique_ptr<edit::EditCommands> room;
};

TEST_F(ServerEditTest, ASaveReachesTheServerAndTheReplicaShowsItWhenTheRoomReturns) {
    // Row 2, shown on the server with ver 1, is changed and saved; the save raises its ver to 2.
    ASSERT_TRUE(qMain->gotoBookmark(2));
    std::optional<edit::EditSession> session = room->beginChange();
    ASSERT_TRUE(session);
    store::Record typed = session->record;
    typed.fio = QStringLiteral("Петрова П.П.");
    // On failure this prints every text the operator was shown.
    ASSERT_TRUE(room->save(*session, typed)) << port.texts().join(u'\n').toStdString();
    EXPECT_EQ(serverRows("SELECT fio, ver FROM ab_data WHERE id = 2"),
              QStringList{QStringLiteral("Петрова П.П.\t2")});
    // The journal gets two rows for the one save, the old name as OLDREC and then the new one as
    // EDIT, both carrying the writer's name from SetUp.
    EXPECT_EQ(serverRows("SELECT vid_izm, fio, workstation FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("OLDREC\tПетров П.П.\tws-edit"),
                           QStringLiteral("EDIT\tПетрова П.П.\tws-edit")}));
    // No notification was handled: the room caught up to its own change itself.
    EXPECT_EQ(qMain->text(QStringLiteral("FIO")), QStringLiteral("Петрова П.П."));
    EXPECT_EQ(replicaDirectory(), serverDirectory());

    // beginAdd returns a session directly rather than an optional; the new record has a phone and
    // a name, with the other four fields empty.
    edit::EditSession add = room->beginAdd();
    ASSERT_TRUE(
        room->save(add, store::Record{QStringLiteral("2239999"), QStringLiteral("Новиков"), {}, {}, {}, {}}));
    // After the add, the main query's current row is the new record.
    EXPECT_EQ(qMain->text(QStringLiteral("TEL")), QStringLiteral("2239999"));
    EXPECT_EQ(replicaDirectory(), serverDirectory());
}

// Another workstation saved the record first: the room's save is refused with the box, nothing is
// written, and the editor shows the record as stored now.
TEST_F(ServerEditTest, ASaveOfARecordAnotherWorkstationChangedIsRefused) {
    ASSERT_TRUE(qMain->gotoBookmark(1));
    std::optional<edit::EditSession> session = room->beginChange();
    ASSERT_TRUE(session);
    // The server row changes behind the open session, so the session no longer matches what is
    // stored.
    sql("UPDATE ab_data SET fio = 'Другая станция' WHERE id = 1");
    const QStringList before = serverDirectory();
    store::Record typed = session->record;
    typed.fio = QStringLiteral("Моя правка");
    EXPECT_FALSE(room->save(*session, typed));
    ASSERT_EQ(port.boxes().size(), 1);
    EXPECT_EQ(port.boxes().first().text, store::rowChangedOrGoneMessage());
    // The refusal reloads the session's record from the server.
    EXPECT_EQ(session->record.fio, QStringLiteral("Другая станция"));
    EXPECT_EQ(serverDirectory(), before);
    // Saved again from what is stored now, it goes through.
    EXPECT_TRUE(room->save(*session, typed));
    EXPECT_EQ(serverRows("SELECT fio FROM ab_data WHERE id = 1"), QStringList{QStringLiteral("Моя правка")});
}

// Each command gets one scripted Ok to answer its question before it runs.
TEST_F(ServerEditTest, DeletionsAndClearingsReachTheServer) {
    ASSERT_TRUE(qMain->gotoBookmark(3));
    port.answer(store::OperatorPort::Ok);
    room->deleteCurrent();
    EXPECT_EQ(serverRows("SELECT tel FROM ab_data ORDER BY id"),
              (QStringList{QStringLiteral("2230001"), QStringLiteral("2230002")}));
    // Deleting row 3 journals a single DELETE row carrying its phone.
    EXPECT_EQ(serverRows("SELECT vid_izm, tel FROM ab_tizm"), QStringList{QStringLiteral("DELETE\t2230003")});

    port.answer(store::OperatorPort::Ok);
    room->clearChangeTable();
    EXPECT_EQ(serverRows("SELECT count(*) FROM ab_tizm"), QStringList{QStringLiteral("0")});

    port.answer(store::OperatorPort::Ok);
    room->deleteAll();
    EXPECT_EQ(serverRows("SELECT count(*) FROM ab_data"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(replicaDirectory(), serverDirectory());
    // The count is 2 because row 3 was already deleted.
    EXPECT_TRUE(port.texts().contains(QStringLiteral("Удалено записей: 2 шт.")))
        << port.texts().join(u'\n').toStdString();
}

// Without the server, the room refuses edits with the Russian message and changes nothing.
TEST_F(ServerEditTest, WithoutTheServerEditsAreRefused) {
    ASSERT_TRUE(qMain->gotoBookmark(1));
    std::optional<edit::EditSession> session = room->beginChange();
    ASSERT_TRUE(session);
    const QStringList before = replicaDirectory();
    // The cluster is stopped after the session began, so only the save meets the missing server.
    ASSERT_TRUE(cluster().stop());
    store::Record typed = session->record;
    typed.fio = QStringLiteral("x");
    EXPECT_FALSE(room->save(*session, typed));
    // The restart comes before any assertion, so a failed check cannot leave the cluster, shared
    // by the later tests, stopped.
    ASSERT_TRUE(cluster().start());
    ASSERT_EQ(port.boxes().size(), 1);
    EXPECT_TRUE(port.boxes().first().text.startsWith(server::serverUnreachableMessage()))
        << port.boxes().first().text.toStdString();
    EXPECT_EQ(replicaDirectory(), before);
}

} // namespace
