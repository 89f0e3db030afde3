#include "database.h"

#include "directory_check.h"
#include "engine_error.h"
#include "jet_translator.h"
#include "sqlite_functions.h"
#include "statement.h"

#include <sqlite3.h>

namespace store {

sqlite3* openDirectoryFile(const QString& fileName, bool readOnly, bool create) {
    sqlite3* db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray path = fileName.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        rc = registerDirectoryFunctions(db);
    if (rc == SQLITE_OK)
        sqlite3_busy_timeout(db, 2000);
    // Reading the schema proves the file is a database before anything else touches it.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const QString message = db && isDamagedFileCode(sqlite3_extended_errcode(db))
                                    ? damagedFileMessage(fileName, text)
                                    : text + QStringLiteral(" (") + fileName + u')';
        sqlite3_close_v2(db);
        throw EngineError(message);
    }
    return db;
}

Database::Database(QObject* parent)
    : QObject(parent) {}

Database::~Database() {
    close();
}

void Database::open() {
    if (m_db)
        return;
    sqlite3* db = openDirectoryFile(m_settings.fileName, m_settings.readOnly, false);
    try {
        checkDirectoryTables(db, m_settings.fileName);
    } catch (const EngineError&) {
        sqlite3_close_v2(db);
        throw;
    }
    if (m_settings.exclusive) {
        // Take the lock now and keep it: no other program reads or writes the file meanwhile. A read
        // alone would keep only a shared lock; an exclusive transaction takes the exclusive one.
        const char* lock = m_settings.readOnly
                               ? "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM sqlite_master"
                               : "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT";
        const int rc = sqlite3_exec(db, lock, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close_v2(db);
            throw EngineError(message);
        }
    }
    m_db = db;
    emit connectedChanged(true);
}

void Database::close() {
    if (!m_db)
        return;
    emit aboutToClose();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    emit connectedChanged(false);
}

int Database::execute(const SqlText& statement, int options) {
    if (!m_db)
        return -1;
    const TranslatedSql sql = JetTranslator::translate(statement);
    const bool atomic = (options & FailOnError) != 0 && sqlite3_get_autocommit(m_db);
    if (atomic)
        sqlite3_exec(m_db, "SAVEPOINT execute_all_or_nothing", nullptr, nullptr, nullptr);
    // Counted over this statement alone: sqlite3_changes() keeps the count of an earlier change
    // when the statement itself changes nothing.
    const sqlite3_int64 before = sqlite3_total_changes64(m_db);
    try {
        Statement stmt(m_db, sql.sql, sql.params);
        while (stmt.step()) {
        }
    } catch (const EngineError&) {
        if (atomic) {
            sqlite3_exec(m_db, "ROLLBACK TO execute_all_or_nothing", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE execute_all_or_nothing", nullptr, nullptr, nullptr);
        }
        throw;
    }
    const int changed = int(sqlite3_total_changes64(m_db) - before);
    if (atomic)
        sqlite3_exec(m_db, "RELEASE execute_all_or_nothing", nullptr, nullptr, nullptr);
    return changed;
}

QString Database::lastEngineMessage() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

} // namespace store
