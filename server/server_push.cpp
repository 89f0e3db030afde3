/*
 * Uploads a directory file into an empty server directory in two passes inside one SQLite read
 * transaction. The first pass checks every non-null column after the key with problemOf. It counts
 * the values PostgreSQL text cannot hold and returns before touching the server when there is any.
 * The second pass runs the same selects again and streams rows by COPY in chunks of about 256 KiB
 * inside one server transaction. It then moves the server's id and code sequences past the
 * uploaded keys.
 */
#include "server_push.h"

#include "pg_connection.h"
#include "server_schema.h"

#include "store/database.h"
#include "store/database_file.h"

#include <sqlite3.h>

#include <memory>
#include <string_view>

namespace server {
namespace {

// columns holds the names of the select's columns after the key, indexed by column minus one.
struct Source {
    const char* table;
    const char* select; // the key first, then the text columns
    const char* copy;
    QStringList columns;
};

// Every select puts the key in column 0, which problem lines quote; for DBVER it is the rowid,
// which the upload leaves out.
const Source kSources[] = {
    {"AB_DATA",
     "SELECT rowid, TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA ORDER BY rowid",
     "COPY ab_data (id, tel, fio, id_ul, ul, dom, kv) FROM STDIN",
     {QStringLiteral("TEL"), QStringLiteral("FIO"), QStringLiteral("ID_UL"), QStringLiteral("UL"),
      QStringLiteral("DOM"), QStringLiteral("KV")}},
    {"AB_TIZM",
     "SELECT KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV FROM AB_TIZM ORDER BY KOD",
     "COPY ab_tizm (kod, data_izm, vid_izm, tel, fio, id_ul, ul, dom, kv) FROM STDIN",
     {QStringLiteral("DATA_IZM"), QStringLiteral("VID_IZM"), QStringLiteral("TEL"), QStringLiteral("FIO"),
      QStringLiteral("ID_UL"), QStringLiteral("UL"), QStringLiteral("DOM"), QStringLiteral("KV")}},
    {"DBVER",
     "SELECT rowid, IND_VER, VER FROM DBVER ORDER BY rowid",
     "COPY dbver (ind_ver, ver) FROM STDIN",
     {QStringLiteral("IND_VER"), QStringLiteral("VER")}},
};

using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

StatementPtr prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); rc != SQLITE_OK)
        throw store::engineFailure(db, rc);
    return StatementPtr(stmt, &sqlite3_finalize);
}

// What PostgreSQL's text cannot hold: NUL, and bytes that are not well-formed UTF-8 (PostgreSQL's
// rules: no surrogates, nothing above U+10FFFF, shortest forms only).
QString problemOf(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos)
        return QStringLiteral("символ NUL");
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a stray
        // continuation byte or a lead byte of 0xF8 or above gets 0 and is reported. Reported
        // positions count from 1.
        int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + size_t(length) > bytes.size())
            return QStringLiteral("не UTF-8 (байт %1 в позиции %2)")
                .arg(b, 2, 16, QLatin1Char('0'))
                .arg(i + 1);
        // The lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto n = static_cast<unsigned char>(bytes[i + size_t(k)]);
            if ((n & 0xC0) != 0x80)
                return QStringLiteral("не UTF-8 (байт %1 в позиции %2)")
                    .arg(n, 2, 16, QLatin1Char('0'))
                    .arg(i + size_t(k) + 1);
            c = (c << 6) | (n & 0x3F);
        }
        // Indexed by length: a value below the smallest code point that needs that many bytes is
        // an overlong form, e.g. C0 80 decodes to 0, which is below 0x80.
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return QStringLiteral("не UTF-8 (неверная последовательность в позиции %1)").arg(i + 1);
        i += size_t(length);
    }
    return {};
}

std::string_view valueBytes(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    // An empty value may come back as a null pointer; the empty literal keeps the view's data
    // valid with length 0.
    return {data ? data : "", size_t(sqlite3_column_bytes(stmt, column))};
}

} // namespace

