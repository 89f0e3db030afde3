#include "maintenance.h"

#include "database.h"
#include "engine_error.h"
#include "statement.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace store {
namespace {

struct Handle {
    sqlite3* db;
    ~Handle() { sqlite3_close_v2(db); }
};

bool execOk(sqlite3* db, const QString& sql) {
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Copies each table's readable rows into a fresh file; rows past a damaged page are lost.
void salvage(sqlite3* src, const QString& target) {
    Handle dst{openDirectoryFile(target, false, true)};
    QStringList schema;
    {
        // Not LIKE: on these connections LIKE is the dialect's, where '_' and '%' are plain characters.
        Statement tables(src, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"
                                             " AND substr(name, 1, 7) <> 'sqlite_' AND sql IS NOT NULL"));
        while (tables.step()) {
            if (!execOk(dst.db, tables.text(1)))
                throw EngineError(QString::fromUtf8(sqlite3_errmsg(dst.db)));
            schema.append(tables.text(0));
        }
    }
    execOk(dst.db, QStringLiteral("BEGIN"));
    for (const QString& table : schema) {
        const QString quoted = u'"' + QString(table).replace(u'"', QStringLiteral("\"\"")) + u'"';
        try {
            Statement rows(src, QStringLiteral("SELECT * FROM ") + quoted);
            const int n = rows.columnCount();
            QStringList marks;
            for (int i = 0; i < n; ++i)
                marks.append(QStringLiteral("?"));
            QStringList blanks(n);
            Statement insert(dst.db,
                             QStringLiteral("INSERT INTO ") + quoted + QStringLiteral(" VALUES (") +
                                 marks.join(u',') + u')',
                             blanks);
            while (rows.step()) {
                for (int i = 0; i < n; ++i)
                    insert.bind(i + 1, rows.value(i));
                insert.step();
                insert.reset();
            }
        } catch (const EngineError&) {
            // The rest of this table cannot be read: keep what was copied.
        }
    }
    execOk(dst.db, QStringLiteral("COMMIT"));
    Statement indexes(
        src, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
    while (indexes.step())
        execOk(dst.db, indexes.text(0));
    // The engine's own tables are not copied: gather the statistics of the planner anew.
    execOk(dst.db, QStringLiteral("ANALYZE"));
}

} // namespace

void compactDatabase(const QString& source, const QString& destination) {
    if (QFileInfo::exists(destination))
        throw EngineError(QStringLiteral("Файл «%1» уже существует.").arg(destination));
    Handle src{openDirectoryFile(source, true, false)};
    Statement vacuum(src.db, QStringLiteral("VACUUM INTO ?"), {destination});
    vacuum.step();
}

void repairDatabase(const QString& fileName) {
    Handle src{openDirectoryFile(fileName, false, false)};
    const QString rebuilt = fileName + QStringLiteral(".repair");
    QFile::remove(rebuilt);
    bool intact = false;
    try {
        Statement check(src.db, QStringLiteral("PRAGMA integrity_check"));
        intact = check.step() && check.text(0) == u"ok";
    } catch (const EngineError&) {
        intact = false;
    }
    try {
        if (intact) {
            Statement vacuum(src.db, QStringLiteral("VACUUM INTO ?"), {rebuilt});
            vacuum.step();
        } else {
            salvage(src.db, rebuilt);
        }
    } catch (const EngineError&) {
        QFile::remove(rebuilt);
        throw;
    }
    sqlite3_close_v2(src.db);
    src.db = nullptr;
    // The last connection to close takes the write-ahead log into the file and removes it. A log
    // still there belongs to another program that has the file open: its frames must never be
    // read over the rebuilt file.
    if (QFileInfo::exists(fileName + QStringLiteral("-wal"))) {
        QFile::remove(rebuilt);
        throw EngineError(QStringLiteral("Файл «%1» открыт другой программой: восстановленная копия не "
                                         "поставлена на его место. Закройте другие программы и повторите.")
                              .arg(fileName));
    }
    // rename() replaces the file in one step: the old file stays whole until the new one is in place.
    if (std::rename(QFile::encodeName(rebuilt).constData(), QFile::encodeName(fileName).constData()) != 0) {
        QFile::remove(rebuilt);
        throw EngineError(
            QStringLiteral("Не удалось заменить файл «%1» восстановленной копией.").arg(fileName));
    }
}

} // namespace store
