#include "jet_translator.h"

#include "engine_error.h"
#include "jet_like.h"
#include "text_fold.h"

#include <QSet>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace store {
namespace {

struct Token {
    enum class Kind { Word, Quoted, String, Number, Symbol };
    Kind kind;
    QString text; // word, identifier inside [..], symbol, number or the literal's value
    bool spaceBefore = false;
    bool is(QStringView word) const {
        return kind == Kind::Word && text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(QStringView s) const { return kind == Kind::Symbol && text == s; }
};

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

QString shorten(QStringView s) {
    return s.size() > 40 ? s.left(40).toString() + u"..." : s.toString();
}

void tokenizeSql(const QString& sql, QList<Token>& out, bool& pendingSpace) {
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            pendingSpace = true;
            ++i;
            continue;
        }
        Token t{Token::Kind::Symbol, QString(), pendingSpace};
        pendingSpace = false;
        if (isWordStart(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(sql[j]))
                ++j;
            t.kind = Token::Kind::Word;
            t.text = sql.mid(i, j - i);
            i = j;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (sql[j].isDigit() || sql[j] == u'.'))
                ++j;
            t.kind = Token::Kind::Number;
            t.text = sql.mid(i, j - i);
            i = j;
        } else if (c == u'"' || c == u'\'') {
            // A literal; the quote itself is written twice inside it.
            QString value;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value += sql[j++];
            }
            if (!closed)
                throw EngineError(QStringLiteral("Синтаксическая ошибка: не закрыта кавычка в тексте «%1».")
                                      .arg(shorten(QStringView(sql).mid(i))));
            t.kind = Token::Kind::String;
            t.text = value;
            i = j + 1;
        } else if (c == u'[') {
            const qsizetype j = sql.indexOf(u']', i + 1);
            if (j < 0)
                throw EngineError(QStringLiteral("Синтаксическая ошибка: не закрыта скобка в имени «%1».")
                                      .arg(shorten(QStringView(sql).mid(i))));
            t.kind = Token::Kind::Quoted;
            t.text = sql.mid(i + 1, j - i - 1);
            if (t.text.isEmpty())
                throw EngineError(QStringLiteral("Синтаксическая ошибка: пустое имя в скобках []."));
            i = j + 1;
        } else {
            static const QStringList twoChar{QStringLiteral("<>"), QStringLiteral("<="),
                                             QStringLiteral(">=")};
            const QString two = sql.mid(i, 2);
            if (twoChar.contains(two)) {
                t.text = two;
                i += 2;
            } else if (QStringLiteral("=<>+-*/(),.;&").contains(c)) {
                t.text = c;
                ++i;
            } else if (c == u'#') {
                throw EngineError(QStringLiteral("Конструкция не поддерживается: литерал даты «%1».")
                                      .arg(shorten(QStringView(sql).mid(i))));
            } else {
                throw EngineError(QStringLiteral("Синтаксическая ошибка: недопустимый символ «%1».").arg(c));
            }
        }
        out.append(t);
    }
}

QList<Token> tokenize(const SqlText& statement) {
    QList<Token> tokens;
    bool pendingSpace = false;
    for (const SqlText::Piece& p : statement.pieces()) {
        if (p.kind == SqlText::Piece::Kind::Sql) {
            tokenizeSql(p.text, tokens, pendingSpace);
        } else {
            tokens.append(Token{Token::Kind::String, p.text, pendingSpace});
            pendingSpace = false;
        }
    }
    return tokens;
}

