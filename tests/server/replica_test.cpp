// The workstation's replica: made from the server, caught up from the feed, followed.
#include "server_fixture.h"

#include "server/replica.h"
#include "store/database.h"
#include "support/test_db.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using ReplicaTest = ServerTest;

// Runs the tool's "sync" command, which either makes the replica file or catches an existing one
// up with the server.
ToolOutcome sync(const QString& uri, const QString& file) {
    return runTool({QStringLiteral("sync"), uri, file});
}

// Opens the file read-only, so reading the stored position cannot change it; tests compare this
// position with the highest seq in ab_feed.
qint64 replicaPosition(const QString& file) {
    store::Database db;
    db.setSettings({.fileName = file, .readOnly = true});
    db.open();
    return server::readReplicaState(db.handle()).position;
}

// Fills the server with a sample directory made by the tool itself.
void pushSample(ServerTest& test, const QString& file, const QString& uri, int rows) {
    // Makes a sample directory file with the given number of rows, then pushes it to the server,
    // failing the test if either step fails.
    ToolOutcome made =
        runTool({QStringLiteral("sample"), file, QStringLiteral("--rows"), QString::number(rows)});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ToolOutcome pushed = runTool({QStringLiteral("server-push"), file, uri});
    ASSERT_EQ(pushed.exitCode, 0) << pushed.err.toStdString();
    (void)test;
}

// Seeds a replica from a pushed 3000-row sample plus one journal row, then checks that its
// contents, feed position and file layout match the server.
TEST_F(ReplicaTest, SeedingMakesTheServersDirectoryInTheReplica) {
    pushSample(*this, path(QStringLiteral("sample.mdb")), uri(), 3000);
    // Exactly one journal row, so the sync report must read "записей 3000, строк журнала 1", with
    // 3000 records and one journal row.
    sql("INSERT INTO ab_tizm (data_izm, vid_izm, tel) VALUES ('2026-12-13 10:00:00', 'Удаление', '2230001')");
    const ToolOutcome r = sync(uri(), replica());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("записей 3000, строк журнала 1"))) << r.out.toStdString();
    // Besides matching the server, the replica's first 3000 dumped lines must match the sample
    // file the rows came from.
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
    EXPECT_EQ(fileDirectory(replica()).mid(0, 3000),
              fileDirectory(path(QStringLiteral("sample.mdb"))).mid(0, 3000));
    // A freshly seeded replica stands at the server's newest feed row.
    EXPECT_EQ(replicaPosition(replica()), serverRows("SELECT max(seq) FROM ab_feed").value(0).toLongLong());
    // The replica is a directory file like any other: checked, searched, in the write-ahead log.
    const ToolOutcome info = runTool({QStringLiteral("info"), replica()});
    EXPECT_TRUE(info.out.contains(QStringLiteral("AB_DATA  3000"))) << info.out.toStdString();
    // Lists every file in the test folder, hidden ones included; none of their names may contain
    // ".nomerix".
    const QString files = QDir(path(QString())).entryList(QDir::Hidden | QDir::Files).join(u' ');
    EXPECT_FALSE(files.contains(u".nomerix")) << files.toStdString();
}

