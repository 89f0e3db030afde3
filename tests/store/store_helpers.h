#pragma once

#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "store/text_fold.h"
#include "support/test_db.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <ostream>

namespace storetest {

inline store::Database::Settings settingsFor(const TestDb& db) {
    store::Database::Settings s;
    s.fileName = db.file();
    return s;
}

// The search statement the program composes: the base line, "WHERE " and the conditions.
inline QList<store::SqlText> searchLines(const store::SqlText& conditions) {
    return {store::SqlText(store::baseStatement()), store::SqlText(QStringLiteral("WHERE ")), conditions};
}

// One condition of the search form: (AB_DATA.<column> LIKE "<value>"), the value kept apart.
inline store::SqlText likeCondition(const QString& column, const QString& value) {
    return store::SqlText(QStringLiteral("(AB_DATA.") + column + QStringLiteral(" LIKE ")) +
           store::SqlText::value(value) + store::SqlText(QStringLiteral(")"));
}

// Every value of a field, in result order (reaches all rows).
inline QStringList allValues(store::Query& q, const QString& field) {
    q.last();
    QStringList out;
    const int column = q.fieldIndex(field);
    for (qsizetype row = 0; row < q.recordCount(); ++row)
        out.append(q.textAt(row, column));
    return out;
}

inline QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace storetest
