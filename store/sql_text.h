#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace store {

// Statement text with the operator's values kept apart from the SQL.
//
// A statement is shown and compared as one text (values written between their quotes, exactly as
// typed), yet the engine receives every value as a bound parameter: no value ever becomes SQL.
class SqlText final {
public:
    struct Piece {
        enum class Kind { Sql, Value };
        Kind kind = Kind::Sql;
        QString text;
        QChar quote; // for values: the quote the text shows around them ('"' or '\'')
        bool operator==(const Piece&) const = default;
    };

    SqlText() = default;
    // Program-fixed SQL text.
    SqlText(const QString& sql); // NOLINT(google-explicit-constructor): statements read as text
    SqlText(const char16_t* sql)
        : SqlText(QString::fromUtf16(sql)) {}

    // A value, shown between the given quotes and bound when the statement runs.
    static SqlText value(const QString& value, QChar quote = u'"');

    SqlText& operator+=(const SqlText& other);
    friend SqlText operator+(SqlText a, const SqlText& b) { return a += b; }

    // The statement as the operator and the log see it.
    QString text() const;
    bool isEmpty() const { return m_pieces.isEmpty(); }
    const QList<Piece>& pieces() const { return m_pieces; }
    bool operator==(const SqlText&) const = default;

    // Lines of a statement joined the way a multi-line statement is sent to the engine.
    static SqlText joinLines(const QList<SqlText>& lines);

private:
    QList<Piece> m_pieces;
};

QStringList displayLines(const QList<SqlText>& lines);

} // namespace store
