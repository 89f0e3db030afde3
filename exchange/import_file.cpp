#include "import_file.h"

#include "store/error_text.h"

#include "edit/remote_directory.h"

#include "store/database.h"
#include "store/database_file.h"
#include "store/engine_error.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/text_fold.h"

#include <QStringDecoder>

#include <sqlite3.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace exchange {
namespace {

bool validUtf8(std::string_view s) {
    char32_t c;
    for (size_t i = 0; i < s.size();)
        if (!store::text::nextUtf8(s, i, c))
            return false;
    return true;
}

// The mapped file is given back in steps of this many bytes as it is read.
constexpr size_t kReleaseStep = size_t(4) << 20;

// The first `chars` characters of valid UTF-8.
std::string_view cutUtf8(std::string_view s, int chars) {
    size_t i = 0;
    for (int k = 0; k < chars && i < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return s.substr(0, std::min(i, s.size()));
}

constexpr size_t kFirstLineBytes = 16384;

} // namespace

bool ImportFile::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = store::fileErrorText(m_file);
        return false;
    }
    if (m_file.size() > 0) {
        if (const uchar* mapped = m_file.map(0, m_file.size())) {
            m_mapped = reinterpret_cast<const char*>(mapped);
            m_text = std::string_view(m_mapped, size_t(m_file.size()));
        } else {
            // A file that cannot be mapped (a pipe, a device) is read whole: it is read twice.
            m_copy = m_file.readAll();
            if (m_copy.size() != m_file.size()) {
                *error = store::fileErrorText(m_file);
                return false;
            }
            m_text = std::string_view(m_copy.constData(), size_t(m_copy.size()));
        }
    }
    if (m_text.ends_with('\x1A'))
        m_text.remove_suffix(1);
    m_badUtf8 = false;
    // Whether the whole text is UTF-8, read in steps so that the mapped pages go back behind.
    const auto wholeTextUtf8 = [this] {
        m_released = 0;
        for (size_t from = 0; from < m_text.size();) {
            size_t to = std::min(m_text.size(), from + kReleaseStep);
            // A character that crosses the step's end is read whole.
            while (to < m_text.size() && (static_cast<unsigned char>(m_text[to]) & 0xC0) == 0x80)
                ++to;
            if (!validUtf8(m_text.substr(from, to - from)))
                return false;
            from = to;
            releaseBefore(from);
        }
        return true;
    };
    if (m_text.starts_with("\xEF\xBB\xBF")) {
        m_text.remove_prefix(3);
        m_utf8 = true;
        m_badUtf8 = !wholeTextUtf8();
    } else {
        m_utf8 = wholeTextUtf8();
    }
    if (!m_utf8) {
        QStringDecoder decode("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            m_fromCodePage[b] = QString(decode(QByteArray(&byte, 1))).toStdString();
        }
    }
    // Lines, leaving out empty lines at the end.
    std::string_view t = m_text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    m_lines = 0;
    if (!t.empty()) {
        m_lines = 1;
        m_released = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\n' || (t[i] == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n')))
                ++m_lines;
            if ((i & (kReleaseStep - 1)) == 0)
                releaseBefore(i);
        }
    }
    rewind();
    return true;
}

