/*
 * Walks one SQLite table as a cursor in order of TEL, then rowid, keeping the current row's values
 * and the rowid key. Each move runs a fresh statement for the next rowid and then load reads every
 * column of that row. edit or append fills a buffer that setValue changes and value reads; post
 * writes it with INSERT or UPDATE and reloads the row, cancel drops it. The state moves Inactive,
 * Browse, Edit or Insert, and the database's aboutToClose closes the cursor.
 */
#include "table.h"

#include "database.h"
#include "engine_error.h"
#include "schema.h"
#include "statement.h"

#include <sqlite3.h>

namespace store {
namespace {

const QString kMaxChar = QString::fromUcs4(U"\U0010FFFF", 1);

} // namespace

Table::Table(Database& db, const QString& tableName, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_name(tableName)
    , m_def(findTable(tableName)) {
    connect(&m_db, &Database::aboutToClose, this, &Table::close);
}

Table::~Table() = default;

void Table::open() {
    if (isOpen())
        return;
    if (!m_def)
        throw EngineError(QStringLiteral("Таблица «%1» не найдена.").arg(m_name));
    if (!m_db.isConnected())
        m_db.open();
    // Set before first(), which begins with requireOpen; a failure puts the state back.
    m_state = State::Browse;
    try {
        first();
    } catch (...) {
        m_state = State::Inactive;
        throw;
    }
}

void Table::close() {
    m_state = State::Inactive;
    // A negative key marks no current row.
    m_key = -1;
    m_eof = true;
    m_values.clear();
    m_buffer.clear();
}

void Table::requireOpen() const {
    if (!isOpen())
        throw EngineError(QStringLiteral("Таблица «%1» закрыта.").arg(m_name));
}

int Table::column(const QString& field) const {
    // Case is ignored, and the first matching column wins.
    for (int i = 0; i < m_def->columns.size(); ++i)
        if (field.compare(QString::fromUtf16(m_def->columns[i].name), Qt::CaseInsensitive) == 0)
            return i;
    throw EngineError(QStringLiteral("Поле «%1» не найдено в таблице «%2».").arg(field, m_name));
}

void Table::load(qint64 key) {
    m_key = key;
    m_eof = key < 0;
    m_values.clear();
    if (key < 0)
        return;
    QStringList names;
    for (const ColumnDef& c : m_def->columns)
        names.append(QString::fromUtf16(c.name));
    Statement row(m_db.handle(),
                  QStringLiteral("SELECT ") + names.join(u", ") + QStringLiteral(" FROM ") + m_name +
                      QStringLiteral(" WHERE rowid = ?"),
                  {QString()});
    row.bind(1, QVariant(key));
    if (row.step())
        for (int c = 0; c < row.columnCount(); ++c)
            m_values.append(row.value(c));
    else
        load(-1);
}

bool Table::isEmpty() const {
    requireOpen();
    Statement any(m_db.handle(), QStringLiteral("SELECT 1 FROM ") + m_name + QStringLiteral(" LIMIT 1"));
    return !any.step();
}

bool Table::locate(const QString& tel) {
    requireOpen();
    // The TEL index serves the range; LIKE keeps the match exact, case ignored.
    QString pattern = tel;
    pattern.replace(u'[', QStringLiteral("[[]")).replace(u'*', QStringLiteral("[*]"));
    pattern.replace(u'?', QStringLiteral("[?]")).replace(u'#', QStringLiteral("[#]"));
    Statement find(
        m_db.handle(),
        QStringLiteral("SELECT rowid FROM ") + m_name +
            QStringLiteral(" WHERE TEL >= ? AND TEL < ? AND TEL LIKE ? ORDER BY TEL, rowid LIMIT 1"),
        {tel, tel + kMaxChar, pattern + u'*'});
    if (!find.step())
        return false;
    // Switches to browsing even in the midst of an edit, so value reads the loaded row again.
    m_state = State::Browse;
    load(find.integer(0));
    return true;
}

void Table::first() {
    requireOpen();
    Statement find(m_db.handle(), QStringLiteral("SELECT rowid FROM ") + m_name +
                                      QStringLiteral(" ORDER BY TEL, rowid LIMIT 1"));
    load(find.step() ? find.integer(0) : -1);
}

void Table::next() {
    requireOpen();
    if (m_key < 0)
        return;
    // The stored value: a missing number reads as an empty text, yet it sorts before every text.
    const QVariant tel = m_values.value(column(QStringLiteral("TEL")));
    Statement find(
        m_db.handle(),
        QStringLiteral("SELECT rowid FROM ") + m_name +
            QStringLiteral(" WHERE (TEL IS ? AND rowid > ?) OR TEL > ? OR (? IS NULL AND TEL IS NOT NULL)"
                           " ORDER BY TEL, rowid LIMIT 1"),
        {QString(), QString(), QString(), QString()});
    find.bind(1, tel);
    find.bind(2, QVariant(m_key));
    find.bind(3, tel);
    find.bind(4, tel);
    load(find.step() ? find.integer(0) : -1);
}

QVariant Table::value(const QString& field) const {
    requireOpen();
    const int c = column(field);
    const QVariantList& values = (m_state == State::Edit || m_state == State::Insert) ? m_buffer : m_values;
    // With no current row the values are empty and every field reads null.
    if (c >= values.size())
        return QVariant();
    const QVariant& v = values[c];
    if (v.isNull() && m_def->columns[c].width > 0)
        return QString();
    return v;
}

void Table::setValue(const QString& field, const QVariant& value) {
    requireOpen();
    if (m_state != State::Edit && m_state != State::Insert)
        throw EngineError(QStringLiteral("Запись не в режиме изменения."));
    const int c = column(field);
    const ColumnDef& def = m_def->columns[c];
    QVariant v = value;
    // Needs a buffer filled by edit or append; the state check above is what guards the index.
    if (value.typeId() == QMetaType::QDateTime)
        v = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    else if (def.width > 0)
        v = value.toString().left(def.width);
    // An empty text is stored as NULL, which value reads back as an empty text.
    if (def.width > 0 && v.toString().isEmpty())
        v = QVariant();
    m_buffer[c] = v;
}

void Table::edit() {
    requireOpen();
    if (m_key < 0)
        throw EngineError(QStringLiteral("Нет текущей записи."));
    m_buffer = m_values;
    m_state = State::Edit;
}

void Table::append() {
    requireOpen();
    m_buffer.clear();
    for (int i = 0; i < m_def->columns.size(); ++i)
        m_buffer.append(QVariant());
    m_state = State::Insert;
}

void Table::post() {
    requireOpen();
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < m_def->columns.size(); ++i) {
        const QString name = QString::fromUtf16(m_def->columns[i].name);
        if (name == u"KOD") // the database numbers the change rows itself
            continue;
        names.append(name);
        marks.append(QStringLiteral("?"));
        values.append(m_buffer[i]);
    }
    QString sql;
    if (m_state == State::Insert) {
        sql = QStringLiteral("INSERT INTO ") + m_name + QStringLiteral(" (") + names.join(u", ") +
              QStringLiteral(") VALUES (") + marks.join(u", ") + u')';
    } else {
        QStringList sets;
        for (const QString& n : names)
            sets.append(n + QStringLiteral(" = ?"));
        sql = QStringLiteral("UPDATE ") + m_name + QStringLiteral(" SET ") + sets.join(u", ") +
              QStringLiteral(" WHERE rowid = ?");
        values.append(QVariant(m_key));
    }
    QStringList none;
    for (int i = 0; i < values.size(); ++i)
        none.append(QString());
    Statement write(m_db.handle(), sql, none);
    for (int i = 0; i < values.size(); ++i)
        write.bind(i + 1, values[i]);
    write.step();
    // An update keeps its rowid; an insert takes the one SQLite just assigned.
    const qint64 key = m_state == State::Insert ? sqlite3_last_insert_rowid(m_db.handle()) : m_key;
    m_state = State::Browse;
    m_buffer.clear();
    load(key);
}

void Table::cancel() {
    // Needs no open table, so it can run after close.
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_buffer.clear();
}

void Table::deleteRecord() {
    requireOpen();
    if (m_key < 0)
        throw EngineError(QStringLiteral("Нет текущей записи."));
    const qint64 key = m_key;
    // The following row is found before deleting, as next reads the current row's TEL and rowid.
    next();
    const qint64 following = m_key;
    Statement remove(m_db.handle(),
                     QStringLiteral("DELETE FROM ") + m_name + QStringLiteral(" WHERE rowid = ?"),
                     {QString()});
    remove.bind(1, QVariant(key));
    remove.step();
    // Deleting the last row leaves following at -1, the end.
    load(following);
}

} // namespace store
