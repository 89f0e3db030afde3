#pragma once

#include "edit/journal.h"
#include "store/record.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

namespace edit {
class Clock;
}

namespace server {

class PgConnection;

// The editing commands' write path to the server: each command runs in one transaction of the
// server together with its journal rows (ab_tizm, naming the workstation and the command's request
// id) and a row of nomerix_request. Row locks wait at most 5 s (lock_timeout), then the command
// fails with the directory's busy message. A connection found broken before a command is made
// again once; a COMMIT whose reply was lost is settled by the request id (the command landed or it
// did not; it is never sent twice). Failures are store::EngineError with the operator's text
// (store::RowConflict when the record is not the one the editor showed).
class ServerWriter final {
public:
    // What a command committed: the key of the saved record (a save), the rows it changed, and the
    // feed position of its commit, which the replica catches up to before the record is shown.
    struct Committed {
        qint64 key = -1;
        qint64 rows = 0;
        qint64 position = 0;
    };

    ServerWriter(QString connection, QString workstation, const edit::Clock& clock);
    ~ServerWriter();

    // A change of the record `key` that the editor showed as `shown` at row version `version`.
    Committed saveChange(qint64 key, qint64 version, const store::Record& shown, const store::Record& typed);
    Committed add(const store::Record& typed);
    // Deletes the records, journalled as `kind` (Delete or DeleteSelected); all or none: a record
    // that is gone refuses the whole command.
    Committed remove(const QList<qint64>& keys, edit::ChangeKind kind);
    Committed removeAll();
    Committed clearJournal();
    // Adds the records next() gives (see edit::RemoteDirectory::importRecords) by one COPY.
    Committed importRecords(const std::function<bool(std::array<std::string_view, 6>& row)>& next);

    // Whether the last command found the server (a failed connection clears it).
    bool isConnected() const;

private:
    template <typename Work> Committed run(Work&& work);
    void appendJournal(PgConnection& pg, const QByteArray& request, edit::ChangeKind kind,
                       const store::Record& record);
    PgConnection& connection();
    bool landed(const QByteArray& request, int backend);

    QString m_connection;
    QString m_workstation;
    const edit::Clock& m_clock;
    std::unique_ptr<PgConnection> m_pg;
};

// The operator's text when the server cannot be reached: edits wait for the connection.
QString serverUnreachableMessage();

} // namespace server