void ImportFile::releaseBefore(size_t at) {
    if (!m_mapped)
        return;
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t offset = size_t(m_text.data() - m_mapped) + at;
    const size_t upTo = offset / page * page;
    if (upTo < m_released + kReleaseStep)
        return;
    // Clean pages of a read-only mapping: dropping them loses nothing.
    madvise(const_cast<char*>(m_mapped) + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
}

void ImportFile::close() {
    m_text = {};
    m_mapped = nullptr;
    m_released = 0;
    m_copy.clear();
    m_file.close();
}

std::string_view ImportFile::rawLine(size_t& at) const {
    const size_t from = at;
    size_t end = from;
    while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
        ++end;
    at = end;
    if (at < m_text.size()) {
        if (m_text[at] == '\r' && at + 1 < m_text.size() && m_text[at + 1] == '\n')
            ++at;
        ++at;
    }
    return m_text.substr(from, end - from);
}

QString ImportFile::firstLine() const {
    size_t at = 0;
    // The message shows about a thousand characters: a line of hundreds of megabytes is not decoded
    // whole for it.
    const std::string_view line = rawLine(at).substr(0, kFirstLineBytes);
    if (m_utf8)
        return QString::fromUtf8(line.data(), qsizetype(line.size()));
    QStringDecoder decode("windows-1251");
    return decode(QByteArray(line.data(), qsizetype(line.size())));
}

bool ImportFile::nextLine(std::string_view& line) {
    if (m_at >= m_text.size())
        return false;
    line = rawLine(m_at);
    // The line stays readable: only the pages before it go.
    releaseBefore(size_t(line.data() - m_text.data()));
    if (!m_utf8) {
        m_converted.clear();
        for (char c : line)
            m_converted += m_fromCodePage[static_cast<unsigned char>(c)];
        line = m_converted;
    }
    return true;
}

namespace {

// The insert of the import: one prepared statement in one transaction, rolled back unless
// committed.
class Inserter final {
public:
    explicit Inserter(sqlite3* db)
        : m_db(db) {
        exec("BEGIN IMMEDIATE");
        m_open = true;
        if (sqlite3_prepare_v2(db,
                               "INSERT INTO AB_DATA (TEL, FIO, ID_UL, UL, DOM, KV) VALUES (?, ?, ?, ?, ?, ?)",
                               -1, &m_insert, nullptr) != SQLITE_OK)
            fail();
    }
    ~Inserter() {
        sqlite3_finalize(m_insert);
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    void add(const std::array<std::string_view, 6>& row) {
        for (int i = 0; i < 6; ++i) {
            const std::string_view v = row[size_t(i)];
            const int rc = v.empty()
                               ? sqlite3_bind_null(m_insert, i + 1)
                               : sqlite3_bind_text(m_insert, i + 1, v.data(), int(v.size()), SQLITE_STATIC);
            if (rc != SQLITE_OK)
                fail();
        }
        const int rc = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        if (rc != SQLITE_DONE)
            fail();
    }
    void commit() {
        exec("COMMIT");
        m_open = false;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

private:
    [[noreturn]] void fail() { throw store::EngineError(QString::fromUtf8(sqlite3_errmsg(m_db))); }

    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    bool m_open = false;
};

qint64 tableRows(sqlite3* db) {
    store::Statement count(db, QStringLiteral("SELECT count(*) FROM AB_DATA"));
    return count.step() ? count.integer(0) : 0;
}

// Keeping the seven indexes of AB_DATA up to date row by row costs about twice as much a row as
// building them once: an import at least as large as the table drops them and makes them again at
// the end, in the same transaction.
constexpr qint64 kRebuildFrom = 10000;

} // namespace

ImportLines::ImportLines(ImportFile& file, bool skipFirst, std::function<void(qint64)> progress)
    : m_file(file)
    , m_skipFirst(skipFirst)
    , m_progress(std::move(progress))
    , m_lines(file.lineCount()) {
    file.rewind();
}

bool ImportLines::next(std::array<std::string_view, 6>& row) {
    const QList<store::ColumnDef>& columns = store::abDataTable().columns;
    std::string_view line;
    while (m_stopped == false && m_lineNo < m_lines && m_file.nextLine(line)) {
        ++m_lineNo;
        if (m_progress && (m_lineNo & 4095) == 0)
            m_progress(m_lineNo);
        if (m_lineNo == 1 && m_skipFirst)
            continue;
        if (line.empty()) {
            m_result.emptyLine = true;
            return stop(QStringLiteral("пустая строка"));
        }
        if (m_file.badUtf8() && !validUtf8(line))
            return stop(QStringLiteral("текст не в кодировке UTF-8"));
        if (line.find('\0') != std::string_view::npos)
            return stop(QStringLiteral("строка содержит нулевой байт (файл не текстовый?)"));
        const std::string_view rest = line;
        qsizetype fields = 0;
        qint64 rowCut = 0;
        for (size_t from = 0;;) {
            const size_t tab = rest.find('\t', from);
            const std::string_view f =
                rest.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
            if (fields < 6) {
                const int width = columns[fields].width;
                row[size_t(fields)] = (f.empty() || f == " ") ? std::string_view() : cutUtf8(f, width);
                rowCut += row[size_t(fields)].size() < f.size() && !f.empty() && f != " " ? 1 : 0;
            }
            ++fields;
            if (tab == std::string_view::npos || fields > 6)
                break;
            from = tab + 1;
        }
        if (fields < 6)
            return stop(QStringLiteral("полей %1, а нужно не меньше 6").arg(fields));
        ++m_result.added;
        m_result.cut += rowCut;
        return true;
    }
    if (!m_stopped && m_progress)
        m_progress(m_lineNo);
    m_stopped = true;
    return false;
}

bool ImportLines::stop(const QString& reason) {
    m_result.failedLine = m_lineNo;
    m_result.reason = reason;
    m_stopped = true;
    if (m_progress)
        m_progress(m_lineNo);
    return false;
}

ImportResult importRecords(store::Database& db, ImportFile& file, bool skipFirst,
                           const std::function<void(qint64)>& progress) {
    if (!db.isConnected())
        db.open();
    sqlite3* handle = db.handle();
    // A file with damaged pages is refused before anything is written to it, as the load does.
    store::checkDirectoryFile(handle);
    // The window's open results let go of their snapshots, so that the write can begin after
    // another program's.
    db.releaseSnapshots();

    Inserter insert(handle);
    const bool rebuild = file.lineCount() >= kRebuildFrom && file.lineCount() >= tableRows(handle);
    if (rebuild)
        store::dropIndexes(handle);
    ImportLines lines(file, skipFirst, progress);
    std::array<std::string_view, 6> row;
    while (lines.next(row))
        insert.add(row);
    if (rebuild)
        store::createIndexes(handle);
    insert.commit();
    return lines.result();
}

ImportResult importRecords(edit::RemoteDirectory& remote, ImportFile& file, bool skipFirst,
                           const std::function<void(qint64)>& progress) {
    ImportLines lines(file, skipFirst, progress);
    const qint64 added =
        remote.importRecords([&](std::array<std::string_view, 6>& row) { return lines.next(row); });
    ImportResult result = lines.result();
    if (added != result.added)
        throw store::EngineError(
            QStringLiteral("Сервер принял записей: %1, а в файле их %2.").arg(added).arg(result.added));
    return result;
}

QString noRecordsText() {
    return QStringLiteral("Файл не содержит записей!\r\nОперация импорта отменена.");
}

QString cutValuesText(qint64 cut) {
    if (cut <= 0)
        return QString();
    return QStringLiteral("Обрезано по ширине поля значений: ") + QString::number(cut) +
           QStringLiteral(" шт.");
}

} // namespace exchange
