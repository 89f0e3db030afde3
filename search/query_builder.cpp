/*
 * Turns the search fields into the WHERE conditions of the main query, as SQL text whose typed
 * parts are bound values. buildConditions joins one LIKE or IN term per filled field with AND:
 * phone first, then subscriber, street, house and apartment. Partial mode adds '*' wildcards
 * around or after the text. In list mode the phone text goes through parsePhoneList, which keeps
 * the separators as SQL text and turns each quoted number into a bound value; a parse error is
 * recorded in the result rather than thrown.
 */
#include "query_builder.h"

namespace search {

using store::SqlText;

// Scans left to right with i as the cursor and start marking the text not yet copied, so blanks
// and commas are copied exactly as typed. Example: a blank, '1', a comma and a blank, "2", a blank
// give the text " ", the value 1 with quote ', the text ", ", the value 2 with quote ", and the
// text " ". error must not be null whenever the input can be bad.
SqlText parsePhoneList(const QString& text, QString* error) {
    SqlText out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    int values = 0;
    // Every failure returns an empty text, so callers must test *error rather than the returned
    // text.
    auto fail = [&](const QString& message) {
        *error = message;
        return SqlText();
    };
    while (true) {
        qsizetype start = i;
        while (i < n && text[i] == u' ')
            ++i;
        if (i >= n) {
            if (values == 0)
                return fail(QStringLiteral("Список номеров пуст."));
            // A comma left at the end of the list is dropped.
            return out;
        }
        const QChar quote = text[i];
        if (quote != u'\'' && quote != u'"')
            return fail(QStringLiteral("Номер %1 списка должен быть в кавычках: «%2».")
                            .arg(values + 1)
                            .arg(text.mid(i, 20)));
        const qsizetype close = text.indexOf(quote, i + 1);
        if (close < 0)
            return fail(QStringLiteral("Не закрыта кавычка у номера %1 списка.").arg(values + 1));
        // Blanks before the first value are copied here; for later values start equals i, so
        // nothing is added.
        if (values > 0 || i > start)
            out += SqlText(text.mid(start, i - start));
        // The opening quote character goes with the value; a value cannot hold its own quote
        // character, since the first matching quote closes it.
        out += SqlText::value(text.mid(i + 1, close - i - 1), quote);
        ++values;
        i = close + 1;
        start = i;
        while (i < n && text[i] == u' ')
            ++i;
        if (i >= n) {
            // Blanks after the last value are kept as typed.
            out += SqlText(text.mid(start));
            return out;
        }
        if (text[i] != u',')
            return fail(QStringLiteral("После номера %1 списка ожидается запятая.").arg(values));
        // Keep the separator as typed unless it is the last character (a stray trailing comma).
        qsizetype after = i + 1;
        while (after < n && text[after] == u' ')
            ++after;
        if (after >= n)
            return out;
        out += SqlText(text.mid(start, after - start));
        i = after;
    }
}

// Partial mode (strict false) puts '*' on both ends of the subscriber and street texts and after
// the house and apartment texts. Outside list mode the phone always gets a trailing '*'. Example:
// fio "Iv" gives FIO LIKE with the value *Iv* in partial mode, and Iv in strict mode.
BuiltConditions buildConditions(const SearchFields& fields, bool strict, bool listMode) {
    BuiltConditions built;
    SqlText& c = built.conditions;
    const QString open = strict ? QString() : QStringLiteral("*");
    const QString close = open;
    if (!fields.tel.isEmpty()) {
        if (listMode) {
            QString error;
            SqlText list = parsePhoneList(fields.tel, &error);
            if (!error.isEmpty()) {
                // The message travels in the result; SearchCommand::run turns it into an engine
                // error before opening the query.
                built.listError = error;
                // Shown as typed; never run.
                list = SqlText::value(fields.tel, QChar());
            }
            c += SqlText(QStringLiteral("(AB_DATA.TEL IN (")) + list + SqlText(QStringLiteral("))"));
        } else {
            c += SqlText(QStringLiteral("(AB_DATA.TEL LIKE ")) + SqlText::value(fields.tel + u'*') +
                 SqlText(QStringLiteral(")"));
        }
    }
    struct Field {
        const QString& text;
        const char16_t* column;
        bool contains; // both ends open in partial mode, else only the end
    };
    for (const Field& f : {Field{fields.fio, u"FIO", true}, Field{fields.ul, u"UL", true},
                           Field{fields.dom, u"DOM", false}, Field{fields.kv, u"KV", false}}) {
        if (f.text.isEmpty())
            continue;
        // A phone term, when present, is added first without a separator, so a later field starts
        // without " AND " only when the phone field is empty.
        const QString head = c.isEmpty() ? QStringLiteral("(AB_DATA.") : QStringLiteral(" AND (AB_DATA.");
        const QString pattern = (f.contains ? open : QString()) + f.text + close;
        c += SqlText(head + QString::fromUtf16(f.column) + QStringLiteral(" LIKE ")) +
             SqlText::value(pattern) + SqlText(QStringLiteral(")"));
    }
    return built;
}

} // namespace search
