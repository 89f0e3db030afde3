#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace store {
class EngineError;
}

namespace server {

class PgConnection;

// The replica's own tables beside the directory's (the same schema as a single file):
// NX_REPLICA holds the server's identity and the feed position the rows stand at, NX_ROWVER the row
// version of every AB_DATA row (its rowid is the server's id), which a save checks.
struct ReplicaState {
    QString epoch;       // the server's identity (nomerix_server.epoch)
    qint64 position = 0; // the last feed row applied
    QString positionAt;  // made_at of that feed row, to know a restored server by
    QString replicaId;   // this replica among the workstations the server knows (kept when made again)
};

// The replica cannot be caught up: it must be made again from the server (a feed position older
// than the server keeps, another or a restored server, a file without the replica's tables).
class ReseedNeeded : public std::runtime_error {
public:
    explicit ReseedNeeded(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

struct SeedResult {
    qint64 rows = 0;
    qint64 journalRows = 0;
    qint64 position = 0;
};

// Makes the replica fileName from the server in one consistent snapshot (REPEATABLE READ): the
// rows are copied out with the feed position of that snapshot, the file is built under a hidden
// temporary name beside fileName, checked (quick_check, row counts) and renamed over fileName, whose
// side files are removed first. No program may have fileName open. progress(rows) is called now and
// then while rows arrive. The replica keeps the identity of the file it replaces, and its position is
// recorded on the server. Throws ServerError or store::EngineError; a failure leaves no temporary
// file and fileName as it was.
SeedResult seedReplica(PgConnection& server, const QString& fileName,
                       const std::function<void(qint64 rows)>& progress = {});

// The replica's state; throws ReseedNeeded when db has no replica tables.
ReplicaState readReplicaState(sqlite3* db);

struct BatchReport {
    qint64 changes = 0;  // feed rows applied in this batch
    qint64 position = 0; // the position reached
};

// Catches the replica open on db up with the server, in batches of at most batchSize feed rows.
// Each batch is read in one REPEATABLE READ snapshot (the feed rows and the rows they name as they
// stand in it) and applied in one SQLite transaction together with the position it reaches, on db
// itself, so the connection's own update hook (the folded copy of a window) sees every row changed.
// applied(report) follows every committed batch. Returns the feed rows applied. Throws ReseedNeeded,
// ServerError or store::EngineError (a failing batch leaves the replica at the batch before).
qint64 catchUpReplica(PgConnection& server, sqlite3* db, int batchSize = 5000,
                      const std::function<void(const BatchReport&)>& applied = {});

// The row version of the AB_DATA row `id` as the replica holds it (what a save checks); nothing when
// the replica has no such row.
std::optional<qint64> replicaRowVersion(sqlite3* db, qint64 id);

// Records the replica's applied position on the server (nomerix_report_position), which prunes the
// feed below the slowest workstation's position. Throws ServerError or ReseedNeeded.
void reportReplicaPosition(PgConnection& server, sqlite3* db);

// Whether a failure of the replica's engine means the file is damaged (it is then made again).
bool isReplicaDamage(const store::EngineError& e);

// The highest feed position the server has committed.
qint64 serverPosition(PgConnection& server);

} // namespace server
