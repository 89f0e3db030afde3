#include "schema.h"

#include "database_file.h"
#include "engine_error.h"
#include "statement.h"

#include <sqlite3.h>

namespace store {
namespace {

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

void createTables(sqlite3* db) {
    // Every text column compares and sorts by the Russian collation, case ignored.
    exec(db, "CREATE TABLE AB_DATA (TEL TEXT COLLATE RU, FIO TEXT COLLATE RU, ID_UL TEXT COLLATE RU,"
             " UL TEXT COLLATE RU, DOM TEXT COLLATE RU, KV TEXT COLLATE RU);"
             "CREATE TABLE AB_TIZM (KOD INTEGER PRIMARY KEY AUTOINCREMENT, DATA_IZM TEXT,"
             " VID_IZM TEXT COLLATE RU, TEL TEXT COLLATE RU, FIO TEXT COLLATE RU, ID_UL TEXT COLLATE RU,"
             " UL TEXT COLLATE RU, DOM TEXT COLLATE RU, KV TEXT COLLATE RU);"
             "CREATE TABLE DBVER (IND_VER INTEGER, VER TEXT);");
}

void createIndexes(sqlite3* db) {
    // NOMERIX and TELFIO serve the number; one index a column lets the grid sort each column
    // either way (an index is read backwards for DESC) and serves prefix searches.
    exec(db, "CREATE INDEX NOMERIX ON AB_DATA (TEL);"
             "CREATE INDEX TELFIO ON AB_DATA (TEL, FIO);"
             "CREATE INDEX AB_DATA_FIO ON AB_DATA (FIO);"
             "CREATE INDEX AB_DATA_ID_UL ON AB_DATA (ID_UL);"
             "CREATE INDEX AB_DATA_UL ON AB_DATA (UL);"
             "CREATE INDEX AB_DATA_DOM ON AB_DATA (DOM);"
             "CREATE INDEX AB_DATA_KV ON AB_DATA (KV);"
             "ANALYZE;");
}

void dropIndexes(sqlite3* db) {
    QStringList names;
    {
        Statement list(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"
                                          " AND tbl_name = 'AB_DATA' AND sql IS NOT NULL"));
        while (list.step())
            names.append(list.text(0));
    }
    for (const QString& name : std::as_const(names)) {
        // Index names come from the file itself; they are identifiers, quoted as such.
        QString quoted = name;
        quoted.replace(u'"', QStringLiteral("\"\""));
        exec(db, (QStringLiteral("DROP INDEX \"") + quoted + u'"').toUtf8().constData());
    }
}

void addVersion(sqlite3* db, int index, const QString& version) {
    Statement insert(db, QStringLiteral("INSERT INTO DBVER (IND_VER, VER) VALUES (?, ?)"));
    insert.bind(1, QVariant(qint64(index)));
    insert.bind(2, version);
    insert.step();
}

} // namespace store
