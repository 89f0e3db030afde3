/*
 * Defines the directory's table layouts and builds its schema in a SQLite file. createTables makes
 * the bare tables. createIndexes adds the indexes, the statistics and the change feed, and
 * dropIndexes undoes that last step for bulk loads. The feed is a log table, NX_FEED, filled by
 * triggers on AB_DATA, plus NX_FEED_FILE holding an identity and the pruned position;
 * deleteAllRows and addChangeFeed keep the two consistent. Every helper runs its SQL through exec
 * or Statement, so an engine error surfaces as an exception.
 */
#include "schema.h"

#include "database_file.h"
#include "engine_error.h"
#include "index_statistics.h"
#include "statement.h"

#include <sqlite3.h>

namespace store {
namespace {

// Runs one or more semicolon-separated statements in order; the first failing one stops the rest
// and becomes an EngineError, with the statements before it already applied.
void exec(sqlite3* db, const char* sql) {
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        throw engineFailure(db, rc);
}

} // namespace

const TableDef& abDataTable() {
    static const TableDef def{
        u"AB_DATA", {{u"TEL", 8}, {u"FIO", 50}, {u"ID_UL", 5}, {u"UL", 30}, {u"DOM", 5}, {u"KV", 4}}};
    return def;
}

const TableDef& abTizmTable() {
    static const TableDef def{u"AB_TIZM",
                              {{u"KOD", 0},
                               {u"DATA_IZM", 0},
                               {u"VID_IZM", 10},
                               {u"TEL", 8},
                               {u"FIO", 50},
                               {u"ID_UL", 3},
                               {u"UL", 30},
                               {u"DOM", 5},
                               {u"KV", 4}}};
    return def;
}

const TableDef* findTable(const QString& name) {
    // Names compare ignoring case, so "ab_tizm" finds AB_TIZM; any other name gives nullptr.
    for (const TableDef* def : {&abDataTable(), &abTizmTable()})
        if (name.compare(QString::fromUtf16(def->name), Qt::CaseInsensitive) == 0)
            return def;
    return nullptr;
}

QStringList abDataTitles() {
    return {QStringLiteral("Телефон"), QStringLiteral("Абонент"), QStringLiteral("Ул."),
            QStringLiteral("Адрес"),   QStringLiteral("Дом"),     QStringLiteral("Кв.")};
}

QStringList abDataFields() {
    QStringList fields;
    for (const auto& column : abDataTable().columns)
        fields.append(QString::fromUtf16(column.name));
    return fields;
}

QString baseStatement() {
    return QStringLiteral(
        "SELECT AB_DATA.TEL, AB_DATA.FIO, AB_DATA.ID_UL, AB_DATA.UL, AB_DATA.DOM, AB_DATA.KV FROM AB_DATA ");
}

// AB_DATA declares no key, so its rows are addressed by rowid, which the feed's triggers record.
void createTables(sqlite3* db) {
    // Every text column compares and sorts by the Russian collation, case ignored.
    exec(db, "CREATE TABLE AB_DATA (TEL TEXT COLLATE RU, FIO TEXT COLLATE RU, ID_UL TEXT COLLATE RU,"
             " UL TEXT COLLATE RU, DOM TEXT COLLATE RU, KV TEXT COLLATE RU);"
             "CREATE TABLE AB_TIZM (KOD INTEGER PRIMARY KEY AUTOINCREMENT, DATA_IZM TEXT,"
             " VID_IZM TEXT COLLATE RU, TEL TEXT COLLATE RU, FIO TEXT COLLATE RU, ID_UL TEXT COLLATE RU,"
             " UL TEXT COLLATE RU, DOM TEXT COLLATE RU, KV TEXT COLLATE RU);"
             "CREATE TABLE DBVER (IND_VER INTEGER, VER TEXT);");
}

// The statistics are gathered once the indexes exist, and the feed's triggers come last, so rows
// loaded between createTables() and this call write no feed rows.
void createIndexes(sqlite3* db) {
    // NOMERIX and TELFIO serve the number; one index a column lets the grid sort each column
    // either way (an index is read backwards for DESC) and serves prefix searches.
    exec(db, "CREATE INDEX NOMERIX ON AB_DATA (TEL);"
             "CREATE INDEX TELFIO ON AB_DATA (TEL, FIO);"
             "CREATE INDEX AB_DATA_FIO ON AB_DATA (FIO);"
             "CREATE INDEX AB_DATA_ID_UL ON AB_DATA (ID_UL);"
             "CREATE INDEX AB_DATA_UL ON AB_DATA (UL);"
             "CREATE INDEX AB_DATA_DOM ON AB_DATA (DOM);"
             "CREATE INDEX AB_DATA_KV ON AB_DATA (KV);");
    gatherStatistics(db, QString::fromUtf16(abDataTable().name));
    createChangeFeed(db);
}

namespace {

constexpr const char* kFeedTriggers[] = {"NX_FEED_INSERT", "NX_FEED_UPDATE", "NX_FEED_DELETE",
                                         "NX_FEED_PRUNE"};

bool hasFeedTriggers(sqlite3* db) {
    Statement count(
        db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN"
                           " ('NX_FEED_INSERT', 'NX_FEED_UPDATE', 'NX_FEED_DELETE', 'NX_FEED_PRUNE')"));
    // The feed counts as present only when all four triggers exist; a file with only some of them
    // gets the rest from createChangeFeed(), whose statements all use IF NOT EXISTS.
    return count.step() && count.integer(0) == 4;
}

} // namespace

