// The window's follower of the server: notifications in the event loop, a lost connection.
#include "server_fixture.h"

#include "server/replica.h"
#include "server/replica_follower.h"
#include "store/database.h"
#include "store/statement.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using ReplicaFollowerTest = ServerTest;

// Counts matching rows through the replica's own handle, so it sees exactly what the follower has
// applied on that connection.
qint64 rowsWithTel(store::Database& db, const QString& tel) {
    store::Statement count(db.handle(), QStringLiteral("SELECT count(*) FROM AB_DATA WHERE TEL = ?"), {tel});
    count.step();
    return count.integer(0);
}

// The folded copy's state: -1 while it is (re)made, else the rows changed here since it was made.
qint64 foldedState(store::Database& db) {
    store::Statement state(db.handle(), QStringLiteral("SELECT folded_state()"));
    state.step();
    return state.integer(0);
}

TEST_F(ReplicaFollowerTest, ANotifiedChangeArrivesOnTheSearchingConnectionWithoutRemakingTheCopy) {
    sql("INSERT INTO ab_data (tel, fio) SELECT g::text, 'Имя ' || g FROM generate_series(1, 1000) g");
    ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
    store::Database db;
    db.setSettings({.fileName = replica()});
    db.open();
    // The first call makes the folded copy and its result is dropped; the second must read 0,
    // meaning no rows have changed since the copy was made.
    foldedState(db); // the copy is made (small: at once)
    ASSERT_EQ(foldedState(db), 0);

    // The second argument is the follower's application name on the server; the next test uses it
    // to find and kill the follower's backend.
    server::ReplicaFollower follower(uri(), QStringLiteral("ws-follow"), db);
    QSignalSpy changed(&follower, &server::ReplicaFollower::changed);
    follower.start();
    EXPECT_TRUE(follower.isFresh());
    EXPECT_TRUE(follower.statusText().isEmpty());

    // One update and one insert both give TEL 'новый', so two rows are expected. A folded state of
    // 2 then shows these two rows were applied to the existing copy; a remade copy would read 0.
    sql("UPDATE ab_data SET tel = 'новый' WHERE id = 5; INSERT INTO ab_data (tel) VALUES ('новый')");
    ASSERT_TRUE(eventually([&] { return rowsWithTel(db, QStringLiteral("новый")) == 2; }, 10'000));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(foldedState(db), 2) << "the copy was made again instead of following the rows";
}

TEST_F(ReplicaFollowerTest, ALostConnectionSaysSinceWhenAndCatchesUpAfterReconnecting) {
    sql("INSERT INTO ab_data (tel) VALUES ('1')");
    ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
    store::Database db;
    db.setSettings({.fileName = replica()});
    db.open();
    server::ReplicaFollower follower(uri(), QStringLiteral("ws-cut"), db);
    QSignalSpy freshness(&follower, &server::ReplicaFollower::freshnessChanged);
    follower.start();
    ASSERT_TRUE(follower.isFresh());

    // One second before the cut, so a staleSince that falls within the same second still compares
    // as not earlier than this.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Terminates only the server backend whose application name is 'ws-cut', which is the
    // follower's connection.
    connect()->exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'ws-cut'");
    ASSERT_TRUE(eventually([&] { return !follower.isFresh(); }, 10'000));
    EXPECT_GE(follower.staleSince(), before);
    EXPECT_TRUE(follower.statusText().startsWith(QStringLiteral("Нет связи с сервером с ")))
        << follower.statusText().toStdString();
    // While disconnected, the local replica keeps answering searches from the rows it already has.
    EXPECT_EQ(rowsWithTel(db, QStringLiteral("1")), 1) << "the replica still answers";

    // This row is added after the cut, so it can reach the replica only if the follower reconnects
    // and catches up.
    sql("INSERT INTO ab_data (tel) VALUES ('2')");
    ASSERT_TRUE(eventually([&] { return follower.isFresh(); }, 15'000));
    ASSERT_TRUE(eventually([&] { return rowsWithTel(db, QStringLiteral("2")) == 1; }, 5'000));
    // Three signals are expected: fresh on start, stale on the cut, fresh again on reconnecting.
    // Index 0 is the start, so 1 and 2 are checked.
    ASSERT_EQ(freshness.count(), 3); // in step, lost, in step again
    EXPECT_EQ(freshness.at(1).at(0).toBool(), false);
    EXPECT_EQ(freshness.at(2).at(0).toBool(), true);
}

TEST_F(ReplicaFollowerTest, AWorkstationCatchesUpToItsOwnCommit) {
    ASSERT_EQ(runTool({QStringLiteral("sync"), uri(), replica()}).exitCode, 0);
    store::Database db;
    db.setSettings({.fileName = replica()});
    db.open();
    server::ReplicaFollower follower(uri(), QStringLiteral("ws"), db);
    follower.start();
    const auto c = connect();
    c->execScript("INSERT INTO ab_data (tel) VALUES ('свой')");
    // Reads the server's position after this connection's own commit; catchUpTo must bring the
    // replica at least that far at once.
    const qint64 position = server::serverPosition(*c);
    ASSERT_TRUE(follower.catchUpTo(position)); // without waiting for the notification
    EXPECT_EQ(rowsWithTel(db, QStringLiteral("свой")), 1);
}

} // namespace
