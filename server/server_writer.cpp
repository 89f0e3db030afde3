/*
 * Writes each editing command to the server as one transaction on the writer's own connection,
 * opened again when it has gone bad. run wraps every command: it gives the command a new request
 * id, sets a lock timeout and runs the command's work. It then stores the request id and reads the
 * feed position the command reached before COMMIT. When the reply to COMMIT is lost, landed asks a
 * new connection whether the request id was stored. Other server failures become engine errors
 * worded for the operator.
 */
#include "server_writer.h"

#include "pg_connection.h"

#include "edit/clock.h"
#include "store/database_file.h"
#include "store/expected_row.h"
#include "store/schema.h"

#include <QThread>
#include <QUuid>

#include <sqlite3.h>

namespace server {
namespace {

PgParam orNull(const QString& value) {
    // An empty text becomes SQL NULL.
    return value.isEmpty() ? std::nullopt : std::optional(value.toUtf8());
}

// Takes six text columns from column first on; saveChange passes 1 to skip ver, remove passes 0.
store::Record recordOf(const PgResult& r, int row, int first) {
    QStringList values;
    for (int c = first; c < first + 6; ++c)
        values.append(r.text(row, c));
    return store::Record::fromValues(values);
}

// A failure of the server as the operator reads it.
store::EngineError operatorError(const ServerError& e) {
    // A lost connection, another writer's locks, and any other refusal each get their own message;
    // only the busy case carries SQLite's busy code.
    if (e.connectionLost())
        return store::EngineError(serverUnreachableMessage(), e.message(), 0);
    // lock_not_available (lock_timeout), a deadlock or a serialisation failure: another writer.
    if (e.sqlState() == u"55P03" || e.sqlState() == u"40P01" || e.sqlState() == u"40001")
        return store::EngineError(store::busyMessage(), e.message(), SQLITE_BUSY);
    return store::EngineError(QStringLiteral("Сервер отказал в изменении."), e.message(), 0);
}

} // namespace

QString serverUnreachableMessage() {
    return QStringLiteral("Нет связи с сервером справочника: изменения сейчас не сохраняются. Поиск "
                          "работает по копии справочника на этом компьютере. Повторите позже.");
}

ServerWriter::ServerWriter(QString connection, QString workstation, const edit::Clock& clock)
    : m_connection(std::move(connection))
    , m_workstation(std::move(workstation))
    , m_clock(clock) {}

ServerWriter::~ServerWriter() = default;

bool ServerWriter::isConnected() const {
    return m_pg && m_pg->isOk();
}

PgConnection& ServerWriter::connection() {
    // A missing or broken connection is replaced before the command; the old one is released
    // before the new one opens.
    if (!m_pg || !m_pg->isOk()) {
        m_pg.reset();
        m_pg = std::make_unique<PgConnection>(m_connection, m_workstation);
    }
    return *m_pg;
}

template <typename Work> ServerWriter::Committed ServerWriter::run(Work&& work) {
    // One id serves both attempts, so the stored request id tells whether this command committed.
    const QByteArray request = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    Committed committed;
    for (int attempt = 0;; ++attempt) {
        bool begun = false; // past BEGIN: the command reached the server and is not sent again
        try {
            PgConnection& pg = connection();
            // SET LOCAL holds only for this transaction; a lock waited on for more than 5 s fails
            // with 55P03, which operatorError reports as busy.
            pg.execScript("BEGIN; SET LOCAL lock_timeout = '5s'");
            begun = true;
            committed = work(pg, request);
            // Stored in the command's own transaction, so the row exists exactly when the command
            // committed; landed looks for it.
            pg.exec("INSERT INTO nomerix_request (request_id) VALUES ($1)", {request});
            // This writer holds the feed's lock when it changed anything: the greatest position it
            // sees is its own last row, and nothing after it is committed yet.
            committed.position = pg.exec("SELECT coalesce(max(seq), 0) FROM ab_feed").number(0, 0);
            // Taken before COMMIT: once the connection is lost it can no longer tell which server
            // process ran the command.
            const int backend = pg.backendPid();
            try {
                pg.execScript("COMMIT");
            } catch (const ServerError& e) {
                if (!e.connectionLost())
                    throw;
                if (landed(request, backend))
                    return committed;
                throw;
            }
            return committed;
        } catch (const store::EngineError&) {
            if (m_pg && m_pg->isOk())
                m_pg->execScript("ROLLBACK");
            throw;
        } catch (const ServerError& e) {
            // A lost connection has no transaction to end; it is dropped so the next command
            // connects again.
            const bool lost = e.connectionLost();
            if (!lost && m_pg && m_pg->isOk())
                m_pg->execScript("ROLLBACK");
            if (lost)
                m_pg.reset();
            // A connection that broke while idle is made again once: nothing of the command ran.
            if (lost && !begun && attempt == 0)
                continue;
            throw operatorError(e);
        }
    }
}

bool ServerWriter::landed(const QByteArray& request, int backend) {
    // The reply to COMMIT is lost: whether the command landed is asked on a new connection, a few
    // times while the server comes back. The server process that ran the command may still be at
    // work on it (the network broke, not the server): it is ended first, and the question is asked
    // once it is gone, so the answer cannot change afterwards.
    for (int attempt = 0;; ++attempt) {
        // Up to five tries one second apart; a failure other than a lost connection, or a fifth
        // lost one, becomes an error saying the outcome shows once the link is back.
        try {
            m_pg.reset();
            PgConnection& pg = connection();
            const QList<PgParam> pid{QByteArray::number(backend)};
            pg.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = $1"
                    " AND usename = current_user",
                    pid);
            // Waits at most 100 × 50 ms, 5 s, for the old process to leave pg_stat_activity.
            for (int wait = 0;
                 wait < 100 && pg.exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1", pid).rows(); ++wait)
                QThread::msleep(50);
            return pg.exec("SELECT 1 FROM nomerix_request WHERE request_id = $1", {request}).rows() == 1;
        } catch (const ServerError& e) {
            if (!e.connectionLost() || attempt == 4)
                throw store::EngineError(
                    QStringLiteral(
                        "Связь с сервером прервалась при сохранении: сохранено ли изменение, станет "
                        "видно, когда связь восстановится."),
                    e.message(), 0);
            QThread::sleep(1);
        }
    }
}

ServerWriter::Committed ServerWriter::saveChange(qint64 key, qint64 version, const store::Record& shown,
                                                 const store::Record& typed) {
    return run([&](PgConnection& pg, const QByteArray& request) {
        // FOR UPDATE keeps the row locked until commit, so no other writer changes it between the
        // check and the update.
        const store::RowReader read = [&](qint64 id) -> std::optional<store::StoredRow> {
            const PgResult row = pg.exec("SELECT ver, tel, fio, id_ul, ul, dom, kv FROM ab_data WHERE id = $1"
                                         " FOR UPDATE",
                                         {QByteArray::number(id)});
            if (row.rows() == 0)
                return std::nullopt;
            return store::StoredRow{recordOf(row, 0, 1), row.number(0, 0)};
        };
        // The expectation made from the replica's version and the shown record is checked against
        // the locked row through read; the row returned is journaled as the old record.
        const store::StoredRow old = store::ExpectedRow::byVersion(key, version, shown).verify(read);
        const store::Record record = edit::storedRecord(typed);
        appendJournal(pg, request, edit::ChangeKind::OldRecord, old.record);
        // The update matches the locked row's version too, so a version changed since then affects
        // no row and becomes a conflict.
        QList<PgParam> params{QByteArray::number(key), QByteArray::number(*old.version)};
        for (const QString& v : record.values())
            params.append(orNull(v));
        const PgResult updated =
            pg.exec("UPDATE ab_data SET tel = $3, fio = $4, id_ul = $5, ul = $6, dom = $7,"
                    " kv = $8 WHERE id = $1 AND ver = $2",
                    params);
        if (updated.affected() != 1)
            throw store::RowConflict(std::nullopt);
        appendJournal(pg, request, edit::ChangeKind::Edit, record);
        // run overwrites the position once the work returns.
        return Committed{key, 1, 0};
    });
}

ServerWriter::Committed ServerWriter::add(const store::Record& typed) {
    return run([&](PgConnection& pg, const QByteArray& request) {
        const store::Record record = edit::storedRecord(typed);
        QList<PgParam> params;
        for (const QString& v : record.values())
            params.append(orNull(v));
        const PgResult id = pg.exec("INSERT INTO ab_data (tel, fio, id_ul, ul, dom, kv)"
                                    " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                                    params);
        appendJournal(pg, request, edit::ChangeKind::Insert, record);
        // The server makes the id, which goes back as the new row's key.
        return Committed{id.number(0, 0), 1, 0};
    });
}

ServerWriter::Committed ServerWriter::remove(const QList<qint64>& keys, edit::ChangeKind kind) {
    return run([&](PgConnection& pg, const QByteArray& request) {
        for (const qint64 key : keys) {
            const PgResult row =
                pg.exec("DELETE FROM ab_data WHERE id = $1 RETURNING tel, fio, id_ul, ul, dom, kv",
                        {QByteArray::number(key)});
            // A row that is already gone stops the whole command, and run rolls back every delete
            // made in it.
            if (row.rows() != 1)
                throw store::EngineError(store::rowChangedOrGoneMessage());
            appendJournal(pg, request, kind, recordOf(row, 0, 0));
        }
        return Committed{-1, qint64(keys.size()), 0};
    });
}

ServerWriter::Committed ServerWriter::removeAll() {
    return run([&](PgConnection& pg, const QByteArray&) {
        // The count comes from the statement; no journal rows are written for it.
        return Committed{-1, pg.exec("DELETE FROM ab_data").affected(), 0};
    });
}

ServerWriter::Committed ServerWriter::clearJournal() {
    return run([&](PgConnection& pg, const QByteArray&) {
        return Committed{-1, pg.exec("DELETE FROM ab_tizm").affected(), 0};
    });
}

ServerWriter::Committed
ServerWriter::importRecords(const std::function<bool(std::array<std::string_view, 6>& row)>& next) {
    return run([&](PgConnection& pg, const QByteArray&) {
        // The values travel as COPY data, never as statement text; the feed trigger runs once for
        // the whole COPY.
        std::array<std::string_view, 6> row;
        const qint64 rows =
            pg.copyIn("COPY ab_data (tel, fio, id_ul, ul, dom, kv) FROM STDIN", [&](QByteArray& chunk) {
                // Chunks close once they reach 256 KiB; next returning false ends the rows.
                while (chunk.size() < 256 * 1024) {
                    if (!next(row))
                        return false;
                    for (size_t i = 0; i < row.size(); ++i) {
                        if (i > 0)
                            chunk.append('\t');
                        // An empty field is sent as NULL, as orNull does for the other commands.
                        appendCopyField(chunk, row[i].data(), qsizetype(row[i].size()), row[i].empty());
                    }
                    chunk.append('\n');
                }
                return true;
            });
        return Committed{-1, rows, 0};
    });
}

void ServerWriter::appendJournal(PgConnection& pg, const QByteArray& request, edit::ChangeKind kind,
                                 const store::Record& record) {
    // Built once: the widths of the change table's sized columns except VID_IZM, in table order,
    // taken below as the widths of the record's six values in turn.
    static const QList<int> widths = [] {
        QList<int> w;
        for (const store::ColumnDef& column : store::abTizmTable().columns)
            if (column.width > 0 && QStringView(column.name) != u"VID_IZM")
                w.append(column.width);
        return w;
    }();
    // As the file's journal keeps it: to the whole second, six texts cut to the change table's
    // widths, an empty value as empty text.
    QList<PgParam> params{m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8(),
                          edit::changeKindText(kind).toUtf8()};
    const QStringList values = record.values();
    for (int i = 0; i < 6; ++i)
        params.append(values[i].left(widths[i]).toUtf8());
    params.append(request);
    pg.exec("INSERT INTO ab_tizm (data_izm, vid_izm, tel, fio, id_ul, ul, dom, kv, request_id)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            params);
}

} // namespace server