// Tables and triggers are made only where missing, and NX_FEED_FILE is seeded with one row (empty
// FILE_ID, PRUNED 0) only while it is empty. Prune example: at SEQ 8192 with PRUNED 0, PRUNED
// becomes the highest SEQ in 1..4096 whose AT is over a day older than the new row, or stays 0;
// from SEQ 1,003,520 on, it is at least SEQ minus 1,000,000. The rows up to PRUNED are then
// deleted.
void createChangeFeed(sqlite3* db) {
    // AUTOINCREMENT: a position is never given twice, even once the rows before it are pruned.
    exec(db,
         "CREATE TABLE IF NOT EXISTS NX_FEED (SEQ INTEGER PRIMARY KEY AUTOINCREMENT,"
         " ID INTEGER NOT NULL, KIND INTEGER NOT NULL, AT INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS NX_FEED_FILE (FILE_ID TEXT NOT NULL, PRUNED INTEGER NOT NULL);"
         "INSERT INTO NX_FEED_FILE (FILE_ID, PRUNED) SELECT '', 0"
         " WHERE NOT EXISTS (SELECT 1 FROM NX_FEED_FILE);"
         "CREATE TRIGGER IF NOT EXISTS NX_FEED_INSERT AFTER INSERT ON AB_DATA BEGIN"
         " INSERT INTO NX_FEED (ID, KIND, AT) VALUES (NEW.rowid, 1, CAST(strftime('%s', 'now') AS INTEGER));"
         " END;"
         // A row whose rowid changed is gone under its old one.
         "CREATE TRIGGER IF NOT EXISTS NX_FEED_UPDATE AFTER UPDATE ON AB_DATA BEGIN"
         " INSERT INTO NX_FEED (ID, KIND, AT) SELECT OLD.rowid, 3, CAST(strftime('%s', 'now') AS INTEGER)"
         " WHERE OLD.rowid IS NOT NEW.rowid;"
         " INSERT INTO NX_FEED (ID, KIND, AT) VALUES (NEW.rowid, 2, CAST(strftime('%s', 'now') AS INTEGER));"
         " END;"
         "CREATE TRIGGER IF NOT EXISTS NX_FEED_DELETE AFTER DELETE ON AB_DATA BEGIN"
         " INSERT INTO NX_FEED (ID, KIND, AT) VALUES (OLD.rowid, 3, CAST(strftime('%s', 'now') AS INTEGER));"
         " END;"
         // Every 4096 positions: the rows older than a day among the next 4096 not yet pruned
         // (never the last 4096), and all but the last 1,000,000. PRUNED tells followers.
         "CREATE TRIGGER IF NOT EXISTS NX_FEED_PRUNE AFTER INSERT ON NX_FEED WHEN NEW.SEQ % 4096 = 0 BEGIN"
         " UPDATE NX_FEED_FILE SET PRUNED = max(PRUNED, NEW.SEQ - 1000000, coalesce((SELECT max(SEQ) FROM"
         " NX_FEED WHERE SEQ > NX_FEED_FILE.PRUNED AND SEQ <= min(NX_FEED_FILE.PRUNED + 4096, NEW.SEQ - 4096)"
         " AND AT < NEW.AT - 86400), 0));"
         " DELETE FROM NX_FEED WHERE SEQ <= (SELECT max(PRUNED) FROM NX_FEED_FILE);"
         " END;");
    // The literals in the trigger text must equal these constants; the assertion stops the build
    // if one side changes alone.
    static_assert(kFeedInsert == 1 && kFeedUpdate == 2 && kFeedDelete == 3 && kFeedPruneEvery == 4096 &&
                  kFeedKeepRows == 1000000);
    // Runs on every call, so each creation or re-creation gives followers a new identity.
    renewFeedIdentity(db);
}

