#include "maintenance.h"

#include "database.h"
#include "database_file.h"
#include "directory_check.h"
#include "engine_error.h"
#include "error_text.h"
#include "index_statistics.h"
#include "progress_port.h"
#include "schema.h"
#include "statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace store {
namespace {

struct Handle {
    sqlite3* db = nullptr;
    Handle() = default;
    explicit Handle(sqlite3* d)
        : db(d) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { sqlite3_close_v2(db); }
};

QString systemError() {
    return systemErrorText(errno);
}

void exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw engineFailure(db, rc);
}

QString pragmaText(sqlite3* db, const QString& pragma) {
    Statement s(db, QStringLiteral("PRAGMA ") + pragma);
    return s.step() ? s.text(0) : QString();
}

void flushFile(const QString& fileName) {
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString error = systemError();
        if (fd >= 0)
            ::close(fd);
        throw EngineError(QStringLiteral("Не удалось сохранить на диск файл «%1»: %2").arg(fileName, error));
    }
    ::close(fd);
}

// A rename is durable only when the folder that lists the file is flushed too.
void flushFolder(const QString& fileName) {
    const QString folder = QFileInfo(fileName).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

void writeAll(int fd, const char* data, qint64 size, const QString& fileName) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw EngineError(
                QStringLiteral("Не удалось записать файл «%1»: %2").arg(fileName, systemError()));
        data += written;
        size -= written;
    }
}

// Copies size bytes from the start of `from` to `to`, by the kernel where it can (as cp does),
// else through a buffer; the progress moves every few megabytes.
void copyBytes(int from, int to, qint64 size, ProgressPort& progress, const QString& target) {
    constexpr qint64 Chunk = 8 << 20;
    qint64 done = 0;
    bool kernel = true;
    std::vector<char> buffer;
    while (done < size) {
        const qint64 want = qMin(Chunk, size - done);
        qint64 n = 0;
        if (kernel) {
            loff_t offset = done;
            n = ::copy_file_range(from, &offset, to, nullptr, std::size_t(want), 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            buffer.resize(std::size_t(want));
            n = ::pread(from, buffer.data(), std::size_t(want), done);
            if (n > 0)
                writeAll(to, buffer.data(), n, target);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EngineError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(target, systemError()));
        if (n == 0)
            throw EngineError(QStringLiteral("Файл базы данных оказался короче, чем был."));
        done += n;
        progress.advance(done);
    }
}

// Replaces `to` with `from` in one step: whoever opens `to` finds the old file or the new one.
void moveIntoPlace(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EngineError(QStringLiteral("Не удалось заменить файл «%1»: %2").arg(to, systemError()));
    flushFolder(to);
}

// Removes a scratch file together with the journal files the engine may have left beside it.
void removeScratch(const QString& fileName) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(fileName + QLatin1String(suffix));
}

void removeJournals(const QString& database) {
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(database + QLatin1String(suffix));
}

// Row counts of every table of the file; a table whose rows cannot be counted has none.
std::map<QString, std::optional<qint64>> tableCounts(sqlite3* db) {
    std::map<QString, std::optional<qint64>> counts;
    QStringList tables;
    {
        // Not LIKE: on these connections LIKE is the dialect's, where '_' and '%' are plain characters.
        Statement list(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                          " AND substr(name, 1, 7) <> 'sqlite_'"));
        while (list.step())
            tables.append(list.text(0));
    }
    for (const QString& table : tables) {
        try {
            Statement count(db, QStringLiteral("SELECT count(*) FROM ") + quotedName(table));
            count.step();
            counts[table] = count.integer(0);
        } catch (const EngineError&) {
            counts[table] = std::nullopt;
        }
    }
    return counts;
}

