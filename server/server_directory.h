#pragma once

#include "edit/remote_directory.h"

namespace store {
class Database;
}

namespace server {

class ReplicaFollower;
class ServerWriter;

// The editing room's store of record on a server (edit::RemoteDirectory): a save sends the row
// version the replica holds for the record, and every command, once committed, is caught up into
// the replica on the window's connection before the room shows the result again.
class ServerDirectory final : public edit::RemoteDirectory {
public:
    ServerDirectory(ServerWriter& writer, ReplicaFollower& follower, store::Database& replica);

    qint64 saveChange(qint64 key, const store::Record& shown, const store::Record& record) override;
    qint64 add(const store::Record& record) override;
    void remove(const QList<qint64>& keys, edit::ChangeKind kind) override;
    qint64 removeAll() override;
    qint64 clearJournal() override;
    qint64 importRecords(const std::function<bool(std::array<std::string_view, 6>& row)>& next) override;

private:
    // The replica takes the committed change; when the server went away right after the commit,
    // the change arrives with the next catch-up (it is stored).
    void reach(qint64 position);

    ServerWriter& m_writer;
    ReplicaFollower& m_follower;
    store::Database& m_replica;
};

} // namespace server
