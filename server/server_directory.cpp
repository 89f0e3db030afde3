/*
 * Sends the editing room's commands to the server writer, then has the follower catch the replica
 * up to the feed position the command committed at, so the room next reads the change from the
 * replica. A save first takes the row version the replica holds for the record. On a conflict the
 * follower catches up before the conflict is rethrown.
 */
#include "server_directory.h"

#include "replica.h"
#include "replica_follower.h"
#include "server_writer.h"

#include "store/database.h"
#include "store/expected_row.h"

namespace server {

ServerDirectory::ServerDirectory(ServerWriter& writer, ReplicaFollower& follower, store::Database& replica)
    : m_writer(writer)
    , m_follower(follower)
    , m_replica(replica) {}

void ServerDirectory::reach(qint64 position) {
    // The result of catchUpTo is not checked: a replica left short takes the change with a later
    // catch-up.
    m_follower.catchUpTo(position);
}

qint64 ServerDirectory::saveChange(qint64 key, const store::Record& shown, const store::Record& record) {
    const std::optional<qint64> version = replicaRowVersion(m_replica.handle(), key);
    // No version means the replica has no such row, which is reported as a conflict with no
    // current row.
    if (!version)
        throw store::RowConflict(std::nullopt);
    try {
        const ServerWriter::Committed done = m_writer.saveChange(key, *version, shown, record);
        reach(done.position);
        return done.key;
    } catch (const store::RowConflict&) {
        // The replica learns the other workstation's change, so the editor's next try is checked
        // against it.
        m_follower.catchUp();
        throw;
    }
}

qint64 ServerDirectory::add(const store::Record& record) {
    const ServerWriter::Committed done = m_writer.add(record);
    reach(done.position);
    return done.key;
}

void ServerDirectory::remove(const QList<qint64>& keys, edit::ChangeKind kind) {
    reach(m_writer.remove(keys, kind).position);
}

qint64 ServerDirectory::removeAll() {
    const ServerWriter::Committed done = m_writer.removeAll();
    reach(done.position);
    return done.rows;
}

qint64 ServerDirectory::clearJournal() {
    const ServerWriter::Committed done = m_writer.clearJournal();
    reach(done.position);
    return done.rows;
}

qint64 ServerDirectory::importRecords(const std::function<bool(std::array<std::string_view, 6>& row)>& next) {
    const ServerWriter::Committed done = m_writer.importRecords(next);
    reach(done.position);
    return done.rows;
}

} // namespace server
