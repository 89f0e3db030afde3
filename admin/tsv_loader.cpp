#include "tsv_loader.h"

#include "bulk_insert.h"
#include "directory_file.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/text_fold.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace admin {
namespace {

// What a field holds: its length in code points, or why it cannot be stored.
struct FieldCheck {
    qsizetype length = 0;
    bool utf8 = true;     // false when the bytes are not valid UTF-8
    char32_t control = 0; // the first control character, when there is one
    bool hasControl = false;
};

// A control character (C0 but the tab, which separates fields; DEL; C1) is not text of a directory.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

FieldCheck checkField(std::string_view s) {
    FieldCheck check;
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        if (!store::text::nextUtf8(s, i, c)) {
            check.utf8 = false;
            return check;
        }
        if (isControl(c) && !check.hasControl) {
            check.hasControl = true;
            check.control = c;
        }
        ++check.length;
    }
    return check;
}

// Keeping seven indexes up to date row by row costs about twice as much a row as building them
// once over the whole table. A load of at least as many rows as the table holds drops the indexes
// of AB_DATA and builds them again at the end, in the same transaction, so that a failure of the
// engine leaves them as they were. A file's size tells at the start; a stream decides when it has
// brought as many rows as the table held.
constexpr std::int64_t kRebuildMinimum = 10'000;

std::int64_t tableRows(sqlite3* db) {
    store::Statement count(db, QStringLiteral("SELECT count(*) FROM AB_DATA"));
    return count.step() ? count.integer(0) : 0;
}

// Splits a stream into lines. The first line end decides the convention: a CR followed by LF, or
// a LF, makes LF the line end (a CR just before it is dropped); a lone CR makes CR the line end.
class LineReader final {
public:
    explicit LineReader(QIODevice& in)
        : m_in(in) {}

    // The next line without its end; false at the end of the stream or when reading failed.
    bool next(std::string_view& line) {
        for (;;) {
            if (findLine(line))
                return true;
            if (m_atEnd) {
                if (m_pos >= m_buffer.size())
                    return false;
                line = std::string_view(m_buffer).substr(m_pos);
                m_pos = m_buffer.size();
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                return true;
            }
            fill();
        }
    }
    // Why the stream could not be read to its end; empty when it was.
    const QString& error() const { return m_error; }

private:
    // Each byte is looked at once: the search of a line goes on where the last one stopped, so a
    // line of hundreds of megabytes read in pieces costs its length, not its length squared.
    bool findLine(std::string_view& line) {
        const std::string_view rest = std::string_view(m_buffer).substr(m_pos);
        if (m_endChar == 0) {
            const size_t k = rest.find_first_of("\r\n", m_scanned);
            if (k == std::string_view::npos) {
                m_scanned = rest.size();
                return false;
            }
            if (rest[k] == '\r' && k + 1 == rest.size() && !m_atEnd) {
                m_scanned = k;
                return false; // a CR LF may be split between two reads
            }
            m_endChar = rest[k] == '\r' && (k + 1 == rest.size() || rest[k + 1] != '\n') ? '\r' : '\n';
            m_scanned = k;
        }
        const size_t k = rest.find(m_endChar, m_scanned);
        if (k == std::string_view::npos) {
            m_scanned = rest.size();
            return false;
        }
        line = rest.substr(0, k);
        if (m_endChar == '\n' && line.ends_with('\r'))
            line.remove_suffix(1);
        m_pos += k + 1;
        m_scanned = 0;
        return true;
    }

    void fill() {
        // Lines handed out before stay valid until the next fill: only then is the buffer moved.
        m_buffer.erase(0, m_pos);
        m_pos = 0;
        constexpr qint64 kChunk = 1 << 20;
        const size_t had = m_buffer.size();
        m_buffer.resize(had + size_t(kChunk));
        const qint64 got = m_in.read(m_buffer.data() + had, kChunk);
        m_buffer.resize(had + size_t(std::max<qint64>(got, 0)));
        // A read of a file, pipe or FIFO waits for data and gives nothing only at the end.
        if (got < 0)
            m_error = m_in.errorString();
        m_atEnd = got <= 0;
    }

    QIODevice& m_in;
    std::string m_buffer;
    size_t m_pos = 0;
    size_t m_scanned = 0; // bytes after m_pos known to hold no line end
    char m_endChar = 0;
    bool m_atEnd = false;
    QString m_error;
};

