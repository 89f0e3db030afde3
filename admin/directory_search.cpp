/*
 * Runs the window's search from the command line. searchDirectory opens a file read-only, runs
 * search::SearchCommand on the fields and prints every row found. parseSearchOptions reads the
 * search options in their flag form. openSearchResult opens a query on those options for the
 * commands that write the result to a file.
 */
#include "directory_search.h"
#include "stream_operator.h"

#include "search/search_command.h"
#include "store/database.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

namespace admin {
int searchDirectory(const QString& fileName, const search::SearchFields& fields, bool strict, bool listMode,
                    std::FILE* out, std::FILE* err) {
    StreamOperator port(err);
    // All fields empty stops here with 2, before the file is opened. openSearchResult takes the
    // same case as the whole table instead.
    if (fields.allEmpty()) {
        port.warn(QString::fromUtf16(search::SearchCommand::kNoData), QString());
        return 2;
    }
    store::Database db;
    store::Database::Settings settings;
    settings.fileName = fileName;
    settings.readOnly = true;
    db.setSettings(settings);
    db.open();
    store::Query query(db);
    search::SearchState state;
    state.strict = strict;
    state.listMode = listMode;
    state.incremental = false;
    search::SearchCommand command(query, port, state, store::baseStatement());
    const auto outcome = command.run(fields);
    if (!state.searchResult)
        return 1; // refused: the window would now show every row; here nothing is printed
    if (outcome == search::SearchCommand::Outcome::NotFound)
        return 0;
    // Each row is printed as its values in the query's column order, joined by tabs, one line per
    // row.
    const QStringList columns = query.fieldNames();
    for (query.first(); !query.eof(); query.next()) {
        QStringList values;
        for (const QString& column : columns)
            values.append(query.text(column));
        std::fputs((values.join(u'\t') + u'\n').toUtf8().constData(), out);
    }
    return 0;
}

std::optional<SearchOptions> parseSearchOptions(const QStringList& args) {
    SearchOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--strict") {
            o.strict = true;
            continue;
        }
        if (a == u"--list") {
            o.list = true;
            continue;
        }
        // Every argument other than the two switches takes the next one as its value. A value name
        // left last, with nothing after it, fails the whole parse.
        if (i + 1 >= args.size())
            return std::nullopt;
        const QString value = args[++i];
        // A name given twice keeps its last value; a name outside this list fails the whole parse.
        if (a == u"--tel")
            o.fields.tel = value;
        else if (a == u"--fio")
            o.fields.fio = value;
        else if (a == u"--street")
            o.fields.ul = value;
        else if (a == u"--dom")
            o.fields.dom = value;
        else if (a == u"--kv")
            o.fields.kv = value;
        else
            return std::nullopt;
    }
    return o;
}

bool openSearchResult(store::Query& query, const SearchOptions& options, store::OperatorPort& port) {
    // With nothing to search for, the base statement is opened on its own, so the result is every
    // row and there is nothing to refuse.
    if (options.fields.allEmpty()) {
        query.close();
        query.setSql({store::SqlText(store::baseStatement())});
        query.open();
        return true;
    }
    search::SearchState state;
    state.strict = options.strict;
    state.listMode = options.list;
    state.incremental = false;
    search::SearchCommand command(query, port, state, store::baseStatement());
    command.run(options.fields);
    return state.searchResult;
}

} // namespace admin
