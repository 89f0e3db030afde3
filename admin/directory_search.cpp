#include "directory_search.h"

#include "search/search_command.h"
#include "store/database.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

namespace admin {
namespace {

// Boxes become lines on the error stream; nothing is asked.
class StreamOperator final : public store::OperatorPort {
public:
    explicit StreamOperator(std::FILE* err)
        : m_err(err) {}
    Button message(const QString& text, const QString&, Icon, Buttons, Button defaultButton) override {
        std::fputs(
            (QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) + u'\n').toUtf8().constData(),
            m_err);
        ++boxes;
        return defaultButton;
    }
    std::optional<QString> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialog&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderDialog&) override { return std::nullopt; }
    int boxes = 0;

private:
    std::FILE* m_err;
};

} // namespace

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
