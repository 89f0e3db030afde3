/*
 * Builds statement text from pieces, with fixed SQL and operator values kept apart, so text() can
 * show each value between its quotes while pieces() keeps it separate for binding.
 */
#include "sql_text.h"

namespace store {

SqlText::SqlText(const QString& sql) {
    // Empty SQL adds no piece, so SqlText("") is isEmpty().
    if (!sql.isEmpty())
        m_pieces.append(Piece{Piece::Kind::Sql, sql, QChar()});
}

SqlText SqlText::value(const QString& value, QChar quote) {
    SqlText t;
    t.m_pieces.append(Piece{Piece::Kind::Value, value, quote});
    return t;
}

SqlText& SqlText::operator+=(const SqlText& other) {
    for (const Piece& p : other.m_pieces) {
        // Adjacent SQL pieces merge into one; values never merge, so each one stays a single
        // parameter.
        if (p.kind == Piece::Kind::Sql && !m_pieces.isEmpty() && m_pieces.back().kind == Piece::Kind::Sql)
            m_pieces.back().text += p.text;
        else
            m_pieces.append(p);
    }
    return *this;
}

QString SqlText::text() const {
    QString out;
    for (const Piece& p : m_pieces) {
        if (p.kind == Piece::Kind::Sql)
            out += p.text;
        else if (p.quote.isNull())
            out += p.text;
        else
            out += p.quote + p.text + p.quote;
    }
    return out;
}

SqlText SqlText::joinLines(const QList<SqlText>& lines) {
    SqlText out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += SqlText(QStringLiteral("\r\n"));
        out += lines[i];
    }
    return out;
}

QStringList displayLines(const QList<SqlText>& lines) {
    QStringList out;
    for (const SqlText& l : lines)
        out.append(l.text());
    return out;
}

} // namespace store
