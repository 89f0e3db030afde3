// The directory's schema on the server: server-init, the feed's triggers, the roles, the upload.
#include "server_fixture.h"

#include "store/database.h"
#include "support/test_db.h"

#include <sqlite3.h>

namespace {

using ServerSchemaTest = ServerTest;

// Everything server-init makes, as text: columns with their defaults, triggers, functions, the
// rights on every table, the roles and the server's identity.
QStringList schemaPicture(server::PgConnection& c) {
    // Every query yields one text column ordered by that text, so two pictures are equal only when
    // the same objects exist with the same definitions; functions are compared by the md5 of their
    // source, their rights and their security-definer flag.
    QStringList picture;
    const char* queries[] = {
        "SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || coalesce(column_default, '')"
        " || ' ' || is_identity FROM information_schema.columns WHERE table_schema = 'public' ORDER BY 1",
        "SELECT tgname || ' ' || pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1",
        "SELECT proname || ' ' || md5(prosrc) || ' ' || coalesce(proacl::text, '') || ' ' || prosecdef::text"
        " FROM pg_proc WHERE pronamespace = 'public'::regnamespace ORDER BY 1",
        "SELECT relname || ' ' || relowner::regrole::text || ' ' || coalesce(relacl::text, '') FROM pg_class"
        " WHERE relnamespace = 'public'::regnamespace ORDER BY 1",
        "SELECT rolname || ' ' || rolcanlogin::text FROM pg_roles WHERE rolname LIKE 'nomerix%' ORDER BY 1",
        "SELECT epoch::text || ' ' || schema_version FROM nomerix_server",
    };
    for (const char* q : queries) {
        const server::PgResult r = c.exec(q);
        for (int i = 0; i < r.rows(); ++i)
            picture.append(r.text(i, 0));
    }
    return picture;
}

TEST_F(ServerSchemaTest, InitAgainChangesNothing) {
    const auto c = connect();
    const QStringList before = schemaPicture(*c);
    // More than 20 lines, so a missing schema cannot pass as unchanged.
    ASSERT_GT(before.size(), 20);
    // A row inserted before the second init shows that init keeps the data: the count stays at 1.
    sql("INSERT INTO ab_data (tel, fio) VALUES ('2230001', 'Иванов')");
    const ToolOutcome again = runTool({QStringLiteral("server-init"), uri()});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(schemaPicture(*c), before);
    EXPECT_EQ(c->exec("SELECT count(*) FROM ab_data").number(0, 0), 1);
}

TEST_F(ServerSchemaTest, ARowOfTheSixTextsAloneIsValidAndEveryUpdateRaisesItsVersion) {
    const auto c = connect();
    c->execScript("INSERT INTO ab_data (tel, fio, id_ul, ul, dom, kv) VALUES ('2230001', 'Иванов И.И.', '1',"
                  " 'Ленина', '1', '2'), ('2230002', 'Петров', NULL, NULL, NULL, NULL)");
    // Both inserted rows start at ver 1.
    EXPECT_EQ(serverRows("SELECT id, ver FROM ab_data ORDER BY id"),
              (QStringList{QStringLiteral("1\t1"), QStringLiteral("2\t1")}));
    // Two updates of row 1: a new name, then an attempt to set ver back to 1. ver still rises each
    // time, 1 to 2 to 3, so a written ver is ignored.
    c->execScript("UPDATE ab_data SET fio = 'Иванова' WHERE id = 1; UPDATE ab_data SET ver = 1 WHERE id = 1");
    EXPECT_EQ(serverRows("SELECT id, ver FROM ab_data ORDER BY id"),
              (QStringList{QStringLiteral("1\t3"), QStringLiteral("2\t1")}));
    // Given only vid_izm and tel, the journal row gets kod 1 and the workstation "test", the name
    // connect gives its connections.
    c->execScript("INSERT INTO ab_tizm (vid_izm, tel) VALUES ('Удаление', '2230002')");
    EXPECT_EQ(serverRows("SELECT kod, workstation FROM ab_tizm"), QStringList{QStringLiteral("1\ttest")});
}

TEST_F(ServerSchemaTest, TheFeedHasARowForEveryChangeInCommitOrder) {
    const auto c = connect();
    c->execScript("INSERT INTO ab_data (tel) SELECT g::text FROM generate_series(1, 3) g;"
                  "UPDATE ab_data SET fio = 'x' WHERE id >= 2;"
                  "DELETE FROM ab_data WHERE id = 1;"
                  "INSERT INTO ab_tizm (vid_izm) VALUES ('Замена');"
                  "UPDATE ab_data SET fio = 'y' WHERE false;"
                  "DELETE FROM ab_tizm;"
                  "INSERT INTO dbver VALUES (2, '13.12.2026');"
                  "DELETE FROM ab_data;");
    // Traced: the three inserts give d I 1 to 3; the update of ids 2 and 3 gives two d U rows; the
    // delete of id 1 gives d D 1; the journal insert gives t I 1; the update of no rows gives
    // nothing; the DELETE of the whole journal gives one t C with no row id; the dbver insert
    // gives v C; and the final DELETE, though it removes two rows, gives one d C.
    EXPECT_EQ(serverRows("SELECT tbl, op, coalesce(row_id::text, '-') FROM ab_feed ORDER BY seq"),
              (QStringList{QStringLiteral("d\tI\t1"), QStringLiteral("d\tI\t2"), QStringLiteral("d\tI\t3"),
                           QStringLiteral("d\tU\t2"), QStringLiteral("d\tU\t3"), QStringLiteral("d\tD\t1"),
                           QStringLiteral("t\tI\t1"), QStringLiteral("t\tC\t-"), QStringLiteral("v\tC\t-"),
                           QStringLiteral("d\tC\t-")}));
}

// What an operator may do to the directory, and what would let a write pass by the feed.
TEST_F(ServerSchemaTest, TheOperatorsRoleWritesRowsButCannotBypassTheFeed) {
    createOperator(QStringLiteral("operator_anna"));
    const auto anna = connect(QStringLiteral("operator_anna"));
    // Everything here is allowed to the role; reporting the position "replica of anna" at 1 is
    // recorded under the workstation "test", not under the name passed in.
    anna->execScript(
        "INSERT INTO ab_data (tel, fio) VALUES ('2230001', 'Иванов');"
        "UPDATE ab_data SET fio = 'Иванова' WHERE tel = '2230001';"
        "INSERT INTO ab_tizm (vid_izm, tel) VALUES ('Замена', '2230001');"
        "INSERT INTO ab_data (tel) VALUES ('2230002'); DELETE FROM ab_data WHERE tel = '2230002';"
        "SELECT * FROM ab_feed; SELECT nomerix_report_position('replica of anna', 1)");
    EXPECT_EQ(serverRows("SELECT workstation, position FROM nomerix_workstation"),
              QStringList{QStringLiteral("test\t1")});
    // Each of these must fail with SQLSTATE 42501, insufficient privilege: disabling or dropping
    // triggers, TRUNCATE, replication role, direct writes to the feed or the bookkeeping tables,
    // schema changes, replacing the feed function and resetting the sequence.
    const struct {
        const char* statement;
    } refused[] = {
        {"ALTER TABLE ab_data DISABLE TRIGGER ALL"},
        {"ALTER TABLE ab_data DISABLE TRIGGER ab_data_feed_insert"},
        {"ALTER TABLE ab_tizm DISABLE TRIGGER USER"},
        {"DROP TRIGGER ab_data_feed_delete ON ab_data"},
        {"TRUNCATE ab_data"},
        {"TRUNCATE ab_tizm"},
        {"SET session_replication_role = replica"},
        {"INSERT INTO ab_feed (tbl, op) VALUES ('d', 'C')"},
        {"DELETE FROM ab_feed"},
        {"UPDATE ab_feed SET row_id = 0"},
        {"UPDATE nomerix_server SET pruned_upto = 0"},
        {"UPDATE nomerix_workstation SET position = 0"},
        {"DELETE FROM nomerix_workstation"},
        {"ALTER TABLE ab_data ADD COLUMN note text"},
        {"DROP TABLE ab_tizm"},
        {"CREATE TABLE ab_data2 (x int)"},
        {"CREATE OR REPLACE FUNCTION nomerix_feed_ab_data() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN "
         "RETURN NULL; END'"},
        {"SELECT setval('ab_data_id_seq', 1)"},
    };
    // Each statement runs alone; one that succeeds is a failure, and an exception other than
    // ServerError escapes the test.
    for (const auto& c : refused) {
        try {
            anna->execScript(c.statement);
            ADD_FAILURE() << "allowed: " << c.statement;
        } catch (const server::ServerError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501"))
                << c.statement << ": " << e.message().toStdString();
        }
    }
    // Exactly the five rows of the allowed writes, so no refused statement added to the feed or
    // removed from it.
    EXPECT_EQ(serverRows("SELECT tbl, op FROM ab_feed ORDER BY seq"),
              (QStringList{QStringLiteral("d\tI"), QStringLiteral("d\tU"), QStringLiteral("t\tI"),
                           QStringLiteral("d\tI"), QStringLiteral("d\tD")}));
}

TEST_F(ServerSchemaTest, PushUploadsAFileKeepingItsKeys) {
    // Two rows whose names hold a tab, a backslash and a newline, with one dbver row.
    TestDb file({{QStringLiteral("2230001"), QStringLiteral("Ёлкин\tП.\\И."), QStringLiteral("12"),
                  QStringLiteral("Ленина"), QStringLiteral("1"), QString()},
                 {QStringLiteral("2230002"), QStringLiteral("Строка\nс переводом"), {}, {}, {}, {}}},
                {{1, QStringLiteral("01.12.2026")}});
    // Deleting rowid 1, adding rowid 7 and journal KOD 5 leaves gaps in the keys, which the push
    // must keep: ab_data holds rowids 2 and 7.
    file.exec(QStringLiteral(
        "DELETE FROM AB_DATA WHERE rowid = 1; INSERT INTO AB_DATA (rowid, TEL) VALUES (7, '1');"
        "INSERT INTO AB_TIZM (KOD, DATA_IZM, VID_IZM, TEL) VALUES (5, '2026-12-01 10:00:00',"
        " 'Удаление', '2230001')"));
    const ToolOutcome push = runTool({QStringLiteral("server-push"), file.file(), uri()});
    ASSERT_EQ(push.exitCode, 0) << push.err.toStdString();
    EXPECT_EQ(serverDirectory(), fileDirectory(file.file()));
    // The server numbers new rows after the uploaded keys.
    sql("INSERT INTO ab_data (tel) VALUES ('3'); INSERT INTO ab_tizm (vid_izm) VALUES ('x')");
    EXPECT_EQ(serverRows("SELECT max(id) FROM ab_data"), QStringList{QStringLiteral("8")});
    EXPECT_EQ(serverRows("SELECT max(kod) FROM ab_tizm"), QStringList{QStringLiteral("6")});

    // A second push onto the now non-empty server fails with exit code 1.
    const ToolOutcome again = runTool({QStringLiteral("server-push"), file.file(), uri()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("не пуст"))) << again.err.toStdString();
}

TEST_F(ServerSchemaTest, PushRefusesValuesTheServerCannotHoldAndNamesEach) {
    // Bad values are written straight into the file with sqlite, past whatever checks TestDb
    // makes.
    TestDb file({{QStringLiteral("2230001"), QStringLiteral("Иванов"), {}, {}, {}, {}}});
    sqlite3* db = store::openDirectoryFile(file.file(), false, false);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO AB_DATA (rowid, TEL, FIO, UL) VALUES (?, ?, ?, ?)", -1, &stmt,
                       nullptr);
    const struct {
        int rowid;
        QByteArray tel, fio, ul;
    } bad[] = {
        {10,
         QByteArray("22\0"
                    "01",
                    5),
         "ok", "ok"},
        {11, "1", "\xD0\x98\xD0", "ok"},       // cut in the middle of a letter
        {12, "1", "ok", "\xC0\xAF"},           // overlong form
        {13, "1", "\xED\xA0\x80", "ok"},       // a surrogate
        {14, "1", "\xFF", "\xF4\x90\x80\x80"}, // not UTF-8 at all; above U+10FFFF
    };
    for (const auto& b : bad) {
        sqlite3_bind_int(stmt, 1, b.rowid);
        // The explicit lengths store the NUL and the invalid bytes as they are; SQLITE_TRANSIENT
        // makes sqlite copy them.
        sqlite3_bind_text(stmt, 2, b.tel.constData(), int(b.tel.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, b.fio.constData(), int(b.fio.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, b.ul.constData(), int(b.ul.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);

    const ToolOutcome push = runTool({QStringLiteral("server-push"), file.file(), uri()});
    EXPECT_EQ(push.exitCode, 1);
    // Six values in all: one each for rows 10 to 13 and two for row 14; each is named by table,
    // row and field, while the "ok" fields are not named.
    const QStringList expected{
        QStringLiteral("значений, которые сервер не может хранить, 6."),
        QStringLiteral("AB_DATA, запись 10, поле TEL: символ NUL"),
        QStringLiteral("AB_DATA, запись 11, поле FIO: не UTF-8"),
        QStringLiteral("AB_DATA, запись 12, поле UL: не UTF-8"),
        QStringLiteral("AB_DATA, запись 13, поле FIO: не UTF-8"),
        QStringLiteral("AB_DATA, запись 14, поле FIO: не UTF-8"),
        QStringLiteral("AB_DATA, запись 14, поле UL: не UTF-8"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(push.err.contains(line)) << line.toStdString() << "\n" << push.err.toStdString();
    // One bad value stops the whole upload: no row of the file reaches the server.
    EXPECT_TRUE(serverRows("SELECT * FROM ab_data").isEmpty());
}

TEST_F(ServerSchemaTest, APasswordInTheConnectionTextIsNeverPrinted) {
    const QString secret = QStringLiteral("Sekret-42");
    // The secret goes in twice, once as a password keyword in the connection text and once inside
    // a URL pointing at port 1, where no server listens.
    const QString withPassword = uri() + QStringLiteral(" password=") + secret;
    const QString wrongPort =
        QStringLiteral("postgresql://postgres:%1@127.0.0.1:1/%2").arg(secret, m_database);
    const QString missing = path(QStringLiteral("none.mdb"));
    const QList<QStringList> runs{
        {QStringLiteral("server-init"), withPassword},
        {QStringLiteral("sync"), withPassword, replica()},
        {QStringLiteral("sync"), wrongPort, replica()},
        {QStringLiteral("server-init"), wrongPort},
        {QStringLiteral("server-push"), missing, withPassword},
    };
    // Every run must print something, so silence cannot pass the check that the secret is never
    // printed.
    for (const QStringList& args : runs) {
        const ToolOutcome r = runTool(args);
        EXPECT_FALSE(r.out.contains(secret) || r.err.contains(secret)) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.out.isEmpty() && r.err.isEmpty());
    }
    // connectionTarget renders user@host:port/database without the password.
    EXPECT_EQ(server::connectionTarget(wrongPort), QStringLiteral("postgres@127.0.0.1:1/") + m_database);
    EXPECT_EQ(server::connectionTarget(withPassword),
              QStringLiteral("postgres@127.0.0.1:%1/%2").arg(cluster().port()).arg(m_database));
}

} // namespace
