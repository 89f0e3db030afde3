// The editing commands' write path to the server.
#include "server_fixture.h"

#include "edit/clock.h"
#include "server/replica.h"
#include "server/server_writer.h"
#include "store/database.h"
#include "store/database_file.h"
#include "store/expected_row.h"

#include <QElapsedTimer>

#include <sqlite3.h>

namespace {

// Each test starts with three directory rows and the account operator_anna. The tests assume the
// rows get ids 1, 2 and 3 in insert order.
class ServerWriterTest : public ServerTest {
public:
    void SetUp() override {
        ServerTest::SetUp();
        sql("INSERT INTO ab_data (tel, fio, ul, dom, kv) VALUES ('2230001', 'Иванов И.И.', 'Ленина', '1', "
            "'2'),"
            " ('2230002', 'Петров П.П.', 'Мира', '3', NULL), ('2230003', 'Сидоров', NULL, NULL, NULL)");
        createOperator(QStringLiteral("operator_anna"));
    }
    // Builds a Record with only tel and fio set. The other four fields are left
    // default-constructed.
    store::Record record(const char* tel, const char* fio) const {
        return store::Record{QString::fromUtf8(tel), QString::fromUtf8(fio), {}, {}, {}, {}};
    }
    // Each call opens a new ServerWriter as operator_anna. The workstation name is written into
    // every journal row, and the lost-connection test finds the writer's backend by it as
    // application_name.
    server::ServerWriter writer(const QString& workstation = QStringLiteral("ws-1")) const {
        return server::ServerWriter(uri(QStringLiteral("operator_anna")), workstation, m_clock);
    }
    // A fixed clock makes each journal row's data_izm predictable, so the first test can match it
    // literally.
    edit::FixedClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30))};
};

// Holds the same values as seeded row id 1. The saves pass it as the record before the change.
const store::Record kIvanov{QStringLiteral("2230001"), QStringLiteral("Иванов И.И."), {},
                            QStringLiteral("Ленина"),  QStringLiteral("1"),           QStringLiteral("2")};

// Version 1 is the version the seeded rows start at. kIvanov is the before image, and typed is the
// after image. The tab typed inside fio is stored as a space. It has to be, because serverRows
// separates columns with tabs and a raw tab would shift every column after it.
TEST_F(ServerWriterTest, ASaveWritesTheRecordAndItsJournalRowsInOneTransaction) {
    auto w = writer();
    const store::Record typed{QStringLiteral("2230001"),
                              QStringLiteral("Иванова\tИ.И."),
                              {},
                              QStringLiteral("Ленина"),
                              QStringLiteral("1"),
                              QStringLiteral("2")};
    const auto done = w.saveChange(1, 1, kIvanov, typed);
    EXPECT_EQ(done.key, 1);
    // The save moves the row's version from 1 to 2, and the tab typed into fio now reads as a
    // space.
    EXPECT_EQ(serverRows("SELECT ver, fio FROM ab_data WHERE id = 1"),
              QStringList{QStringLiteral("2\tИванова И.И.")});
    // One save writes two journal rows in kod order: OLDREC holds the before image and EDIT holds
    // the after image. Both carry the clock's time and the workstation.
    EXPECT_EQ(serverRows("SELECT data_izm, vid_izm, tel, fio, id_ul, workstation FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("2026-12-13 10:20:30\tOLDREC\t2230001\tИванов И.И.\t\tws-1"),
                           QStringLiteral("2026-12-13 10:20:30\tEDIT\t2230001\tИванова И.И.\t\tws-1")}));
    // Both journal rows share one request_id, because the save goes out as a single request.
    EXPECT_EQ(serverRows("SELECT count(DISTINCT request_id) FROM ab_tizm"), QStringList{QStringLiteral("1")});
    // The position a save returns is the seq of the newest ab_feed row.
    EXPECT_EQ(done.position, serverRows("SELECT max(seq) FROM ab_feed").value(0).toLongLong());

    // add returns the new row's key, and the new row starts at version 1.
    const auto added = w.add(record("2239999", "Новиков"));
    EXPECT_EQ(serverRows(QStringLiteral("SELECT tel, fio, ver FROM ab_data WHERE id = %1")
                             .arg(added.key)
                             .toUtf8()
                             .constData()),
              QStringList{QStringLiteral("2239999\tНовиков\t1")});
}

