#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A prepared SQLite statement with its values bound; finalised when destroyed.
class Statement final {
public:
    Statement(sqlite3* db, const QString& sql, const QStringList& params = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds a value to the 1-based parameter; an empty text binds NULL only when asked.
    void bind(int index, const QVariant& value);
    // Steps to the next row; false at the end. Throws EngineError.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant value(int column) const;
    QString text(int column) const;
    std::string_view utf8(int column) const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// A name of the file's schema (a table, an index, a column, a collation) quoted as an SQL identifier.
QString quotedName(const QString& name);

} // namespace store