// Each kind of change arrives in a replica that catches up after it.
TEST_F(ReplicaTest, EveryKindOfChangeArrives) {
    // Three rows to start, one of them with a NULL street, so the later steps can update and
    // delete them.
    sql("INSERT INTO ab_data (tel, fio, ul) VALUES ('2230001', 'Иванов', 'Ленина'), ('2230002', 'Петров', "
        "NULL),"
        " ('2230003', 'Сидоров', 'Мира')");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    // Each step lists a name for failure messages and the SQL it runs on the server.
    const struct {
        const char* what;
        const char* statements;
    } steps[] = {
        {"insert", "INSERT INTO ab_data (tel, fio) VALUES ('2230004', 'Ёлкина')"},
        {"update", "UPDATE ab_data SET fio = 'Иванова', kv = '5' WHERE tel = '2230001'"},
        {"update to NULL", "UPDATE ab_data SET ul = NULL WHERE tel = '2230003'"},
        {"delete", "DELETE FROM ab_data WHERE tel = '2230002'"},
        {"journal",
         "INSERT INTO ab_tizm (data_izm, vid_izm, tel, fio) VALUES ('2026-12-13 10:00:00', 'Замена',"
         " '2230001', 'Иванов'), ('2026-12-13 10:01:00', 'Удаление', '2230002', 'Петров')"},
        {"journal row changed", "UPDATE ab_tizm SET fio = 'Петров П.' WHERE vid_izm = 'Удаление'"},
        {"versions", "INSERT INTO dbver VALUES (2, '13.12.2026')"},
        {"journal cleared", "DELETE FROM ab_tizm"},
        {"inserted and deleted in one batch",
         "INSERT INTO ab_data (tel) VALUES ('9'); DELETE FROM ab_data WHERE tel = '9'"},
        {"directory cleared", "DELETE FROM ab_data"},
        {"rows after clearing", "INSERT INTO ab_data (tel, fio) VALUES ('2239999', 'Новиков'); "
                                "INSERT INTO ab_tizm (vid_izm) VALUES ('Добавление')"},
        {"cleared and refilled in one batch",
         "DELETE FROM ab_data; INSERT INTO ab_data (tel) VALUES ('1'), ('2');"
         "UPDATE ab_data SET fio = 'x' WHERE tel = '1'"},
        {"truncated by the owner", "TRUNCATE ab_data, ab_tizm"},
    };
    // Steps build on each other in order: "rows after clearing" relies on the clearing before it.
    // After each sync the whole replica must equal the server and stand at the server's newest
    // feed seq.
    for (const auto& step : steps) {
        sql(step.statements);
        const ToolOutcome r = sync(uri(), replica());
        ASSERT_EQ(r.exitCode, 0) << step.what << ": " << r.err.toStdString();
        EXPECT_EQ(fileDirectory(replica()), serverDirectory()) << step.what;
        EXPECT_EQ(replicaPosition(replica()),
                  serverRows("SELECT max(seq) FROM ab_feed").value(0).toLongLong())
            << step.what;
    }
}