QString controlName(char32_t c) {
    switch (c) {
    case 0:
        return QStringLiteral("NUL");
    case u'\r':
        return QStringLiteral("CR");
    case u'\n':
        return QStringLiteral("LF");
    case 0x1B:
        return QStringLiteral("ESC");
    default:
        return QStringLiteral("U+%1").arg(uint(c), 4, 16, QChar(u'0')).toUpper();
    }
}

// Why a line is not a row; empty when it is one (then row holds its fields).
QString checkLine(std::string_view line, BulkInsert::Row& row) {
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
    if (fields != row.size())
        return QStringLiteral("полей %1, а должно быть 6").arg(fields);
    if (std::all_of(row.begin(), row.end(), [](std::string_view v) { return v.empty(); }))
        return QStringLiteral("все шесть полей пусты");
    const QList<store::ColumnDef>& columns = store::abDataTable().columns;
    for (size_t i = 0; i < row.size(); ++i) {
        const FieldCheck check = checkField(row[i]);
        const int width = columns[qsizetype(i)].width;
        if (check.utf8 && !check.hasControl && check.length <= width)
            continue;
        // The column's name is made only for the message: a million rows pass without it.
        const QString name = QString::fromUtf16(columns[qsizetype(i)].name);
        if (!check.utf8)
            return QStringLiteral("текст не в кодировке UTF-8");
        if (check.hasControl)
            return QStringLiteral("управляющий знак %1 в поле %2").arg(controlName(check.control), name);
        return QStringLiteral("значение поля %1 длиннее %2 знаков").arg(name).arg(width);
    }
    return QString();
}

} // namespace

LoadResult loadTsv(sqlite3* db, const QString& tsvFile) {
    LoadResult result;
    QFile file(tsvFile);
    const bool opened = tsvFile == u"-" ? file.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)
                                        : file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!opened) {
        result.error = QStringLiteral("Не удалось открыть %1: %2").arg(tsvFile, file.errorString());
        return result;
    }
    LineReader reader(file);
    BulkInsert insert(db);
    const std::int64_t rowsBefore = tableRows(db);
    // The size of a regular file tells how many rows are coming; a stream decides on the way.
    constexpr qint64 kBytesPerRow = 64; // a little less than a typical line, to err on the side of rows
    const qint64 expected = file.isSequential() ? 0 : file.size() / kBytesPerRow;
    bool rebuildIndexes = false;
    auto considerRebuilding = [&](std::int64_t incoming) {
        if (!rebuildIndexes && incoming >= kRebuildMinimum && incoming >= rowsBefore) {
            store::dropIndexes(db);
            rebuildIndexes = true;
        }
    };
    considerRebuilding(expected);

    std::int64_t lineNo = 0;
    std::int64_t emptyLines = 0; // empty lines not yet followed by a row: ignored at the end
    std::string_view line;
    while (reader.next(line)) {
        ++lineNo;
        if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3); // a byte order mark left by some editors
        if (line.empty()) {
            ++emptyLines;
            continue;
        }
        if (emptyLines > 0) {
            result.failedLine = lineNo - emptyLines;
            result.error = QStringLiteral("строка %1: пустая строка").arg(result.failedLine);
            break;
        }
        BulkInsert::Row row;
        const QString why = checkLine(line, row);
        if (!why.isEmpty()) {
            result.failedLine = lineNo;
            result.error = QStringLiteral("строка %1: ").arg(lineNo) + why;
            break;
        }
        insert.add(row);
        if ((insert.rows() & 0x3FF) == 0)
            considerRebuilding(insert.rows());
    }
    if (result.error.isEmpty() && !reader.error().isEmpty())
        result.error = QStringLiteral("не удалось дочитать %1 после строки %2: %3")
                           .arg(tsvFile)
                           .arg(lineNo)
                           .arg(reader.error());
    if (rebuildIndexes)
        store::createIndexes(db);
    insert.commit();
    result.rows = insert.rows();
    return result;
}

LoadResult loadFile(const QString& directoryFile, const QString& tsvFile) {
    if (!QFileInfo::exists(directoryFile))
        throw AdminError(QStringLiteral("Нет файла: ") + directoryFile);
    sqlite3* db = store::openDirectoryFile(directoryFile, false, false);
    try {
        store::checkDirectoryFile(db);
        const LoadResult result = loadTsv(db, tsvFile);
        sqlite3_close_v2(db);
        return result;
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
}

} // namespace admin