void renewFeedIdentity(sqlite3* db) {
    {
        // Without NX_FEED_FILE there is no identity to renew; the scope finalizes the query before
        // the update runs.
        Statement feed(
            db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'NX_FEED_FILE'"));
        if (!feed.step())
            return;
    }
    exec(db, "UPDATE NX_FEED_FILE SET FILE_ID = lower(hex(randomblob(16)))");
}

long long deleteAllRows(sqlite3* db) {
    bool feed = false;
    {
        Statement trigger(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger'"
                                             " AND name = 'NX_FEED_DELETE'"));
        feed = trigger.step();
    }
    // A delete trigger makes the engine delete row by row; without it the table is emptied whole.
    if (feed)
        exec(db, "DROP TRIGGER NX_FEED_DELETE");
    exec(db, "DELETE FROM AB_DATA");
    // Read right after the DELETE, before the feed statements below change the count.
    const sqlite3_int64 deleted = sqlite3_changes64(db);
    if (feed) {
        // The feed's rows go, and PRUNED is raised to the last SEQ ever handed out (from
        // sqlite_sequence), so any follower's remembered position now lies at or below PRUNED.
        exec(db, "DELETE FROM NX_FEED;"
                 "UPDATE NX_FEED_FILE SET PRUNED = max(PRUNED,"
                 " coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'NX_FEED'), 0))");
        createChangeFeed(db); // the trigger again, and the new identity
    }
    return deleted;
}

bool addChangeFeed(sqlite3* db) {
    try {
        if (hasFeedTriggers(db))
            return true;
        // The file is not held up for long: a busy file gets its feed at a later opening.
        sqlite3_busy_timeout(db, 200);
        // BEGIN IMMEDIATE takes the write lock at once, waiting at most the 200 ms set above; the
        // usual 5000 ms timeout is restored whether or not it succeeded.
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db, 5000);
        if (rc != SQLITE_OK)
            return false;
        try {
            // Checked again under the lock, since another writer may have added the feed after the
            // first check.
            if (!hasFeedTriggers(db))
                createChangeFeed(db);
            exec(db, "COMMIT");
        } catch (const EngineError&) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    } catch (const EngineError&) {
        // Also catches a failing first check, so an engine error always ends in false rather than
        // an exception.
        return false;
    }
}

void dropIndexes(sqlite3* db) {
    QStringList names;
    {
        // Indexes with NULL sql are the engine's automatic ones, which cannot be dropped; the
        // names are collected and the listing is finalized before any DROP runs.
        Statement list(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"
                                          " AND tbl_name = 'AB_DATA' AND sql IS NOT NULL"));
        while (list.step())
            names.append(list.text(0));
    }
    // IF EXISTS lets this run on a file with no feed or with only part of one.
    for (const char* trigger : kFeedTriggers)
        exec(db, QByteArray(QByteArray("DROP TRIGGER IF EXISTS ") + trigger).constData());
    for (const QString& name : std::as_const(names)) {
        // Index names come from the file itself; they are identifiers, quoted as such.
        exec(db, (QStringLiteral("DROP INDEX ") + quotedName(name)).toUtf8().constData());
    }
}

void addVersion(sqlite3* db, int index, const QString& version) {
    // A failing insert throws from step(), whose return value is not used here.
    Statement insert(db, QStringLiteral("INSERT INTO DBVER (IND_VER, VER) VALUES (?, ?)"));
    insert.bind(1, QVariant(qint64(index)));
    insert.bind(2, version);
    insert.step();
}

} // namespace store