PushResult pushDirectoryFile(PgConnection& server, const QString& fileName) {
    PushResult result;
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(store::openDirectoryFile(fileName, true, false),
                                                             &sqlite3_close_v2);
    store::checkDirectoryFile(db.get());
    // Everything is read in one read transaction: the check and the upload see the same rows.
    sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
    for (const Source& source : kSources) {
        StatementPtr rows = prepare(db.get(), source.select);
        while (sqlite3_step(rows.get()) == SQLITE_ROW) {
            // NULLs are skipped here because COPY sends them as null markers, not text.
            for (int c = 1; c < sqlite3_column_count(rows.get()); ++c) {
                if (sqlite3_column_type(rows.get(), c) == SQLITE_NULL)
                    continue;
                const QString problem = problemOf(valueBytes(rows.get(), c));
                if (problem.isEmpty())
                    continue;
                // Every problem is counted, but only the first kMaxReportedProblems are described.
                if (++result.problemCount <= kMaxReportedProblems)
                    result.problems.append(QStringLiteral("%1, запись %2, поле %3: %4")
                                               .arg(QLatin1StringView(source.table))
                                               .arg(sqlite3_column_int64(rows.get(), 0))
                                               .arg(source.columns.at(c - 1), problem));
            }
        }
    }
    if (!result.ok())
        return result;

    checkServerSchema(server);
    server.execScript("BEGIN");
    try {
        // Each subquery sees at most one row, so the sum is 0 exactly when both tables are empty,
        // without counting either in full.
        const PgResult held = server.exec("SELECT (SELECT count(*) FROM (SELECT 1 FROM ab_data LIMIT 1) d)"
                                          " + (SELECT count(*) FROM (SELECT 1 FROM ab_tizm LIMIT 1) t)");
        if (held.number(0, 0) != 0)
            throw ServerError(
                QStringLiteral("Справочник на сервере не пуст: загружать можно только в пустой."));
        // DBVER is not part of the emptiness check; its rows are replaced by the file's.
        server.execScript("DELETE FROM dbver");
        qint64* counts[] = {&result.rows, &result.journalRows, &result.versionRows};
        for (int s = 0; s < 3; ++s) {
            const Source& source = kSources[s];
            StatementPtr rows = prepare(db.get(), source.select);
            // AB_DATA's rowids and AB_TIZM's codes are uploaded as keys; DBVER's fields start at
            // column 1.
            const bool keyed = s < 2; // DBVER's rowid is not uploaded
            *counts[s] = server.copyIn(source.copy, [&](QByteArray& chunk) {
                int rc = SQLITE_ROW;
                // A chunk is closed once it reaches 256 KiB, so it may go past by one row; the
                // callback returns true while rows may remain and false after the last.
                while (chunk.size() < 256 * 1024 && (rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
                    const int columns = sqlite3_column_count(rows.get());
                    for (int c = keyed ? 0 : 1; c < columns; ++c) {
                        if (c > (keyed ? 0 : 1))
                            chunk.append('\t');
                        const std::string_view v = valueBytes(rows.get(), c);
                        appendCopyField(chunk, v.data(), qsizetype(v.size()),
                                        sqlite3_column_type(rows.get(), c) == SQLITE_NULL);
                    }
                    chunk.append('\n');
                }
                // A step error leaves the callback by exception, which the catch below answers
                // with a rollback.
                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                    throw store::engineFailure(db.get(), rc);
                return rc == SQLITE_ROW;
            });
        }
        // The server numbers new rows after the uploaded ones.
        server.execScript("SELECT setval(pg_get_serial_sequence('ab_data', 'id'),"
                          " coalesce((SELECT max(id) FROM ab_data), 0) + 1, false);"
                          "SELECT setval(pg_get_serial_sequence('ab_tizm', 'kod'),"
                          " coalesce((SELECT max(kod) FROM ab_tizm), 0) + 1, false)");
        server.execScript("COMMIT");
    } catch (...) {
        // A lost connection holds no transaction, so ROLLBACK is sent only on a live one.
        if (server.isOk())
            server.execScript("ROLLBACK");
        throw;
    }
    sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    return result;
}

} // namespace server