// Two workstations save the same record from the same version: the second is refused with the
// record as stored now, and nothing of it is written.
TEST_F(ServerWriterTest, ASaveOfARecordChangedElsewhereIsRefused) {
    auto first = writer(QStringLiteral("ws-1"));
    auto second = writer(QStringLiteral("ws-2"));
    // After this save, row 1 is at version 2. The second writer still claims version 1.
    first.saveChange(1, 1, kIvanov, record("2230001", "Первый"));
    const QStringList before = serverDirectory();
    try {
        second.saveChange(1, 1, kIvanov, record("2230001", "Второй"));
        FAIL() << "the second save went through";
    } catch (const store::RowConflict& e) {
        EXPECT_EQ(e.message(), store::rowChangedOrGoneMessage());
        ASSERT_TRUE(e.current());
        EXPECT_EQ(e.current()->fio, QStringLiteral("Первый"));
    }
    // The directory is unchanged, which shows that the refused save wrote nothing.
    EXPECT_EQ(serverDirectory(), before);
    // Deletes row 2 behind the writer's back. A save of it then has no current record to report.
    sql("DELETE FROM ab_data WHERE id = 2");
    try {
        second.saveChange(2, 1,
                          store::Record{QStringLiteral("2230002"),
                                        QStringLiteral("Петров П.П."),
                                        {},
                                        QStringLiteral("Мира"),
                                        QStringLiteral("3"),
                                        {}},
                          record("2230002", "x"));
        FAIL() << "a save of a deleted record went through";
    } catch (const store::RowConflict& e) {
        EXPECT_FALSE(e.current());
    }
}

