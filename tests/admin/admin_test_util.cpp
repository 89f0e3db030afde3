/*
 * Reads a directory file back on a connection opened just for the call: one query runs, its values
 * are copied out, and the connection is closed before returning. Each Statement sits in an inner
 * block so it is gone before sqlite3_close_v2 runs.
 */
#include "admin_test_util.h"

#include "store/database.h"
#include "store/statement.h"

#include <sqlite3.h>

std::vector<StoredRow> readRows(const QString& fileName) {
    sqlite3* db = store::openDirectoryFile(fileName, true, false);
    std::vector<StoredRow> rows;
    {
        store::Statement s(db,
                           QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY rowid"));
        while (s.step()) {
            StoredRow row;
            for (int c = 0; c < 6; ++c)
                row[size_t(c)] = s.value(c);
            rows.push_back(row);
        }
    }
    sqlite3_close_v2(db);
    return rows;
}

QVariant queryValue(const QString& fileName, const QString& sql, const QStringList& params) {
    sqlite3* db = store::openDirectoryFile(fileName, true, false);
    QVariant value;
    {
        store::Statement s(db, sql, params);
        // With no row the result stays a null QVariant.
        if (s.step())
            value = s.value(0);
    }
    sqlite3_close_v2(db);
    return value;
}
