/*
 * Checks, inside a write transaction, that the row an editor showed is still stored as shown
 * before it is changed. An ExpectedRow compares either the version it was given or the six shown
 * values with what a RowReader returns, and verify throws RowConflict carrying the row as stored
 * now, or nothing when it is gone. directoryRowReader makes such a reader over AB_DATA that reuses
 * one prepared statement.
 */
#include "expected_row.h"

#include "statement.h"

#include <memory>

namespace store {

QString rowChangedOrGoneMessage() {
    return QStringLiteral("Записи нет в справочнике: возможно, её удалила или изменила другая программа.");
}

RowConflict::RowConflict(std::optional<Record> current)
    : EngineError(rowChangedOrGoneMessage())
    , m_current(std::move(current)) {}

ExpectedRow::ExpectedRow(qint64 key, const Record& shown, std::optional<qint64> version)
    : m_key(key)
    , m_shown(shown)
    , m_version(version) {}

ExpectedRow ExpectedRow::byValues(qint64 key, const Record& shown) {
    return ExpectedRow(key, shown, std::nullopt);
}

ExpectedRow ExpectedRow::byVersion(qint64 key, qint64 version, const Record& shown) {
    return ExpectedRow(key, shown, version);
}

bool ExpectedRow::matches(const std::optional<StoredRow>& stored) const {
    if (!stored)
        return false;
    // A given version decides alone; the shown values are then not compared.
    if (m_version)
        return stored->version == m_version;
    return stored->record == m_shown;
}

StoredRow ExpectedRow::verify(const RowReader& read) const {
    std::optional<StoredRow> stored = read(m_key);
    if (!matches(stored))
        throw RowConflict(stored ? std::optional<Record>(stored->record) : std::nullopt);
    return *stored;
}

RowReader directoryRowReader(sqlite3* db) {
    auto read = std::make_shared<Statement>(
        db, QStringLiteral("SELECT TEL, FIO, ID_UL, UL, DOM, KV FROM AB_DATA WHERE rowid = ?"),
        QStringList{QString()});
    return [read](qint64 key) -> std::optional<StoredRow> {
        read->bind(1, QVariant(key));
        std::optional<StoredRow> row;
        try {
            if (read->step()) {
                QStringList values;
                for (int c = 0; c < 6; ++c)
                    values.append(read->text(c));
                // Directory rows carry no version, so an expectation made byVersion never matches
                // them.
                row = StoredRow{Record::fromValues(values), std::nullopt};
            }
        } catch (...) {
            // The statement is reset on every path, even when a step throws, so the shared
            // statement can be bound again at the next call.
            read->reset();
            throw;
        }
        read->reset();
        return row;
    };
}

} // namespace store
