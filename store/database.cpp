#include "database.h"

#include "database_file.h"
#include "directory_check.h"
#include "engine_error.h"
#include "error_text.h"
#include "jet_translator.h"
#include "schema.h"
#include "sqlite_functions.h"
#include "statement.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <unistd.h>

namespace store {

namespace {

// A writer that finds the file busy waits this long before it gives up with a message.
constexpr int kBusyTimeoutMs = 5000;

void closeAndThrow(sqlite3* db, int rc, const QString& fileName) {
    const EngineError error = db ? engineFailure(db, rc, fileName)
                                 : EngineError(engineErrorText(rc) + QStringLiteral(" Файл: ") + fileName);
    sqlite3_close_v2(db);
    throw error;
}

QString journalMode(sqlite3* db) {
    Statement mode(db, QStringLiteral("PRAGMA journal_mode"));
    return mode.step() ? mode.text(0).toLower() : QString();
}

// Puts a connection that may write into the journal its file system allows (see FileLocation).
// The mode is kept in the file, so other programs that open it (the administration tool, the
// sqlite3 shell) use it too.
bool hasDirectoryTables(sqlite3* db) {
    // Preparing a statement over the three tables reads the schema alone.
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db, "SELECT 1 FROM AB_DATA, AB_TIZM, DBVER LIMIT 0", -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

void chooseJournal(sqlite3* db, FileLocation location, const QString& fileName) {
    if (location == FileLocation::Local) {
        // Switching needs the file to itself for a moment; when another program holds it in the
        // rollback journal, the file stays as it is and the next opening switches it.
        sqlite3_busy_timeout(db, 200);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    } else if (location == FileLocation::Network && journalMode(db) == u"wal") {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK ||
            journalMode(db) == u"wal")
            throw EngineError(QStringLiteral("Справочник %1 лежит в сетевой папке, а другая программа держит "
                                             "его в режиме журнала упреждающей записи, который по сети "
                                             "ненадёжен. Закройте другие программы, открывшие справочник, и "
                                             "повторите.")
                                  .arg(fileName),
                              QString::fromUtf8(sqlite3_errmsg(db)), SQLITE_BUSY);
    }
}

} // namespace

namespace {

// Opens the file and reads its schema; the engine's result code, the connection kept on success.
int openAndRead(const QByteArray& uri, int flags, bool exclusiveRead, sqlite3** out) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(uri.constData(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK)
        rc = registerDirectoryFunctions(db);
    // Set before the first read, the exclusive mode keeps the log's index in the connection's own
    // memory: no side file is needed.
    if (rc == SQLITE_OK && exclusiveRead)
        rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    // Reading the schema proves the file is a database before anything else touches it.
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK && db)
        rc = sqlite3_extended_errcode(db);
    *out = db;
    return rc;
}

// A failure to make or grow the write-ahead log's side files (a full disk, a folder that can no
// longer be written) rather than a fault of the file itself.
bool isSideFileFailure(int rc) {
    // An unfinished change of an interrupted writer is no side-file failure: it must be rolled back
    // before anything is read.
    if (rc == SQLITE_READONLY_ROLLBACK)
        return false;
    const int primary = rc & 0xFF;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
           primary == SQLITE_READONLY;
}

} // namespace

