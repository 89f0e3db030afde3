#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace store {
class ProgressPort;
}

namespace migration {

// Converting a directory file of the old engine (Jet 3, Jet 4, ACE: the tables AB_DATA, AB_TIZM
// and DBVER) into this program's directory file, with nothing lost: every row, every character,
// NULL kept apart from empty text, the change table's KOD numbers with their gaps, its dates to
// the second, every version row.
//
// The source is only read. The new file is written beside the target under a hidden temporary
// name, in one transaction, through the store's own schema and index writers; it is checked
// (quick_check, the rows of each table against the rows read) and flushed before it is renamed
// into place, so the target is at every moment either what it was or the whole new directory.

struct Options {
    // The code page of Jet 3 text; 0: the one the file's header names, or 1251 when the header
    // names none or the default 1252 (a directory from this city is Windows-1251).
    int codePage = 0;
    // Whether an existing target may be replaced (only once the new file is checked).
    bool replace = false;
};

struct TableReport {
    QString name;
    std::int64_t rowsRead = 0;
    std::int64_t rowsWritten = 0;
    std::int64_t nulls = 0; // NULL values over all columns
};

struct Result {
    bool ok = false;
    QString error;             // what went wrong, in Russian, for the operator; empty when ok
    bool targetExists = false; // refused because the target exists and replacing was not asked
    QString format;            // the source's format: "Jet 4 (Access 2000–2003)"
    int codePage = 0;          // the code page Jet 3 text was read with; 0 otherwise
    QList<TableReport> tables; // AB_DATA, AB_TIZM, DBVER
    QString version;           // VER of the DBVER row with the greatest IND_VER
    QString keptOriginal;      // convertInPlace(): where the original file now lies
};

// Whether the file's header names the old engine's format (Jet 3, Jet 4 or ACE). Reads only the
// first bytes; false for a missing or unreadable file.
bool isOldFormat(const QString& path);

// Converts source into a new directory file target. A target that exists is refused unless
// options.replace; the source and the target must be different files. Progress (rows read of
// all three tables) and the step under way go to progress when given.
Result convert(const QString& source, const QString& target, const Options& options = {},
               store::ProgressPort* progress = nullptr);

// The name the original of an in-place conversion is kept under, beside it: "nomerix.jet.mdb"
// (ACE files: "nomerix.ace.mdb"), then "nomerix.jet.2.mdb" and so on, never an existing name.
QString keptOriginalName(const QString& file);

// Converts the old-format file in its place: the original stays beside it under
// keptOriginalName() (a second name of the same file, or a copy where the file system has no
// hard links), then the new directory takes the file's name in one rename. A failure leaves the
// file as it was and no other file behind.
Result convertInPlace(const QString& file, const Options& options = {},
                      store::ProgressPort* progress = nullptr);

} // namespace migration