TEST_F(ServerWriterTest, DeletionsAreAllOrNoneWithTheirJournalRows) {
    auto w = writer();
    // Id 99 does not exist, so the whole batch fails. Row 1 survives, and no journal row is left
    // behind.
    EXPECT_THROW(w.remove({1, 99}, edit::ChangeKind::DeleteSelected), store::EngineError);
    EXPECT_EQ(serverRows("SELECT count(*) FROM ab_data"), QStringList{QStringLiteral("3")});
    EXPECT_EQ(serverRows("SELECT count(*) FROM ab_tizm"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(w.remove({1, 3}, edit::ChangeKind::DeleteSelected).rows, 2);
    EXPECT_EQ(serverRows("SELECT vid_izm, tel FROM ab_tizm ORDER BY kod"),
              (QStringList{QStringLiteral("DELETE_SL\t2230001"), QStringLiteral("DELETE_SL\t2230003")}));
    // Clearing the journal removes the two DELETE_SL rows. removeAll then deletes the only
    // remaining row, id 2.
    EXPECT_EQ(w.clearJournal().rows, 2);
    EXPECT_EQ(w.removeAll().rows, 1);
    // Each clear adds one ab_feed row with op 'C'. The journal's clear comes first in seq order.
    EXPECT_EQ(serverRows("SELECT tbl, op FROM ab_feed WHERE op = 'C' ORDER BY seq"),
              (QStringList{QStringLiteral("t\tC"), QStringLiteral("d\tC")}));
}

// A record held by another writer for longer than 5 s: the directory's busy message.
TEST_F(ServerWriterTest, ARecordLockedLongerThanFiveSecondsGivesTheBusyMessage) {
    const auto other = connect();
    // The other session keeps row 1 locked in an open transaction until the ROLLBACK below.
    other->execScript("BEGIN; SELECT * FROM ab_data WHERE id = 1 FOR UPDATE");
    auto w = writer();
    QElapsedTimer waited;
    waited.start();
    try {
        w.saveChange(1, 1, kIvanov, record("2230001", "x"));
        FAIL() << "the save did not wait for the lock";
    } catch (const store::EngineError& e) {
        EXPECT_TRUE(e.message().startsWith(store::busyMessage())) << e.message().toStdString();
    }
    // The check uses 4900 rather than 5000 ms to leave slack for timer granularity.
    EXPECT_GE(waited.elapsed(), 4900);
    other->execScript("ROLLBACK");
    // The refused save wrote nothing, so version 1 is still current once the lock is gone.
    EXPECT_EQ(w.saveChange(1, 1, kIvanov, record("2230001", "y")).key, 1);
}

// The connection cut between commands is made again; a server that is away refuses with the
// Russian message, and the next command after it is back goes through.
TEST_F(ServerWriterTest, ALostConnectionIsMadeAgainAndAnAbsentServerRefusesEdits) {
    auto w = writer(QStringLiteral("ws-cut"));
    w.add(record("1", "a"));
    // Kills the writer's server session, found by the workstation name it uses as
    // application_name.
    connect()->exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'ws-cut'");
    EXPECT_EQ(w.add(record("2", "b")).rows, 1);

    ASSERT_TRUE(cluster().stop());
    try {
        w.add(record("3", "c"));
        ADD_FAILURE() << "an edit went through without the server";
    } catch (const store::EngineError& e) {
        EXPECT_TRUE(e.message().startsWith(server::serverUnreachableMessage())) << e.message().toStdString();
    }
    ASSERT_TRUE(cluster().start());
    EXPECT_EQ(w.add(record("4", "d")).rows, 1);
    // Seeded ids are excluded. Tel 3 is missing because that add was refused while the server was
    // down.
    EXPECT_EQ(serverRows("SELECT tel FROM ab_data WHERE id > 3 ORDER BY id"),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
}

// The connection dies while the server works on the COMMIT: the command is settled by its request
// id (here it did not land), reported, and not sent again.
TEST_F(ServerWriterTest, ACommitWhoseReplyIsLostIsSettledByItsRequestId) {
    // The deferred constraint trigger fires at COMMIT, when the request row of workstation ws-dies
    // is inserted. It kills its own backend, so the reply to COMMIT never arrives.
    sql("CREATE FUNCTION die_at_commit() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$"
        " BEGIN IF NEW.workstation = 'ws-dies' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF;"
        " RETURN NULL; END $$;"
        "CREATE CONSTRAINT TRIGGER die_at_commit AFTER INSERT ON nomerix_request DEFERRABLE INITIALLY "
        "DEFERRED"
        " FOR EACH ROW EXECUTE FUNCTION die_at_commit()");
    auto w = writer(QStringLiteral("ws-dies"));
    const QStringList before = serverDirectory();
    try {
        w.add(record("5", "e"));
        ADD_FAILURE() << "reported as saved";
    } catch (const store::EngineError& e) {
        EXPECT_TRUE(e.message().startsWith(server::serverUnreachableMessage())) << e.message().toStdString();
    }
    // Neither the directory nor nomerix_request changed. The lost command did not land and was not
    // sent again.
    EXPECT_EQ(serverDirectory(), before);
    EXPECT_EQ(serverRows("SELECT count(*) FROM nomerix_request"), QStringList{QStringLiteral("0")});
}

// After its commit a workstation catches its replica up to its own change; the version it then
// holds is the one the next save checks.
TEST_F(ServerWriterTest, TheReplicaCatchesUpToTheWorkstationsOwnChange) {
    // The sync tool builds the replica file from the server. Exit code 0 means it succeeded.
    ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
    store::Database db;
    db.setSettings({.fileName = replica()});
    db.open();
    EXPECT_EQ(server::replicaRowVersion(db.handle(), 1), 1);
    auto w = writer();
    // The expected version is the one the replica holds, here 1.
    const auto saved =
        w.saveChange(1, *server::replicaRowVersion(db.handle(), 1), kIvanov, record("2230001", "Иванова"));
    const auto c = connect();
    // Catching up reaches at least the saved change's position, so the replica now holds row 1 at
    // version 2.
    server::catchUpReplica(*c, db.handle());
    EXPECT_GE(server::readReplicaState(db.handle()).position, saved.position);
    EXPECT_EQ(server::replicaRowVersion(db.handle(), 1), 2);
    // A save that starts from the caught-up version 2 is accepted.
    EXPECT_EQ(w.saveChange(1, *server::replicaRowVersion(db.handle(), 1), record("2230001", "Иванова"),
                           record("2230001", "Иванова-Петрова"))
                  .key,
              1);
}

} // namespace
