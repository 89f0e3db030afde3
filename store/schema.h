#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

namespace store {

// The tables of the directory file as the program reads and writes them.
struct ColumnDef {
    const char16_t* name;
    int width; // characters a text value keeps when written; 0 for non-text columns
};

struct TableDef {
    const char16_t* name;
    QList<ColumnDef> columns;
};

const TableDef& abDataTable(); // AB_DATA: TEL, FIO, ID_UL, UL, DOM, KV
const TableDef& abTizmTable(); // AB_TIZM: KOD, DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV
const TableDef* findTable(const QString& name);

// Titles of the six AB_DATA columns in the result grid.
QStringList abDataTitles();
// The field names of AB_DATA in the grid's column order.
QStringList abDataFields();

// The base statement: all rows of AB_DATA, no condition and no order.
QString baseStatement();

// Creates the tables without their indexes, and the indexes with the change feed (separately, so
// that a bulk load can fill the tables first). Throw EngineError.
void createTables(sqlite3* db);
void createIndexes(sqlite3* db);
// Drops the indexes of AB_DATA and the triggers of the change feed, so that a large load can add
// rows without keeping them up to date and make them again at the end with createIndexes(), in the
// same transaction (which gives the feed a new identity: followers make their copies again).
// Throws EngineError.
void dropIndexes(sqlite3* db);

// The change feed: every row inserted, changed or deleted in AB_DATA, by any program, is recorded
// by triggers in NX_FEED (SEQ, ID = the row's rowid, KIND, AT = unix time), in commit order (one
// writer at a time). NX_FEED_FILE holds the file's identity (FILE_ID, new whenever the rows may have
// been renumbered or replaced wholesale) and PRUNED, the last position pruned away. A reader that
// remembers a position and an identity learns exactly which rows changed since; a file written by
// a program without the triggers is followed by copying it again.
inline constexpr int kFeedInsert = 1;
inline constexpr int kFeedUpdate = 2;
inline constexpr int kFeedDelete = 3;
// The feed is pruned every kFeedPruneEvery positions: rows older than a day, and all but the last
// kFeedKeepRows rows.
inline constexpr int kFeedPruneEvery = 4096;
inline constexpr int kFeedKeepRows = 1000000;
// Makes the feed's tables and triggers where they are missing and gives the file a new identity.
// Throws EngineError.
void createChangeFeed(sqlite3* db);
// Adds the change feed to a directory file opened for writing that has no triggers yet (made by an
// older copy of the program), in a transaction of its own. A file busy with another writer is left
// as it is (it is then followed by copying it again). Returns whether the feed is there.
bool addChangeFeed(sqlite3* db);
// Gives the feed a new identity (a file whose rows were copied anew), where there is a feed.
void renewFeedIdentity(sqlite3* db);
// Deletes every row of AB_DATA at once: the engine empties the table and its indexes instead of
// deleting row by row (a minute at 1,000,000 rows with the feed's trigger, seconds without). The
// feed records it as rows replaced wholesale: its rows go and the file gets a new identity, so a
// reader following it copies the (empty) directory again. Call inside a transaction. Returns the
// rows deleted. Throws EngineError.
long long deleteAllRows(sqlite3* db);
// Adds a DBVER row.
void addVersion(sqlite3* db, int index, const QString& version);

} // namespace store