// The written copy must hold every row that the original could count.
void compareCounts(const std::map<QString, std::optional<qint64>>& original, sqlite3* copy) {
    const auto copied = tableCounts(copy);
    for (const auto& [table, count] : original) {
        const auto found = copied.find(table);
        const qint64 have = found != copied.end() && found->second ? *found->second : -1;
        if (count ? have != *count : have <= 0)
            throw EngineError(
                QStringLiteral("В таблице %1 новой копии %2 записей вместо %3; файл базы не изменён.")
                    .arg(table)
                    .arg(qMax<qint64>(have, 0))
                    .arg(count ? QString::number(*count) : QStringLiteral("неизвестного числа")));
    }
}

// The number a connection sees change whenever another connection commits to the file.
qint64 dataVersion(sqlite3* db) {
    return pragmaText(db, QStringLiteral("data_version")).toLongLong();
}

// Holds the database's exclusive lock while its file is replaced, so that nobody reads from or
// commits to the old file meanwhile, and leaves no journal behind that could be played into the
// new file: a hot rollback journal was rolled back when the connection first read, and the
// write-ahead log is checkpointed and emptied first. In the write-ahead mode the exclusive lock is
// refused while any other connection has the file open: such a connection would go on using the
// old file and the shared index of the log beside the new one.
class ReplaceLock final {
public:
    explicit ReplaceLock(sqlite3* db)
        : m_db(db) {
        if (pragmaText(db, QStringLiteral("journal_mode")).compare(u"wal", Qt::CaseInsensitive) == 0) {
            Statement checkpoint(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (!checkpoint.step() || checkpoint.integer(0) != 0)
                throw EngineError(QStringLiteral("База данных занята другой программой."));
        }
        if (sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw EngineError(QStringLiteral("База данных занята другой программой."),
                              QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
    }
    ~ReplaceLock() { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

private:
    sqlite3* m_db;
};

// Moves the checked replacement over the database opened on `db`, under the database's lock.
// `version` is the data version seen when the replacement was taken from the database.
void replaceDatabase(sqlite3* db, std::optional<qint64> version, const QString& replacement,
                     const QString& database) {
    ReplaceLock lock(db);
    if (version && dataVersion(db) != *version)
        throw EngineError(
            QStringLiteral("Другая программа изменила базу данных во время работы; файл базы не изменён."));
    moveIntoPlace(replacement, database);
}

// Keeps the database file, whose journals are empty under the replace lock, under the name
// `replaced`: a second name of the same file where the file system allows it, else a copy. An
// earlier file of that name is replaced in one step.
void keepReplaced(const QString& database, const QString& replaced) {
    const QString temp = replaced + QStringLiteral(".tmp");
    QFile::remove(temp);
    const QByteArray from = QFile::encodeName(database);
    const QByteArray to = QFile::encodeName(temp);
    if (::link(from.constData(), to.constData()) != 0) {
        Descriptor in;
        Descriptor out;
        struct stat status {};
        in.fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        out.fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (in.fd < 0 || out.fd < 0 || ::fstat(in.fd, &status) != 0)
            throw EngineError(QStringLiteral("Не удалось создать файл «%1»: %2").arg(temp, systemError()));
        SilentProgress progress;
        try {
            copyBytes(in.fd, out.fd, status.st_size, progress, temp);
            if (::fsync(out.fd) != 0)
                throw EngineError(
                    QStringLiteral("Не удалось сохранить на диск файл «%1»: %2").arg(temp, systemError()));
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
    }
    if (std::rename(to.constData(), QFile::encodeName(replaced).constData()) != 0) {
        const QString error = systemError();
        QFile::remove(temp);
        throw EngineError(QStringLiteral("Не удалось заменить файл «%1»: %2").arg(replaced, error));
    }
}

void vacuumInto(sqlite3* db, const QString& target) {
    Statement vacuum(db, QStringLiteral("VACUUM INTO ?"), {target});
    vacuum.step();
}

// VACUUM INTO with its progress: the engine writes the copy as it goes, up to about the pages of
// the database in use, so the bar follows the size of the growing copy, looked at every few
// thousand steps of the engine.
void vacuumInto(sqlite3* db, const QString& target, ProgressPort& progress) {
    struct Watch {
        ProgressPort& progress;
        QByteArray path;
        qint64 total = 0;
        qint64 shown = 0;
    } watch{progress, QFile::encodeName(target)};
    watch.total = (pragmaText(db, QStringLiteral("page_count")).toLongLong() -
                   pragmaText(db, QStringLiteral("freelist_count")).toLongLong()) *
                  pragmaText(db, QStringLiteral("page_size")).toLongLong();
    progress.begin(watch.total);
    constexpr int kSteps = 20000;
    sqlite3_progress_handler(
        db, kSteps,
        [](void* arg) {
            auto* w = static_cast<Watch*>(arg);
            struct stat status {};
            if (::stat(w->path.constData(), &status) == 0 && status.st_size > w->shown) {
                w->shown = qMin(qint64(status.st_size), w->total);
                w->progress.advance(w->shown);
            }
            return 0;
        },
        &watch);
    try {
        vacuumInto(db, target);
    } catch (...) {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        throw;
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    progress.advance(watch.total);
}

// Copies each table's readable rows into a fresh file; rows past a damaged page are lost. Any
// failure to write (a full disk, a failed commit or index) fails the whole salvage.
void salvage(sqlite3* src, const QString& target) {
    Handle dst(openDirectoryFile(target, false, true));
    QStringList schema;
    {
        Statement tables(src, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"
                                             " AND substr(name, 1, 7) <> 'sqlite_' AND sql IS NOT NULL"));
        while (tables.step()) {
            exec(dst.db, tables.text(1).toUtf8().constData());
            schema.append(tables.text(0));
        }
    }
    exec(dst.db, "BEGIN");
    for (const QString& table : schema) {
        std::optional<Statement> rows;
        try {
            rows.emplace(src, QStringLiteral("SELECT * FROM ") + quotedName(table));
        } catch (const EngineError&) {
            continue; // nothing of this table can be read
        }
        const int n = rows->columnCount();
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks.append(QStringLiteral("?"));
        Statement insert(dst.db,
                         QStringLiteral("INSERT INTO ") + quotedName(table) + QStringLiteral(" VALUES (") +
                             marks.join(u',') + u')',
                         QStringList(n));
        for (;;) {
            try {
                if (!rows->step())
                    break;
            } catch (const EngineError&) {
                break; // the rest of this table cannot be read: keep what was copied
            }
            for (int i = 0; i < n; ++i)
                insert.bind(i + 1, rows->value(i));
            insert.step();
            insert.reset();
        }
    }
    exec(dst.db, "COMMIT");
    QStringList indexes;
    {
        Statement list(
            src, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
        while (list.step())
            indexes.append(list.text(0));
    }
    for (const QString& index : indexes)
        exec(dst.db, index.toUtf8().constData());
    // The engine's own tables are not copied: gather the statistics of the planner anew.
    for (const QString& table : schema)
        gatherStatistics(dst.db, table);
}

// Flushes the written scratch file, checks it and compares its rows with the original's counts.
void verifyScratch(const QString& scratch, const std::map<QString, std::optional<qint64>>& counts) {
    flushFile(scratch);
    checkDatabaseFile(scratch);
    Handle copy(openDirectoryFile(scratch, false, false));
    compareCounts(counts, copy.db);
}

// A compacted or repaired file's rows were copied anew (VACUUM may number them anew): a new
// identity of its change feed makes every window that follows the feed copy it again.
void renewScratchIdentity(const QString& scratch) {
    Handle copy(openDirectoryFile(scratch, false, false));
    renewFeedIdentity(copy.db);
}

} // namespace

QString backupScratchName(const QString& backup) {
    return backup + QStringLiteral(".tmp");
}

QString repairScratchName(const QString& database) {
    return database + QStringLiteral(".repair");
}

void checkDatabaseFile(const QString& fileName) {
    if (!QFileInfo(fileName).isFile())
        throw EngineError(QStringLiteral("Нет файла «%1».").arg(fileName));
    Handle db;
    try {
        // Read-write, so that the engine's side files of a file in the write-ahead mode go when it
        // closes; on a full disk, where they cannot be made, the file is checked by reading it alone.
        bool writeOff = false;
        try {
            db.db = openDirectoryFile(fileName, false, false, &writeOff);
        } catch (const EngineError& e) {
            if (isDamagedFileCode(e.code()))
                throw;
            // The file could not be read at all (not: it is damaged): say why.
            throw EngineError(QStringLiteral("Не удалось проверить файл «%1»: %2").arg(fileName, e.message()),
                              e.detail(), e.code() ? e.code() : SQLITE_IOERR);
        }
        Statement check(db.db, QStringLiteral("PRAGMA quick_check"));
        QString verdict;
        while (check.step())
            verdict += (verdict.isEmpty() ? QString() : QStringLiteral("; ")) + check.text(0);
        if (verdict != u"ok")
            throw EngineError(QStringLiteral("проверка нашла повреждённые страницы"), verdict.left(300),
                              SQLITE_CORRUPT);
        QStringList missing{QStringLiteral("AB_DATA"), QStringLiteral("AB_TIZM"), QStringLiteral("DBVER")};
        Statement tables(db.db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (tables.step())
            missing.removeAll(tables.text(0).toUpper());
        if (!missing.isEmpty())
            throw EngineError(QStringLiteral("нет таблиц ") + missing.join(QStringLiteral(", ")));
    } catch (const EngineError& e) {
        if (e.code() != 0 && !isDamagedFileCode(e.code()))
            throw; // not a verdict on the file: the disk, a lock, the system
        throw EngineError(QStringLiteral("Файл «%1» повреждён или не является базой справочника: %2")
                              .arg(fileName, e.message()),
                          e.detail(), e.code() ? e.code() : SQLITE_NOTADB);
    }
}

void backupDatabase(const QString& database, const QString& backup, ProgressPort& progress) {
    const QString scratch = backupScratchName(backup);
    removeScratch(scratch);
    try {
        Descriptor in;
        Handle src(openDirectoryFile(database, false, false));
        if (pragmaText(src.db, QStringLiteral("journal_mode")).compare(u"wal", Qt::CaseInsensitive) == 0) {
            Statement checkpoint(src.db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (!checkpoint.step() || checkpoint.integer(0) != 0)
                throw EngineError(QStringLiteral("База данных занята другой программой."));
        }
        // The read transaction keeps writers from committing while the bytes are read. In the
        // write-ahead mode a writer may still append to the log, but the file itself stays as it is.
        exec(src.db, "BEGIN");
        exec(src.db, "SELECT count(*) FROM sqlite_master");
        if (QFileInfo(database + QStringLiteral("-wal")).size() > 0)
            throw EngineError(QStringLiteral("База данных занята другой программой."));
        const auto counts = tableCounts(src.db);

        // A descriptor of our own reads the bytes. It is declared before the connection, so it is
        // closed after it: closing a descriptor drops every lock the process holds on the file.
        in.fd = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (in.fd < 0 || ::fstat(in.fd, &status) != 0)
            throw EngineError(
                QStringLiteral("Не удалось открыть файл «%1»: %2").arg(database, systemError()));
        Descriptor out;
        out.fd =
            ::open(QFile::encodeName(scratch).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out.fd < 0)
            throw EngineError(QStringLiteral("Не удалось создать файл «%1»: %2").arg(scratch, systemError()));
        progress.begin(status.st_size);
        copyBytes(in.fd, out.fd, status.st_size, progress, scratch);
        if (::fsync(out.fd) != 0)
            throw EngineError(
                QStringLiteral("Не удалось сохранить на диск файл «%1»: %2").arg(scratch, systemError()));
        exec(src.db, "COMMIT");
        verifyScratch(scratch, counts);
        moveIntoPlace(scratch, backup);
    } catch (...) {
        removeScratch(scratch);
        throw;
    }
}

QString restoreScratchName(const QString& database) {
    return database + QStringLiteral(".restore");
}

QString restoreDatabase(const QString& backup, const QString& database, const QString& replaced) {
    checkDatabaseFile(backup);
    const QString scratch = restoreScratchName(database);
    removeScratch(scratch);
    try {
        {
            Descriptor in;
            in.fd = ::open(QFile::encodeName(backup).constData(), O_RDONLY | O_CLOEXEC);
            struct stat status {};
            if (in.fd < 0 || ::fstat(in.fd, &status) != 0)
                throw EngineError(
                    QStringLiteral("Не удалось открыть файл «%1»: %2").arg(backup, systemError()));
            Descriptor out;
            out.fd = ::open(QFile::encodeName(scratch).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            0666);
            if (out.fd < 0)
                throw EngineError(
                    QStringLiteral("Не удалось создать файл «%1»: %2").arg(scratch, systemError()));
            SilentProgress progress;
            copyBytes(in.fd, out.fd, status.st_size, progress, scratch);
            if (::fsync(out.fd) != 0)
                throw EngineError(
                    QStringLiteral("Не удалось сохранить на диск файл «%1»: %2").arg(scratch, systemError()));
        }
        Handle old;
        try {
            old.db = openDirectoryFile(database, false, false);
            checkDirectoryTables(old.db, database);
        } catch (const EngineError&) {
            // No database, or one the engine cannot read: nothing of it is kept, and no journal or
            // log of it may be played into the restored file.
            sqlite3_close_v2(old.db);
            old.db = nullptr;
        }
        if (!old.db) {
            removeJournals(database);
            // A file that is no readable directory is still kept aside, never deleted.
            const bool keptAside =
                QFileInfo::exists(database) && std::rename(QFile::encodeName(database).constData(),
                                                           QFile::encodeName(replaced).constData()) == 0;
            moveIntoPlace(scratch, database);
            return keptAside ? replaced : QString();
        }
        ReplaceLock lock(old.db);
        keepReplaced(database, replaced);
        moveIntoPlace(scratch, database);
        return replaced;
    } catch (...) {
        removeScratch(scratch);
        throw;
    }
}

void compactDatabaseFile(const QString& database, const QString& scratch, ProgressPort& progress) {
    removeScratch(scratch);
    try {
        Handle src(openDirectoryFile(database, false, false));
        const qint64 version = dataVersion(src.db);
        const auto counts = tableCounts(src.db);
        vacuumInto(src.db, scratch, progress);
        renewScratchIdentity(scratch);
        verifyScratch(scratch, counts);
        replaceDatabase(src.db, version, scratch, database);
    } catch (...) {
        removeScratch(scratch);
        throw;
    }
}

void repairDatabase(const QString& fileName) {
    Handle src(openDirectoryFile(fileName, false, false));
    const QString rebuilt = repairScratchName(fileName);
    removeScratch(rebuilt);
    try {
        const qint64 version = dataVersion(src.db);
        // quick_check finds damaged pages in well under a second where integrity_check, which also
        // compares every index with its table, takes half a minute on a large file. The rebuild
        // makes every index anew from the table rows either way.
        bool intact = false;
        try {
            Statement check(src.db, QStringLiteral("PRAGMA quick_check"));
            intact = check.step() && check.text(0) == u"ok";
        } catch (const EngineError&) {
            intact = false;
        }
        const auto counts = tableCounts(src.db);
        if (intact)
            vacuumInto(src.db, rebuilt);
        else
            salvage(src.db, rebuilt);
        renewScratchIdentity(rebuilt);
        verifyScratch(rebuilt, counts);
        replaceDatabase(src.db, version, rebuilt, fileName);
    } catch (...) {
        removeScratch(rebuilt);
        throw;
    }
}

void compactDatabase(const QString& source, const QString& destination) {
    if (QFileInfo::exists(destination))
        throw EngineError(QStringLiteral("Файл «%1» уже существует.").arg(destination));
    Handle src(openDirectoryFile(source, true, false));
    vacuumInto(src.db, destination);
}

} // namespace store
