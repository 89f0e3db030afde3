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

// Creates the tables without their indexes, and the indexes (separately, so that a bulk load can
// fill the tables first). Throw EngineError.
void createTables(sqlite3* db);
void createIndexes(sqlite3* db);
// Drops the indexes of AB_DATA, so that a large load can add rows without keeping them up to date
// and make them again at the end with createIndexes(), in the same transaction. Throws EngineError.
void dropIndexes(sqlite3* db);
// Adds a DBVER row.
void addVersion(sqlite3* db, int index, const QString& version);

} // namespace store
