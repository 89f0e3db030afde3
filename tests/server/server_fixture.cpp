/*
 * Runs the shared server fixture: one throwaway cluster, made in the suite setup, serves every
 * test of the program, and each test gets a fresh database in it, dropped and created over an
 * admin connection and then given its schema by the tool's server-init. Tests reach that database
 * through uri and connect, write to it with sql, and read it with serverRows. serverDirectory and
 * fileDirectory render the server and a replica file in the same tab-joined text, with NULL as \N,
 * so the two compare as equal lists. readUntil gathers a child process's output until a wanted
 * text appears.
 */
#include "server_fixture.h"

#include "store/database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <sqlite3.h>

// Null until the suite setup; one cluster serves every test of the program.
server::ThrowawayCluster* ServerTest::s_cluster = nullptr;

void ServerTest::SetUpTestSuite() {
    // Made once; a repeated call keeps the running cluster.
    if (!s_cluster)
        s_cluster = new server::ThrowawayCluster;
}

void ServerTest::TearDownTestSuite() {
    delete s_cluster;
    // Reset to null, so a later suite setup makes a new cluster.
    s_cluster = nullptr;
}

void ServerTest::SetUp() {
    ASSERT_TRUE(s_cluster->isRunning()) << s_cluster->error().toStdString();
    ASSERT_TRUE(m_dir.isValid());
    // The counter lives for the whole program, so the tests get directory_1, directory_2 and so on
    // in turn; the DROP clears a leftover of the same name.
    static int databases = 0;
    m_database = QStringLiteral("directory_%1").arg(++databases);
    // The admin connection has no test database in its text, since PostgreSQL cannot drop or
    // create a database over a connection to that database.
    server::PgConnection admin(cluster().connectionString(), QStringLiteral("test"));
    admin.execScript(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database).toUtf8().constData());
    admin.execScript(QStringLiteral("CREATE DATABASE %1").arg(m_database).toUtf8().constData());
    const ToolOutcome init = runTool({QStringLiteral("server-init"), uri()});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
}

QString ServerTest::uri(const QString& user) const {
    return cluster().connectionString(m_database, user);
}

std::unique_ptr<server::PgConnection> ServerTest::connect(const QString& user) const {
    return std::make_unique<server::PgConnection>(uri(user), QStringLiteral("test"));
}

// Opens a new connection on each call.
void ServerTest::sql(const char* statements) const {
    connect()->execScript(statements);
}

void ServerTest::createOperator(const QString& name) const {
    // Roles belong to the cluster: a role made by an earlier test is kept.
    connect()->exec("SELECT 1"); // the database exists
    server::PgConnection admin(cluster().connectionString(), QStringLiteral("test"));
    // A parameterised lookup; the role is made only when it is not found, so two tests asking for
    // one name share the role.
    const server::PgResult found = admin.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {name.toUtf8()});
    if (found.rows() == 0)
        admin.execScript(
            QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE nomerix_operator").arg(name).toUtf8().constData());
}

// Reads row by row with columns in select order; NULL becomes \N, so it differs from empty text: a
// row (2, NULL) reads as "2\t\N".
QStringList ServerTest::serverRows(const char* select) const {
    const auto c = connect();
    const server::PgResult r = c->exec(select);
    QStringList rows;
    for (int i = 0; i < r.rows(); ++i) {
        QStringList fields;
        for (int k = 0; k < r.columns(); ++k)
            fields.append(r.isNull(i, k) ? QStringLiteral("\\N") : r.text(i, k));
        rows.append(fields.join(u'\t'));
    }
    return rows;
}

QStringList ServerTest::serverDirectory() const {
    QStringList all;
    // Each row is prefixed with its table name and ordered by key, in the same order fileDirectory
    // reads the file.
    for (const QString& row : serverRows("SELECT id, tel, fio, id_ul, ul, dom, kv FROM ab_data ORDER BY id"))
        all.append(QStringLiteral("ab_data\t") + row);
    for (const QString& row : serverRows("SELECT kod, data_izm, vid_izm, tel, fio, id_ul, ul, dom, kv"
                                         " FROM ab_tizm ORDER BY kod"))
        all.append(QStringLiteral("ab_tizm\t") + row);
    for (const QString& row : serverRows("SELECT ind_ver, ver FROM dbver ORDER BY ind_ver, ver"))
        all.append(QStringLiteral("dbver\t") + row);
    return all;
}

// Reads the file's three tables with rowid standing for id, in the column and row order of
// serverDirectory, so equal contents give equal lists.
QStringList ServerTest::fileDirectory(const QString& file) {
    QStringList all;
    sqlite3* db = store::openDirectoryFile(file, true, false);
    const auto read = [&](const char* table, const char* select) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, select, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // Every column is read as text; a NULL becomes \N, as on the server.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList fields{QString::fromLatin1(table)};
            for (int k = 0; k < sqlite3_column_count(stmt); ++k)
                fields.append(
                    sqlite3_column_type(stmt, k) == SQLITE_NULL
                        ? QStringLiteral("\\N")
                        : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, k))));
            all.append(fields.join(u'\t'));
        }
        sqlite3_finalize(stmt);
    };
    read("ab_data", "SELECT rowid, TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY rowid");
    read("ab_tizm", "SELECT KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV FROM AB_TIZM ORDER BY KOD");
    read("dbver", "SELECT IND_VER, VER FROM DBVER ORDER BY IND_VER, VER");
    // The statement is finalized inside read, before the handle is closed.
    sqlite3_close_v2(db);
    return all;
}

// Stops at the first of three ends: seen holds text, the deadline passes, or the child has ended
// with nothing left to read. Only standard output is read, appended to seen, which the caller can
// pass again to keep what was read before.
QString readUntil(QProcess& process, QString& seen, const QString& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains(text) && !deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        // Waits at most 100 ms, so the deadline is checked at least that often.
        process.waitForReadyRead(100);
        seen += QString::fromUtf8(process.readAllStandardOutput());
    }
    return seen;
}
