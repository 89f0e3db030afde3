#pragma once

#include "engine_error.h"
#include "record.h"

#include <functional>
#include <optional>

struct sqlite3;

namespace store {

// A row as the store holds it at the moment of a write: its six values and, where the store keeps
// one, the version every change of the row raises.
struct StoredRow {
    Record record;
    std::optional<qint64> version;
};

// Reads the row stored under a key inside the writer's transaction; nothing when it is gone.
using RowReader = std::function<std::optional<StoredRow>(qint64 key)>;

// The operator's text when a record was changed or removed by another window or program.
QString rowChangedOrGoneMessage();

// Thrown when the row is no longer the one the operator was shown; nothing has been written.
// message() is the operator's text; current() is the row as it is stored now, or nothing when it
// is gone.
class RowConflict final : public EngineError {
public:
    explicit RowConflict(std::optional<Record> current);
    const std::optional<Record>& current() const { return m_current; }

private:
    std::optional<Record> m_current;
};

// The row an editor showed, checked inside the write transaction before the row is changed, so
// that a save never overwrites what another window or program stored meanwhile. A single file
// compares the six values shown; a store that keeps row versions compares the version read with
// the row.
class ExpectedRow final {
public:
    // The row under `key` is expected to hold exactly these six values (a missing value reads as
    // empty text).
    static ExpectedRow byValues(qint64 key, const Record& shown);
    // The row under `key` is expected to carry this version; `shown` is what the operator saw.
    static ExpectedRow byVersion(qint64 key, qint64 version, const Record& shown);

    qint64 key() const { return m_key; }
    const Record& shown() const { return m_shown; }

    // Whether the stored row is the expected one; a gone row never is.
    bool matches(const std::optional<StoredRow>& stored) const;
    // Reads the row through `read` (inside the caller's write transaction) and returns it when it
    // is the expected one; throws RowConflict otherwise.
    StoredRow verify(const RowReader& read) const;

private:
    ExpectedRow(qint64 key, const Record& shown, std::optional<qint64> version);

    qint64 m_key;
    Record m_shown;
    std::optional<qint64> m_version;
};

// The reader of the directory file: the row of AB_DATA by its row key on the connection; the file
// keeps no row versions. The statement lives as long as the reader.
RowReader directoryRowReader(sqlite3* db);

} // namespace store
