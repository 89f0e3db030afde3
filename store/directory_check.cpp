#include "directory_check.h"

#include "engine_error.h"
#include "error_text.h"

#include <sqlite3.h>

namespace store {

QString damagedFileMessage(const QString& fileName, const QString& engineText) {
    return QStringLiteral("Файл %1 не является базой данных справочника или повреждён.\r\n"
                          "Сообщение ядра базы данных: %2")
        .arg(fileName, engineText);
}

bool isDamagedFileCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

void checkDirectoryTables(sqlite3* db, const QString& fileName) {
    // Preparing a statement over the three tables reads the schema alone; a missing table fails it
    // with the engine's "no such table".
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db, "SELECT 1 FROM AB_DATA, AB_TIZM, DBVER LIMIT 0", -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        throw EngineError(damagedFileMessage(fileName, engineErrorText(db)),
                          QString::fromUtf8(sqlite3_errmsg(db)), SQLITE_NOTADB);
}

} // namespace store
