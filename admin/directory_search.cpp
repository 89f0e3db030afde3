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
    const QStringList columns = query.fieldNames();
    for (query.first(); !query.eof(); query.next()) {
        QStringList values;
        for (const QString& column : columns)
            values.append(query.text(column));
        std::fputs((values.join(u'\t') + u'\n').toUtf8().constData(), out);
    }
    return 0;
}

} // namespace admin