// Changes are applied on the connection that searches: its update hook sees each changed row.
TEST_F(ReplicaTest, ChangesAreAppliedOnTheCallersConnection) {
    // Ten rows; afterwards two are updated, one is deleted and one is added, so four changes are
    // pending.
    sql("INSERT INTO ab_data (tel, fio) SELECT g::text, 'Имя ' || g FROM generate_series(1, 10) g");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    sql("UPDATE ab_data SET fio = 'Другое' WHERE id IN (2, 3); DELETE FROM ab_data WHERE id = 4;"
        "INSERT INTO ab_data (tel) VALUES ('11')");
    store::Database db;
    db.setSettings({.fileName = replica()});
    db.open();
    struct Seen {
        QList<std::pair<int, qint64>> rows;
    } seen;
    // The hook fires only for changes made through this handle. Recording each AB_DATA change
    // shows that catchUpReplica wrote on the caller's connection rather than on one of its own.
    sqlite3_update_hook(
        db.handle(),
        [](void* arg, int op, const char*, const char* table, sqlite3_int64 rowid) {
            if (QByteArray(table) == "AB_DATA")
                static_cast<Seen*>(arg)->rows.append({op, rowid});
        },
        &seen);
    const auto c = connect();
    // The return value is the number of changes applied: two updates, one delete and one insert.
    EXPECT_EQ(server::catchUpReplica(*c, db.handle()), 4);
    // Sorts by rowid, since the order in which changes are applied is not what this test checks.
    std::sort(seen.rows.begin(), seen.rows.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    // The rowids 2, 3, 4 and 11 match the server ids the SQL touched, so the replica keeps each
    // row under its server id.
    EXPECT_EQ(seen.rows,
              (QList<std::pair<int, qint64>>{
                  {SQLITE_UPDATE, 2}, {SQLITE_UPDATE, 3}, {SQLITE_DELETE, 4}, {SQLITE_INSERT, 11}}));
}

// Two writers whose sequence numbers and commits could cross: the trigger makes them take turns,
// so a follower between the commits loses nothing and the last commit's value stands.
TEST_F(ReplicaTest, TwoWritersCommittingOutOfSequenceOrderLoseNothing) {
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2230001', 'Старое')");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    const auto a = connect();
    const auto b = connect();
    // A opens a transaction and inserts a row but does not commit, so its advisory lock stays
    // held.
    a->execScript("BEGIN; INSERT INTO ab_data (tel, fio) VALUES ('1', 'от A')");
    // B's row gets its id now but waits for A's commit before its feed row is written.
    ASSERT_EQ(PQsendQuery(b->handle(), "BEGIN; INSERT INTO ab_data (tel, fio) VALUES ('2', 'от B');"
                                       " UPDATE ab_data SET fio = 'B' WHERE tel = '2230001'"),
              1);
    // A third connection polls pg_locks every 20 ms, for up to 30 seconds, until some advisory
    // lock is waiting; that waiter is B, blocked behind A.
    const auto waiting = connect();
    const QDeadlineTimer deadline(30'000);
    while (waiting->exec("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted")
                   .number(0, 0) == 0 &&
           !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(deadline.hasExpired()) << "B never waited";
    // Nothing is committed yet, so the sync must take nothing and still match the server's
    // committed rows.
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0); // neither committed: nothing to take
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());

    // A's second statement and commit run after B's row already has its id.
    a->execScript("UPDATE ab_data SET fio = 'A' WHERE tel = '2230001'; COMMIT");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0); // A's changes while B still runs
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());

    // Once A's commit frees the lock, B's queued statements finish; each result must be a success
    // and is freed before the next is read.
    while (PGresult* r = PQgetResult(b->handle())) {
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    b->execScript("COMMIT");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    const QStringList rows = fileDirectory(replica());
    EXPECT_EQ(rows, serverDirectory());
    // Each writer's row appears exactly once.
    EXPECT_TRUE(rows.filter(QStringLiteral("\tот A\t")).size() == 1 &&
                rows.filter(QStringLiteral("\tот B\t")).size() == 1);
    // B committed last, so B's update of the first row is the value that stands.
    EXPECT_EQ(rows.filter(QStringLiteral("2230001\tB\t")).size(), 1) << rows.join(u'\n').toStdString();
    // B's row was made before A's second statement, yet comes after it in the feed.
    EXPECT_EQ(serverRows("SELECT row_id FROM ab_feed WHERE op = 'I' ORDER BY seq"),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

// Writers keep committing while the replica is made and caught up: nothing is lost.
TEST_F(ReplicaTest, SeedingWhileWritersRunLosesNothing) {
    // Pushes 20000 rows so the writers' update and delete ids below fall inside the directory.
    pushSample(*this, path(QStringLiteral("sample.mdb")), uri(), 20000);
    std::atomic<bool> stop = false;
    std::atomic<int> commits = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            server::PgConnection c(uri(), QStringLiteral("writer"));
            for (int i = 0; !stop; ++i) {
                // Writer 1's tel values start at 1000000, so the two writers never insert the same
                // number.
                const QByteArray n = QByteArray::number(w * 1000000 + i);
                c.exec("INSERT INTO ab_data (tel, fio) VALUES ($1, 'пишущий')", {n});
                c.exec("UPDATE ab_data SET fio = $1 WHERE id = $2",
                       {n, QByteArray::number(1 + (i * 7 + w) % 20000)});
                // Deletes count down from 20000 with writer 0 on even offsets and writer 1 on odd
                // ones: i=0 deletes 20000 and 19999, and i=1 deletes 19998 and 19997, so the
                // writers never delete the same id.
                c.exec("DELETE FROM ab_data WHERE id = $1", {QByteArray::number(20000 - (i * 2 + w))});
                ++commits;
            }
        });
    // Waits, for up to 30 seconds, for 20 commits so that seeding starts while writes are under
    // way.
    const QDeadlineTimer started(30'000);
    while (commits < 20 && !started.hasExpired())
        QThread::msleep(10);
    const ToolOutcome seeded = sync(uri(), replica());
    const int duringSeed = commits;
    stop = true;
    for (auto& t : writers)
        t.join();
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err.toStdString();
    EXPECT_GT(commits, duringSeed - 1);
    // A second sync takes the commits made during and after seeding; equality with the server
    // shows none were lost.
    const ToolOutcome caughtUp = sync(uri(), replica());
    ASSERT_EQ(caughtUp.exitCode, 0) << caughtUp.err.toStdString();
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

// A follower killed while it applies batches leaves the replica at a batch it committed; the next
// run goes on from there.
TEST_F(ReplicaTest, AFollowerKilledMidBatchLeavesAWholeBatchAndGoesOn) {
    sql("INSERT INTO ab_data (tel) VALUES ('0')");
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    const qint64 before = replicaPosition(replica());
    // 40000 new rows give the follower many batches; its first progress report is expected to say
    // 5000 changes were applied.
    sql("INSERT INTO ab_data (tel, fio) SELECT g::text, 'Имя ' || g FROM generate_series(1, 40000) g");
    QProcess follower;
    follower.start(QStringLiteral(NOMERIX_DB_PROGRAM), {QStringLiteral("sync"), uri(), replica()});
    QString seen;
    // Blocks until the first progress line, then kills the follower while a later batch is still
    // being read or applied.
    readUntil(follower, seen, QStringLiteral("Применено изменений"));
    follower.kill(); // while the next batch is read or applied
    follower.waitForFinished();
    ASSERT_TRUE(seen.contains(QStringLiteral("Применено изменений: 5000"))) << seen.toStdString();
    const qint64 reached = replicaPosition(replica());
    // The replica must hold at least the first full batch, and less than everything.
    EXPECT_GE(reached, before + 5000);
    EXPECT_LT(reached, before + 40000) << "the follower finished before it was killed";
    // What the replica holds is exactly the rows named up to its position.
    const QStringList upTo =
        serverRows(QStringLiteral("SELECT d.id, d.tel, d.fio, d.id_ul, d.ul, d.dom, d.kv FROM"
                                  " ab_data d WHERE d.id IN (SELECT row_id FROM ab_feed WHERE"
                                  " seq <= %1) ORDER BY d.id")
                       .arg(reached)
                       .toUtf8()
                       .constData());
    // Keeps only the dumped AB_DATA lines and strips their 8-character "ab_data\t" prefix so they
    // compare with the plain server rows.
    QStringList held = fileDirectory(replica()).filter(QRegularExpression(QStringLiteral("^ab_data\t")));
    for (QString& row : held)
        row.remove(0, 8);
    EXPECT_EQ(held, upTo);
    const ToolOutcome rest = sync(uri(), replica());
    ASSERT_EQ(rest.exitCode, 0) << rest.err.toStdString();
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
}

// A replica that cannot be caught up is made again: a damaged file, a position the server no longer
// keeps, a restored server, another server.
TEST_F(ReplicaTest, AReplicaThatCannotCatchUpIsMadeAgain) {
    // 2000 rows, so the update below that touches every hundredth id changes 20 of them.
    sql("INSERT INTO ab_data (tel, fio) SELECT g::text, 'Имя ' || g FROM generate_series(1, 2000) g");
    // Each case pairs a way of spoiling the replica or the server with the text the sync report
    // must name as the reason.
    const struct {
        const char* what;
        std::function<void(ReplicaTest&)> spoil;
        const char* reason;
    } cases[] = {
        {"pruned feed",
         [](ReplicaTest& t) {
             // Adds a change, marks the feed as pruned up to its newest seq and empties it, so the
             // replica's position is older than anything the feed keeps.
             t.sql("INSERT INTO ab_data (tel) VALUES ('x'); UPDATE nomerix_server SET pruned_upto = (SELECT "
                   "max(seq)"
                   " FROM ab_feed); DELETE FROM ab_feed");
         },
         "старше ленты"},
        {"restored server",
         [](ReplicaTest& t) {
             // The replica stands at a feed row the server keeps; the restored server's rows differ.
             ASSERT_EQ(sync(t.uri(), t.replica()).exitCode, 0);
             // Moves every feed row's made_at back a day, including the row at the position the
             // sync just gave the replica.
             t.sql("INSERT INTO ab_data (tel) VALUES ('y');"
                   "UPDATE ab_feed SET made_at = made_at - interval '1 day'");
         },
         "восстановлен"},
        {"another server",
         [](ReplicaTest& t) { t.sql("UPDATE nomerix_server SET epoch = gen_random_uuid()"); },
         "другого сервера"},
        {"damaged file",
         [](ReplicaTest& t) {
             QFile f(t.replica());
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Overwrites 8192 bytes from the middle of the replica file with one repeated byte.
             f.seek(f.size() / 2);
             f.write(QByteArray(8192, '\x5A'));
         },
         "повреждён"},
        {"a file that is no replica",
         [](ReplicaTest& t) {
             QFile::remove(t.replica());
             // A one-row directory file made directly rather than by sync stands where the replica
             // was.
             TestDb single({{QStringLiteral("1"), {}, {}, {}, {}, {}}});
             ASSERT_TRUE(QFile::copy(single.file(), t.replica()));
         },
         "не является репликой"},
    };
    // Each case first syncs, so the replica is current and, after a remake, valid again. It then
    // changes 20 rows so changes are pending, and spoils it. The next sync must succeed, say the
    // replica is made anew with the case's reason, and match the server.
    for (const auto& c : cases) {
        ASSERT_EQ(sync(uri(), replica()).exitCode, 0) << c.what;
        sql("UPDATE ab_data SET fio = fio || '.' WHERE id % 100 = 0");
        c.spoil(*this);
        const ToolOutcome r = sync(uri(), replica());
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err.toStdString() << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("создана заново")) &&
                    r.out.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << r.out.toStdString();
        EXPECT_EQ(fileDirectory(replica()), serverDirectory()) << c.what;
    }
}

// The follower's connection cut by the server, and the server restarted: it connects again and
// catches up.
TEST_F(ReplicaTest, AFollowerRecoversFromACutConnectionAndARestart) {
    sql("INSERT INTO ab_data (tel) VALUES ('1')");
    QProcess follower;
    // With --follow the tool keeps running and following after the first sync, printing its state
    // lines.
    follower.start(QStringLiteral(NOMERIX_DB_PROGRAM),
                   {QStringLiteral("sync"), uri(), replica(), QStringLiteral("--follow")});
    QString seen;
    // Waits for the line the follower prints when it is in step with the server.
    readUntil(follower, seen, QStringLiteral("в ладу с сервером"));
    ASSERT_TRUE(seen.contains(QStringLiteral("в ладу с сервером"))) << seen.toStdString();

    sql("INSERT INTO ab_data (tel) VALUES ('2')"); // arrives by notification
    seen.clear();
    readUntil(follower, seen, QStringLiteral("в ладу с сервером"));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());

    const auto admin = connect();
    // Exactly one backend, the follower's, carries the application name 'nomerix-db sync', and it
    // is terminated.
    EXPECT_EQ(admin
                  ->exec("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                         " WHERE application_name = 'nomerix-db sync'")
                  .number(0, 0),
              1);
    sql("INSERT INTO ab_data (tel) VALUES ('3')");
    seen.clear();
    // After the cut the follower must print that it is connected again and then reach the in-step
    // line, with the row added meanwhile.
    readUntil(follower, seen, QStringLiteral("подключено"));
    readUntil(follower, seen, QStringLiteral("в ладу с сервером"));
    EXPECT_TRUE(seen.contains(QStringLiteral("подключено"))) << seen.toStdString();
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());

    // A full server restart drops every connection, not just the follower's.
    ASSERT_TRUE(cluster().restart()) << cluster().error().toStdString();
    sql("INSERT INTO ab_data (tel) VALUES ('4')");
    seen.clear();
    // Reconnecting after the restart may take a while, so up to 90 seconds are allowed.
    readUntil(follower, seen, QStringLiteral("подключено"), 90'000);
    readUntil(follower, seen, QStringLiteral("в ладу с сервером"));
    EXPECT_EQ(fileDirectory(replica()), serverDirectory());
    const QString errors = QString::fromUtf8(follower.readAllStandardError());
    // The lost connection must also be reported on the follower's error output.
    EXPECT_TRUE(errors.contains(QStringLiteral("нет связи с сервером"))) << errors.toStdString();
    follower.kill();
    follower.waitForFinished();
}

// The replica answers every search exactly as a single file with the same rows.
TEST_F(ReplicaTest, SearchesOfAReplicaAnswerAsASingleFile) {
    // The rows cover ё against е, letter case, hyphens, quotes, commas, empty fields, and 556
    // being a prefix of 5561, so that the searches below reach each kind of matching.
    const std::vector<TestRecord> rows{
        {QStringLiteral("2230001"), QStringLiteral("Ёлкин П.И."), QStringLiteral("12"),
         QStringLiteral("Ленина"), QStringLiteral("1"), QStringLiteral("2")},
        {QStringLiteral("2230002"),
         QStringLiteral("елкина а.в."),
         QStringLiteral("12"),
         QStringLiteral("ЛЕНИНА"),
         QStringLiteral("1а"),
         {}},
        {QStringLiteral("2230003"), QStringLiteral("Иванов-Петров"), QStringLiteral("7"),
         QStringLiteral("Мира"), QStringLiteral("10"), QStringLiteral("15")},
        {QStringLiteral("2230004"),
         QStringLiteral("Smith J."),
         {},
         QStringLiteral("Мира"),
         QStringLiteral("10"),
         QStringLiteral("16")},
        {QStringLiteral("2230005"),
         QStringLiteral("ООО \"Ёж\""),
         QStringLiteral("3"),
         QStringLiteral("Ёлочная"),
         {},
         {}},
        {QStringLiteral("556"), QStringLiteral("иванов"), QStringLiteral("7"), QStringLiteral("мира"),
         QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("5561"), QStringLiteral("Иванова, Анна"), QStringLiteral("7"), QStringLiteral("Мира"),
         QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("2231111"), {}, {}, {}, {}, {}},
        {QStringLiteral("2239999"), QStringLiteral("Яковлев"), QStringLiteral("1"),
         QStringLiteral("Абрикосовая"), QStringLiteral("5"), QStringLiteral("5")},
    };
    TestDb single(rows);
    ASSERT_EQ(runTool({QStringLiteral("server-push"), single.file(), uri()}).exitCode, 0);
    ASSERT_EQ(sync(uri(), replica()).exitCode, 0);
    const QList<QStringList> searches{
        {QStringLiteral("--tel"), QStringLiteral("223")},
        {QStringLiteral("--tel"), QStringLiteral("556"), QStringLiteral("--strict")},
        {QStringLiteral("--tel"), QStringLiteral("'556','2230003'"), QStringLiteral("--list")},
        {QStringLiteral("--fio"), QStringLiteral("елкин")},
        {QStringLiteral("--fio"), QStringLiteral("ЁЛКИН")},
        {QStringLiteral("--fio"), QStringLiteral("иванов")},
        {QStringLiteral("--fio"), QStringLiteral("иванов"), QStringLiteral("--strict")},
        {QStringLiteral("--fio"), QStringLiteral("петров")},
        {QStringLiteral("--fio"), QStringLiteral("smith")},
        {QStringLiteral("--fio"), QStringLiteral("\"ёж\"")},
        {QStringLiteral("--street"), QStringLiteral("ленина")},
        {QStringLiteral("--street"), QStringLiteral("елочная")},
        {QStringLiteral("--street"), QStringLiteral("мира"), QStringLiteral("--dom"), QStringLiteral("10")},
        {QStringLiteral("--street"), QStringLiteral("мира"), QStringLiteral("--dom"), QStringLiteral("2"),
         QStringLiteral("--kv"), QStringLiteral("1")},
        {QStringLiteral("--dom"), QStringLiteral("1а")},
        {QStringLiteral("--kv"), QStringLiteral("1"), QStringLiteral("--strict")},
        {QStringLiteral("--fio"), QStringLiteral("а*")},
        {QStringLiteral("--fio"), QStringLiteral("нет такого")},
    };
    // Every search runs once on the single file and once on the replica; exit code, output and
    // error output must all be identical.
    for (const QStringList& options : searches) {
        const ToolOutcome fromFile = runTool(QStringList{QStringLiteral("search"), single.file()} + options);
        const ToolOutcome fromReplica = runTool(QStringList{QStringLiteral("search"), replica()} + options);
        EXPECT_EQ(fromReplica.exitCode, fromFile.exitCode) << options.join(u' ').toStdString();
        EXPECT_EQ(fromReplica.out, fromFile.out) << options.join(u' ').toStdString();
        EXPECT_EQ(fromReplica.err, fromFile.err) << options.join(u' ').toStdString();
    }
}

// Two workstations record their positions as they catch up; the feed is pruned below the slowest
// one only, so the slow one still catches up. One silent for longer than the limit holds nothing:
// the feed is pruned past it and it makes its replica again when it comes back.
TEST_F(ReplicaTest, TheFeedIsPrunedBelowTheSlowestLiveWorkstation) {
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2230001', 'Первый')");
    const QString fast = path(QStringLiteral("fast.mdb"));
    const QString slow = path(QStringLiteral("slow.mdb"));
    ASSERT_EQ(sync(uri(), fast).exitCode, 0);
    ASSERT_EQ(sync(uri(), slow).exitCode, 0);
    const qint64 seeded = replicaPosition(slow);
    // Both syncs registered a workstation, and the lower position is the slow one's seeded
    // position.
    EXPECT_EQ(serverRows("SELECT count(*), min(position) FROM nomerix_workstation"),
              QStringList{QStringLiteral("2\t%1").arg(seeded)});
    const auto feed = [this] {
        return serverRows("SELECT seq FROM ab_feed ORDER BY seq");
    };
    // Catches the file up and then reports its position to the server, which is where pruning is
    // triggered.
    const auto catchUpAndReport = [this](const QString& file) {
        store::Database db;
        db.setSettings({.fileName = file});
        db.open();
        const auto c = connect();
        server::catchUpReplica(*c, db.handle());
        server::reportReplicaPosition(*c, db.handle());
    };

    sql("INSERT INTO ab_data (tel) VALUES ('2230002'); INSERT INTO ab_data (tel) VALUES ('2230003');"
        "UPDATE ab_data SET fio = 'Второй' WHERE tel = '2230002'");
    // Within the grace time nothing is pruned, whatever the positions.
    catchUpAndReport(fast);
    // pruned_upto is still 0 after a report, since the grace time has not passed.
    EXPECT_EQ(serverRows("SELECT pruned_upto FROM nomerix_server"), QStringList{QStringLiteral("0")});
    // A zero grace time lets the next report prune at once.
    sql("UPDATE nomerix_server SET prune_grace = '0'");
    catchUpAndReport(fast);
    // Everything after the slow replica's position stays; its own row too.
    const QStringList kept = feed();
    ASSERT_FALSE(kept.isEmpty());
    // The feed now starts at the slow replica's position and pruned_upto is one below it, so the
    // slow replica still finds its own row.
    EXPECT_EQ(kept.first().toLongLong(), seeded);
    EXPECT_EQ(serverRows("SELECT pruned_upto FROM nomerix_server"), QStringList{QString::number(seeded - 1)});
    catchUpAndReport(slow);
    EXPECT_EQ(fileDirectory(slow), serverDirectory());
    // Both at the head: the feed keeps only its last row.
    catchUpAndReport(fast);
    // With both workstations at the head, only the newest feed row remains.
    EXPECT_EQ(feed().size(), 1);

    // The slow workstation falls silent for longer than the limit (the fast one reports again below).
    sql("UPDATE nomerix_workstation SET seen_at = now() - interval '8 days'");
    sql("INSERT INTO ab_data (tel) VALUES ('2230004'); DELETE FROM ab_data WHERE tel = '2230001'");
    catchUpAndReport(fast);
    // The feed is pruned past the silent workstation's position, so that position no longer binds
    // it.
    EXPECT_GT(serverRows("SELECT pruned_upto FROM nomerix_server").value(0).toLongLong(),
              replicaPosition(slow));
    {
        store::Database db;
        db.setSettings({.fileName = slow});
        db.open();
        const auto c = connect();
        // A direct catch-up of the slow replica must throw ReseedNeeded.
        EXPECT_THROW(server::catchUpReplica(*c, db.handle()), server::ReseedNeeded);
    }
    // The tool's sync handles that case by remaking the replica, and its report says so.
    const ToolOutcome back = sync(uri(), slow);
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_TRUE(back.out.contains(QStringLiteral("Реплика будет создана заново"))) << back.out.toStdString();
    EXPECT_EQ(fileDirectory(slow), serverDirectory());
    // Made again, it keeps its place: still two workstations, both heard from now.
    EXPECT_EQ(
        serverRows("SELECT count(*) FROM nomerix_workstation WHERE seen_at > now() - interval '1 hour'"),
        QStringList{QStringLiteral("2")});
}

} // namespace
