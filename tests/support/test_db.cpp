/*
 * Builds and inspects a directory file for tests. The constructor writes the schema, rows, indexes
 * and versions in one pass. exec and count each open their own connection and close it before
 * returning, so every call sees the file as last committed and no connection stays open between
 * calls.
 */
#include "test_db.h"

#include "store/database.h"
#include "store/schema.h"
#include "store/statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

TestDb::TestDb(const std::vector<TestRecord>& rows, const std::vector<std::pair<int, QString>>& versions) {
    sqlite3* db = store::openDirectoryFile(file(), false, true);
    store::createTables(db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); // one write of the file for all rows
    {
        store::Statement insert(db, QStringLiteral("INSERT INTO AB_DATA VALUES (?, ?, ?, ?, ?, ?)"),
                                QStringList(6));
        for (const TestRecord& r : rows) {
            const QStringList values{r.tel, r.fio, r.idUl, r.ul, r.dom, r.kv};
            for (int i = 0; i < 6; ++i)
                insert.bind(i + 1, values[i].isEmpty() ? QVariant() : QVariant(values[i]));
            insert.step();
            // reset lets the same prepared statement be stepped again for the next row, and all
            // six parameters are bound anew each time.
            insert.reset();
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Indexes are made after the COMMIT, so they are built once over the full set of rows.
    store::createIndexes(db);
    for (const auto& [index, version] : versions)
        store::addVersion(db, index, version);
    sqlite3_close_v2(db);
}

void TestDb::exec(const QString& sql) const {
    sqlite3* db = store::openDirectoryFile(file(), false, false);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close_v2(db);
}

qint64 TestDb::count(const QString& table) const {
    sqlite3* db = store::openDirectoryFile(file(), true, false);
    // -1 is returned when step yields no row.
    qint64 n = -1;
    {
        store::Statement s(db, QStringLiteral("SELECT count(*) FROM ") + table);
        if (s.step())
            n = s.integer(0);
    }
    sqlite3_close_v2(db);
    return n;
}