QString quoteIdentifier(const QString& name) {
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Text columns declared with the Russian collation: comparisons on them ignore case, and ranges
// on them use their indexes.
bool isFoldedColumn(const QString& table, const QString& column) {
    static const QSet<QString> columns{
        QStringLiteral("TEL"), QStringLiteral("FIO"), QStringLiteral("ID_UL"),  QStringLiteral("UL"),
        QStringLiteral("DOM"), QStringLiteral("KV"),  QStringLiteral("VID_IZM")};
    if (!table.isEmpty() && table.compare(u"AB_DATA", Qt::CaseInsensitive) != 0 &&
        table.compare(u"AB_TIZM", Qt::CaseInsensitive) != 0)
        return false;
    return columns.contains(column.toUpper());
}

const QString kMaxChar = QString::fromUcs4(U"\U0010FFFF", 1);

class Writer {
public:
    explicit Writer(const QList<Token>& tokens)
        : m_t(tokens) {}

    TranslatedSql run(bool expression) {
        TranslatedSql result;
        if (!expression && !m_t.isEmpty())
            result.isSelect = m_t.front().is(u"SELECT");
        qsizetype i = 0;
        while (i < m_t.size())
            i = emitAt(i);
        result.sql = m_out.trimmed();
        result.params = m_params;
        if (result.isSelect) {
            keyset(result);
            scanForm(result);
        }
        return result;
    }

private:
    void put(const QString& s, bool space) {
        // "5--3" and "a/*b" are arithmetic in the dialect but open a comment in SQLite.
        const bool opensComment =
            !m_out.isEmpty() && !s.isEmpty() &&
            ((m_out.back() == u'-' && s.front() == u'-') || (m_out.back() == u'/' && s.front() == u'*'));
        if ((space || opensComment) && !m_out.isEmpty())
            m_out += u' ';
        m_out += s;
    }

    void bind(const QString& value, bool space) {
        put(QStringLiteral("?"), space);
        m_params.append(value);
    }

    // A column reference a.b or b starting at i; returns its end, or nullopt.
    std::optional<qsizetype> columnRef(qsizetype i, QString* table, QString* column) const {
        if (i >= m_t.size() || (m_t[i].kind != Token::Kind::Word && m_t[i].kind != Token::Kind::Quoted))
            return std::nullopt;
        if (i + 2 < m_t.size() && m_t[i + 1].isSymbol(u".") &&
            (m_t[i + 2].kind == Token::Kind::Word || m_t[i + 2].kind == Token::Kind::Quoted)) {
            *table = m_t[i].text;
            *column = m_t[i + 2].text;
            return i + 3;
        }
        *table = QString();
        *column = m_t[i].text;
        return i + 1;
    }

    QString columnText(qsizetype from, qsizetype to) const {
        QString s;
        for (qsizetype k = from; k < to; ++k) {
            const Token& t = m_t[k];
            s += t.kind == Token::Kind::Quoted ? quoteIdentifier(t.text) : t.text;
        }
        return s;
    }

    bool endsCondition(qsizetype i) const {
        if (i >= m_t.size())
            return true;
        const Token& t = m_t[i];
        return t.isSymbol(u")") || t.isSymbol(u";") || t.is(u"AND") || t.is(u"OR") || t.is(u"ORDER") ||
               t.is(u"GROUP") || t.is(u"HAVING");
    }

    // "column LIKE 'text*'" on a folded column becomes a range that an index serves, kept exact by
    // the LIKE itself; "column LIKE 'text'" likewise becomes an equality.
    std::optional<qsizetype> likeOnIndex(qsizetype i) {
        QString table;
        QString column;
        const auto end = columnRef(i, &table, &column);
        if (!end || *end + 1 >= m_t.size() || !m_t[*end].is(u"LIKE"))
            return std::nullopt;
        const Token& pattern = m_t[*end + 1];
        if (pattern.kind != Token::Kind::String || !endsCondition(*end + 2) || !isFoldedColumn(table, column))
            return std::nullopt;
        checkPattern(pattern.text);
        if (i > 0 && m_t[i - 1].is(u"NOT"))
            return std::nullopt;
        // A LIKE no index serves is met again from its column's name after its table's.
        if (*end != m_notedLike) {
            m_notedLike = *end;
            noteCopyCondition(table, column, pattern.text);
        }
        QString prefix;
        const QString col = columnText(i, *end);
        const bool exact = !pattern.text.contains(u'*') && !pattern.text.contains(u'?') &&
                           !pattern.text.contains(u'#') && !pattern.text.contains(u'[');
        // The comparisons name their collation: a column of a sub-select or a computed one has none,
        // and a binary range would drop the rows that differ in letter case. The indexes use RU too.
        if (exact && !pattern.text.isEmpty()) {
            put(u'(' + col + QStringLiteral(" ="), m_t[i].spaceBefore);
            bind(pattern.text, true);
            put(QStringLiteral("COLLATE RU"), true);
        } else if (JetPattern::isPrefixPattern(pattern.text, &prefix) && !prefix.isEmpty()) {
            put(u'(' + col + QStringLiteral(" >="), m_t[i].spaceBefore);
            bind(prefix, true);
            put(QStringLiteral("COLLATE RU AND ") + col + QStringLiteral(" <"), true);
            bind(prefix + kMaxChar, true);
            put(QStringLiteral("COLLATE RU"), true);
        } else {
            noteScanCandidate(table, column, pattern.text);
            return std::nullopt;
        }
        m_indexed = true;
        put(QStringLiteral("AND ") + col + QStringLiteral(" LIKE"), true);
        bind(pattern.text, true);
        put(QStringLiteral(")"), false);
        return *end + 2;
    }

    // A LIKE that no index serves on a column with a folded copy: the copy can find its rows.
    void noteScanCandidate(const QString& table, const QString& column, const QString& pattern) {
        if (!table.isEmpty() && table.compare(u"AB_DATA", Qt::CaseInsensitive) != 0)
            return;
        if (column.compare(u"FIO", Qt::CaseInsensitive) != 0 &&
            column.compare(u"UL", Qt::CaseInsensitive) != 0)
            return;
        const QByteArray utf8 = pattern.toUtf8();
        const JetPattern compiled(std::string_view(utf8.constData(), size_t(utf8.size())));
        const QString needle = text::fromUtf8(compiled.requiredFolded());
        if (needle.size() > m_scanNeedle.size()) {
            m_scanColumn = column.toUpper();
            m_scanNeedle = needle;
        }
    }

    // Every LIKE on a column of AB_DATA the folded copy holds, whether an index serves it or not:
    // two or more of them are found together by the copy (foldedConditions() in folded_scan.h).
    void noteCopyCondition(const QString& table, const QString& column, const QString& pattern) {
        if (!table.isEmpty() && table.compare(u"AB_DATA", Qt::CaseInsensitive) != 0)
            return;
        const QString name = column.toUpper();
        if (name != u"TEL" && name != u"FIO" && name != u"UL" && name != u"DOM" && name != u"KV")
            return;
        const QByteArray utf8 = pattern.toUtf8();
        const JetPattern compiled(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (compiled.requiredFolded().empty())
            return; // every row may match: the condition narrows nothing
        char how = 'c';
        switch (compiled.shape()) {
        case JetPattern::Shape::Exact:
            how = 'e';
            break;
        case JetPattern::Shape::Prefix:
            how = 'p';
            break;
        case JetPattern::Shape::Suffix:
            how = 's';
            break;
        case JetPattern::Shape::Contains:
        case JetPattern::Shape::General:
            break;
        }
        m_copyConditions += name.toLatin1() + ':' + how + ':' +
                            QByteArray::number(qsizetype(compiled.requiredFolded().size())) + ':' +
                            QByteArray::fromStdString(compiled.requiredFolded());
        ++m_copyConditionCount;
    }

    // The keyed statement driven by the folded copy: its rows come from folded_scan, in key order,
    // and the statement's own conditions keep the result exact. Only for a plain AND of conditions
    // over AB_DATA that no index serves. With an order of its own, the engine then sorts every row
    // found, which pays only for a few rows: the query decides by counting them first.
    // Two or more conditions are found together: the copy walks the rows every one of their texts
    // may be in (each column's index names its blocks), whether or not an index serves one of them.
    void scanForm(TranslatedSql& result) const {
        // A street alone is found through the copy's dictionary of streets the same way.
        const bool together =
            m_copyConditionCount >= 2 || (m_copyConditionCount == 1 && m_scanColumn == u"UL" && !m_indexed);
        if ((!together && (m_scanNeedle.isEmpty() || m_indexed)) ||
            result.keyTable.compare(u"AB_DATA", Qt::CaseInsensitive) != 0)
            return;
        int selects = 0;
        for (const Token& t : m_t) {
            if (t.is(u"OR") || t.is(u"NOT") || t.is(u"IN"))
                return;
            if (t.is(u"ORDER"))
                result.scanOrdered = true;
            if (t.is(u"SELECT"))
                ++selects;
        }
        if (selects != 1)
            return;
        const qsizetype from = result.keyedSql.indexOf(QStringLiteral(" FROM "));
        if (from < 0)
            return;
        const qsizetype tableAt = from + 6;
        qsizetype tableEnd = tableAt;
        while (tableEnd < result.keyedSql.size() && result.keyedSql[tableEnd] != u' ')
            ++tableEnd;
        const QString table = result.keyedSql.mid(tableAt, tableEnd - tableAt);
        result.scanSql = result.keyedSql.left(tableAt) +
                         QStringLiteral("folded_scan(?, ?) AS __scan CROSS JOIN ") + table +
                         QStringLiteral(" ON ") + table + QStringLiteral(".rowid = __scan.key") +
                         result.keyedSql.mid(tableEnd);
        result.scanParams = (together ? QStringList{QStringLiteral("+"), QString::fromUtf8(m_copyConditions)}
                                      : QStringList{m_scanColumn, m_scanNeedle}) +
                            result.params;
    }

    // A malformed pattern is refused with the statement, not only when a row reaches the LIKE.
    static void checkPattern(const QString& pattern) {
        try {
            const QByteArray utf8 = pattern.toUtf8();
            [[maybe_unused]] const JetPattern compiled(
                std::string_view(utf8.constData(), size_t(utf8.size())));
        } catch (const std::invalid_argument& e) {
            throw EngineError(QString::fromUtf8(e.what()) + QStringLiteral(": «%1».").arg(shorten(pattern)));
        }
    }

    qsizetype emitAt(qsizetype i) {
        const Token& t = m_t[i];
        switch (t.kind) {
        case Token::Kind::String:
            if (i > 0 && m_t[i - 1].is(u"LIKE"))
                checkPattern(t.text);
            bind(t.text, t.spaceBefore);
            return i + 1;
        case Token::Kind::Quoted:
            put(quoteIdentifier(t.text), t.spaceBefore);
            return i + 1;
        case Token::Kind::Number:
            put(t.text, t.spaceBefore);
            return i + 1;
        case Token::Kind::Symbol:
            if (t.text == u"&") {
                put(QStringLiteral("||"), true);
                return i + 1;
            }
            put(t.text, t.spaceBefore);
            return i + 1;
        case Token::Kind::Word:
            break;
        }
        if (t.is(u"DISTINCTROW")) // one table: every row is distinct already
            return i + 1;
        if (t.is(u"DELETE") && i + 1 < m_t.size() && m_t[i + 1].isSymbol(u"*")) {
            put(QStringLiteral("DELETE"), t.spaceBefore);
            return i + 2;
        }
        if (t.is(u"FIRST") && i + 1 < m_t.size() && m_t[i + 1].isSymbol(u"(")) {
            put(QStringLiteral("jet_first"), t.spaceBefore);
            return i + 1;
        }
        if (t.is(u"LAST") && i + 1 < m_t.size() && m_t[i + 1].isSymbol(u"(")) {
            put(QStringLiteral("jet_last"), t.spaceBefore);
            return i + 1;
        }
        if (t.is(u"TOP") || t.is(u"PIVOT") || t.is(u"TRANSFORM") || t.is(u"PARAMETERS"))
            throw EngineError(QStringLiteral("Конструкция не поддерживается: %1.").arg(t.text.toUpper()));
        if (auto next = likeOnIndex(i))
            return *next;
        put(t.text, t.spaceBefore);
        return i + 1;
    }

    // Decides whether a SELECT can be kept as a keyset and builds its keyed form.
    void keyset(TranslatedSql& result) const {
        static const QStringList aggregates{
            QStringLiteral("COUNT"), QStringLiteral("SUM"),   QStringLiteral("AVG"), QStringLiteral("MIN"),
            QStringLiteral("MAX"),   QStringLiteral("FIRST"), QStringLiteral("LAST")};
        int depth = 0;
        qsizetype fromAt = -1;
        qsizetype selectEnd = 1;
        if (m_t.size() > 1 && m_t[1].is(u"DISTINCTROW"))
            selectEnd = 2;
        for (qsizetype k = 0; k < m_t.size(); ++k) {
            const Token& t = m_t[k];
            if (t.isSymbol(u"("))
                ++depth;
            else if (t.isSymbol(u")"))
                --depth;
            if (depth != 0)
                continue;
            if (t.is(u"DISTINCT") || t.is(u"GROUP") || t.is(u"UNION") || t.is(u"HAVING") || t.is(u"JOIN"))
                return;
            if (fromAt < 0 && t.kind == Token::Kind::Word && k + 1 < m_t.size() &&
                m_t[k + 1].isSymbol(u"(") && aggregates.contains(t.text.toUpper()))
                return;
            if (fromAt < 0 && t.is(u"FROM"))
                fromAt = k;
        }
        if (fromAt < 0 || fromAt + 1 >= m_t.size())
            return;
        const Token& table = m_t[fromAt + 1];
        if (table.kind != Token::Kind::Word && table.kind != Token::Kind::Quoted)
            return;
        const qsizetype after = fromAt + 2;
        if (after < m_t.size() &&
            !(m_t[after].is(u"WHERE") || m_t[after].is(u"ORDER") || m_t[after].isSymbol(u";")))
            return; // an alias, a second table or a join
        // Values inside the select list would have to be bound again when a row is read by key.
        const QList<Token> listTokens = m_t.mid(selectEnd, fromAt - selectEnd);
        const TranslatedSql listSql = Writer(listTokens).run(true);
        if (!listSql.params.isEmpty())
            return;
        result.keyTable = table.text;
        result.selectList = listSql.sql;
        const QString keyColumn = quoteIdentifier(table.text) + QStringLiteral(".rowid AS __key, ");
        // The keyed statement: the translated text with the key put in front of the select list.
        const qsizetype selectPos = result.sql.indexOf(u' ');
        result.keyedSql = result.sql.left(selectPos + 1) + keyColumn + result.sql.mid(selectPos + 1);
    }

    const QList<Token>& m_t;
    QString m_out;
    QStringList m_params;
    bool m_indexed = false; // a condition became an index range or equality
    QString m_scanColumn;
    QString m_scanNeedle; // folded text every row of the result contains
    // The conditions on the copy's columns, as folded_scan('+', …) reads them.
    QByteArray m_copyConditions;
    int m_copyConditionCount = 0;
    qsizetype m_notedLike = -1; // the LIKE last noted
};

// "(col = 'a') OR (col = 'b') OR ..." over one column, as a filter of many selected numbers
// gives: one membership test, which an index serves and which has no depth limit, unlike a chain
// of a thousand ORs.
std::optional<TranslatedSql> equalityList(const QList<Token>& t) {
    constexpr qsizetype kTerm = 5; // ( col = 'value' )
    if (t.size() < kTerm || (t.size() + 1) % (kTerm + 1) != 0)
        return std::nullopt;
    const QString column = t[1].text;
    TranslatedSql result;
    for (qsizetype i = 0; i < t.size(); i += kTerm + 1) {
        if (!t[i].isSymbol(u"(") || t[i + 1].kind != Token::Kind::Word ||
            t[i + 1].text.compare(column, Qt::CaseInsensitive) != 0 || !t[i + 2].isSymbol(u"=") ||
            t[i + 3].kind != Token::Kind::String || !t[i + 4].isSymbol(u")"))
            return std::nullopt;
        if (i + kTerm < t.size() && !t[i + kTerm].is(u"OR"))
            return std::nullopt;
        result.params.append(t[i + 3].text);
    }
    if (result.params.size() < 2)
        return std::nullopt;
    QStringList marks(result.params.size(), QStringLiteral("?"));
    result.sql =
        u'(' + quoteIdentifier(column) + QStringLiteral(" IN (") + marks.join(u',') + QStringLiteral("))");
    return result;
}

} // namespace

TranslatedSql JetTranslator::translate(const SqlText& statement) {
    const QList<Token> tokens = tokenize(statement);
    if (tokens.isEmpty())
        throw EngineError(QStringLiteral("Пустой текст запроса."));
    return Writer(tokens).run(false);
}

TranslatedSql JetTranslator::translateExpression(const SqlText& expression) {
    const QList<Token> tokens = tokenize(expression);
    if (tokens.isEmpty())
        throw EngineError(QStringLiteral("Пустое выражение фильтра."));
    for (const Token& t : tokens)
        if (t.is(u"SELECT") || t.isSymbol(u";"))
            throw EngineError(QStringLiteral("Недопустимое выражение фильтра."));
    if (auto list = equalityList(tokens))
        return *list;
    return Writer(tokens).run(true);
}

} // namespace store
