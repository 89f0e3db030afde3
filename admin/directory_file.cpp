#include "directory_file.h"

#include "bulk_insert.h"
#include "sample_generator.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>

namespace admin {
namespace {

// Builds a new file with fill() under a temporary name beside it and renames it into place when it
// is complete: a run that is killed leaves only a hidden temporary file, never one that looks
// finished, and of two runs racing on one name the second fails without touching the first's file.
void buildNewFile(const QString& fileName, const std::function<void(sqlite3*)>& fill) {
    if (QFileInfo::exists(fileName))
        throw AdminError(QStringLiteral("Файл уже существует: ") + fileName);
    const QFileInfo info(fileName);
    const QString temp = store::createFileBeside(fileName);
    sqlite3* db = nullptr;
    try {
        db = store::openDirectoryFile(temp, false, true);
        fill(db);
        store::addVersion(db, 1, todaysVersion());
        // The journal the file keeps: the write-ahead log on a local file system (see
        // store::FileLocation), the rollback journal elsewhere.
        execSql(db, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE");
        if (store::locationOf(info.absolutePath()) == store::FileLocation::Local)
            execSql(db, "PRAGMA journal_mode=WAL");
    } catch (...) {
        sqlite3_close_v2(db);
        QFile::remove(temp);
        throw;
    }
    if (sqlite3_close_v2(db) != SQLITE_OK)
        throw store::EngineError(QStringLiteral("Не удалось закрыть файл ") + temp);
    const bool renamed = store::syncPath(temp) && store::renameNoReplace(temp, fileName);
    if (!renamed) {
        QFile::remove(temp);
        throw AdminError(QFileInfo::exists(fileName) ? QStringLiteral("Файл уже существует: ") + fileName
                                                     : QStringLiteral("Не удалось записать на диск ") + temp);
    }
}

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

} // namespace

QString todaysVersion() {
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

void createDirectoryFile(const QString& fileName) {
    buildNewFile(fileName, [](sqlite3* db) {
        store::createTables(db);
        store::createIndexes(db);
    });
}

void createSampleFile(const QString& fileName, std::int64_t rows, std::uint64_t seed) {
    if (rows < 0 || rows > SampleGenerator::kMaxRows)
        throw AdminError(
            QStringLiteral("Число записей должно быть от 0 до %1.").arg(SampleGenerator::kMaxRows));
    buildNewFile(fileName, [&](sqlite3* db) {
        // A new file has nothing to protect: no journal and no syncing while it is filled. The
        // indexes are built once over the loaded table, which is far cheaper than keeping seven
        // of them up to date row by row.
        execSql(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-131072;"
                    " PRAGMA threads=2");
        store::createTables(db);
        {
            BulkInsert insert(db);
            SampleGenerator generator(rows, seed);
            std::array<QByteArray, 6> values;
            while (!generator.atEnd()) {
                const SampleRecord r = generator.next();
                values = {utf8(r.tel), utf8(r.fio), utf8(r.idUl), utf8(r.ul), utf8(r.dom), utf8(r.kv)};
                BulkInsert::Row row;
                for (size_t i = 0; i < values.size(); ++i)
                    row[i] = std::string_view(values[i].constData(), size_t(values[i].size()));
                insert.add(row);
            }
            insert.commit();
        }
        store::createIndexes(db);
    });
}

DirectoryInfo readDirectoryInfo(const QString& fileName) {
    if (!QFileInfo::exists(fileName))
        throw AdminError(QStringLiteral("Нет файла: ") + fileName);
    sqlite3* db = store::openDirectoryFile(fileName, true, false);
    DirectoryInfo info;
    try {
        auto count = [db](const QString& table) {
            store::Statement s(db, QStringLiteral("SELECT count(*) FROM ") + table);
            return s.step() ? std::int64_t(s.integer(0)) : 0;
        };
        info.abData = count(QStringLiteral("AB_DATA"));
        info.abTizm = count(QStringLiteral("AB_TIZM"));
        info.dbver = count(QStringLiteral("DBVER"));
        store::Statement version(db, QStringLiteral("SELECT VER FROM DBVER ORDER BY IND_VER DESC LIMIT 1"));
        if (version.step())
            info.version = version.text(0);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return info;
}

} // namespace admin
