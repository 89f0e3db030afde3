#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

namespace store {

class Database;
struct TableDef;

// A table opened directly, ordered by its index on TEL: find a row by number, then change,
// add or delete it. Text values are cut to the column widths when written; an empty text is
// stored as a missing value, and a missing value reads as an empty text.
class Table final : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Table(Database& db, const QString& tableName, QObject* parent = nullptr);
    ~Table() override;

    const QString& tableName() const { return m_name; }
    void open();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // Moves to the first row, in TEL order, whose TEL starts with the text (case ignored).
    bool locate(const QString& tel);
    void first();
    void next();
    bool eof() const { return m_eof; }
    bool isEmpty() const;

    QVariant value(const QString& field) const;
    QString text(const QString& field) const { return value(field).toString(); }
    void setValue(const QString& field, const QVariant& value);

    void edit();
    void append();
    void post();
    void cancel();
    // Deletes the current row and moves to the next one.
    void deleteRecord();

private:
    void load(qint64 key);
    void requireOpen() const;
    int column(const QString& field) const;

    Database& m_db;
    QString m_name;
    const TableDef* m_def = nullptr;
    State m_state = State::Inactive;
    qint64 m_key = -1;
    bool m_eof = true;
    QVariantList m_values;
    QVariantList m_buffer;
};

} // namespace store
