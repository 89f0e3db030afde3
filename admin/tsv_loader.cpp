#include "tsv_loader.h"

#include "bulk_insert.h"

#include "store/schema.h"
#include "store/statement.h"

#include <QFile>

#include <sqlite3.h>

#include <string_view>

namespace admin {
namespace {

// Length in code points of valid UTF-8, or -1 when the bytes are not valid UTF-8.
qsizetype utf8Length(std::string_view s) {
    qsizetype length = 0;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t c;
        if (b < 0x80) {
            ++i;
            ++length;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return -1;
        }
        if (i + extra >= s.size())
            return -1;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80)
                return -1;
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not text.
        if ((extra == 2 && c < 0x800) || (c >= 0xD800 && c <= 0xDFFF) ||
            (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return -1;
        i += extra + 1;
        ++length;
    }
    return length;
}

// Keeping seven indexes up to date row by row costs about twice as much a row as building them
// once over the whole table. A load of at least as many rows as the table holds (judged by the
// size of the file) drops the indexes of AB_DATA and builds them again at the end, in the same
// transaction, so that a failure of the engine leaves them as they were.
bool worthRebuildingIndexes(sqlite3* db, size_t fileBytes) {
    constexpr size_t kBytesPerRow = 64; // a little less than a typical line, to err on the side of rows
    const auto incoming = std::int64_t(fileBytes / kBytesPerRow);
    if (incoming < 10'000)
        return false;
    store::Statement count(db, QStringLiteral("SELECT count(*) FROM AB_DATA"));
    return count.step() && incoming >= count.integer(0);
}

} // namespace

LoadResult loadTsv(sqlite3* db, const QString& tsvFile) {
    LoadResult result;
    QFile file(tsvFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Не удалось открыть %1: %2").arg(tsvFile, file.errorString());
        return result;
    }
    // The whole file is read through a mapping when it can be, in one piece otherwise.
    QByteArray contents;
    std::string_view text;
    if (file.size() > 0) {
        if (const uchar* mapped = file.map(0, file.size())) {
            text = std::string_view(reinterpret_cast<const char*>(mapped), size_t(file.size()));
        } else {
            contents = file.readAll();
            text = std::string_view(contents.constData(), size_t(contents.size()));
        }
    }
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3); // a byte order mark left by some editors

    const QList<store::ColumnDef>& columns = store::abDataTable().columns;
    BulkInsert insert(db);
    const bool rebuildIndexes = worthRebuildingIndexes(db, text.size());
    if (rebuildIndexes)
        store::dropIndexes(db);
    std::int64_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        BulkInsert::Row row;
        size_t fields = 0;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            if (fields < row.size())
                row[fields] =
                    line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
            ++fields;
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        if (fields != row.size()) {
            result.error = QStringLiteral("строка %1: полей %2, а должно быть 6").arg(lineNo).arg(fields);
        } else {
            for (size_t i = 0; i < row.size() && result.error.isEmpty(); ++i) {
                const qsizetype length = utf8Length(row[i]);
                const int width = columns[qsizetype(i)].width;
                if (length < 0)
                    result.error = QStringLiteral("строка %1: текст не в кодировке UTF-8").arg(lineNo);
                else if (length > width)
                    result.error = QStringLiteral("строка %1: значение поля %2 длиннее %3 знаков")
                                       .arg(lineNo)
                                       .arg(QString::fromUtf16(columns[qsizetype(i)].name))
                                       .arg(width);
            }
        }
        if (!result.error.isEmpty()) {
            result.failedLine = lineNo;
            break;
        }
        insert.add(row);
    }
    if (rebuildIndexes)
        store::createIndexes(db);
    insert.commit();
    result.rows = insert.rows();
    return result;
}

} // namespace admin
