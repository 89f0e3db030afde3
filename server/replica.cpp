/*
 * Builds and keeps up to date a local SQLite copy of the server's directory tables AB_DATA,
 * AB_TIZM and DBVER. seedReplica copies every row in one read-only server snapshot through COPY
 * into a new file beside the target, then renames that file into place. catchUpReplica reads the
 * ab_feed change log past the replica's stored position in batches. It reads each batch in its own
 * server snapshot and applies it in one SQLite transaction together with the new position.
 * RowWriter is the shared write path, and NX_ROWVER keeps the server's ver for each AB_DATA id.
 * The one NX_REPLICA row (epoch, position, position timestamp, replica id) lets a catch-up detect
 * a feed it can no longer follow, and then it throws ReseedNeeded.
 */
#include "replica.h"

#include "pg_connection.h"
#include "server_schema.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace server {
namespace {

using Fields = QList<std::optional<QByteArray>>;

// sqlite3_exec runs every statement in the text in turn and stops at the first that fails; that
// result code becomes the engine failure.
void exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
}

// A prepared statement of the replica with its values bound as text (NULL for a missing value).
class Prepared final {
public:
    // A failed prepare throws, so a constructed Prepared always has a statement ready to bind and
    // step.
    Prepared(sqlite3* db, const char* sql)
        : m_db(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); rc != SQLITE_OK)
            throw store::engineFailure(db, rc);
    }
    // Finalising belongs to the destructor, so every Prepared must be gone before its database is
    // closed.
    ~Prepared() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt* statement() const { return m_stmt; }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the QByteArray may be gone
    // before run() steps the statement.
    void bindText(int i, const std::optional<QByteArray>& v) {
        if (v)
            sqlite3_bind_text(m_stmt, i, v->constData(), int(v->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(m_stmt, i);
    }
    // Runs the statement to its end; returns the rows it changed.
    int run() {
        // The code keeps the step result, then resets and clears bindings before checking it, so
        // the statement can be reused after a failure too; a statement that yields rows is stepped
        // only once.
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw store::engineFailure(m_db, rc);
        return sqlite3_changes(m_db);
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Returns the first column of the first row, or 0 when the query yields no row; the statement is
// finalised before any throw.
qint64 readInteger(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
    const int rc = sqlite3_step(stmt);
    const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw store::engineFailure(db, rc);
    return value;
}

// True only when sqlite_master lists a table of exactly this name; views and indexes do not count.
bool hasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

// NX_REPLICA holds the single state row that readReplicaState reads and catch-up rewrites;
// NX_ROWVER maps each AB_DATA rowid to the server's ver.
void createReplicaTables(sqlite3* db) {
    exec(db, "CREATE TABLE NX_REPLICA (EPOCH TEXT NOT NULL, POSITION INTEGER NOT NULL, POSITION_AT TEXT,"
             " REPLICA_ID TEXT NOT NULL);"
             "CREATE TABLE NX_ROWVER (ID INTEGER PRIMARY KEY, VER INTEGER NOT NULL);");
}

// The rows of AB_DATA, AB_TIZM and DBVER as the server holds them, with their keys.
constexpr const char* kDataColumns = "id, ver, tel, fio, id_ul, ul, dom, kv";
// These orders are the field orders of COPY lines: putData expects id, ver and six texts (eight
// fields), putJournal kod and eight values (nine); the COPY callbacks check those counts.
constexpr const char* kJournalColumns = "kod, data_izm, vid_izm, tel, fio, id_ul, ul, dom, kv";

// Writes server rows into the replica: AB_DATA (rowid = id) with NX_ROWVER, AB_TIZM, DBVER.
class RowWriter final {
public:
    // All statements are prepared once per writer and reused for every row; they belong to db.
    explicit RowWriter(sqlite3* db)
        : m_db(db)
        , m_readData(db, "SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA WHERE rowid = ?")
        , m_insertData(db, "INSERT INTO AB_DATA (rowid, TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?,?,?,?,?,?,?)")
        , m_deleteData(db, "DELETE FROM AB_DATA WHERE rowid = ?")
        , m_putVersion(db, "INSERT INTO NX_ROWVER (ID, VER) VALUES (?, ?)"
                           " ON CONFLICT (ID) DO UPDATE SET VER = excluded.VER")
        , m_deleteVersion(db, "DELETE FROM NX_ROWVER WHERE ID = ?")
        , m_insertJournal(db, "INSERT INTO AB_TIZM (KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV)"
                              " VALUES (?,?,?,?,?,?,?,?,?)")
        , m_deleteJournal(db, "DELETE FROM AB_TIZM WHERE KOD = ?") {}

    // fields: id, ver and the six texts. An existing row is updated in place (the update hook then
    // tells an update, not a delete and an insert), and only in the columns that changed: each
    // column named in an UPDATE rewrites the entries of every index over it, whatever its value.
    void putData(const Fields& f, bool mayExist) {
        // The id arrives as text; a NULL id reads as an empty array and so becomes 0.
        const qint64 id = f.at(0).value_or(QByteArray()).toLongLong();
        bool present = false;
        // With mayExist false (seeding, or after a clear in the same batch) no read is made and
        // the row is inserted directly.
        if (mayExist) {
            sqlite3_stmt* read = m_readData.statement();
            sqlite3_bind_int64(read, 1, id);
            // Bit c is set when column c (TEL, FIO, ID_UL, UL, DOM, KV) differs; a new FIO and KV
            // give bits 1 and 5, mask 34.
            unsigned changed = 0;
            if (sqlite3_step(read) == SQLITE_ROW) {
                present = true;
                for (int c = 0; c < 6; ++c) {
                    const std::optional<QByteArray>& value = f.at(c + 2);
                    const bool isNull = sqlite3_column_type(read, c) == SQLITE_NULL;
                    // A server NULL matches only a stored NULL; otherwise the stored bytes are
                    // compared with the server's text byte for byte.
                    const bool same =
                        value ? !isNull &&
                                    QByteArrayView(static_cast<const char*>(sqlite3_column_blob(read, c)),
                                                   sqlite3_column_bytes(read, c)) == QByteArrayView(*value)
                              : isNull;
                    changed |= same ? 0u : 1u << c;
                }
            }
            // The read is reset on every path, so it does not stay active while the UPDATE or
            // INSERT on the same table runs.
            sqlite3_reset(read);
            // An unchanged row writes nothing to AB_DATA; a missing row leaves the mask at 0 and
            // present false, so it falls through to the insert.
            if (changed != 0) {
                Prepared& update = updateFor(changed);
                update.bindInt(1, id);
                // Parameters are numbered from ?2 in the same bit order updateFor used to build
                // the SQL, so each value lands on its column.
                for (int c = 0, at = 2; c < 6; ++c)
                    if (changed & (1u << c))
                        update.bindText(at++, f.at(c + 2));
                update.run();
            }
        }
        if (!present) {
            m_insertData.bindInt(1, id);
            for (int c = 0; c < 6; ++c)
                m_insertData.bindText(c + 2, f.at(c + 2));
            m_insertData.run();
        }
        // The version is upserted whether the row was inserted, updated or left unchanged.
        m_putVersion.bindInt(1, id);
        m_putVersion.bindInt(2, f.at(1).value_or(QByteArray()).toLongLong());
        m_putVersion.run();
    }
    // Removes the row and its version; an id that is not there changes nothing.
    void deleteData(qint64 id) {
        m_deleteData.bindInt(1, id);
        m_deleteData.run();
        m_deleteVersion.bindInt(1, id);
        m_deleteVersion.run();
    }
    // Journal rows are replaced whole by deleting the KOD and inserting again; fields 1 to 8 go to
    // parameters ?2 to ?9.
    void putJournal(const Fields& f, bool mayExist) {
        const qint64 kod = f.at(0).value_or(QByteArray()).toLongLong();
        if (mayExist)
            deleteJournal(kod);
        m_insertJournal.bindInt(1, kod);
        for (int c = 1; c < 9; ++c)
            m_insertJournal.bindText(c + 1, f.at(c));
        m_insertJournal.run();
    }
    void deleteJournal(qint64 kod) {
        m_deleteJournal.bindInt(1, kod);
        m_deleteJournal.run();
    }
    // DBVER is replaced whole from rows: IND_VER is bound as an integer (or NULL), VER as the
    // server's text; the WHERE clause serves the same purpose as for the clears in catchUpReplica.
    void replaceVersions(const PgResult& rows) {
        exec(m_db, "DELETE FROM DBVER WHERE rowid IS NOT NULL");
        Prepared insert(m_db, "INSERT INTO DBVER (IND_VER, VER) VALUES (?, ?)");
        for (int r = 0; r < rows.rows(); ++r) {
            if (rows.isNull(r, 0))
                insert.bindText(1, std::nullopt);
            else
                insert.bindInt(1, rows.number(r, 0));
            insert.bindText(2, rows.isNull(r, 1) ? std::nullopt : std::optional(rows.bytes(r, 1)));
            insert.run();
        }
    }

private:
    // The UPDATE of the columns in `columns` (bit c: TEL, FIO, ID_UL, UL, DOM, KV), made once.
    Prepared& updateFor(unsigned columns) {
        // The slot index is the column mask itself, so each combination is prepared at most once
        // per writer.
        std::unique_ptr<Prepared>& update = m_updates[columns];
        if (!update) {
            // For mask 34 the loop builds "UPDATE AB_DATA SET FIO = ?2, KV = ?3 WHERE rowid = ?1".
            static const char* const names[] = {"TEL", "FIO", "ID_UL", "UL", "DOM", "KV"};
            QByteArray sql = "UPDATE AB_DATA SET ";
            for (int c = 0, at = 2; c < 6; ++c)
                if (columns & (1u << c)) {
                    if (at > 2)
                        sql += ", ";
                    sql += names[c] + QByteArray(" = ?") + QByteArray::number(at++);
                }
            sql += " WHERE rowid = ?1";
            update = std::make_unique<Prepared>(m_db, sql.constData());
        }
        return *update;
    }

    sqlite3* m_db;
    // 64 slots cover every six-bit mask; slot 0 stays empty because putData only asks when
    // something changed.
    std::array<std::unique_ptr<Prepared>, 64> m_updates;
    Prepared m_readData;
    Prepared m_insertData, m_deleteData, m_putVersion, m_deleteVersion, m_insertJournal, m_deleteJournal;
};

// Copies a result row into the same shape splitCopyLine produces, with SQL NULL as nullopt, so the
// writer takes rows from either source.
Fields rowFields(const PgResult& rows, int r, int columns) {
    Fields f;
    f.reserve(columns);
    for (int c = 0; c < columns; ++c)
        f.append(rows.isNull(r, c) ? std::nullopt : std::optional(rows.bytes(r, c)));
    return f;
}

// epoch is compared with the replica's stored epoch; prunedUpto is the lowest position a replica
// may still continue from.
struct ServerIdentity {
    QString epoch;
    qint64 prunedUpto = 0;
};

// Checks the server's schema first, then expects exactly one nomerix_server row; with none it
// throws a ServerError telling the administrator to create the directory with server-init.
ServerIdentity readIdentity(PgConnection& server) {
    checkServerSchema(server);
    const PgResult id = server.exec("SELECT epoch, pruned_upto FROM nomerix_server");
    if (id.rows() != 1)
        throw ServerError(QStringLiteral("На сервере нет справочника: администратор создаёт его командой "
                                         "nomerix-db server-init."));
    return {id.text(0, 0), id.number(0, 1)};
}

// Runs work in a read-only REPEATABLE READ transaction of the server: one snapshot for everything
// it reads.
template <typename Work> auto inSnapshot(PgConnection& server, Work&& work) {
    // Every statement inside work sees the same snapshot; on any exception the transaction is
    // rolled back only if the connection still works, and the original exception is rethrown.
    server.execScript("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    try {
        auto result = work();
        server.execScript("COMMIT");
        return result;
    } catch (...) {
        if (server.isOk())
            server.execScript("ROLLBACK");
        throw;
    }
}

// SQLite's write-ahead log, shared-memory and rollback journal files that sit beside a database
// file.
void removeSideFiles(const QString& fileName) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(fileName + QLatin1StringView(suffix));
}

} // namespace

// The highest feed seq, or pruned_upto when that is larger: with an empty feed pruned up to 500
// the position is 500.
qint64 serverPosition(PgConnection& server) {
    const PgResult r = server.exec("SELECT greatest(coalesce((SELECT max(seq) FROM ab_feed), 0),"
                                   " (SELECT pruned_upto FROM nomerix_server))");
    return r.number(0, 0);
}

// nullopt when the id has no NX_ROWVER row.
std::optional<qint64> replicaRowVersion(sqlite3* db, qint64 id) {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, "SELECT VER FROM NX_ROWVER WHERE ID = ?", -1, &stmt, nullptr);
        rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
    sqlite3_bind_int64(stmt, 1, id);
    std::optional<qint64> version;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

// A file without both replica tables, one whose NX_REPLICA columns cannot be prepared
// (SQLITE_ERROR), or one without a state row needs a reseed; other prepare failures are engine
// errors. Only the first row is read.
ReplicaState readReplicaState(sqlite3* db) {
    if (!hasTable(db, "NX_REPLICA") || !hasTable(db, "NX_ROWVER"))
        throw ReseedNeeded(QStringLiteral("файл не является репликой справочника с сервера"));
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(
            db, "SELECT EPOCH, POSITION, POSITION_AT, REPLICA_ID FROM NX_REPLICA", -1, &stmt, nullptr);
        rc != SQLITE_OK) {
        if (rc == SQLITE_ERROR)
            throw ReseedNeeded(QStringLiteral("реплика сделана прежней версией программы"));
        throw store::engineFailure(db, rc);
    }
    ReplicaState state;
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        state.epoch = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        state.position = sqlite3_column_int64(stmt, 1);
        state.positionAt = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
        state.replicaId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
    sqlite3_finalize(stmt);
    if (!found)
        throw ReseedNeeded(QStringLiteral("в реплике нет позиции ленты изменений"));
    return state;
}