sqlite3* openDirectoryFile(const QString& fileName, bool readOnly, bool create, bool* writeOff) {
    if (writeOff)
        *writeOff = false;
    const QFileInfo info(fileName);
    const FileLocation location = locationOf(info.absolutePath());
    const QString logFile = info.absoluteFilePath() + QStringLiteral("-wal");
    // On read-only media nothing changes the file: no locks and no side files are needed. When a
    // write-ahead log is still there, the file is read with it instead. A reader that may not write
    // in the file's folder cannot make the log's shared-memory file either, so without a log there
    // it reads the file the same way (a read-only folder given to the program).
    const bool noLog = !QFileInfo::exists(logFile);
    const bool unwritableFolder =
        readOnly && ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0;
    const bool immutable = (location == FileLocation::ReadOnly || unwritableFolder) && !create && noLog;
    if (location == FileLocation::ReadOnly)
        readOnly = true;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray path = "file:" + QUrl::toPercentEncoding(info.absoluteFilePath(), "/");
    sqlite3* db = nullptr;
    int rc = openAndRead(immutable ? path + "?immutable=1" : path, flags, false, &db);
    const QFileInfo hotJournal(info.absoluteFilePath() + QStringLiteral("-journal"));
    if (rc != SQLITE_OK && (readOnly || writeOff) && !create && isSideFileFailure(rc) && info.isFile() &&
        !(hotJournal.exists() && hotJournal.size() > 0)) {
        // The side files of the write-ahead log cannot be made (a full disk): the file is still
        // read. With an empty log everything is in the file itself, which is read as it is; a log
        // with changes in it is read with its index in the connection's memory.
        sqlite3_close_v2(db);
        db = nullptr;
        const QFileInfo log(logFile);
        const bool logEmpty = !log.exists() || log.size() == 0;
        const int again = logEmpty ? openAndRead(path + "?immutable=1", SQLITE_OPEN_READONLY, false, &db)
                                   : openAndRead(path, SQLITE_OPEN_READONLY, true, &db);
        if (again == SQLITE_OK) {
            readOnly = true;
            rc = SQLITE_OK;
            if (writeOff)
                *writeOff = true;
        } else {
            sqlite3_close_v2(db);
            db = nullptr;
            // The first failure says what went wrong.
            rc = openAndRead(path, flags, false, &db);
        }
    }
    if (rc != SQLITE_OK)
        closeAndThrow(db, rc, fileName);
    try {
        // A file without the directory's tables (an empty file, another program's database) is no
        // directory: every command refuses it, and it is left byte for byte as it is.
        if (!readOnly && (create || hasDirectoryTables(db)))
            chooseJournal(db, location, fileName);
        // A commit is on the disk when it returns, in the write-ahead log as in the rollback journal,
        // whatever the engine was built to do by default (NORMAL would lose the last commits of the
        // log at a power cut). The setting belongs to the connection and changes nothing in the file.
        if (!readOnly)
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

QString diskFullReadOnlyMessage() {
    return QStringLiteral("На диске нет свободного места: справочник открыт только для чтения, изменение "
                          "записей отключено. Освободите место на диске и подключите базу снова.");
}

Database::Database(QObject* parent)
    : QObject(parent) {}

Database::~Database() {
    close();
}

void Database::open() {
    if (m_db)
        return;
    bool writeOff = false;
    sqlite3* db = openDirectoryFile(m_settings.fileName, m_settings.readOnly, false, &writeOff);
    try {
        checkDirectoryTables(db, m_settings.fileName);
        // A file made by an older copy of the program gets its change feed, so that every window
        // follows the changes of the others row by row. A file opened read-only is not touched.
        if (!m_settings.readOnly && !sqlite3_db_readonly(db, "main"))
            addChangeFeed(db);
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
        if (rc != SQLITE_OK)
            closeAndThrow(db, rc, m_settings.fileName);
    }
    m_db = db;
    m_writeOff = writeOff && !m_settings.readOnly;
    emit connectedChanged(true);
}

void Database::close() {
    if (!m_db)
        return;
    emit aboutToClose();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_writeOff = false;
    emit connectedChanged(false);
}

void Database::beginWrite() {
    if (!m_db)
        throw EngineError(QStringLiteral("Нет подключения к базе данных."));
    releaseSnapshots();
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw engineFailure(m_db, rc, m_settings.fileName);
}

int Database::execute(const SqlText& statement, int options) {
    if (!m_db)
        return -1;
    const TranslatedSql sql = JetTranslator::translate(statement);
    return runAtomically((options & FailOnError) != 0, [&] {
        // Counted over this statement alone: sqlite3_changes() keeps the count of an earlier change
        // when the statement itself changes nothing, and the total counts the rows the change feed's
        // triggers write too. A statement that changed rows sets sqlite3_changes() to its own rows.
        const sqlite3_int64 before = sqlite3_total_changes64(m_db);
        Statement stmt(m_db, sql.sql, sql.params);
        while (stmt.step()) {
        }
        return sqlite3_total_changes64(m_db) == before ? 0 : int(sqlite3_changes64(m_db));
    });
}

int Database::deleteAllRecords() {
    if (!m_db)
        return -1;
    const int deleted = runAtomically(true, [this] { return int(deleteAllRows(m_db)); });
    // The engine emptied the table without naming its rows to the folded copy: it is made again
    // (from no rows) at the next search.
    sqlite3_exec(m_db, "SELECT folded_state('forget')", nullptr, nullptr, nullptr);
    return deleted;
}

int Database::runAtomically(bool atomic, const std::function<int()>& work) {
    if (sqlite3_get_autocommit(m_db))
        releaseSnapshots();
    atomic = atomic && sqlite3_get_autocommit(m_db);
    if (atomic)
        sqlite3_exec(m_db, "SAVEPOINT execute_all_or_nothing", nullptr, nullptr, nullptr);
    int changed = 0;
    try {
        changed = work();
    } catch (const EngineError&) {
        if (atomic) {
            sqlite3_exec(m_db, "ROLLBACK TO execute_all_or_nothing", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE execute_all_or_nothing", nullptr, nullptr, nullptr);
        }
        throw;
    }
    if (atomic) {
        // Releasing the outermost savepoint commits: a commit that fails (a full disk) changes
        // nothing and is reported, never passed over.
        const int rc = sqlite3_exec(m_db, "RELEASE execute_all_or_nothing", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const EngineError error = engineFailure(m_db, rc, m_settings.fileName);
            sqlite3_exec(m_db, "ROLLBACK TO execute_all_or_nothing", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE execute_all_or_nothing", nullptr, nullptr, nullptr);
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw error;
        }
    }
    return changed;
}

QString Database::lastEngineMessage() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

} // namespace store
