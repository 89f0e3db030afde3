#pragma once

#include "journal.h"

#include "store/record.h"

#include <QList>

#include <array>
#include <functional>
#include <string_view>

namespace edit {

// The store of record when the directory lives on a server and the connection holds its replica:
// the editing room sends its changes here instead of writing the replica, each command in one
// transaction of the server with its journal rows, and returns once the replica holds the change.
// Every call throws store::EngineError with the operator's text (store::RowConflict when the
// record is no longer the one the editor showed); nothing is then changed.
class RemoteDirectory {
public:
    virtual ~RemoteDirectory() = default;
    // Returns the record's key.
    virtual qint64 saveChange(qint64 key, const store::Record& shown, const store::Record& record) = 0;
    virtual qint64 add(const store::Record& record) = 0;
    // All or none.
    virtual void remove(const QList<qint64>& keys, ChangeKind kind) = 0;
    // Returns the records deleted.
    virtual qint64 removeAll() = 0;
    virtual qint64 clearJournal() = 0;
    // Adds the records of an import, all in one transaction: next(row) gives the six values of the
    // next record (UTF-8; an empty view is a missing value) and returns false after the last.
    // Returns the records added.
    virtual qint64 importRecords(const std::function<bool(std::array<std::string_view, 6>& row)>& next) = 0;
};

} // namespace edit
