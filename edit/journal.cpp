/*
 * Maps change kinds to their VID_IZM texts, brings a typed record to the form AB_DATA keeps, and
 * appends AB_TIZM rows through one prepared insert, which each append binds, steps and resets for
 * the next. Transaction covers one command's writes: it begins in the constructor, commits only
 * when asked, and rolls back in the destructor otherwise, so journal rows and the change they
 * describe share one fate.
 */
#include "journal.h"

#include "clock.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/schema.h"
#include "store/statement.h"

#include <sqlite3.h>

namespace edit {
namespace {

// The six values of a record with the widths of a table's columns of the same names.
QList<int> widthsOf(const store::TableDef& table) {
    // Walks the record's fields in their own order and looks each one up by name among the table's
    // columns, so widths[i] belongs to the record's i-th value whatever order the table declares
    // them in.
    QList<int> widths;
    for (const QString& field : store::abDataFields())
        for (const store::ColumnDef& column : table.columns)
            if (field == QString::fromUtf16(column.name))
                widths.append(column.width);
    return widths;
}

} // namespace

QString changeKindText(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::OldRecord:
        return QStringLiteral("OLDREC");
    case ChangeKind::Edit:
        return QStringLiteral("EDIT");
    case ChangeKind::Insert:
        return QStringLiteral("INSERT");
    case ChangeKind::Delete:
        return QStringLiteral("DELETE");
    case ChangeKind::DeleteSelected:
        return QStringLiteral("DELETE_SL");
    }
    return {};
}

store::Record storedRecord(const store::Record& typed) {
    // Computed once, on the first call; for example, a value "12\t34" with width 8 becomes "12
    // 34".
    static const QList<int> widths = widthsOf(store::abDataTable());
    QStringList values = typed.values();
    for (int i = 0; i < values.size(); ++i) {
        QString& v = values[i];
        for (QChar& c : v)
            if (c.unicode() < 0x20)
                c = u' ';
        v.truncate(widths[i]);
    }
    return store::Record::fromValues(values);
}

Journal::Journal(sqlite3* db, const Clock& clock)
    : m_clock(clock)
    , m_insert(std::make_unique<store::Statement>(
          db, QStringLiteral("INSERT INTO AB_TIZM (DATA_IZM, VID_IZM, TEL, FIO, ID_UL, UL, DOM, KV)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))) {}

Journal::~Journal() = default;

void Journal::append(ChangeKind kind, const store::Record& record) {
    static const QList<int> widths = widthsOf(store::abTizmTable());
    // Stored to the whole second, in the form that sorts as time does.
    m_insert->bind(1, m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    m_insert->bind(2, changeKindText(kind));
    const QStringList values = record.values();
    for (int i = 0; i < values.size(); ++i) {
        // An empty value is stored as empty text, never as a missing one: a journal row always
        // holds six texts.
        m_insert->bind(i + 3, QVariant(values[i].left(widths[i])));
    }
    // The statement is reset on failure too, so the next append can bind and step it again; the
    // error still reaches the caller, whose Transaction then rolls back.
    try {
        m_insert->step();
    } catch (...) {
        m_insert->reset();
        throw;
    }
    m_insert->reset();
}

Transaction::Transaction(store::Database& db)
    : m_db(db.handle()) {
    db.beginWrite();
    // Set only after beginWrite returns: if it throws, no transaction is open and the object is
    // never constructed.
    m_open = true;
}

Transaction::~Transaction() {
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw store::engineFailure(m_db, rc);
    // Stays true when COMMIT fails, so the destructor still issues the rollback.
    m_open = false;
}

} // namespace edit