namespace {

// The identity of the replica fileName when it is readable: a replica made again keeps its place
// among the workstations the server knows.
QString earlierReplicaId(const QString& fileName) {
    // Gives an empty string for a missing, unreadable or non-replica file; every exception is
    // swallowed so such a file simply gets a new identity.
    if (!QFileInfo::exists(fileName))
        return {};
    sqlite3* db = nullptr;
    QString id;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        try {
            id = readReplicaState(db).replicaId;
        } catch (...) {
        }
    }
    sqlite3_close_v2(db);
    return id;
}

} // namespace

// Tells the server this replica's id and its committed position; the function's result is not
// used.
void reportReplicaPosition(PgConnection& server, sqlite3* db) {
    const ReplicaState state = readReplicaState(db);
    server.exec("SELECT nomerix_report_position($1, $2)",
                {state.replicaId.toUtf8(), QByteArray::number(state.position)});
}

// The low byte of an extended result code is its primary code, so extended corruption codes are
// recognised as well.
bool isReplicaDamage(const store::EngineError& e) {
    const int code = e.code() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

SeedResult seedReplica(PgConnection& server, const QString& fileName,
                       const std::function<void(qint64 rows)>& progress) {
    // Reusing the earlier identity keeps the server's record of this workstation.
    QString replicaId = earlierReplicaId(fileName);
    if (replicaId.isEmpty())
        replicaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The existing replica stays usable until the finished temp file is renamed over it.
    const QString temp = store::createFileBeside(fileName);
    sqlite3* db = nullptr;
    SeedResult result;
    try {
        db = store::openDirectoryFile(temp, false, true);
        // A new file has nothing to protect until it is renamed into place.
        exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        store::createTables(db);
        createReplicaTables(db);
        // One transaction holds the whole load, the state row and the index build.
        exec(db, "BEGIN");
        // The writer's statements are finalised before the file is closed.
        auto writer = std::make_unique<RowWriter>(db);
        // The snapshot fixes both the rows copied and the position recorded, so the copy is
        // exactly the state at that position.
        const auto [identity, positionAt] = inSnapshot(server, [&] {
            const ServerIdentity id = readIdentity(server);
            result.position = serverPosition(server);
            // The entry's made_at in whole microseconds, as text; empty when no feed entry has
            // that seq, as when the position came from pruned_upto.
            const PgResult at = server.exec(
                "SELECT (extract(epoch FROM made_at) * 1000000)::bigint FROM ab_feed WHERE seq = $1",
                {QByteArray::number(result.position)});
            const QString stamp = at.rows() ? at.text(0, 0) : QString();
            Fields fields;
            qint64 copied = 0;
            result.rows = server.copyOut(
                QByteArray(QByteArrayLiteral("COPY (SELECT ") + kDataColumns + " FROM ab_data) TO STDOUT")
                    .constData(),
                [&](const char* data, int size) {
                    splitCopyLine(data, size, fields);
                    if (fields.size() != 8)
                        throw ServerError(QStringLiteral("Сервер прислал строку ab_data не из восьми полей"));
                    writer->putData(fields, false);
                    // With 200000 rows progress is called at 65536, 131072 and 196608.
                    if (progress && ++copied % 65536 == 0)
                        progress(copied);
                });
            result.journalRows = server.copyOut(
                QByteArray(QByteArrayLiteral("COPY (SELECT ") + kJournalColumns + " FROM ab_tizm) TO STDOUT")
                    .constData(),
                [&](const char* data, int size) {
                    splitCopyLine(data, size, fields);
                    if (fields.size() != 9)
                        throw ServerError(QStringLiteral("Сервер прислал строку ab_tizm не из девяти полей"));
                    writer->putJournal(fields, false);
                });
            // DBVER is read inside the same snapshot as the two tables.
            writer->replaceVersions(server.exec("SELECT ind_ver, ver FROM dbver"));
            return std::pair{id, stamp};
        });
        {
            // The state row commits together with the rows, so a file never holds data without its
            // position.
            Prepared state(
                db, "INSERT INTO NX_REPLICA (EPOCH, POSITION, POSITION_AT, REPLICA_ID) VALUES (?, ?, ?, ?)");
            state.bindText(1, identity.epoch.toUtf8());
            state.bindInt(2, result.position);
            state.bindText(3, positionAt.toUtf8());
            state.bindText(4, replicaId.toUtf8());
            state.run();
        }
        writer.reset();
        // Indexes are built after the bulk load, still inside the transaction.
        store::createIndexes(db);
        exec(db, "COMMIT");
        // The finished file keeps the journal a directory file keeps (see store::FileLocation).
        exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
        // WAL is turned on only when the target directory is local.
        if (store::locationOf(QFileInfo(fileName).absolutePath()) == store::FileLocation::Local)
            exec(db, "PRAGMA journal_mode=WAL");
        store::checkDirectoryFile(db);
        // Rows stored are checked against the counts COPY reported; a mismatch throws and the temp
        // file is discarded.
        if (readInteger(db, "SELECT count(*) FROM AB_DATA") != result.rows ||
            readInteger(db, "SELECT count(*) FROM AB_TIZM") != result.journalRows)
            throw store::EngineError(
                QStringLiteral("В новой реплике не то число строк, что прислал сервер."));
        // db is nulled once closed so the handler below does not close it again.
        if (sqlite3_close(db) != SQLITE_OK)
            throw store::EngineError(QStringLiteral("Не удалось закрыть файл ") + temp);
        db = nullptr;
        if (!store::syncPath(temp))
            throw store::EngineError(QStringLiteral("Не удалось записать на диск ") + temp);
        // The old file's log must not be read over the new file.
        removeSideFiles(fileName);
        // The finished file replaces the target in one rename.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fileName).constData()) != 0)
            throw store::EngineError(QStringLiteral("Не удалось переименовать %1 в %2").arg(temp, fileName));
        // Syncing the directory makes the rename itself durable; its result is not checked.
        store::syncPath(QFileInfo(fileName).absolutePath());
        // The server keeps the feed from the new replica's position on (else from its first
        // catch-up on, within the feed's grace time).
        try {
            // Only a ServerError is swallowed here: the new replica is already in place.
            server.exec("SELECT nomerix_report_position($1, $2)",
                        {replicaId.toUtf8(), QByteArray::number(result.position)});
        } catch (const ServerError&) {
        }
    } catch (...) {
        // Closing a null handle does nothing; the temp file and any side files are removed and the
        // exception is rethrown.
        sqlite3_close_v2(db);
        QFile::remove(temp);
        removeSideFiles(temp);
        throw;
    }
    return result;
}

qint64 catchUpReplica(PgConnection& server, sqlite3* db, int batchSize,
                      const std::function<void(const BatchReport&)>& applied) {
    // The state is read once and then followed in memory after each commit.
    ReplicaState state = readReplicaState(db);
    qint64 total = 0;
    for (;;) {
        // Everything a batch needs is fetched from the server before the SQLite write transaction
        // begins.
        struct Batch {
            qint64 upto = 0;
            QString uptoAt;
            qint64 changes = 0;
            bool clearData = false, clearJournal = false, versions = false;
            std::vector<qint64> dataIds, journalIds;
            std::vector<Fields> dataRows, journalRows;
            std::optional<PgResult> versionRows;
        };
        Batch batch = inSnapshot(server, [&] {
            const ServerIdentity id = readIdentity(server);
            if (id.epoch != state.epoch)
                throw ReseedNeeded(QStringLiteral("реплика сделана с другого сервера"));
            // With prunedUpto 1000, position 900 needs a reseed; position 1000 skips the timestamp
            // check and reads from seq 1001.
            if (state.position < id.prunedUpto)
                throw ReseedNeeded(
                    QStringLiteral("позиция реплики старше ленты изменений, которую хранит сервер"));
            // The entry at the replica's position must still carry the timestamp recorded when the
            // replica reached it.
            if (state.position > id.prunedUpto) {
                const PgResult at = server.exec(
                    "SELECT (extract(epoch FROM made_at) * 1000000)::bigint FROM ab_feed WHERE seq = $1",
                    {QByteArray::number(state.position)});
                if (at.rows() != 1 || at.text(0, 0) != state.positionAt)
                    throw ReseedNeeded(QStringLiteral("лента изменений сервера не та, за которой шла реплика "
                                                      "(сервер восстановлен из копии?)"));
            }
            Batch b;
            // Up to batchSize entries after the position in seq order; upto is the last seq read,
            // which need not be position plus batchSize when seqs have gaps.
            const PgResult feed =
                server.exec("SELECT seq, tbl, op, row_id, (extract(epoch FROM made_at) * 1000000)::bigint"
                            " FROM ab_feed WHERE seq > $1"
                            " ORDER BY seq LIMIT $2",
                            {QByteArray::number(state.position), QByteArray::number(batchSize)});
            b.changes = feed.rows();
            // An empty batch ends the loop and returns the total applied.
            if (b.changes == 0)
                return b;
            b.upto = feed.number(feed.rows() - 1, 0);
            b.uptoAt = feed.text(feed.rows() - 1, 4);
            // Rows named after the table's last clearing; each is read as it stands in this snapshot.
            QSet<qint64> data, journal;
            for (int r = 0; r < feed.rows(); ++r) {
                // 'd' is AB_DATA and 'v' is DBVER; every other table letter is treated as the
                // journal. Op 'C' clears a table.
                const char tbl = feed.bytes(r, 1).at(0);
                const char op = feed.bytes(r, 2).at(0);
                QSet<qint64>& keys = tbl == 'd' ? data : journal;
                if (tbl == 'v') {
                    b.versions = true;
                } else if (op == 'C') {
                    // A clear drops keys named before it, since the clear removes those rows;
                    // entries after it add again: d 5, d C, d 7 leaves {7} with clearData set.
                    keys.clear();
                    (tbl == 'd' ? b.clearData : b.clearJournal) = true;
                } else {
                    keys.insert(feed.number(r, 3));
                }
            }
            // Builds a PostgreSQL array literal such as {3,7,12} for the bigint[] parameter; ids
            // keeps every key so rows no longer on the server can be deleted.
            const auto readRows = [&](const QSet<qint64>& keys, const char* sql, int columns,
                                      std::vector<qint64>& ids, std::vector<Fields>& rows) {
                if (keys.isEmpty())
                    return;
                QByteArray list = "{";
                for (const qint64 k : keys) {
                    ids.push_back(k);
                    list += QByteArray::number(k) + ',';
                }
                list.back() = '}';
                const PgResult found = server.exec(sql, {list});
                for (int r = 0; r < found.rows(); ++r)
                    rows.push_back(rowFields(found, r, columns));
            };
            readRows(data,
                     "SELECT id, ver, tel, fio, id_ul, ul, dom, kv FROM ab_data WHERE id = ANY($1::bigint[])",
                     8, b.dataIds, b.dataRows);
            readRows(journal,
                     "SELECT kod, data_izm, vid_izm, tel, fio, id_ul, ul, dom, kv FROM ab_tizm"
                     " WHERE kod = ANY($1::bigint[])",
                     9, b.journalIds, b.journalRows);
            // Any 'v' entry makes the whole of DBVER be read.
            if (b.versions)
                b.versionRows = server.exec("SELECT ind_ver, ver FROM dbver");
            return b;
        });
        if (batch.changes == 0)
            return total;

        // IMMEDIATE takes the write lock at once rather than at the first write.
        exec(db, "BEGIN IMMEDIATE");
        try {
            RowWriter writer(db);
            // A WHERE clause keeps the engine from emptying the table in one step past the update hook.
            if (batch.clearData)
                exec(db, "DELETE FROM AB_DATA WHERE rowid IS NOT NULL; DELETE FROM NX_ROWVER");
            if (batch.clearJournal)
                exec(db, "DELETE FROM AB_TIZM WHERE KOD IS NOT NULL");
            QSet<qint64> present;
            for (const Fields& row : batch.dataRows) {
                // After a clear no old row can remain, so rows are inserted without reading.
                writer.putData(row, !batch.clearData);
                present.insert(row.at(0).value_or(QByteArray()).toLongLong());
            }
            // A key named in the feed but missing from the snapshot was deleted on the server;
            // after a clear it is already gone.
            for (const qint64 id : batch.dataIds)
                if (!present.contains(id) && !batch.clearData)
                    writer.deleteData(id);
            present.clear();
            for (const Fields& row : batch.journalRows) {
                writer.putJournal(row, !batch.clearJournal);
                present.insert(row.at(0).value_or(QByteArray()).toLongLong());
            }
            for (const qint64 kod : batch.journalIds)
                if (!present.contains(kod) && !batch.clearJournal)
                    writer.deleteJournal(kod);
            if (batch.versionRows)
                writer.replaceVersions(*batch.versionRows);
            // The new position commits in the same transaction as the rows it covers.
            Prepared position(db, "UPDATE NX_REPLICA SET POSITION = ?, POSITION_AT = ?");
            position.bindInt(1, batch.upto);
            position.bindText(2, batch.uptoAt.toUtf8());
            position.run();
            exec(db, "COMMIT");
        } catch (...) {
            // Rollback errors are ignored; the in-memory state is untouched, so a retry starts at
            // the last committed position.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // The in-memory state advances only after the commit succeeded.
        state.position = batch.upto;
        state.positionAt = batch.uptoAt;
        total += batch.changes;
        // applied receives the batch's entry count and the position now committed.
        if (applied)
            applied({batch.changes, batch.upto});
    }
}

} // namespace server
