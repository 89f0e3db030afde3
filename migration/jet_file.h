#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace migration {

// A failure of the conversion, with a Russian message for the operator.
class MigrationError : public std::runtime_error {
public:
    explicit MigrationError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The kind of file the first page names.
enum class FileKind { Missing, Unreadable, Jet3, Jet4, Ace, Sqlite, Other };

// Reads the first bytes of the file only; never throws.
FileKind fileKindOf(const QString& path);
// "Jet 3 (Access 97)", "Jet 4 (Access 2000–2003)", "ACE (Access 2007 и новее)".
QString formatName(FileKind kind);

// The column types of the old engine that the directory uses.
enum class ColumnType { Text, Memo, Byte, Integer, LongInteger, DateTime, Other };

struct JetColumn {
    QString name;
    ColumnType type = ColumnType::Other;
    int typeCode = 0; // the engine's own code, for messages
    int width = 0;    // characters of a text column
};

class JetTable;

// A Jet 3, Jet 4 or ACE file opened read-only through libmdb. Text is decoded here from the
// bytes each row holds: Jet 4 and ACE text is UTF-16 (plain or in the engine's compressed form),
// Jet 3 text is in the code page of the system that wrote it. A byte or a code unit that has no
// character is an error naming the value, never a silent replacement.
class JetFile final {
public:
    // codePage: the code page of Jet 3 text; 0 takes the one the header names, or 1251 when the
    // header names none or the default 1252. Throws MigrationError.
    explicit JetFile(const QString& path, int codePage = 0);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    FileKind kind() const;
    // The code page Jet 3 text is decoded with; 0 for Jet 4 and ACE.
    int codePage() const;
    // The code page the header names (Jet 3), for the report.
    int headerCodePage() const;
    // The user tables of the file, in catalog order.
    QStringList tableNames() const;
    bool hasTable(const QString& name) const;
    // Opens a table for a scan from its first row. Throws MigrationError when it is missing or its
    // definition cannot be read.
    std::unique_ptr<JetTable> table(const QString& name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// One scan over the rows of a table in the order they lie in the file, a page at a time: nothing
// but the current page is held, whatever the row count.
class JetTable final {
public:
    ~JetTable();
    JetTable(const JetTable&) = delete;
    JetTable& operator=(const JetTable&) = delete;

    const QString& name() const;
    const QList<JetColumn>& columns() const;
    // The column's index, or -1.
    int column(const QString& name) const;
    // The row count the table's definition records.
    std::int64_t declaredRows() const;

    // Moves to the next row; false after the last one. Throws MigrationError when a page or a row
    // cannot be read.
    bool next();
    // The rows read so far: the current row's number, from 1.
    std::int64_t row() const;

    bool isNull(int column) const;
    // The value of a text column; a NULL reads as an empty text (ask isNull() first). Throws
    // MigrationError naming the table, the row and the column when the value cannot be decoded.
    QString text(int column) const;
    // The value of a byte, integer or long integer column.
    std::int64_t integer(int column) const;
    // The value of a date/time column as "yyyy-MM-dd HH:mm:ss", to the second.
    QString dateTime(int column) const;

    struct Impl;

private:
    friend class JetFile;
    explicit JetTable(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// "Таблица T, запись N, столбец C: " — the start of a message about one value.
QString valuePlace(const QString& table, std::int64_t row, const QString& column);

} // namespace migration
