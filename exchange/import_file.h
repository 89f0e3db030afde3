#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace store {
class Database;
}
namespace edit {
class RemoteDirectory;
}

namespace exchange {

// An import file as read: lines end at CR LF, a lone LF or a lone CR; a byte 26 (Ctrl+Z) ends the
// text only as its very last byte. A file that starts with the UTF-8 byte-order mark, or whose
// bytes are all valid UTF-8, is UTF-8; any other is Windows-1251. The file is only read, never
// written.
class ImportFile final {
public:
    // Opens the file; false with *error set (the system's reason) when it cannot be read.
    bool open(const QString& path, QString* error);

    qint64 size() const { return qint64(m_text.size()); }
    bool isUtf8() const { return m_utf8; }
    // Lines of the file, counting a last line without its line end; empty lines at the end of the
    // file are not counted.
    qint64 lineCount() const { return m_lines; }
    // Whether a line is left to import once the first one is left out (skipFirst) or kept: a file
    // of line ends alone, or of its header alone, holds no record.
    bool holdsRecords(bool skipFirst) const { return m_lines > (skipFirst ? 1 : 0); }
    // Whether the file is marked as UTF-8 by its byte-order mark yet is not valid UTF-8: its lines
    // are then checked one by one, and the first one that is not UTF-8 stops the import.
    bool badUtf8() const { return m_badUtf8; }
    // The first line as text ("" for an empty file), at most its first 16 KB.
    QString firstLine() const;

    // Steps through the lines: each line as UTF-8 bytes (converted from Windows-1251 where the file
    // is in that code page). False after the last line.
    bool nextLine(std::string_view& line);
    void rewind() {
        m_at = 0;
        m_released = 0;
    }
    // Lets the file go (before it is deleted).
    void close();

private:
    std::string_view rawLine(size_t& at) const;
    // Lets the pages of the mapped file before `at` (an offset in m_text) go from this process's
    // memory: the file is read front to back, so the memory it takes stays a few megabytes
    // whatever its size. The pages stay in the system's file cache and come back if read again.
    void releaseBefore(size_t at);

    QFile m_file;
    const char* m_mapped = nullptr; // the start of the mapping, when the file is mapped
    size_t m_released = 0;          // bytes from m_mapped given back
    QByteArray m_copy;
    std::string_view m_text;
    bool m_utf8 = true;
    bool m_badUtf8 = false;
    qint64 m_lines = 0;
    size_t m_at = 0;
    std::string m_converted;
    std::string m_fromCodePage[256];
};

// The outcome of an import: the records added (and committed), and, when a line stopped it, that
// line's number and why.
struct ImportResult {
    qint64 added = 0;
    qint64 cut = 0; // values of the records added that were cut to their column's width
    qint64 failedLine = 0;
    QString reason; // empty when every line was imported
    bool emptyLine = false;
    bool ok() const { return reason.isEmpty(); }
};

// Reads the records of an import file one by one: fields split at tabs, the first six taken in the
// order TEL, FIO, ID_UL, UL, DOM, KV and the rest ignored, a field " " or "" a missing value (an empty
// view), every value cut to its column's width. A line that is not a record stops the reading, and
// result() names it. progress(lines done) is called now and then.
class ImportLines final {
public:
    ImportLines(ImportFile& file, bool skipFirst, std::function<void(qint64)> progress);
    // The next record's six values (valid until the next call); false after the last record.
    bool next(std::array<std::string_view, 6>& row);
    // The records read, the values cut, and the line that stopped the reading.
    const ImportResult& result() const { return m_result; }

private:
    bool stop(const QString& reason);

    ImportFile& m_file;
    bool m_skipFirst;
    std::function<void(qint64)> m_progress;
    qint64 m_lines;
    qint64 m_lineNo = 0;
    bool m_stopped = false;
    ImportResult m_result;
};

// Adds a record to AB_DATA for every line: fields split at tabs, the first six taken in the order
// TEL, FIO, ID_UL, UL, DOM, KV and the rest ignored (so the clipboard's lines, which end in a tab,
// import as well as the export's and tab-separated files whose last value is empty), a field " " or "" stored
// as a missing value, every value cut to its column's width. skipFirst leaves the first line out (a header).
// Empty lines at the end of the file are ignored.
//
// The records go in through one prepared statement in one transaction. A line that is not a record
// (empty, fewer than six fields, a NUL byte, not UTF-8 in a file marked as UTF-8) stops the import: the
// records before it are committed and the result names the line. An engine failure rolls every record of the
// import back and throws store::EngineError. progress(lines done) is called now and then.
ImportResult importRecords(store::Database& db, ImportFile& file, bool skipFirst,
                           const std::function<void(qint64)>& progress);

// The same import into the directory on a server: the records read go to the server in one
// transaction (remote.importRecords), and the replica holds them when this returns. A line that is not
// a record ends the import there with the records before it committed, as above. A failure of the
// server throws store::EngineError and leaves nothing of the import on the server.
ImportResult importRecords(edit::RemoteDirectory& remote, ImportFile& file, bool skipFirst,
                           const std::function<void(qint64)>& progress);

// The error of a file that holds no record: empty, line ends alone, or its header alone.
QString noRecordsText();
// The line of the final message that counts the values cut to their column's width; empty when
// none was.
QString cutValuesText(qint64 cut);

} // namespace exchange
